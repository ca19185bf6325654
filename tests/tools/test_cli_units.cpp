// The camfx tool's own parts: colour conversion, frame layouts, Y4M, photo
// input and output.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_error.h"
#include "draw.h"
#include "image.h"
#include "output_file.h"
#include "y4m.h"
#include "yuv.h"

using namespace camfx_cli;
using Bytes = std::vector<uint8_t>;

namespace {

// Creates the work folder on the first call and returns the same path from then on, so the tests
// of one run share it and can overwrite each other's files of the same name. mkdtemp replaces the
// X's in place, which is why pattern is a writable array and not a pointer to a literal.
std::string temp_dir()
{
    static std::string dir;
    if (dir.empty()) {
        char pattern[] = "/tmp/camfx-cli-units-XXXXXX";
        dir = mkdtemp(pattern);
    }
    return dir;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are flushed
// before the function returns and a reader can open the file at once. An existing file is
// replaced, not appended to.
void write_file(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Returns "" for a file that cannot be opened as well as for an empty one, so a comparison with
// expected text fails in both cases.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// stat follows links, so a link whose target is gone counts as absent. Use lstat where the link
// itself matters.
bool exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The message of the CliError that f throws, or "" when it throws none.
template <typename F>
std::string error_of(F f)
{
    // Both of the tool's error types are turned into text, while any other exception passes
    // through and fails the test. Because "" contains none of the expected messages, callers that
    // search the result also fail when nothing was thrown.
    try {
        f();
    } catch (const CliError &e) {
        return e.what();
    } catch (const camfx_tools::ArgError &e) {
        return e.what();
    }
    return "";
}

RgbImage test_image(int32_t w, int32_t h)
{
    RgbImage image(w, h);
    // A fixed pattern that wraps at 256: pixel 0 is (0, 37, 74), pixel 1 is (122, 159, 196).
    // Neighbouring pixels and the three channels of a pixel differ, so swapped channels or shifted
    // rows show up in a comparison.
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = (uint8_t)(i * 37 + (i / 3) * 11);
    return image;
}

} // namespace

// ---- colour conversion ----

TEST(Bt601, FullRangeReferenceColours)
{
    // For pure red V comes to 128 + 127.5 = 255.5, and for pure blue U does the same. Both must
    // end at 255 and not wrap to 0. Black and white pin the neutral chroma at 128 and luma at the
    // full 0 to 255 range.
    struct Case {
        uint8_t r, g, b, y, u, v;
    } cases[] = {
        {0, 0, 0, 0, 128, 128},       {255, 255, 255, 255, 128, 128},
        {255, 0, 255, 105, 212, 235}, // magenta, the library's key colour
        {255, 0, 0, 76, 85, 255},     {0, 255, 0, 150, 44, 21},
        {0, 0, 255, 29, 255, 107},
    };
    for (const Case &c : cases) {
        YuvPixel p = rgb_to_yuv(c.r, c.g, c.b);
        // The int casts make the failure text show numbers, since a uint8_t is streamed as a
        // character.
        EXPECT_EQ(p.y, c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(p.u, c.u) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(p.v, c.v) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(Bt601, RoundTripStaysWithinQuantisation)
{
    // Every colour of a 4-step lattice through 8-bit Y, U, V and back. The
    // three roundings of Y, U and V move R, G and B by at most 2 steps; the
    // greys come back exactly.
    int worst = 0;
    // Steps of 3 land on both 0 and 255 (85 * 3), so the extremes, where clamping matters, are
    // part of the 86 values tried per channel.
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 3)
            for (int b = 0; b < 256; b += 3) {
                YuvPixel p = rgb_to_yuv((uint8_t)r, (uint8_t)g, (uint8_t)b);
                uint8_t rr, gg, bb;
                yuv_to_rgb(p.y, p.u, p.v, &rr, &gg, &bb);
                worst = std::max({worst, std::abs(rr - r), std::abs(gg - g), std::abs(bb - b)});
                if (r == g && g == b) {
                    // ASSERT leaves the test at the first wrong grey, which keeps one fault from
                    // printing many failures.
                    ASSERT_TRUE(rr == r && gg == g && bb == b) << r;
                }
            }
    EXPECT_LE(worst, 2);
}

TEST(Bt601, SubsampledChromaIsTheRoundedMeanOfItsPixels)
{
    // 3x3 picture: the 4:2:0 chroma sample (0,0) covers 2x2 pixels, (1,0)
    // the 1x2 odd column, (1,1) the single corner pixel.
    YuvPicture full;
    full.reset(3, 3, Chroma::C444);
    const uint8_t u[9] = {10, 11, 50, 12, 14, 53, 90, 91, 200};
    for (int i = 0; i < 9; ++i) {
        full.u[i] = u[i];
        // V mirrors U, so the ties fall on different values: 51.5 must give 52 and 203.5 must give
        // 204. Halves therefore round up in both planes.
        full.v[i] = (uint8_t)(255 - u[i]);
    }
    YuvPicture sub = convert_chroma(full, Chroma::C420);
    // Odd sizes round up, (3 + 1) / 2 = 2 in each direction, giving 4 samples. Edge samples are
    // divided by the number of pixels they really cover: (50 + 53) / 2 for the right column, not a
    // sum over 4.
    ASSERT_EQ(sub.u.size(), 4u);
    EXPECT_EQ(sub.u, (Bytes{12, 52, 91, 200})); // 11.75, 51.5, 90.5, 200
    EXPECT_EQ(sub.v, (Bytes{243, 204, 165, 55}));
    // 4:2:2 halves the width and keeps all 3 rows, so the first row gives (10 + 11) / 2 = 10.5,
    // rounded to 11, and then 50 alone.
    YuvPicture half = convert_chroma(full, Chroma::C422);
    EXPECT_EQ(half.u, (Bytes{11, 50, 13, 53, 91, 200}));
}

TEST(Layouts, FramesHoldTheDocumentedBytes)
{
    // 2x2, 4:2:2 chroma: one pair per row.
    YuvPicture p;
    p.reset(2, 2, Chroma::C422);
    p.y = {1, 2, 3, 4};
    p.u = {50, 60};
    p.v = {70, 80};
    EXPECT_EQ(picture_to_frame(p, Layout::YUY2), (Bytes{1, 50, 2, 70, 3, 60, 4, 80}));
    EXPECT_EQ(picture_to_frame(p, Layout::UYVY), (Bytes{50, 1, 70, 2, 60, 3, 80, 4}));
    // I420 holds one chroma row for two picture rows, so picture_to_frame has to average the 4:2:2
    // rows: (50 + 60) / 2 = 55 and (70 + 80) / 2 = 75.
    EXPECT_EQ(picture_to_frame(p, Layout::I420), (Bytes{1, 2, 3, 4, 55, 75}));

    RgbImage image(1, 2);
    image.pixels = {1, 2, 3, 4, 5, 6};
    // Despite its name, RGB24 stores blue first: pixel (1, 2, 3) becomes 3, 2, 1. The bottom-up
    // layouts use the same byte order but start with the last row, and BGRX adds a zero byte after
    // each pixel. The 3-byte rows get no padding.
    EXPECT_EQ(rgb_to_frame(image, Layout::RGB24), (Bytes{3, 2, 1, 6, 5, 4}));
    EXPECT_EQ(rgb_to_frame(image, Layout::BGR_BOTTOM_UP), (Bytes{6, 5, 4, 3, 2, 1}));
    EXPECT_EQ(rgb_to_frame(image, Layout::BGRX_BOTTOM_UP), (Bytes{6, 5, 4, 0, 3, 2, 1, 0}));
}

TEST(Layouts, FramesConvertBackUnchanged)
{
    const Layout layouts[] = {Layout::RGB24, Layout::BGR_BOTTOM_UP, Layout::BGRX_BOTTOM_UP};
    // 6x4 is even in both directions, so it fits each layout used here.
    RgbImage image = test_image(6, 4);
    for (Layout layout : layouts)
        EXPECT_EQ(frame_to_rgb(rgb_to_frame(image, layout), layout, 6, 4).pixels, image.pixels) << layout_name(layout);

    // The comparison starts from the subsampled picture, not from the RGB image, because averaging
    // chroma loses detail. From there on, packing and unpacking must be exact.
    YuvPicture p420 = rgb_to_picture(image, Chroma::C420);
    YuvPicture back = frame_to_picture(picture_to_frame(p420, Layout::I420), Layout::I420, 6, 4);
    EXPECT_EQ(back.y, p420.y);
    EXPECT_EQ(back.u, p420.u);
    EXPECT_EQ(back.v, p420.v);
    YuvPicture p422 = rgb_to_picture(image, Chroma::C422);
    for (Layout layout : {Layout::YUY2, Layout::UYVY}) {
        back = frame_to_picture(picture_to_frame(p422, layout), layout, 6, 4);
        EXPECT_EQ(back.y, p422.y);
        EXPECT_EQ(back.u, p422.u);
        EXPECT_EQ(back.v, p422.v);
    }
}

TEST(Layouts, SizesThatDoNotFit)
{
    // An empty string means the size fits. I420 shares chroma across two columns and two rows, so
    // both sides must be even. YUY2 shares it across columns alone and accepts an odd height, and
    // RGB24 has no shared samples.
    EXPECT_NE(layout_size_problem(Layout::I420, 5, 4), "");
    EXPECT_NE(layout_size_problem(Layout::I420, 4, 5), "");
    EXPECT_NE(layout_size_problem(Layout::YUY2, 5, 4), "");
    EXPECT_EQ(layout_size_problem(Layout::YUY2, 4, 5), "");
    EXPECT_EQ(layout_size_problem(Layout::RGB24, 5, 5), "");
}

// ---- Y4M ----

TEST(Y4m, HeaderTags)
{
    // The second argument is the name put in front of error messages. The rate stays text, so a
    // fraction such as 30000:1001 is not rounded.
    Y4mHeader h = parse_y4m_header("YUV4MPEG2 W320 H240 F25:1 Ip A1:1 C422 XYSCSS=422", "t");
    EXPECT_EQ(h.width, 320);
    EXPECT_EQ(h.height, 240);
    EXPECT_EQ(h.rate, "25:1");
    EXPECT_EQ(h.chroma, Chroma::C422);
    // A header without a C tag means 4:2:0. The siting variants below map to the same Chroma
    // value.
    EXPECT_EQ(parse_y4m_header("YUV4MPEG2 W2 H2", "t").chroma, Chroma::C420);
    for (const char *c : {"C420jpeg", "C420paldv", "C420mpeg2", "C420"})
        EXPECT_EQ(parse_y4m_header(std::string("YUV4MPEG2 W2 H2 ") + c, "t").chroma, Chroma::C420);
    EXPECT_EQ(parse_y4m_header("YUV4MPEG2 W2 H2 C444", "t").chroma, Chroma::C444);
    EXPECT_EQ(parse_y4m_header("YUV4MPEG2 W2 H2 Cmono", "t").chroma, Chroma::MONO);
}

TEST(Y4m, WrittenHeaderKeepsTheInputsTags)
{
    // The header written for an input keeps its 4:2:0 siting (or its lack
    // of a C tag) and its X tags while the chroma stays; a changed chroma
    // gets its own tag.
    struct Case {
        const char *in;
        Chroma out_chroma;
        const char *out;
    } cases[] = {
        {"YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420mpeg2 XCOLORRANGE=FULL", Chroma::C420,
         "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420mpeg2 XCOLORRANGE=FULL"},
        {"YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420paldv", Chroma::C420, "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420paldv"},
        {"YUV4MPEG2 W4 H2 F25:1 Ip A1:1 XCOLORRANGE=LIMITED XYSCSS=420", Chroma::C420,
         "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 XCOLORRANGE=LIMITED XYSCSS=420"},
        {"YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420mpeg2 XCOLORRANGE=FULL", Chroma::C422,
         "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C422 XCOLORRANGE=FULL"},
        {"YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C444", Chroma::C420, "YUV4MPEG2 W4 H2 F25:1 Ip A1:1 C420jpeg"},
    };
    for (const Case &c : cases) {
        Y4mHeader h = parse_y4m_header(c.in, "t");
        // Stands for a tool run whose output chroma differs from the input's. The header still
        // remembers the original C tag, and format_y4m_header must reuse it only while it matches:
        // C420mpeg2 survives with C420, but becomes C422 here when the chroma changes.
        h.chroma = c.out_chroma;
        EXPECT_EQ(format_y4m_header(h), c.out) << c.in;
    }
    // A header that was not parsed has no tags to keep, so this pins the defaults for rate,
    // interlacing, aspect and 4:2:0 siting.
    Y4mHeader fresh;
    fresh.width = 2;
    fresh.height = 2;
    EXPECT_EQ(format_y4m_header(fresh), "YUV4MPEG2 W2 H2 F30:1 Ip A1:1 C420jpeg");
}

TEST(Y4m, BadHeadersNameTheProblem)
{
    // The magic word and the colour space must match as whole words: YUV4MPEG2X, C420p10 and
    // C444alpha each begin with a valid name and are still refused. 100000 x 100000 is 10^10
    // pixels, more than 32 bits hold, so the size limit needs a wider product.
    struct Case {
        const char *line;
        const char *message;
    } cases[] = {
        {"YUV4MPEG W2 H2", "not a Y4M stream"},
        {"YUV4MPEG2X W2 H2", "not a Y4M stream"},
        {"YUV4MPEG2 H2", "missing width"},
        {"YUV4MPEG2 W2", "missing height"},
        {"YUV4MPEG2 W0 H2", "bad width"},
        {"YUV4MPEG2 W-4 H2", "bad width"},
        {"YUV4MPEG2 W2 Hx", "bad height"},
        {"YUV4MPEG2 W2 H2 F30", "bad frame rate"},
        {"YUV4MPEG2 W2 H2 C420p10", "unsupported Y4M colour space '420p10'"},
        {"YUV4MPEG2 W2 H2 C411", "unsupported Y4M colour space '411'"},
        {"YUV4MPEG2 W2 H2 C444alpha", "unsupported Y4M colour space"},
        {"YUV4MPEG2 W2 H2 Q9", "unknown tag"},
        {"YUV4MPEG2 W100000 H100000", "too large: 100000x100000 is more than the limit of 64 megapixels"},
    };
    for (const Case &c : cases) {
        std::string message = error_of([&] { parse_y4m_header(c.line, "clip.y4m"); });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.line << ": " << message;
        // rfind with position 0 tests whether the message starts with the file name.
        EXPECT_EQ(message.rfind("clip.y4m: ", 0), 0u) << message;
    }
}

TEST(Y4m, WritesAndReadsBackEveryOutputChroma)
{
    for (Chroma chroma : {Chroma::C420, Chroma::C422}) {
        const std::string path = temp_dir() + "/round.y4m";
        Y4mHeader header;
        header.width = 6;
        header.height = 4;
        header.rate = "30000:1001";
        header.chroma = chroma;
        std::vector<YuvPicture> frames;
        {
            // The inner scope destroys the writer before the reader opens the same path. finish
            // comes after the last write.
            Y4mWriter writer(path, header);
            for (int i = 0; i < 3; ++i) {
                RgbImage image = test_image(6, 4);
                // Red of the first pixel goes 0, 50, 100, which moves its luma by about 15 per
                // frame, so repeated or reordered frames are noticed.
                image.pixels[0] = (uint8_t)(i * 50);
                frames.push_back(rgb_to_picture(image, chroma));
                writer.write(frames.back());
            }
            writer.finish();
        }
        Y4mReader reader(path);
        EXPECT_EQ(reader.header().rate, "30000:1001");
        EXPECT_EQ(reader.header().chroma, chroma);
        EXPECT_EQ(reader.frame_count_hint(), 3);
        YuvPicture p;
        for (const YuvPicture &expect : frames) {
            ASSERT_TRUE(reader.read(&p));
            EXPECT_EQ(p.y, expect.y);
            EXPECT_EQ(p.u, expect.u);
            EXPECT_EQ(p.v, expect.v);
        }
        // After the last whole frame read returns false without throwing, which is how callers end
        // their loop.
        EXPECT_FALSE(reader.read(&p));
    }
}

TEST(Y4m, ReadsMonoAnd444WithFrameParameters)
{
    const std::string path = temp_dir() + "/mono.y4m";
    // The text after FRAME must be skipped up to the newline, or it would be taken for pixel data.
    // A 3x1 mono frame has 3 bytes and no chroma planes.
    write_file(path, std::string("YUV4MPEG2 W3 H1 Cmono\nFRAME Ixyz\n") + "\x01\x02\x03");
    Y4mReader mono(path);
    YuvPicture p;
    ASSERT_TRUE(mono.read(&p));
    EXPECT_EQ(p.y, (Bytes{1, 2, 3}));
    EXPECT_TRUE(p.u.empty());
    // Missing chroma becomes neutral 128, and a width of 3 needs (3 + 1) / 2 = 2 samples.
    EXPECT_EQ(convert_chroma(p, Chroma::C420).u, (Bytes{128, 128}));

    write_file(path, std::string("YUV4MPEG2 W1 H1 C444\nFRAME\n") + "\x05\x06\x07");
    Y4mReader full(path);
    // p still holds the mono picture, so read has to size the chroma planes anew for this stream.
    ASSERT_TRUE(full.read(&p));
    EXPECT_EQ(p.u, (Bytes{6}));
    EXPECT_EQ(p.v, (Bytes{7}));
}

TEST(Y4m, BrokenStreamsNameFileAndFrame)
{
    const std::string path = temp_dir() + "/broken.y4m";
    const std::string header = "YUV4MPEG2 W2 H2 C420jpeg\n";
    // A 2x2 frame in 4:2:0 takes 4 luma bytes plus one U and one V, hence 6. With this whole frame
    // first, the errors below must name frame 2, counted from 1.
    const std::string frame = "FRAME\n" + std::string(6, 'x');
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {header + frame + "FRAME\n" + "xxx", "truncated Y4M stream: frame 2 has 3 of 6 bytes"},
        {header + frame + "FRAME", "truncated Y4M stream: frame 2 has no data"},
        {header + frame + "FRAMX\n" + std::string(6, 'x'), "frame 2 does not start with FRAME"},
        {header + frame + std::string(5000, 'z'), "frame 2 does not start with FRAME"},
        {"YUV4MPEG2 W2", "truncated Y4M header"},
        {"", "empty file"},
        {std::string(5000, 'j'), "not a Y4M stream"},
    };
    for (const Case &c : cases) {
        write_file(path, c.bytes);
        // A cut-off last frame ends the stream and is told by truncation();
        // everything else throws.
        std::string message = error_of([&] {
            Y4mReader reader(path);
            YuvPicture p;
            while (reader.read(&p)) {
            }
            if (!reader.truncation().empty()) {
                // The cut-off frame is not counted as read.
                EXPECT_EQ(reader.frames_read(), 1);
                // Rethrowing the truncation text lets the checks below treat both ways of
                // reporting alike, including the file name in front.
                throw CliError(reader.truncation());
            }
        });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.rfind(path + ": ", 0), 0u) << message;
    }
    EXPECT_NE(error_of([] { Y4mReader r("/nonexistent/clip.y4m"); }).find("cannot open"), std::string::npos);
}

// ---- photos and output files ----

TEST(Photos, PngRoundTripIsExactJpegIsClose)
{
    // Odd sides catch code that assumes even dimensions or padded rows.
    RgbImage image = test_image(17, 9);
    const std::string png = temp_dir() + "/p.png", jpg = temp_dir() + "/p.jpg";
    write_image(png, image);
    RgbImage back = read_image(png);
    EXPECT_EQ(back.width, 17);
    EXPECT_EQ(back.height, 9);
    EXPECT_EQ(back.pixels, image.pixels);

    // JPEG loses little on gentle gradients, so a tight bound is possible; test_image's jumps
    // would give larger errors. The largest values, 31 * 8 = 248 and 15 * 16 = 240, still fit a
    // byte.
    RgbImage smooth(32, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x) {
            uint8_t *p = smooth.at(x, y);
            p[0] = (uint8_t)(x * 8);
            p[1] = (uint8_t)(y * 16);
            p[2] = 100;
        }
    write_image(jpg, smooth);
    back = read_image(jpg);
    // The loop indexes both arrays by the size of one, so a mismatch has to stop the test here.
    ASSERT_EQ(back.pixels.size(), smooth.pixels.size());
    int worst = 0;
    for (size_t i = 0; i < back.pixels.size(); ++i)
        worst = std::max(worst, std::abs(back.pixels[i] - smooth.pixels[i]));
    EXPECT_LE(worst, 16);
}

TEST(Photos, BrokenFilesNameTheProblem)
{
    RgbImage image = test_image(40, 30);
    const std::string png = temp_dir() + "/whole.png", jpg = temp_dir() + "/whole.jpg";
    write_png(png, image);
    write_jpeg(jpg, image);
    const std::string png_bytes = read_file(png), jpg_bytes = read_file(jpg);
    // The name has no extension, so read_image has to recognise the format from the content.
    // write_image, in contrast, goes by the extension, as the .gif case shows.
    const std::string cut = temp_dir() + "/cut";
    struct Case {
        std::string bytes;
        const char *message;
    } cases[] = {
        {png_bytes.substr(0, png_bytes.size() / 2), "malformed or truncated PNG"},
        {png_bytes.substr(0, 40), "malformed or truncated PNG"},
        {jpg_bytes.substr(0, jpg_bytes.size() / 2), "malformed or truncated JPEG"},
        {"GIF89a....", "not a PNG or JPEG picture"},
        {"", "empty file"},
    };
    for (const Case &c : cases) {
        write_file(cut, c.bytes);
        std::string message = error_of([&] { read_image(cut); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        EXPECT_EQ(message.rfind(cut + ": ", 0), 0u) << message;
    }
    EXPECT_NE(error_of([] { read_image("/nonexistent/p.png"); }).find("cannot open"), std::string::npos);
    EXPECT_NE(error_of([&] { write_image(temp_dir() + "/p.gif", image); }).find("cannot tell the picture format"),
              std::string::npos);
}

TEST(OutputFiles, AppearWholeOrNotAtAll)
{
    const std::string path = temp_dir() + "/out.bin";
    // Old content in place shows that an abandoned OutputFile leaves the existing file alone,
    // while commit replaces it.
    write_file(path, "old");
    {
        OutputFile out(path);
        out.write("new", 3);
        // Abandoned without commit, as when an error is thrown half way.
    }
    EXPECT_EQ(read_file(path), "old");
    {
        OutputFile out(path);
        out.write("new", 3);
        out.commit();
    }
    EXPECT_EQ(read_file(path), "new");
    // No temporary file is left behind either way.
    EXPECT_FALSE(exists(temp_dir() + "/.out.bin.tmp-" + std::to_string((long)getpid())));

    // A link planted where a temporary output would be is neither followed
    // nor replaced: the temporary name is new and unpredictable.
    const std::string victim = temp_dir() + "/victim";
    write_file(victim, "keep me");
    for (const std::string &planted :
         {temp_dir() + "/.out.bin.tmp-" + std::to_string((long)getpid()), temp_dir() + "/.out.bin.tmp"}) {
        ASSERT_EQ(symlink(victim.c_str(), planted.c_str()), 0);
        {
            OutputFile out(path);
            out.write("newer", 5);
            out.commit();
        }
        // Had the output been written through the planted link, the victim would now hold "newer".
        EXPECT_EQ(read_file(victim), "keep me");
        EXPECT_EQ(read_file(path), "newer");
        struct stat info;
        // lstat looks at the link itself; stat would follow it and report the victim, a regular
        // file.
        EXPECT_EQ(lstat(planted.c_str(), &info), 0);
        EXPECT_TRUE(S_ISLNK(info.st_mode));
        std::remove(planted.c_str());
    }
    // The output gets the permissions a new file gets, not mkstemp's 0600.
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // The mask can be read only by setting a new one, so it is set to 0 and put back at once. With
    // the common mask 022 the expected mode is 0666 & ~022 = 0644.
    mode_t mask = umask(0);
    umask(mask);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
    EXPECT_NE(error_of([] { OutputFile out("/nonexistent/dir/out.png"); }).find("cannot write"), std::string::npos);
}

TEST(Font, LettersAndDigitsHaveGlyphs)
{
    // A character without a glyph is drawn as a full box; labels use these.
    const std::string box_check = "#####";
    for (char c : std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"
                              ".,:;-_+=/%()[]<>*#!?'|")) {
        // Stays true only if each cell tested along the four edges is set, as in the full box; one
        // gap proves a real glyph. Row 6 and column 4 are written out as the far edges, so they
        // have to change along with the font size.
        bool all_edges = true;
        for (int column = 0; column < FONT_WIDTH; ++column)
            all_edges = all_edges && glyph_cell(c, column, 0) && glyph_cell(c, column, 6);
        for (int row = 0; row < FONT_HEIGHT; ++row)
            all_edges = all_edges && glyph_cell(c, 0, row) && glyph_cell(c, 4, row);
        EXPECT_FALSE(all_edges) << "no glyph for '" << c << "'";
    }
}

namespace {

// Removes the work folder when the tests are done.
class RemoveWorkFolder : public ::testing::Environment {
public:
    void TearDown() override
    {
        // If no test has used the folder, this call creates it just to delete it. A failed removal
        // prints a warning and does not change the test result.
        std::string command = "rm -rf '" + temp_dir() + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", temp_dir().c_str());
    }
};

// The initialiser runs before main, so the environment is registered before the tests start.
// GoogleTest takes ownership of the object and deletes it, so it must not be deleted here.
const auto *remove_work_folder = ::testing::AddGlobalTestEnvironment(new RemoveWorkFolder);

} // namespace
