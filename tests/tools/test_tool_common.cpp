// The parts every tool shares: the argument parser and the PNG and JPEG
// loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "common/arg_parser.h"
#include "common/image_load.h"
#include "picture_fixtures.h"

using namespace camfx_tools;
using Bytes = std::vector<uint8_t>;
using namespace picture_fixtures;

namespace {

// The message of the ArgError that f throws, or "" when it throws none.
template <typename F>
std::string error_of(F f)
{
    // Only ArgError is caught here. An exception of another type escapes to the test body and
    // fails the test instead of being compared as a message.
    try {
        f();
    } catch (const ArgError &e) {
        return e.what();
    }
    // The tables below search this result for a non-empty text, so a call that wrongly succeeds
    // gives "" and fails its case.
    return "";
}

} // namespace

// ---- arguments ----

TEST(Arguments, OptionsValuesAndPositionals)
{
    std::vector<OptionSpec> specs = {{"draw", true}, {"json", false}, {"percent", true}};
    // Both value forms appear: --draw takes the next word, --percent carries its own after '='.
    // The lone "-" counts as positional, and after "--" even "--x" does, although specs has no
    // such option.
    Args a({"in.png", "--draw", "out.png", "-", "--json", "--percent=-7", "--", "--x"}, specs, "camfx t");
    EXPECT_EQ(a.positional(), (std::vector<std::string>{"in.png", "-", "--x"}));
    EXPECT_EQ(a.text("draw", ""), "out.png");
    EXPECT_TRUE(a.has("json"));
    EXPECT_EQ(a.integer("percent", 0), -7);
    // An option that was not given yields the fallback, here for a name that specs does not
    // declare either.
    EXPECT_EQ(a.integer("missing", 42), 42);

    // Each message is a fragment looked up with find(), so these cases do not pin the "camfx t"
    // context in front of it.
    struct Case {
        std::vector<std::string> words;
        const char *message;
    } cases[] = {
        {{"--drew", "x"}, "unknown option '--drew'"},
        {{"-d"}, "unknown option '-d'"},
        {{"--draw"}, "needs a value"},
        {{"--json=1"}, "takes no value"},
    };
    for (const Case &c : cases) {
        // The errors in this table arise while parsing, so constructing Args is enough to provoke
        // them.
        std::string message = error_of([&] { Args bad(c.words, specs, "camfx t"); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    // Numbers are checked when read, not when parsed: b is built outside error_of, and only
    // integer() may throw. An empty value after '=' has to be an error too, not a reason to use
    // the fallback; 99999999999 has only digits but exceeds 32 bits.
    for (const char *bad : {"12x", "", "99999999999", "1.5"}) {
        Args b({std::string("--percent=") + bad}, specs, "camfx t");
        EXPECT_NE(error_of([&] { b.integer("percent", 0); }).find("expects an integer"), std::string::npos) << bad;
    }
}

TEST(Arguments, ShortNamesRepeatsAndRanges)
{
    // The third field is the one-letter form, 0 for none. The fourth is set on extra alone, the
    // option that is given twice below and read back with values().
    std::vector<OptionSpec> specs = {{"help", false, 'h'}, {"overwrite", false, 'y'}, {"extra", true, 0, true},
                                     {"rate", true},       {"level", true},           {"seed", true}};
    Args a({"-h", "--extra", "a", "-y", "--extra=b", "x", "--rate", "0.25", "--level", "7", "--seed",
            "18446744073709551615"},
           specs, "tool");
    EXPECT_TRUE(a.has("help"));
    EXPECT_TRUE(a.has("overwrite"));
    EXPECT_EQ(a.values("extra"), (std::vector<std::string>{"a", "b"}));
    // Where values() lists every occurrence, text() gives the last one.
    EXPECT_EQ(a.text("extra", ""), "b");
    EXPECT_EQ(a.positional(), (std::vector<std::string>{"x"}));
    EXPECT_DOUBLE_EQ(a.number("rate", 1), 0.25);
    EXPECT_DOUBLE_EQ(a.number_in("rate", 1, 0, 1), 0.25);
    EXPECT_EQ(a.integer_in("level", 0, 1, 9), 7);
    // The seed is 2^64 - 1, the largest value that fits; the table below adds one to it and
    // expects a refusal.
    EXPECT_EQ(a.unsigned64("seed", 0), UINT64_MAX);
    EXPECT_EQ(a.integer_in("absent", 99, 1, 9), 99) << "the fallback is not range-checked";
    // given() records the long name, even though the word on the command line was "-h".
    EXPECT_EQ(a.given().front(), "help");

    // "-hy" is refused as a whole although both letters exist, so short flags cannot be bundled.
    // "nan" and "1e999" are forms that strtod accepts, so number() has to refuse results that are
    // not finite as well as trailing characters.
    struct Case {
        std::vector<std::string> words;
        // Null where the constructor itself has to throw; otherwise the accessor that has to
        // reject the value.
        std::function<void(const Args &)> read;
        const char *message;
    } cases[] = {
        {{"-q"}, nullptr, "tool: unknown option '-q'"},
        {{"-hy"}, nullptr, "tool: unknown option '-hy'"},
        {{"--level", "10"},
         [](const Args &r) { r.integer_in("level", 0, 1, 9); },
         "tool: --level expects an integer in 1..9, got '10'"},
        {{"--level", "0"},
         [](const Args &r) { r.integer_in("level", 0, 1, 9); },
         "expects an integer in 1..9, got '0'"},
        {{"--rate", "1.5"},
         [](const Args &r) { r.number_in("rate", 0, 0, 1); },
         "--rate expects a number in 0..1, got '1.5'"},
        {{"--rate", "0.5x"}, [](const Args &r) { r.number("rate", 0); }, "expects a number"},
        {{"--rate", "nan"}, [](const Args &r) { r.number("rate", 0); }, "expects a number"},
        {{"--rate", "1e999"}, [](const Args &r) { r.number("rate", 0); }, "expects a number"},
        {{"--seed", "-1"}, [](const Args &r) { r.unsigned64("seed", 0); }, "expects a whole number"},
        {{"--seed", "18446744073709551616"}, [](const Args &r) { r.unsigned64("seed", 0); }, "expects a whole number"},
    };
    for (const Case &c : cases) {
        // Parsing and reading share one lambda, so the message is caught whichever of the two
        // throws.
        std::string message = error_of([&] {
            Args parsed(c.words, specs, "tool");
            if (c.read)
                c.read(parsed);
        });
        EXPECT_NE(message.find(c.message), std::string::npos) << c.words[0] << ": " << message;
    }

    // Arrays rather than literals, because argv holds pointers to non-const char.
    char program[] = "prog", flag[] = "-h", word[] = "in";
    char *argv[] = {program, flag, word};
    // This constructor leaves out argv[0]: "prog" must not turn up among the positional words.
    Args from_main(3, argv, specs, "prog");
    EXPECT_TRUE(from_main.has("help"));
    EXPECT_EQ(from_main.positional(), (std::vector<std::string>{"in"}));
}

// ---- pictures ----

namespace {

// The success flag is dropped; callers notice a failure by the size or the pixels of the image and
// print the error text.
Image load(const Bytes &bytes, const LoadOptions &options, std::string *error)
{
    Image image;
    load_image_from_memory(bytes.data(), bytes.size(), options, &image, error);
    return image;
}

LoadOptions grey_options()
{
    LoadOptions o;
    o.format = PixelFormat::GREY;
    return o;
}

} // namespace

TEST(ImageLoad, OrientationTurnsThePictureUpright)
{
    // A 3x2 grey picture with every pixel different, and what each EXIF
    // orientation shows of it.
    Image stored;
    stored.width = 3;
    stored.height = 2;
    stored.channels = 1;
    stored.pixels = {1, 2, 3, 4, 5, 6};
    // Orientations 5 to 8 swap the sides. For 6, a quarter turn clockwise, the left column read
    // from the bottom up becomes the first row: 4 1, then 5 2, then 6 3.
    struct Case {
        int orientation;
        int32_t width;
        Bytes shown;
    } cases[] = {
        {1, 3, {1, 2, 3, 4, 5, 6}}, {2, 3, {3, 2, 1, 6, 5, 4}}, {3, 3, {6, 5, 4, 3, 2, 1}}, {4, 3, {4, 5, 6, 1, 2, 3}},
        {5, 2, {1, 4, 2, 5, 3, 6}}, {6, 2, {4, 1, 5, 2, 6, 3}}, {7, 2, {6, 3, 5, 2, 4, 1}}, {8, 2, {3, 6, 2, 5, 1, 4}},
    };
    for (const Case &c : cases) {
        // apply_orientation changes the image in place, so each case starts from a fresh copy.
        Image image = stored;
        apply_orientation(&image, c.orientation);
        EXPECT_EQ(image.width, c.width) << c.orientation;
        // The picture keeps its six pixels, so the height follows from the width: 6 / 3 = 2 or 6 /
        // 2 = 3.
        EXPECT_EQ(image.height, 6 / c.width) << c.orientation;
        EXPECT_EQ(image.pixels, c.shown) << c.orientation;
    }

    // End to end: a JPEG 16 wide and 8 high, left half black, right half
    // white, stored as turned a quarter clockwise (orientation 6) comes out
    // 8 wide and 16 high with the white half at the bottom; without the
    // orientation applied it comes out as stored.
    Bytes pixels(16 * 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            pixels[y * 16 + x] = x < 8 ? 0 : 255;
    for (bool big : {false, true}) {
        Bytes file = encode_jpeg(pixels, 16, 8, 1, exif_segment(6, big));
        std::string error;
        Image upright = load(file, grey_options(), &error);
        // The size is asserted before any pixel is indexed, so a failed load ends the test here
        // instead of reading an empty vector.
        ASSERT_EQ(upright.width, 8) << error;
        ASSERT_EQ(upright.height, 16);
        // Rows 2 and 13 lie well inside the two halves, which meet at row 8, and the wide
        // thresholds leave room for JPEG loss.
        EXPECT_LT(upright.pixels[2 * 8 + 4], 40);
        EXPECT_GT(upright.pixels[13 * 8 + 4], 215);
        LoadOptions as_stored = grey_options();
        as_stored.apply_orientation = false;
        EXPECT_EQ(load(file, as_stored, &error).width, 16);
    }
    // A PNG's eXIf chunk: turned a quarter anticlockwise (orientation 8),
    // the white right half comes out on top.
    Bytes exif = exif_segment(8, false);
    exif.erase(exif.begin(), exif.begin() + 6); // the chunk holds no "Exif" prefix
    Bytes png = encode_png(pixels, 16, 8, exif);
    std::string error;
    Image turned = load(png, grey_options(), &error);
    ASSERT_EQ(turned.width, 8) << error;
    ASSERT_EQ(turned.height, 16);
    // PNG is lossless, so these samples can be compared exactly.
    EXPECT_EQ(turned.pixels[2 * 8 + 4], 255);
    EXPECT_EQ(turned.pixels[13 * 8 + 4], 0);

    // An unreadable EXIF block means no turn.
    Bytes junk = {'I', 'I', 42, 0, 0xFF, 0xFF, 0xFF, 0x7F, 1, 0};
    // Orientation 1 leaves the pixels as they are, as the first case above shows. The second call
    // passes three of the ten bytes, so a block cut short has to end the same way.
    EXPECT_EQ(exif_orientation(junk.data(), junk.size()), 1);
    EXPECT_EQ(exif_orientation(junk.data(), 3), 1);
}

TEST(ImageLoad, ColourSpacesAndGrey)
{
    // One 8x8 block each of four colours, side by side.
    const uint8_t colours[4][3] = {{200, 30, 40}, {20, 180, 60}, {30, 40, 220}, {128, 128, 128}};
    // Column x belongs to block x / 8, so x has to stay within 0..31.
    auto rgb_at = [&](int x) { return colours[x / 8]; };
    Bytes rgb(32 * 8 * 3), cmyk(32 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint8_t *c = rgb_at(x);
            // The largest channel becomes k and the inks are scaled to it, so ink * k / 255 gives
            // the colour back. For {200, 30, 40}, k is 200 and the inks are 255, 38 and 51; 38 *
            // 200 / 255 is about 30 again. The test on k avoids dividing by zero for black.
            uint8_t k = std::max({c[0], c[1], c[2]});
            for (int i = 0; i < 3; ++i) {
                rgb[(y * 32 + x) * 3 + i] = c[i];
                // Inverted inks as the files with an Adobe segment keep them.
                cmyk[(y * 32 + x) * 4 + i] = (uint8_t)(k ? c[i] * 255 / k : 0);
            }
            cmyk[(y * 32 + x) * 4 + 3] = k;
        }
    std::string error;
    // Both files hold the same picture, so one set of expected colours serves the RGB and the
    // four-channel JPEG.
    for (const Bytes &file : {encode_jpeg(rgb, 32, 8, 3), encode_jpeg(cmyk, 32, 8, 4)}) {
        Image image = load(file, LoadOptions(), &error);
        ASSERT_EQ(image.channels, 3) << error;
        ASSERT_EQ(image.width, 32);
        // Samples are taken at the middle of each block, row 4 and columns 4, 12, 20 and 28, away
        // from the edges where neighbouring colours may mix.
        for (int x = 4; x < 32; x += 8)
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(image.pixels[(4 * 32 + x) * 3 + i], rgb_at(x)[i], 6)
                    << "block " << x / 8 << " channel " << i;
        Image grey = load(file, grey_options(), &error);
        ASSERT_EQ(grey.channels, 1) << error;
        for (int x = 4; x < 32; x += 8) {
            const uint8_t *c = rgb_at(x);
            // The weights add up to 1000, so an even grey keeps its value: 128 stays 128, while
            // {200, 30, 40} gives 81.
            EXPECT_NEAR(grey.pixels[4 * 32 + x], (299 * c[0] + 587 * c[1] + 114 * c[2]) / 1000, 6);
        }
    }

    // A grey JPEG's grey is its samples.
    Bytes ramp(16 * 4);
    // There are 64 samples, so the largest value is 63 * 4 = 252 and the cast loses nothing.
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = (uint8_t)(i * 4);
    Image grey = load(encode_jpeg(ramp, 16, 4, 1), grey_options(), &error);
    ASSERT_EQ(grey.pixels.size(), ramp.size()) << error;
    for (size_t i = 0; i < ramp.size(); ++i)
        EXPECT_NEAR(grey.pixels[i], ramp[i], 3);
}

TEST(ImageLoad, BrokenAndOversizedFilesNameTheProblem)
{
    Bytes pixels(64 * 64 * 3);
    // A repeatable pattern that jumps from byte to byte, 0, 138, 25 and so on, so the picture has
    // detail throughout.
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = (uint8_t)(i * 7919 % 251);
    Bytes jpeg = encode_jpeg(pixels, 64, 64, 3);
    Bytes cut(jpeg.begin(), jpeg.begin() + (long)jpeg.size() / 2);
    // 8193x8193 is only just over the limit of 8192 * 8192 pixels. 70000x2 is far below it, so
    // only the limit on a side can refuse it. 16x16 passes both and fails for its missing data.
    struct Case {
        Bytes bytes;
        const char *message;
    } cases[] = {
        {cut, "malformed or truncated JPEG"},
        {png_header_only(8193, 8193), "picture too large: 8193x8193 is 67125249 pixels, more than "
                                      "the limit of 64 megapixels (67108864 pixels)"},
        {png_header_only(70000, 2), "at most 65535 pixels a side"},
        {png_header_only(16, 16), "malformed or truncated PNG"},
        {Bytes{'Y', 'U', 'V', '4', 'M', 'P', 'E', 'G', '2', ' '}, "a Y4M video"},
        {Bytes{'G', 'I', 'F', '8'}, "not a PNG or JPEG picture"},
        {Bytes{}, "empty file"},
    };
    for (const Case &c : cases) {
        std::string error;
        Image image = load(c.bytes, LoadOptions(), &error);
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // A failed load must not hand back a partly decoded picture.
        EXPECT_TRUE(image.pixels.empty());
    }
    // Loaded leniently, the cut JPEG is what the decoder recovers.
    LoadOptions lenient;
    // These are the same bytes as in the first case above; only strictness differs.
    lenient.strict = false;
    std::string error;
    EXPECT_EQ(load(cut, lenient, &error).width, 64) << error;
    Image none;
    EXPECT_FALSE(load_image("/nonexistent/p.png", LoadOptions(), &none, &error));
    // Searching backwards from position 0 can match only at the start, so this tests a prefix and
    // leaves the rest of the message open.
    EXPECT_EQ(error.rfind("cannot open: ", 0), 0u) << error;
    // This path exists, so it needs a message different from that of a missing file.
    EXPECT_FALSE(load_image("/", LoadOptions(), &none, &error));
    EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
}
