// The camfx program run as a user runs it: each subcommand on small files,
// its outputs compared with the library called directly, and every error
// case giving one line naming the file, a non-zero status and no output.
#include <gtest/gtest.h>

#include <dirent.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "camfx/camfx.h"
#include "picture_fixtures.h"
#include "camfx/platform.h"
#include "draw.h"
#include "image.h"
#include "y4m.h"
#include "yuv.h"

using namespace camfx_cli;
using namespace picture_fixtures;
using Bytes = std::vector<uint8_t>;

namespace {

// run_cli and interrupted_status both change into the work folder before they start the program,
// so this path and the photo's path below have to be absolute. A relative one would be looked up
// inside the work folder.
const std::string CLI = CAMFX_CLI_PATH;
const std::string PHOTO = std::string(CAMFX_SOURCE_DIR) + "/assets/grace_hopper.jpg";

// The folder is made on the first call, and the static string keeps its name for the rest of the
// process, so the tests of one run share one folder. A file left by one test is therefore visible
// to the next, which is why tests remove an output before checking that a run made it or left it
// out.
const std::string &dir()
{
    static std::string path;
    if (path.empty()) {
        // mkdtemp writes the chosen letters over the six X characters in place, so this has to be
        // a writable array and not a pointer to a literal.
        char pattern[] = "/tmp/camfx-cli-e2e-XXXXXX";
        path = mkdtemp(pattern);
    }
    return path;
}

std::string at(const std::string &name)
{
    // Gives the test's own view of a file that the program knows by its bare name. The program
    // runs inside dir(), so "in.y4m" in an argument list and at("in.y4m") in a test are the same
    // file.
    return dir() + "/" + name;
}

// Binary mode keeps picture bytes unchanged. A file that cannot be opened reads as an empty
// string, so a caller that must tell a missing file from an empty one has to ask exists() as well.
std::string read_file(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &bytes)
{
    // The stream is a temporary that is destroyed at the end of this statement. The bytes are thus
    // flushed and the file closed before the function returns, and a program started next reads
    // the whole of it. An older file of the same name is replaced.
    std::ofstream(path, std::ios::binary) << bytes;
}

// True for folders as well as files, which the demo cases rely on when they check that "e_demo"
// was not made. stat follows symbolic links, so a link whose target is gone counts as missing.
bool exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Names in the work folder that look like an abandoned temporary output.
std::vector<std::string> temporary_files()
{
    // Looks at the names directly inside the work folder and does not go down into folders such as
    // demo_out. The mark may stand anywhere in the name. Tests expect an empty list after a run,
    // failed or not, and interrupted_status waits for the list to become non-empty.
    std::vector<std::string> found;
    DIR *d = opendir(dir().c_str());
    while (dirent *e = readdir(d)) {
        std::string name = e->d_name;
        if (name.find(".tmp-") != std::string::npos)
            found.push_back(name);
    }
    closedir(d);
    return found;
}

// Makes one word for the POSIX shell, where nothing is special between single quotes except the
// quote itself. That one is written by closing the quotes, adding an escaped quote and opening
// them again: it's becomes 'it'\''s'. An empty word becomes '' and so still arrives as an
// argument.
std::string quote(const std::string &word)
{
    std::string out = "'";
    for (char c : word)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The result of one finished run. out stays empty when standard output was sent to a file of the
// caller's choice; the caller then reads that file itself.
struct CliRun {
    int status;
    std::string out, err;
};

// Runs the program in the work folder; input and output redirect standard
// input and output to files when given.
CliRun run_cli(const std::vector<std::string> &args, const std::string &input = "", const std::string &output = "")
{
    // Appended piece by piece: GCC 12 misreports "literal" + string here.
    std::string command = "cd ";
    command += quote(dir());
    command += " && ";
    command += quote(CLI);
    for (const std::string &a : args) {
        command += ' ';
        command += quote(a);
    }
    // With no input named there is no redirection, and the program inherits the standard input of
    // the test process. Cases that pass "-" as the input therefore name a file here.
    if (!input.empty()) {
        command += " < ";
        command += quote(input);
    }
    command += " > ";
    // The shell truncates both capture files at the start of each run, so text from an earlier run
    // cannot leak into this one. It also means they must be read before the next call, as is done
    // below.
    command += quote(output.empty() ? at("stdout.txt") : output);
    command += " 2> ";
    command += quote(at("stderr.txt"));
    int raw = std::system(command.c_str());
    CliRun run;
    // std::system returns a wait status, not the exit code, so the code has to be unpacked. 128
    // stands for a shell that did not exit normally; the tests expect 0, 1 or 2, so it cannot pass
    // for an expected result.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128;
    run.out = output.empty() ? read_file(at("stdout.txt")) : "";
    run.err = read_file(at("stderr.txt"));
    return run;
}

// A picture that depends on nothing but its size and salt, so a failing comparison can be repeated
// exactly. The three channels follow different formulas, which makes swapped channels, shifted
// rows and mixed-up frames show as differences.
RgbImage pattern_image(int32_t w, int32_t h, int salt)
{
    RgbImage image(w, h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            uint8_t *p = image.at(x, y);
            // The casts keep the low eight bits, so the values wrap instead of saturating. With
            // salt 0, the pixel at x = 5, y = 3 gets 45 + 9 = 54, then 25 + 21 = 46, then (5 ^ 3)
            // * 13 = 6 * 13 = 78.
            p[0] = (uint8_t)(x * 9 + y * 3 + salt);
            p[1] = (uint8_t)(x * x + y * 7 + salt * 3);
            p[2] = (uint8_t)((x ^ y) * 13 + salt * 5);
        }
    return image;
}

// A Y4M file of frames whose planes are written as given.
void write_y4m(const std::string &path, const Y4mHeader &header, const std::vector<YuvPicture> &frames)
{
    Y4mWriter writer(path, header);
    for (const YuvPicture &p : frames)
        writer.write(p);
    writer.finish();
}

// Reads until the reader reports no further frame. The one picture p is reused for each read, and
// push_back stores a copy of it, so earlier frames are not overwritten. Pass a header pointer to
// get the stream's header too.
std::vector<YuvPicture> read_y4m(const std::string &path, Y4mHeader *header = nullptr)
{
    Y4mReader reader(path);
    if (header)
        *header = reader.header();
    std::vector<YuvPicture> frames;
    YuvPicture p;
    while (reader.read(&p))
        frames.push_back(p);
    return frames;
}

// Each frame gets its own salt, 0, 17, 34 and so on, so a frame that the program repeats, drops or
// puts out of order does not compare equal to the expected one.
std::vector<YuvPicture> pattern_frames(int32_t w, int32_t h, Chroma chroma, int count)
{
    std::vector<YuvPicture> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(rgb_to_picture(pattern_image(w, h, 17 * i), chroma));
    return frames;
}

// The frame layouts, written out plainly here rather than taken from the
// tool: I420 is the 4:2:0 planes one after the other, YUY2 interleaves a
// 4:2:2 picture as Y0 U Y1 V, RGB24 is B, G, R.
Bytes i420_of(const YuvPicture &p)
{
    // Starts as a copy of the luma plane, then the two quarter-size planes follow. A 48x42 picture
    // gives 2016 + 504 + 504 = 3024 bytes. The picture must already be 4:2:0, as nothing is
    // converted here.
    Bytes f(p.y);
    f.insert(f.end(), p.u.begin(), p.u.end());
    f.insert(f.end(), p.v.begin(), p.v.end());
    return f;
}

// Takes two pixels at a time, which share one U and one V, so a 48-pixel row becomes 24 groups of
// four bytes, 96 in all. The width must be even, and the picture must be 4:2:2: the chroma rows
// are indexed by y itself, which a 4:2:0 picture has not enough rows for.
Bytes yuy2_of(const YuvPicture &p)
{
    Bytes f;
    for (int32_t y = 0; y < p.height; ++y)
        for (int32_t k = 0; k < p.width / 2; ++k) {
            f.push_back(p.y[(size_t)y * p.width + 2 * k]);
            f.push_back(p.u[(size_t)y * (p.width / 2) + k]);
            f.push_back(p.y[(size_t)y * p.width + 2 * k + 1]);
            f.push_back(p.v[(size_t)y * (p.width / 2) + k]);
        }
    return f;
}

// Swaps the first and third byte of each pixel and leaves the row order alone: 10, 20, 30 becomes
// 30, 20, 10. Applied to a picture the program wrote, it gives the same form as the buffers handed
// to the exports, so the two compare byte for byte.
Bytes bgr_of(const RgbImage &image)
{
    Bytes f(image.pixels.size());
    for (size_t i = 0; i < f.size(); i += 3) {
        f[i] = image.pixels[i + 2];
        f[i + 1] = image.pixels[i + 1];
        f[i + 2] = image.pixels[i];
    }
    return f;
}

using Export = std::function<void(Bytes &src, Bytes &dst, int32_t w, int32_t h)>;

} // namespace

// ---- fx ----

TEST(CliFx, VideoFramesMatchTheExportCalledDirectly)
{
    // One effect, run twice: by the program with these options and by the lambda with the same
    // numbers written into it. The options and the lambda's arguments are not linked, so a change
    // to one has to be made in the other.
    struct Case {
        const char *name;
        std::vector<std::string> options;
        Chroma chroma; // of the input; 4:2:0 runs on I420, 4:2:2 on YUY2
        int32_t seed;  // reseeded once before the first frame, 0 for none
        Export call;
    };
    // The first five rows run on I420 and the last four on YUY2. No --format is given, so the rows
    // also check which layout the program picks for each kind of input. One row names its effect
    // FxVideoGray, so the program has to accept the export's name as well as the short one.
    const Case cases[] = {
        {"resize",
         {"--percent", "60", "--left", "3", "--top", "2"},
         Chroma::C420,
         0,
         [](Bytes &s, Bytes &d, int32_t w, int32_t h) {
             FxVideoResize(s.data(), d.data(), w, h, 60, 3, 2, CAMFX_EFFECT_I420);
         }},
        {"zoom",
         {"--percent", "70", "--left", "5", "--top", "4"},
         Chroma::C420,
         0,
         [](Bytes &s, Bytes &d, int32_t w, int32_t h) {
             // The zoom export takes left and top before the percentage, while the resize export
             // above takes the percentage first. Both are plain integers, so the compiler would
             // not notice a swap.
             FxVideoZoom(s.data(), d.data(), w, h, 5, 4, 70, CAMFX_EFFECT_I420);
         }},
        {"wave",
         {"--amplitude", "3", "--column-divisor", "7", "--row-divisor", "5", "--seed", "9"},
         Chroma::C420,
         9,
         [](Bytes &s, Bytes &d, int32_t w, int32_t h) {
             SFWaveWrap(s.data(), d.data(), w, h, 3, 7, 5, CAMFX_EFFECT_I420);
         }},
        {"diffuse",
         {"--seed", "3"},
         Chroma::C420,
         3,
         [](Bytes &s, Bytes &d, int32_t w, int32_t h) { FxVideoDiffuse(s.data(), d.data(), w, h, CAMFX_EFFECT_I420); }},
        {"FxVideoGray",
         {},
         Chroma::C420,
         0,
         [](Bytes &, Bytes &d, int32_t w, int32_t h) { FxVideoGray(d.data(), w, h, CAMFX_EFFECT_I420); }},
        {"edge",
         {},
         Chroma::C422,
         0,
         [](Bytes &s, Bytes &d, int32_t w, int32_t h) { FxVideoEdge(s.data(), d.data(), w, h, CAMFX_EFFECT_YUY2); }},
        {"blow",
         {"--seed", "5"},
         Chroma::C422,
         5,
         [](Bytes &s, Bytes &d, int32_t w, int32_t h) { SFBlow(s.data(), d.data(), w, h, CAMFX_EFFECT_YUY2); }},
        {"mosaic",
         {},
         Chroma::C422,
         0,
         [](Bytes &s, Bytes &d, int32_t w, int32_t h) { FxVideoMosaic(s.data(), d.data(), w, h, CAMFX_EFFECT_YUY2); }},
        {"relievo",
         {},
         Chroma::C422,
         0,
         [](Bytes &, Bytes &d, int32_t w, int32_t h) { FxVideoRelievo(d.data(), nullptr, w, h, CAMFX_EFFECT_YUY2); }},
    };
    // Both sides are even, as I420 needs, and large enough for the windows used above: 60 percent
    // of 48 leaves about 19 columns free for a left edge of 3, and 70 percent leaves about 14 for
    // a left edge of 5.
    const int32_t w = 48, h = 42;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Y4mHeader header;
        header.width = w;
        header.height = h;
        header.chroma = c.chroma;
        std::vector<YuvPicture> frames = pattern_frames(w, h, c.chroma, 3);
        write_y4m(at("in.y4m"), header, frames);
        std::vector<std::string> args = {"fx", c.name, "in.y4m", "out.y4m"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliRun run = run_cli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        Y4mHeader out_header;
        std::vector<YuvPicture> out = read_y4m(at("out.y4m"), &out_header);
        EXPECT_EQ(out_header.chroma, c.chroma);
        ASSERT_EQ(out.size(), frames.size());
        // The program ran in its own process, so its random sequence has to be started again here
        // from the same seed. It is seeded once and then runs on through all three frames. Seeding
        // inside the loop below would give the later frames the first frame's numbers and no
        // longer match.
        if (c.seed)
            camfx_srand((unsigned)c.seed);
        for (size_t i = 0; i < frames.size(); ++i) {
            Bytes src = c.chroma == Chroma::C420 ? i420_of(frames[i]) : yuy2_of(frames[i]);
            // The output buffer starts as a copy of the input because some exports, such as gray
            // and relievo here, are given just this one buffer and change it in place.
            Bytes dst = src;
            c.call(src, dst, w, h);
            // The program's output comes back as separate planes, so it is packed into the layout
            // the export worked on before comparing. Packing just reorders bytes and rounds
            // nothing, so exact equality can be asked for.
            Bytes got = c.chroma == Chroma::C420 ? i420_of(out[i]) : yuy2_of(out[i]);
            EXPECT_EQ(got, dst) << "frame " << i;
        }
    }
}

// PNG on both sides loses nothing, so the pixels can be compared exactly. The runs pass no
// --format, and matching the exports' RGB24 results shows that a picture input is processed in
// that layout by default.
TEST(CliFx, PhotosInRgb24MatchTheExportCalledDirectly)
{
    const int32_t w = 40, h = 30;
    RgbImage photo = pattern_image(w, h, 3);
    write_png(at("photo.png"), photo);
    // A decoration with a magenta opening and a sprite with a magenta ground.
    RgbImage decoration = pattern_image(w, h, 99);
    fill_rect(&decoration, 8, 6, 20, 15, Colour{255, 0, 255});
    write_png(at("decoration.png"), decoration);
    RgbImage sprite = pattern_image(10, 8, 50);
    // This colour is close to magenta but not equal to the decoration's 255, 0, 255, so the case
    // also covers a key colour that is slightly off. The program has to treat it just as the
    // export does.
    fill_rect(&sprite, 0, 0, 4, 8, Colour{251, 3, 252});
    write_png(at("sprite.png"), sprite);

    struct Case {
        const char *name;
        std::vector<std::string> options;
        Export call;
    };
    // The lambdas for frame and animate capture decoration and sprite by reference. Both are
    // declared before this table and so outlive it.
    const Case cases[] = {
        {"pseudo", {}, [](Bytes &s, Bytes &d, int32_t w, int32_t h) { FxVideoPseudo(s.data(), d.data(), w, h); }},
        {"gauss", {}, [](Bytes &s, Bytes &d, int32_t w, int32_t h) { FxVideoGauss(s.data(), d.data(), w, h); }},
        {"contour", {}, [](Bytes &s, Bytes &d, int32_t w, int32_t h) { FxVideoContour(s.data(), d.data(), w, h); }},
        {"wobble",
         {},
         [](Bytes &s, Bytes &d, int32_t w, int32_t h) {
             // The export is handed an extra buffer with one byte for each pixel, 40 * 30 = 1200
             // here. It starts zeroed and is new for each call, so nothing is carried over from an
             // earlier one.
             Bytes luma((size_t)w * h);
             FxVideoWobble(s.data(), d.data(), luma.data(), w, h);
         }},
        {"engrave",
         {},
         [](Bytes &, Bytes &d, int32_t w, int32_t h) {
             Bytes luma((size_t)w * h);
             FxVideoEngrave(d.data(), luma.data(), w, h, CAMFX_EFFECT_RGB24);
         }},
        {"negative",
         {},
         [](Bytes &s, Bytes &d, int32_t w, int32_t h) {
             FxVideoNegative(s.data(), d.data(), w, h, CAMFX_EFFECT_RGB24);
         }},
        {"grid",
         {"--seed", "4"},
         [](Bytes &s, Bytes &d, int32_t w, int32_t h) {
             // This table has no seed field, so the lambda seeds for itself, with the same 4 as in
             // the options. One picture means one call, so there is no sequence to carry on.
             camfx_srand(4);
             SFGrid(s.data(), d.data(), w, h, CAMFX_EFFECT_RGB24);
         }},
        {"frame",
         {"--picture", "decoration.png"},
         [&](Bytes &s, Bytes &d, int32_t w, int32_t h) {
             Bytes picture = bgr_of(decoration);
             FxVideoFrame(s.data(), d.data(), picture.data(), w, h, CAMFX_EFFECT_RGB24);
         }},
        {"animate",
         {"--sprite", "sprite.png"},
         [&](Bytes &, Bytes &d, int32_t w, int32_t h) {
             Bytes pixels = bgr_of(sprite);
             // 10 and 8 are the size the sprite was created with above and must change together
             // with it, as the export is told the size apart from the pixel buffer.
             FxVideoAnimate(d.data(), pixels.data(), w, h, 10, 8, CAMFX_EFFECT_RGB24);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"fx", c.name, "photo.png", "out.png"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        CliRun run = run_cli(args);
        ASSERT_EQ(run.status, 0) << run.err;
        Bytes src = bgr_of(photo), dst = src;
        c.call(src, dst, w, h);
        EXPECT_EQ(bgr_of(read_image(at("out.png"))), dst);
    }
}

TEST(CliFx, AnimationKeepsItsOutputOnIdleCalls)
{
    // FxVideoAuto keeps state in the library: this test makes the only calls
    // of it in this process.
    const int32_t w = 32, h = 24;
    // The chroma field is left at its default while the frames are made as 4:2:0, so this test,
    // like others below, relies on that being the default.
    Y4mHeader header;
    header.width = w;
    header.height = h;
    std::vector<YuvPicture> frames = pattern_frames(w, h, Chroma::C420, 7);
    write_y4m(at("auto_in.y4m"), header, frames);
    CliRun run = run_cli({"fx", "auto", "auto_in.y4m", "auto_out.y4m"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<YuvPicture> out = read_y4m(at("auto_out.y4m"));
    ASSERT_EQ(out.size(), frames.size());
    // The buffer is set once and then kept across the loop. On a call where the effect does
    // nothing, the frame before it must still be standing there. Refilling it from each source
    // frame would expect fresh input where the program repeats its earlier output.
    Bytes dst = i420_of(frames[0]);
    for (size_t i = 0; i < frames.size(); ++i) {
        Bytes src = i420_of(frames[i]);
        FxVideoAuto(src.data(), dst.data(), w, h, CAMFX_EFFECT_I420);
        EXPECT_EQ(i420_of(out[i]), dst) << "frame " << i;
    }
}

// Tries 19 effects in three layouts, 57 runs. The four RGB-only effects must be refused in I420
// and YUY2, which makes 8 refusals and 49 pictures. Only the size of a picture is checked here, as
// its content is compared with the exports in the tests above.
TEST(CliFx, EveryEffectRunsInEveryLayoutItTakes)
{
    // 64x48 has even sides, so the size itself never stands in the way of a layout and a refusal
    // can be put down to the effect.
    write_png(at("small.png"), pattern_image(64, 48, 7));
    CliRun list = run_cli({"fx", "--list"});
    ASSERT_EQ(list.status, 0);
    const char *names[] = {"gray",    "negative", "pseudo",  "relievo", "engrave", "wobble",  "mosaic",
                           "diffuse", "gauss",    "contour", "edge",    "frame",   "animate", "resize",
                           "auto",    "zoom",     "wave",    "grid",    "blow"};
    const char *rgb_only[] = {"pseudo", "wobble", "gauss", "contour"};
    for (const char *name : names) {
        // The space after the name makes sure a whole word ends there, so a longer word that
        // merely begins with the name does not count.
        EXPECT_NE(list.out.find(std::string(name) + " "), std::string::npos) << name;
        // Both sides hold character pointers. One is turned into a std::string so that the text is
        // compared and not the addresses.
        bool rgb = std::find_if(std::begin(rgb_only), std::end(rgb_only),
                                [&](const char *n) { return std::string(n) == name; }) != std::end(rgb_only);
        for (const char *format : {"rgb24", "i420", "yuy2"}) {
            SCOPED_TRACE(std::string(name) + " " + format);
            // Removed before each run, because the picture of the previous layout would otherwise
            // satisfy the checks below or make a proper refusal look as if it had written
            // something.
            std::remove(at("small_out.png").c_str());
            // No option of an effect's own is passed, so each one has to work from its defaults.
            // That includes frame without --picture and animate without --sprite.
            CliRun run = run_cli({"fx", name, "small.png", "small_out.png", "--format", format});
            if (rgb && std::string(format) != "rgb24") {
                EXPECT_EQ(run.status, 2);
                EXPECT_NE(run.err.find("works on rgb24 frames only"), std::string::npos) << run.err;
                EXPECT_FALSE(exists(at("small_out.png")));
                continue;
            }
            ASSERT_EQ(run.status, 0) << run.err;
            RgbImage out = read_image(at("small_out.png"));
            EXPECT_EQ(out.width, 64);
            EXPECT_EQ(out.height, 48);
        }
    }
}

// ---- autozoom ----

namespace {

// The host loop the program runs, written out: per frame FaceTrackDLL,
// then auto_zoom with the state carried over, starting centred, unzoomed.
std::vector<Bytes> zoom_directly(const std::vector<YuvPicture> &frames, bool packed, int32_t mode)
{
    // The first frame gives the size for the whole clip, so the list must not be empty. For
    // 320x240 the zoom starts at centre (160, 120) with a width of 320, the full frame.
    const int32_t w = frames[0].width, h = frames[0].height;
    const int32_t format = packed ? CAMFX_TRACK_YUY2 : CAMFX_TRACK_I420;
    int32_t cx = w / 2, cy = h / 2, zw = w;
    std::vector<Bytes> out;
    for (const YuvPicture &p : frames) {
        // The tracker must see the frame before auto_zoom does, because auto_zoom is given the
        // same buffer and leaves its result there. That changed buffer is what is collected as the
        // expected output.
        Bytes f = packed ? yuy2_of(p) : i420_of(p);
        FaceHit faces[CAMFX_MAX_FACES];
        int32_t count = 0;
        FaceTrackDLL(f.data(), faces, &count, w, h, format);
        auto_zoom(f.data(), faces, count, w, h, &cx, &cy, &zw, format, mode);
        out.push_back(f);
    }
    return out;
}

// Frames of the bundled photo as a camera drifting over the face would see
// them.
std::vector<YuvPicture> photo_frames(Chroma chroma, int count)
{
    // Frame i shows a 400x300 window whose corner is at (40 + 6i, 60 + 3i), brought to 320x240.
    // Frame 5 starts at (70, 75) and so reaches column 470 of the 512 in the photo. The window
    // stays inside it up to i = 12, so ask for no more than 13 frames.
    RgbImage photo = read_image(PHOTO);
    std::vector<YuvPicture> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(rgb_to_picture(view_window(photo, 40 + 6 * i, 60 + 3 * i, 400, 300, 320, 240), chroma));
    return frames;
}

} // namespace

// The code is the number auto_zoom takes for the mode that the program knows by name. The third
// row gives 4:2:2 input without --format and expects the result of tracking in YUY2. The rate is
// set explicitly so that its way through to the output header can be checked too.
TEST(CliAutozoom, FollowsFacesAsAHostLoopDoes)
{
    struct Case {
        const char *mode;
        int32_t code;
        Chroma chroma;
    } cases[] = {
        {"nearest", 1, Chroma::C420},
        {"centroid", 2, Chroma::C420},
        {"nearest", 1, Chroma::C422},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " " + chroma_name(c.chroma));
        std::vector<YuvPicture> frames = photo_frames(c.chroma, 6);
        Y4mHeader header;
        header.width = 320;
        header.height = 240;
        header.chroma = c.chroma;
        header.rate = "25:1";
        write_y4m(at("zin.y4m"), header, frames);
        CliRun run = run_cli({"autozoom", "zin.y4m", "zout.y4m", "--mode", c.mode});
        ASSERT_EQ(run.status, 0) << run.err;
        Y4mHeader out_header;
        std::vector<YuvPicture> out = read_y4m(at("zout.y4m"), &out_header);
        EXPECT_EQ(out_header.rate, "25:1");
        EXPECT_EQ(out_header.chroma, c.chroma);
        // Computed from the same frames that went into the input file. The zoom state builds up
        // from frame to frame, so one wrong step would show in the later frames as well.
        std::vector<Bytes> expect = zoom_directly(frames, c.chroma == Chroma::C422, c.code);
        ASSERT_EQ(out.size(), expect.size());
        for (size_t i = 0; i < out.size(); ++i)
            EXPECT_EQ(c.chroma == Chroma::C422 ? yuy2_of(out[i]) : i420_of(out[i]), expect[i]) << "frame " << i;
    }
}

// The same clip goes through named files and then through standard input and output, and the two
// results must agree in every byte, header included. Any other text the program put on standard
// output would break the stream and show up here.
TEST(CliAutozoom, WorksInAPipe)
{
    Y4mHeader header;
    header.width = 320;
    header.height = 240;
    write_y4m(at("pin.y4m"), header, photo_frames(Chroma::C420, 4));
    ASSERT_EQ(run_cli({"autozoom", "pin.y4m", "pfile.y4m"}).status, 0);
    CliRun run = run_cli({"autozoom", "-", "-"}, at("pin.y4m"), at("ppipe.y4m"));
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(at("ppipe.y4m")), read_file(at("pfile.y4m")));
    // 4:4:4 and mono input are zoomed as 4:2:0.
    std::vector<YuvPicture> mono = photo_frames(Chroma::MONO, 2);
    header.chroma = Chroma::MONO;
    write_y4m(at("mono.y4m"), header, mono);
    // The empty third argument leaves standard input alone, while the last one catches the stream
    // in a file, since "-" sends the video to standard output.
    CliRun m = run_cli({"autozoom", "mono.y4m", "-"}, "", at("mono_out.y4m"));
    ASSERT_EQ(m.status, 0) << m.err;
    Y4mHeader out_header;
    EXPECT_EQ(read_y4m(at("mono_out.y4m"), &out_header).size(), 2u);
    EXPECT_EQ(out_header.chroma, Chroma::C420);
}

namespace {

// A frame of each tracking layout, packed here: UYVY is U Y0 V Y1, and the
// BGR layouts hold the picture's rows bottom-up. Colour conversion is the
// tool's, which the unit tests check on its own.
Bytes track_frame_of(const YuvPicture &p, Layout layout)
{
    if (layout == Layout::I420)
        return i420_of(convert_chroma(p, Chroma::C420));
    if (layout == Layout::YUY2 || layout == Layout::UYVY) {
        Bytes f = yuy2_of(convert_chroma(p, Chroma::C422));
        // UYVY holds the same bytes as YUY2 with each neighbouring pair exchanged, so Y0 U Y1 V
        // becomes U Y0 V Y1.
        if (layout == Layout::UYVY)
            for (size_t i = 0; i < f.size(); i += 2)
                std::swap(f[i], f[i + 1]);
        return f;
    }
    RgbImage rgb = picture_to_rgb(p);
    const size_t bpp = layout == Layout::BGRX_BOTTOM_UP ? 4 : 3;
    Bytes f;
    // Counts down to row 0, which needs a signed index: an unsigned one would wrap and the loop
    // would not end. Rows follow each other without padding. At 320 pixels a three-byte row is 960
    // bytes, already a multiple of four.
    for (int32_t y = p.height - 1; y >= 0; --y)
        for (int32_t x = 0; x < p.width; ++x) {
            const uint8_t *q = rgb.at(x, y);
            f.insert(f.end(), {q[2], q[1], q[0]});
            if (bpp == 4)
                f.push_back(0);
        }
    return f;
}

} // namespace

// Repeats the host loop for each layout that autozoom's --format accepts. The two arrays go
// together by position, the program's name for a layout at the same index as the library's code,
// so a new entry has to go into both at the same place and the loop bound of 5 has to follow.
TEST(CliAutozoom, DrivesEveryTrackingLayout)
{
    const Layout layouts[] = {Layout::I420, Layout::YUY2, Layout::UYVY, Layout::BGR_BOTTOM_UP, Layout::BGRX_BOTTOM_UP};
    const int32_t codes[] = {CAMFX_TRACK_I420, CAMFX_TRACK_YUY2, CAMFX_TRACK_UYVY, CAMFX_TRACK_BGR_BOTTOM_UP,
                             CAMFX_TRACK_BGRX_BOTTOM_UP};
    std::vector<YuvPicture> frames = photo_frames(Chroma::C420, 4);
    Y4mHeader header;
    header.width = 320;
    header.height = 240;
    write_y4m(at("lin.y4m"), header, frames);
    for (int k = 0; k < 5; ++k) {
        SCOPED_TRACE(layout_name(layouts[k]));
        CliRun run = run_cli({"autozoom", "lin.y4m", "lout.y4m", "--format", layout_name(layouts[k])});
        ASSERT_EQ(run.status, 0) << run.err;
        std::vector<YuvPicture> out = read_y4m(at("lout.y4m"));
        ASSERT_EQ(out.size(), frames.size());
        // Started afresh for each layout, since each run of the program starts a new clip. A state
        // left from the previous layout would shift the expected frames from the first one on.
        int32_t cx = 160, cy = 120, zw = 320;
        for (size_t i = 0; i < frames.size(); ++i) {
            Bytes f = track_frame_of(frames[i], layouts[k]);
            FaceHit faces[CAMFX_MAX_FACES];
            int32_t count = 0;
            FaceTrackDLL(f.data(), faces, &count, 320, 240, codes[k]);
            // The last argument is the code that the test above pairs with "nearest". The command
            // line gives no --mode, so this also fixes nearest as the default.
            auto_zoom(f.data(), faces, count, 320, 240, &cx, &cy, &zw, codes[k], 1);
            // The output keeps the 4:2:0 of the input, whatever layout the tracking used. The
            // expected frame is therefore taken back through the same conversions, so that their
            // rounding is the same on both sides.
            YuvPicture expect = convert_chroma(frame_to_picture(f, layouts[k], 320, 240), Chroma::C420);
            EXPECT_EQ(i420_of(out[i]), i420_of(expect)) << "frame " << i;
        }
    }
}

// ---- detect ----

TEST(CliDetect, ReportsWhatFaceTrackDLLFindsAndDrawsTheBoxes)
{
    RgbImage photo = read_image(PHOTO);
    // Chroma is set to the neutral 128 throughout, then the photo's luma is copied over the first
    // 512 * 600 = 307200 bytes. This grey I420 frame is what the program's --tracking-frame result
    // is measured against.
    Bytes frame((size_t)track_frame_bytes(photo.width, photo.height, CAMFX_TRACK_I420), 128);
    YuvPicture luma = rgb_to_picture(photo, Chroma::MONO);
    std::copy(luma.y.begin(), luma.y.end(), frame.begin());
    FaceHit faces[CAMFX_MAX_FACES];
    int32_t count = 0;
    FaceTrackDLL(frame.data(), faces, &count, photo.width, photo.height, CAMFX_TRACK_I420);

    CliRun text = run_cli({"detect", PHOTO, "--tracking-frame", "--draw", "drawn.png"});
    ASSERT_EQ(text.status, 0) << text.err;
    // The word has to agree with the number: 0 faces, 1 face, 2 faces. The number comes from the
    // direct call above and is not fixed in the test.
    std::string summary = PHOTO + ": 512x600, " + std::to_string(count) + (count == 1 ? " face\n" : " faces\n");
    EXPECT_EQ(text.out.substr(0, summary.size()), summary);
    RgbImage drawn = read_image(at("drawn.png"));
    ASSERT_EQ(drawn.width, photo.width);
    for (int32_t i = 0; i < count; ++i) {
        const FaceHit &f = faces[i];
        std::string line = "  face " + std::to_string(i + 1) + ": centre (" + std::to_string(f.cx) + ", " +
                           std::to_string(f.cy) + ") size " + std::to_string(f.size);
        EXPECT_NE(text.out.find(line), std::string::npos) << text.out;
        // size is half the side of the box, so the top-left corner lies that far from the centre
        // in both directions. A box that reaches over the left or upper edge has no such corner in
        // the picture and is passed over.
        int32_t x = f.cx - f.size, y = f.cy - f.size;
        if (x >= 0 && y >= 0) {
            const uint8_t *p = drawn.at(x, y);
            // The three channels are packed into one number so that one comparison covers them
            // all: red 0, green 255, blue 64.
            EXPECT_EQ(p[0] * 65536 + p[1] * 256 + p[2], 0x00FF40) << "box corner of face " << i;
        }
    }
    // With no face found there is nothing to draw, and the saved picture must equal the photo
    // pixel for pixel.
    if (count == 0) {
        EXPECT_EQ(drawn.pixels, photo.pixels);
    }

    CliRun json = run_cli({"detect", "--json", "--tracking-frame", PHOTO, PHOTO});
    ASSERT_EQ(json.status, 0) << json.err;
    EXPECT_EQ(json.out.front(), '[');
    size_t entries = 0, cx = 0;
    // Counts how often the key occurs, quotes included, so that the letters inside a path do not
    // count. The same photo is given twice, so there must be two entries and twice the faces of
    // one run.
    for (size_t p = json.out.find("\"file\""); p != std::string::npos; p = json.out.find("\"file\"", p + 1))
        ++entries;
    for (size_t p = json.out.find("\"cx\""); p != std::string::npos; p = json.out.find("\"cx\"", p + 1))
        ++cx;
    EXPECT_EQ(entries, 2u);
    EXPECT_EQ(cx, 2u * (size_t)count);
}

// ---- demo ----

TEST(CliDemo, WritesClipSheetGalleryAndTable)
{
    CliRun run = run_cli({"demo", "--out", "demo_out", "--frames", "5"});
    ASSERT_EQ(run.status, 0) << run.err;
    Y4mHeader header;
    std::vector<YuvPicture> clip = read_y4m(at("demo_out/zoomed.y4m"), &header);
    EXPECT_EQ(clip.size(), 5u);
    EXPECT_EQ(header.width, 640);
    EXPECT_EQ(header.height, 480);
    EXPECT_EQ(header.rate, "30:1");
    // 1280 is twice the clip's width of 640, so this asks for a picture wider than two full-size
    // frames side by side without fixing its exact layout.
    EXPECT_GT(read_image(at("demo_out/contact_sheet.png")).width, 1280);
    EXPECT_GT(read_image(at("demo_out/effects_gallery.png")).width, 1280);
    // Header and one row per frame: frame, faces, zoom state, ms.
    std::istringstream table(run.out);
    std::string line;
    std::getline(table, line);
    EXPECT_NE(line.find("frame"), std::string::npos);
    EXPECT_NE(line.find("faces"), std::string::npos);
    EXPECT_NE(line.find("zoom_width"), std::string::npos);
    EXPECT_NE(line.find("ms"), std::string::npos);
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(std::getline(table, line));
        int frame = -1, faces = -1, zx, zy, zw, percent;
        double ms = -1;
        // A result of 7 means that all seven columns were read as numbers. Frames count from 0 in
        // this table. The time gets no upper bound, as it depends on the machine; it starts at -1
        // so that a value never filled in would fail.
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d %d %d %d %d %lf", &frame, &faces, &zx, &zy, &zw, &percent, &ms), 7)
            << line;
        EXPECT_EQ(frame, i);
        EXPECT_GE(faces, 0);
        EXPECT_GE(ms, 0.0);
    }
}

// ---- errors ----

TEST(CliErrors, OneLineNamingTheFileNonZeroStatusNoOutput)
{
    // Fixtures: broken and unsuitable inputs.
    Y4mHeader header;
    header.width = 32;
    header.height = 24;
    write_y4m(at("good.y4m"), header, pattern_frames(32, 24, Chroma::C420, 3));
    std::string good = read_file(at("good.y4m"));
    write_file(at("truncated.y4m"), good.substr(0, good.size() - 100));
    // The height has a letter where its number belongs, so the signature is recognised and the
    // failure is in reading the header.
    write_file(at("badheader.y4m"), "YUV4MPEG2 W32 Hx C420\nFRAME\n");
    write_file(at("c411.y4m"), "YUV4MPEG2 W32 H24 C411\n");
    write_file(at("p10.y4m"), "YUV4MPEG2 W32 H24 C420p10\n");
    // The same header object is changed to an odd width, so this has to stay after good.y4m has
    // been written. Neither I420 nor the packed YUV layouts can hold 33 columns.
    header.width = 33;
    write_y4m(at("odd.y4m"), header, pattern_frames(33, 24, Chroma::C420, 1));
    write_png(at("odd.png"), pattern_image(33, 24, 1));
    write_png(at("ok.png"), pattern_image(32, 24, 1));
    std::string png = read_file(at("ok.png"));
    // The first half still carries the PNG signature. The expected complaint is therefore a
    // truncated PNG and not an unknown kind of file; the JPEG below is cut in the same way.
    write_file(at("truncated.png"), png.substr(0, png.size() / 2));
    write_jpeg(at("ok.jpg"), pattern_image(64, 64, 1));
    std::string jpg = read_file(at("ok.jpg"));
    write_file(at("truncated.jpg"), jpg.substr(0, jpg.size() / 2));
    write_file(at("notes.txt"), "not a picture\n");
    write_file(at("a_file"), "x");

    // The status tells two kinds of failure apart. It is 2 when the command line itself is wrong,
    // such as an unknown option or a value out of range, and 1 when a file cannot be used, such as
    // a missing, damaged or unsuitable one.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message; // expected in the one line on standard error
        std::string output;  // must not exist afterwards ("" for none)
    };
    // The resize row shows a range that depends on the picture: half of a 32-pixel width is 16,
    // which leaves 32 - 16 = 16 as the largest left edge, so 20 is refused. That can be known only
    // once the picture's size is, yet it still counts as a usage error with status 2.
    const Case cases[] = {
        {{"fx", "gray", "missing.png", "e.png"}, 1, "missing.png: cannot open", "e.png"},
        {{"fx", "gray", "truncated.png", "e.png"}, 1, "truncated.png: malformed or truncated PNG", "e.png"},
        {{"fx", "gray", "truncated.jpg", "e.png"}, 1, "truncated.jpg: malformed or truncated JPEG", "e.png"},
        {{"fx", "gray", "notes.txt", "e.png"}, 1, "notes.txt: not a PNG or JPEG picture", "e.png"},
        {{"fx", "gray", "badheader.y4m", "e.y4m"}, 1, "badheader.y4m: malformed Y4M header", "e.y4m"},
        {{"fx", "gray", "c411.y4m", "e.y4m"}, 1, "c411.y4m: unsupported Y4M colour space '411'", "e.y4m"},
        {{"fx", "gray", "p10.y4m", "e.y4m"}, 1, "unsupported Y4M colour space '420p10'", "e.y4m"},
        {{"fx", "gray", "odd.y4m", "e.y4m"},
         1,
         "odd.y4m: 33x24 does not fit i420 frames: width and height must be even",
         "e.y4m"},
        {{"fx", "mosaic", "odd.png", "e.png", "--format", "yuy2"},
         1,
         "odd.png: 33x24 does not fit yuy2 frames: width must be even",
         "e.png"},
        {{"fx", "gray", "ok.png", "e.gif"}, 2, "cannot tell the output format", "e.gif"},
        {{"fx", "gray", "good.y4m", "e.png"}, 2, "a Y4M input needs a .y4m output", "e.png"},
        {{"fx", "sparkle", "ok.png", "e.png"}, 2, "unknown effect 'sparkle'", "e.png"},
        {{"fx", "gray", "ok.png", "e.png", "--format", "nv12"}, 2, "--format must be rgb24, i420 or yuy2", "e.png"},
        {{"fx", "mosaic", "ok.png", "e.png", "--percent", "50"},
         2,
         "FxVideoMosaic takes no option '--percent'",
         "e.png"},
        {{"fx", "resize", "ok.png", "e.png", "--percent", "50", "--left", "20"},
         2,
         "--left must lie in 0..16 for a 50% window in a 32x24 frame, got 20",
         "e.png"},
        {{"fx", "wave", "ok.png", "e.png", "--amplitude", "30"}, 2, "--amplitude must lie in -23..23", "e.png"},
        {{"fx", "frame", "ok.png", "e.png", "--picture", "odd.png"},
         1,
         "odd.png: the decoration picture is 33x24, the frames are 32x24",
         "e.png"},
        {{"fx", "gray", "ok.png"}, 2, "expected EFFECT IN OUT", ""},
        {{"autozoom", "missing.y4m", "e.y4m"}, 1, "missing.y4m: cannot open", "e.y4m"},
        {{"autozoom", "c411.y4m", "e.y4m"}, 1, "c411.y4m: unsupported Y4M colour space", "e.y4m"},
        {{"autozoom", "odd.y4m", "e.y4m"}, 1, "odd.y4m: 33x24 does not fit i420 frames", "e.y4m"},
        {{"autozoom", "ok.png", "e.y4m"}, 1, "ok.png: not a Y4M stream", "e.y4m"},
        {{"autozoom", "good.y4m", "e.y4m", "--mode", "widest"}, 2, "--mode must be nearest or centroid", "e.y4m"},
        {{"autozoom", "good.y4m", "e.mp4"}, 2, "the output must be a .y4m file", "e.mp4"},
        {{"autozoom", "good.y4m", "e.y4m", "--format", "rgb24"},
         2,
         "--format must be i420, yuy2, uyvy, bgr or bgrx",
         "e.y4m"},
        {{"autozoom", "odd.y4m", "e.y4m", "--format", "uyvy"},
         1,
         "odd.y4m: 33x24 does not fit uyvy frames: width must be even",
         "e.y4m"},
        {{"detect", "missing.jpg"}, 1, "missing.jpg: cannot open", ""},
        {{"detect", "ok.png", "ok.jpg", "--draw", "e.png"}, 2, "--draw takes exactly one IMAGE", "e.png"},
        {{"detect", "--frobnicate", "ok.png"}, 2, "unknown option '--frobnicate'", ""},
        {{"detect"}, 2, "expected at least one IMAGE", ""},
        {{"demo", "--input", "truncated.jpg", "--out", "e_demo"},
         1,
         "truncated.jpg: malformed or truncated JPEG",
         "e_demo"},
        {{"demo", "--out", "a_file"}, 1, "a_file: exists and is not a directory", ""},
        {{"demo", "--frames", "0"}, 2, "--frames must lie in 1..100000", ""},
        {{"transmogrify"}, 2, "unknown command 'transmogrify'", ""},
    };
    for (const Case &c : cases) {
        std::string label = c.args[0];
        for (size_t i = 1; i < c.args.size(); ++i)
            label += " " + c.args[i];
        SCOPED_TRACE(label);
        // The rows share a few output names, so a file from an earlier row or test is cleared
        // first. What is found afterwards then comes from this run.
        if (!c.output.empty())
            std::remove(at(c.output).c_str());
        CliRun run = run_cli(c.args);
        EXPECT_EQ(run.status, c.status);
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        // This has to come before the next check. For an empty string size() - 1 wraps around to
        // npos, which is also what find returns when it finds nothing, so silence would pass as
        // one line.
        ASSERT_FALSE(run.err.empty());
        // The first line break must also be the last character, which means exactly one line,
        // properly ended.
        EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "more than one line: " << run.err;
        EXPECT_TRUE(run.out.empty()) << run.out;
        if (!c.output.empty()) {
            EXPECT_FALSE(exists(at(c.output)));
        }
        EXPECT_TRUE(temporary_files().empty());
    }
}

TEST(CliErrors, AFailedRunLeavesAnEarlierOutputAlone)
{
    Y4mHeader header;
    header.width = 32;
    header.height = 24;
    write_y4m(at("keep_in.y4m"), header, pattern_frames(32, 24, Chroma::C420, 4));
    std::string whole = read_file(at("keep_in.y4m"));
    // The fourth frame's FRAME line is damaged.
    const size_t fourth = whole.rfind("FRAME\n");
    // Six bytes are replaced by six others, so the file keeps its length and just the fourth
    // marker is wrong. The last marker is found from the end of the file, which is why the clip
    // has exactly four frames. The message counts frames from 1 and so calls this one frame 4.
    write_file(at("keep_cut.y4m"), whole.substr(0, fourth) + "FRAMX\n" + whole.substr(fourth + 6));
    write_file(at("keep_out.y4m"), "earlier output");
    // The first three frames are processed and written before the fourth
    // turns out to be broken.
    CliRun run = run_cli({"fx", "negative", "keep_cut.y4m", "keep_out.y4m"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("frame 4 does not start with FRAME"), std::string::npos) << run.err;
    // The earlier text must survive although three good frames had been handled, so results may
    // not reach the final name before the whole input has been accepted. A last frame that is
    // merely cut short is treated otherwise: there the complete frames are kept, as the cases
    // below show.
    EXPECT_EQ(read_file(at("keep_out.y4m")), "earlier output");
    EXPECT_TRUE(temporary_files().empty());
}

// ---- the command line as people use it ----

namespace {

std::string picture_of(const Bytes &bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// A Y4M file of count frames of w x h 4:2:0 with the header's tags after
// the size.
std::string y4m_bytes(int32_t w, int32_t h, int count, const std::string &tags)
{
    // Written by hand and not with Y4mWriter, so that the header holds exactly the given tags.
    // They must begin with a space, as in " F25:1". With no tags the header names no colour space,
    // and readers take that as 4:2:0.
    std::string out = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + tags + "\n";
    // All samples of a frame, luma and chroma alike, have one value: 40, then 70, then 100. A
    // 32x24 frame is 32 * 24 * 3 / 2 = 1152 bytes. The size formula holds for even sides.
    for (int i = 0; i < count; ++i)
        out += "FRAME\n" + std::string((size_t)w * h * 3 / 2, (char)(40 + 30 * i));
    return out;
}

int frames_in(const std::string &path)
{
    return (int)read_y4m(path).size();
}

// Called at the start of both tests that use these files, so each can run alone and in any order.
// Files of the same names left by other tests are simply written again.
void make_case_fixtures()
{
    write_png(at("ok.png"), pattern_image(32, 24, 1));
    write_jpeg(at("ok.jpg"), pattern_image(64, 64, 1));
    std::string jpg = read_file(at("ok.jpg"));
    write_file(at("truncated.jpg"), jpg.substr(0, jpg.size() / 2));
    write_file(at("good.y4m"), y4m_bytes(32, 24, 3, ""));
    std::string good = read_file(at("good.y4m"));
    // Takes 100 bytes off the third frame, leaving 1052 of its 1152. The first two frames stay
    // whole, and the messages and frame counts checked below follow from these numbers.
    write_file(at("truncated.y4m"), good.substr(0, good.size() - 100));
    // 8193 * 8193 is 67125249 pixels, just above 8192 * 8192 = 67108864. The program is expected
    // to turn it down for its size, so that check has to come before the picture data is needed.
    write_file(at("big.png"), picture_of(png_header_only(8193, 8193)));
    // Wider than the 32x24 frame but not as high, so cropping it as a sprite shortens the rows and
    // keeps all ten of them.
    write_png(at("wide.png"), pattern_image(40, 10, 5));
    write_png(at("one.png"), pattern_image(1, 1, 2));
    write_png(at("two.png"), pattern_image(2, 2, 3));
    // A CMYK JPEG as printing programs write it (inverted inks, Adobe
    // segment) and a grey one stored 32 wide and 24 high with the EXIF
    // orientation of a phone held upright (turn a quarter clockwise).
    Bytes cmyk(32 * 24 * 4, 200);
    write_file(at("cmyk.jpg"), picture_of(encode_jpeg(cmyk, 32, 24, 4)));
    Bytes grey(32 * 24, 90);
    write_file(at("rotated.jpg"), picture_of(encode_jpeg(grey, 32, 24, 1, exif_segment(6, true))));
    // symlink fails when the name is already there, and this function runs more than once in the
    // same folder. The target is written as a bare name, which is resolved from the folder holding
    // the link.
    std::remove(at("link.png").c_str());
    if (symlink("ok.png", at("link.png").c_str()) != 0)
        ADD_FAILURE() << "cannot make a symbolic link";
}

} // namespace

TEST(CliCases, StatusMessagesAndFilesLeftBehind)
{
    make_case_fixtures();
    // Several rows below try to write over ok.png, by its own name and through the link. Its bytes
    // are kept now and compared after the last row.
    const std::string ok_png = read_file(at("ok.png"));
    struct Case {
        std::vector<std::string> args;
        std::string input; // a fixture given as standard input, "" for none
        int status;
        std::string err;                 // a part of standard error, "" when it must be empty
        std::string out;                 // a part of standard output, "" for anything
        std::vector<std::string> made;   // must exist afterwards
        std::vector<std::string> absent; // must not exist afterwards
    };
    const std::string version =
        std::string("camfx ") + CAMFX_PROJECT_VERSION + " (library " + CAMFX_PROJECT_VERSION + ")";
    // The fields are, in order, arguments, input, status, error text, output text, files made and
    // files absent. Zoom at 100 percent shows the smallest range: the window is as wide as the
    // frame, so 32 - 32 = 0 is the one left edge allowed, and it must be accepted.
    const Case cases[] = {
        // Version and help, for the program and every subcommand.
        {{"--version"}, "", 0, "", version, {}, {}},
        {{"-h"}, "", 0, "", "usage: camfx <command>", {}, {}},
        {{"help"}, "", 0, "", "camfx help <command>", {}, {}},
        {{"demo", "-h"}, "", 0, "", "usage: camfx demo", {}, {}},
        {{"detect", "-h"}, "", 0, "", "--min-face PIXELS", {}, {}},
        {{"fx", "-h"}, "", 0, "", "usage: camfx fx EFFECT IN OUT", {}, {}},
        {{"autozoom", "-h"}, "", 0, "", "--log FILE", {}, {}},
        {{"help", "autozoom"}, "", 0, "", "usage: camfx autozoom", {}, {}},
        {{"help", "detect"}, "", 0, "", "usage: camfx detect", {}, {}},
        {{"help", "fx", "zoom"}, "", 0, "", "--percent P", {}, {}},
        {{"fx", "resize", "--help"}, "", 0, "", "range:   0..100", {}, {}},
        {{"help", "sparkle"}, "", 2, "camfx help: unknown command 'sparkle'", "", {}, {}},
        {{"fx", "sparkle", "--help"}, "", 2, "unknown effect 'sparkle'", "", {}, {}},
        // Ranges: refused alike, with the range named, nothing written.
        {{"fx", "zoom", "ok.png", "e.png", "--percent", "10"},
         "",
         2,
         "camfx fx zoom: --percent must lie in 50..100, got 10 (see camfx fx zoom --help)",
         "",
         {},
         {"e.png"}},
        {{"fx", "resize", "ok.png", "e.png", "--percent", "101"},
         "",
         2,
         "camfx fx resize: --percent must lie in 0..100, got 101",
         "",
         {},
         {"e.png"}},
        {{"fx", "zoom", "ok.png", "e.png", "--percent", "50", "--left", "17"},
         "",
         2,
         "--left must lie in 0..16 for a 50% window in a 32x24 frame, got 17",
         "",
         {},
         {"e.png"}},
        {{"fx", "auto", "ok.png", "e.png", "--calls", "0"}, "", 2, "--calls must lie in 1..100000", "", {}, {"e.png"}},
        {{"fx", "grid", "ok.png", "e.png", "--seed", "-1"},
         "",
         2,
         "--seed must lie in 0..2147483647",
         "",
         {},
         {"e.png"}},
        {{"fx", "zoom", "ok.png", "e.png", "--percent", "100", "--left", "0"}, "", 0, "", "", {"e.png"}, {}},
        {{"detect", "ok.png", "--min-face", "10"},
         "",
         2,
         "--min-face expects an integer in 20..65535, got '10'",
         "",
         {},
         {}},
        {{"detect", "ok.png", "--min-face", "40", "--tracking-frame"}, "", 2, "exclude each other", "", {}, {}},
        // A batch goes on past a bad file and fails at the end.
        {{"detect", "ok.png", "missing.jpg", "ok.jpg", "--json"},
         "",
         1,
         "camfx: missing.jpg: cannot open",
         "\"file\": \"missing.jpg\", \"error\": \"missing.jpg: cannot open",
         {},
         {}},
        {{"detect", "truncated.jpg", "ok.png"},
         "",
         1,
         "truncated.jpg: malformed or truncated JPEG",
         "ok.png: 32x24",
         {},
         {}},
        {{"detect", "ok.png", "missing.jpg", "--draw", "e.png"},
         "",
         2,
         "--draw takes exactly one IMAGE",
         "",
         {},
         {"e.png"}},
        // Standard input is told apart by its bytes; standard output by --to.
        {{"fx", "gray", "-", "e.png"}, "ok.jpg", 0, "", "", {"e.png"}, {}},
        {{"fx", "gray", "-", "e.y4m"}, "good.y4m", 0, "", "", {"e.y4m"}, {}},
        {{"detect", "-"}, "ok.png", 0, "", "-: 32x24", {}, {}},
        {{"fx", "gray", "ok.png", "-"}, "", 2, "say which kind of picture", "", {}, {}},
        {{"fx", "gray", "ok.png", "e.png", "--to", "jpeg"},
         "",
         2,
         "--to jpeg contradicts the output name 'e.png'",
         "",
         {},
         {"e.png"}},
        {{"fx", "gray", "ok.png", "e.out", "--to", "png"}, "", 0, "", "", {"e.out"}, {}},
        {{"fx", "gray", "ok.png", "e.png", "--to", "gif"}, "", 2, "--to must be png, jpeg or y4m", "", {}, {"e.png"}},
        // A cut-off last frame: the complete frames, a warning, status 1.
        {{"fx", "gray", "truncated.y4m", "e.y4m"},
         "",
         1,
         "camfx: warning: truncated.y4m: truncated Y4M stream: frame 3 has",
         "",
         {"e.y4m"},
         {}},
        {{"autozoom", "-", "e.y4m"},
         "truncated.y4m",
         1,
         "standard input: truncated Y4M stream: frame 3 has 1052 of 1152 bytes; wrote the 2 "
         "complete frames",
         "",
         {"e.y4m"},
         {}},
        // The output may not be the input, by any name.
        {{"fx", "gray", "ok.png", "ok.png"},
         "",
         1,
         "ok.png: is the input ok.png: refusing to overwrite it",
         "",
         {"ok.png"},
         {}},
        {{"fx", "gray", "ok.png", "link.png"}, "", 1, "refusing to overwrite it", "", {}, {}},
        {{"autozoom", "good.y4m", "./good.y4m"}, "", 1, "refusing to overwrite it", "", {}, {}},
        {{"detect", "ok.png", "--draw", "ok.png"}, "", 1, "refusing to overwrite it", "", {}, {}},
        // Pictures people have: CMYK, EXIF-turned, too large.
        {{"fx", "gray", "cmyk.jpg", "e.png"}, "", 0, "", "", {"e.png"}, {}},
        {{"detect", "rotated.jpg"}, "", 0, "", "rotated.jpg: 24x32", {}, {}},
        {{"fx", "gray", "big.png", "e.png"},
         "",
         1,
         "big.png: picture too large: 8193x8193 is 67125249 pixels, more than the limit of 64 "
         "megapixels",
         "",
         {},
         {"e.png"}},
        // A sprite larger than the frame is cropped, and the user told.
        {{"fx", "animate", "ok.png", "e.png", "--sprite", "wide.png"},
         "",
         0,
         "camfx: warning: wide.png: the sprite is 40x10, larger than the 32x24 frame: cropped to "
         "its top-left 32x10",
         "",
         {"e.png"},
         {}},
        // The demo on the smallest photos, whole.
        {{"demo", "--input", "one.png", "--out", "e_one", "--frames", "2"},
         "",
         0,
         "",
         "wrote",
         {"e_one/zoomed.y4m", "e_one/contact_sheet.png", "e_one/effects_gallery.png"},
         {}},
        {{"demo", "--input", "two.png", "--out", "e_two", "--frames", "2"},
         "",
         0,
         "",
         "wrote",
         {"e_two/zoomed.y4m", "e_two/contact_sheet.png", "e_two/effects_gallery.png"},
         {}},
        {{"demo", "--input", "truncated.jpg", "--out", "e_demo"},
         "",
         1,
         "truncated.jpg: malformed or truncated JPEG",
         "",
         {},
         {"e_demo"}},
        // The zoom's record, and progress on demand.
        {{"autozoom", "good.y4m", "e.y4m", "--log", "e.log"}, "", 0, "", "", {"e.y4m", "e.log"}, {}},
        {{"autozoom", "good.y4m", "e.y4m", "--progress"}, "", 0, "autozoom: frame 3/3", "", {"e.y4m"}, {}},
        {{"autozoom", "good.y4m", "e.y4m", "--log", "e.y4m"},
         "",
         2,
         "--log needs a file name of its own",
         "",
         {},
         {"e.y4m"}},
    };
    for (const Case &c : cases) {
        std::string label = c.args[0];
        for (size_t i = 1; i < c.args.size(); ++i)
            label += " " + c.args[i];
        SCOPED_TRACE(label);
        // These four names are reused from row to row. Clearing them makes the lists of made and
        // absent files speak of this run alone.
        for (const char *name : {"e.png", "e.y4m", "e.out", "e.log"})
            std::remove(at(name).c_str());
        CliRun run = run_cli(c.args, c.input.empty() ? "" : at(c.input));
        EXPECT_EQ(run.status, c.status) << run.err;
        // An empty expectation means complete silence, so a successful run that prints a stray
        // warning fails. A row that expects a warning along with status 0, like the cropped
        // sprite, has to spell it out.
        if (c.err.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        }
        // Searching for an empty string succeeds at position 0, so a row that leaves this field
        // empty accepts any output.
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        for (const std::string &name : c.made)
            EXPECT_TRUE(exists(at(name))) << name;
        for (const std::string &name : c.absent)
            EXPECT_FALSE(exists(at(name))) << name;
        EXPECT_TRUE(temporary_files().empty());
    }
    EXPECT_EQ(read_file(at("ok.png")), ok_png) << "the refused output was written";
}

TEST(CliCases, WhatTheOutputsHold)
{
    make_case_fixtures();
    // The version macros are the build's project version, and the library
    // reports the header's.
    EXPECT_EQ(std::to_string(CAMFX_VERSION_MAJOR) + "." + std::to_string(CAMFX_VERSION_MINOR) + "." +
                  std::to_string(CAMFX_VERSION_PATCH),
              CAMFX_PROJECT_VERSION);
    EXPECT_EQ(std::string(CAMFX_VERSION_STRING), CAMFX_PROJECT_VERSION);
    EXPECT_EQ(camfx_version(), CAMFX_VERSION);

    // The complete frames of a cut-off video.
    ASSERT_EQ(run_cli({"fx", "negative", "truncated.y4m", "cut.y4m"}).status, 1);
    // The input has three frames with the last one cut short, so two remain. The status of 1 above
    // tells the caller that the video is not whole, although a usable file was written.
    EXPECT_EQ(frames_in(at("cut.y4m")), 2);

    // A picture to standard output is the kind --to names.
    ASSERT_EQ(run_cli({"fx", "negative", "ok.png", "-", "--to", "png"}, "", at("neg.out")).status, 0);
    ASSERT_EQ(run_cli({"fx", "negative", "ok.png", "neg.png"}).status, 0);
    // The picture sent to standard output must be the very same file as the one written by name,
    // so --to and the .png ending have to lead to the same encoding.
    EXPECT_EQ(read_file(at("neg.out")), read_file(at("neg.png")));
    ASSERT_EQ(run_cli({"fx", "negative", "ok.png", "-", "--to", "y4m"}, "", at("neg.y4m")).status, 0);
    EXPECT_EQ(frames_in(at("neg.y4m")), 1);

    // The turned photo comes out upright; the CMYK one in its colours.
    EXPECT_EQ(read_image(at("rotated.jpg")).width, 24);
    RgbImage cmyk = read_image(at("cmyk.jpg"));
    // With inverted inks each colour is the stored ink times the stored black over 255. All four
    // components are 200, so 200 * 200 / 255 gives 156. The margin of 3 allows for the loss in
    // JPEG coding.
    EXPECT_NEAR(cmyk.at(5, 5)[0], 200 * 200 / 255, 3);

    // A cropped sprite is pasted as the export pastes its first 32x10.
    RgbImage photo = read_image(at("ok.png")), sprite = read_image(at("wide.png"));
    ASSERT_EQ(run_cli({"fx", "animate", "ok.png", "anim.png", "--sprite", "wide.png"}).status, 0);
    // The window is 32x10 in and 32x10 out, so this crops the 40x10 sprite without scaling it.
    // frame starts as the photo because the export pastes into the buffer it is given.
    Bytes frame = bgr_of(photo), pasted = bgr_of(view_window(sprite, 0, 0, 32, 10, 32, 10));
    FxVideoAnimate(frame.data(), pasted.data(), 32, 24, 32, 10, CAMFX_EFFECT_RGB24);
    EXPECT_EQ(bgr_of(read_image(at("anim.png"))), frame);

    // The Y4M output keeps the input's chroma siting and colour range.
    write_file(at("tagged.y4m"), y4m_bytes(32, 24, 2, " F25:1 C420mpeg2 XCOLORRANGE=FULL"));
    ASSERT_EQ(run_cli({"fx", "gray", "tagged.y4m", "tagged_out.y4m"}).status, 0);
    std::string header = read_file(at("tagged_out.y4m"));
    // Frame data follows the first line break, so everything after it is cut off before searching
    // for tags and before printing the header in a failure message.
    header = header.substr(0, header.find('\n'));
    EXPECT_NE(header.find(" C420mpeg2"), std::string::npos) << header;
    EXPECT_NE(header.find(" XCOLORRANGE=FULL"), std::string::npos) << header;
    ASSERT_EQ(run_cli({"autozoom", "tagged.y4m", "tagged_zoom.y4m"}).status, 0);
    header = read_file(at("tagged_zoom.y4m"));
    // The whole line is fixed here. The rate, siting and colour range come from the input, while
    // Ip and A1:1 were not in it and are filled in by the program.
    EXPECT_EQ(header.substr(0, header.find('\n')), "YUV4MPEG2 W32 H24 F25:1 Ip A1:1 C420mpeg2 XCOLORRANGE=FULL");

    // One JSON line per frame in the zoom's log, with the faces and the
    // zoom state after the frame.
    ASSERT_EQ(run_cli({"autozoom", "good.y4m", "z.y4m", "--log", "z.log"}).status, 0);
    std::istringstream log(read_file(at("z.log")));
    std::string line;
    int lines = 0;
    while (std::getline(log, line)) {
        // rfind with a start of 0 can match at the very beginning only, so this checks how the
        // line starts without searching further. Frames are numbered from 0, and the running count
        // supplies the number, so a missing or repeated line fails too.
        EXPECT_EQ(line.rfind("{\"frame\": " + std::to_string(lines) + ", \"faces\": [", 0), 0u) << line;
        // The frames are flat, one value throughout, so there is nothing to follow. The zoom has
        // to stay where it starts: the middle of a 32x24 frame, 16 and 12, at the full width of
        // 32.
        EXPECT_NE(line.find("\"zoom_cx\": 16, \"zoom_cy\": 12, \"zoom_width\": 32"), std::string::npos) << line;
        EXPECT_EQ(line.back(), '}');
        ++lines;
    }
    EXPECT_EQ(lines, 3);
}

// Compares two texts of the program with each other, the one-line summaries of --list and the help
// of each effect, so the options need not be repeated here. A new option is covered as soon as
// both texts name it.
TEST(CliCases, EveryEffectsHelpGivesEachOptionsDefaultAndRange)
{
    CliRun list = run_cli({"fx", "--list"});
    ASSERT_EQ(list.status, 0);
    std::istringstream lines(list.out);
    std::string line;
    std::getline(lines, line); // the heading
    int effects = 0;
    while (std::getline(lines, line)) {
        // The effect's name is whatever comes before the first space. After the heading each line
        // must describe an effect; a blank or closing line would be taken for one and fail.
        const std::string name = line.substr(0, line.find(' '));
        SCOPED_TRACE(name);
        ++effects;
        CliRun help = run_cli({"fx", name, "--help"});
        ASSERT_EQ(help.status, 0) << help.err;
        EXPECT_EQ(help.out.rfind("usage: camfx fx " + name + " IN OUT", 0), 0u) << help.out;
        // Every option --list names has its entry with a default and a range.
        size_t options = 0;
        // Inside this loop the local at hides the helper function of the same name; here it is the
        // position of the space before an option.
        for (size_t at = line.find(" --"); at != std::string::npos; at = line.find(" --", at + 1)) {
            // Takes the word after that space up to the next one. With the space at 10 and
            // "--seed" following, the next space is at 17, and 17 - 10 - 1 = 6 characters are
            // taken. If the option ends the line, find gives npos and substr simply stops at the
            // end.
            const std::string option = line.substr(at + 1, line.find(' ', at + 1) - at - 1);
            // The line break, two spaces and the space after the name match an entry of its own,
            // so an option merely mentioned in another entry's text does not count.
            const size_t entry = help.out.find("\n  " + option + " ");
            ASSERT_NE(entry, std::string::npos) << option << "\n" << help.out;
            // The entry ends where the next one begins. For the last entry there is no next, the
            // result is npos, and the text runs to the end of the help.
            const size_t next = help.out.find("\n  --", entry + 1);
            const std::string text = help.out.substr(entry, next - entry);
            EXPECT_NE(text.find("default: "), std::string::npos) << text;
            EXPECT_NE(text.find("range:   "), std::string::npos) << text;
            ++options;
        }
        size_t ranges = 0;
        for (size_t at = help.out.find("range:   "); at != std::string::npos; at = help.out.find("range:   ", at + 1))
            ++ranges;
        // The loop above proves that each listed option has help; equal counts prove the reverse,
        // that the help gives no range for an option missing from the list.
        EXPECT_EQ(ranges, options);
    }
    // The same number as the names in EveryEffectRunsInEveryLayoutItTakes. An effect added to the
    // program has to be added there and counted here.
    EXPECT_EQ(effects, 19);
}

TEST(CliCases, DetectFindsFacesSmallerThanAFifthOfThePicture)
{
    // The portrait pasted at half size into a large grey picture: its face
    // is far below a fifth of the picture's height.
    RgbImage photo = read_image(PHOTO);
    RgbImage canvas(1200, 1400, 128);
    // The 512x600 photo shrinks to 256x300 and covers columns 500 to 755 and rows 600 to 899, well
    // inside the canvas. A fifth of the canvas height is 280 pixels, while the face's box is about
    // 106 across.
    paste(&canvas, scale_image(photo, 256, 300), 500, 600);
    write_png(at("small_face.png"), canvas);

    CliRun tracking = run_cli({"detect", "small_face.png", "--tracking-frame"});
    ASSERT_EQ(tracking.status, 0) << tracking.err;
    // The same picture has to give no face in this mode and one in the run below. That shows the
    // default search differs from the single call on the tracking frame and finds what the latter
    // misses.
    EXPECT_NE(tracking.out.find("0 faces"), std::string::npos) << tracking.out;

    CliRun scan = run_cli({"detect", "small_face.png", "--json"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    int cx = 0, cy = 0, size = 0;
    size_t at_face = scan.out.find("\"cx\"");
    ASSERT_NE(at_face, std::string::npos) << scan.out;
    // Reading starts at the first "cx" key and expects cy and size right behind it with this
    // spacing, so the order of the keys is part of what is tested.
    ASSERT_EQ(std::sscanf(scan.out.c_str() + at_face, "\"cx\": %d, \"cy\": %d, \"size\": %d", &cx, &cy, &size), 3);
    // Where the face of the full-size photo lands in the pasted copy.
    EXPECT_NEAR(cx, 500 + 266 / 2, 12);
    // Halving the photo halves the face's position and size, and pasting adds the offset: about
    // 500 + 133 = 633 across, 600 + 115 = 715 down and a size of 53, each within 12 pixels.
    EXPECT_NEAR(cy, 600 + 230 / 2, 12);
    EXPECT_NEAR(size, 106 / 2, 12);
    EXPECT_EQ(scan.out.find("\"cx\"", at_face + 1), std::string::npos) << "one face only";
}

namespace {

// Runs the program with a pipe as standard input, feeds it the header and
// one frame of a video that never ends, waits for its temporary output,
// sends it the signal and returns how it ended.
int interrupted_status(const std::vector<std::string> &args, int signal_number)
{
    // Returns the undecoded wait status, so the caller can tell a death by signal from a normal
    // exit. If no pipe can be made it returns -1 without starting a child.
    int pipe_ends[2];
    if (pipe(pipe_ends) != 0)
        return -1;
    pid_t child = fork();
    if (child == 0) {
        dup2(pipe_ends[0], STDIN_FILENO);
        close(pipe_ends[0]);
        // The child drops its copies of both pipe ends once standard input is in place. A write
        // end left open here would let the child keep its own input from ever ending.
        close(pipe_ends[1]);
        if (chdir(dir().c_str()) != 0)
            _exit(99);
        int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        // The pointers lead into CLI and args, which stay alive until execv replaces the process.
        // execv takes pointers to non-const characters but does not change them, hence the casts.
        // The null pointer added last marks the end of the list.
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(CLI.c_str()));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(CLI.c_str(), argv.data());
        // Reached only when execv fails. _exit ends the child at once, without running the test
        // process's exit handlers or flushing its copied output buffers a second time. 98 and the
        // 99 above are normal exits, so the caller's check for a signal fails on them.
        _exit(98);
    }
    close(pipe_ends[0]);
    const std::string start = y4m_bytes(32, 24, 1, "");
    // The header takes 18 bytes and the frame 6 + 1152, 1176 in all, which fits in the pipe, so
    // the write does not wait for the child to start reading. The write end stays open afterwards;
    // closing it would end the video and let the program finish by itself.
    if (write(pipe_ends[1], start.data(), start.size()) != (ssize_t)start.size())
        ADD_FAILURE() << "could not feed the program";
    // Looks every 10 milliseconds, up to 500 times, so about five seconds at most. A signal sent
    // before the temporary file exists would prove nothing about its removal.
    for (int i = 0; i < 500 && temporary_files().empty(); ++i)
        usleep(10000);
    // An EXPECT and not an ASSERT, because GoogleTest's fatal checks need a function returning
    // void, and because the child must still be stopped and waited for when this fails.
    EXPECT_FALSE(temporary_files().empty()) << "no temporary output appeared";
    kill(child, signal_number);
    int raw = 0;
    waitpid(child, &raw, 0);
    // Closed only after the child has ended, so that it was the signal that stopped it and not the
    // end of its input.
    close(pipe_ends[1]);
    return raw;
}

} // namespace

TEST(CliCases, SignalsLeaveNoTemporaryFile)
{
    for (int signal_number : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(signal_number);
        std::remove(at("sig.y4m").c_str());
        int raw = interrupted_status({"autozoom", "-", "sig.y4m", "--log", "sig.log"}, signal_number);
        // The program has to die of the signal itself, not catch it and exit with a code of its
        // own, so that whoever started it can see why it ended. The temporary files must be gone
        // all the same, so the clean-up has to happen before the signal takes its final effect.
        ASSERT_TRUE(WIFSIGNALED(raw)) << raw;
        EXPECT_EQ(WTERMSIG(raw), signal_number);
        EXPECT_TRUE(temporary_files().empty());
        EXPECT_FALSE(exists(at("sig.y4m")));
        EXPECT_FALSE(exists(at("sig.log")));
    }
}

namespace {

// Removes the work folder when the tests are done.
class RemoveWorkFolder : public ::testing::Environment {
public:
    // GoogleTest calls this once, after the last test, since the folder is shared by all of them.
    // Plain quotes are enough, as the path consists of a fixed prefix and the letters mkdtemp
    // chose. A failure to remove it is reported but does not change the test result.
    void TearDown() override
    {
        std::string command = "rm -rf '" + dir() + "'";
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "could not remove %s\n", dir().c_str());
    }
};

// The variable exists for its initialiser, which registers the object before main starts and so
// before the tests run. GoogleTest takes ownership of the object and deletes it, so nothing here
// may do so.
const auto *remove_work_folder = ::testing::AddGlobalTestEnvironment(new RemoveWorkFolder);

} // namespace
