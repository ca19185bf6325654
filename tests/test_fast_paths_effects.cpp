// The fast versions of the relief, neighbourhood, mosaic, diffuse, grid and
// row-jitter effects against their plain versions: every export run on the
// plain path and at every vector level on random frames of many sizes (empty, one pixel, odd, 640x480) in
// every format it takes, with dst filled beforehand so that bytes an effect
// must not write are seen to stay, in place where the effect allows it,
// and for the random effects with the same rand values in the same number.
// Mosaic and diffuse also run on overlapping src and dst.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "effects/diffuse.h"
#include "frame/frame.h"
#include "platform/cpu.h"
#include "platform/random.h"
#include "support/fast_paths.h"
#include "support/test_support.h"

using camfx_test::fast_equals_plain;
using camfx_test::random_bytes;
using camfx_test::ScriptedRand;

using Bytes = std::vector<uint8_t>;

namespace {

struct Size {
    int32_t w, h;
};

std::vector<Size> test_sizes()
{
    std::vector<Size> sizes;
    const int32_t sides[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 18, 31, 33, 40, 41, 47, 79, 81};
    for (int32_t w : sides)
        for (int32_t h : {0, 1, 2, 3, 8, 9, 17, 41, 83})
            sizes.push_back({w, h});
    std::mt19937 engine(9);
    for (int i = 0; i < 12; ++i)
        sizes.push_back({1 + static_cast<int32_t>(engine() % 200), 1 + static_cast<int32_t>(engine() % 130)});
    // Rows longer than the fast paths' chunks and vectors, with odd ends.
    for (Size wide : {Size{333, 37}, Size{701, 19}, Size{1401, 5}})
        sizes.push_back(wide);
    sizes.push_back({-3, 5});
    sizes.push_back({640, 480});
    return sizes;
}

size_t frame_size(Size s, int32_t format)
{
    if (s.w <= 0 || s.h <= 0)
        return 0;
    const size_t n = static_cast<size_t>(s.w) * s.h;
    return format == CAMFX_EFFECT_RGB24 ? 3 * n : (format == CAMFX_EFFECT_I420 ? (3 * n) / 2 : 2 * n);
}

uint8_t *data_or_null(Bytes &b)
{
    return b.empty() ? nullptr : b.data();
}

// The buffers of one call: exact-size heap copies, so that AddressSanitizer
// catches any access past the frame.
struct Buffers {
    Bytes src, dst, luma;
    int32_t result = 0;
    int rand_calls = 0;
    int32_t next_rand = 0; // the built-in generator's next value afterwards
    bool operator==(const Buffers &) const = default;
};

// How an effect is called: on (src, dst, luma) or in place on dst.
using Call = std::function<int32_t(Buffers &, Size, int32_t format)>;

struct Case {
    std::string name;
    std::vector<int32_t> formats;
    Call call;
};

std::vector<Case> cases()
{
    const std::vector<int32_t> all = {0, 1, 2}, rgb = {0};
    auto two = [](int32_t (*fx)(uint8_t *, uint8_t *, int32_t, int32_t, int32_t)) {
        return
            [fx](Buffers &b, Size s, int32_t f) { return fx(data_or_null(b.src), data_or_null(b.dst), s.w, s.h, f); };
    };
    auto in_place = [](int32_t (*fx)(uint8_t *, uint8_t *, int32_t, int32_t, int32_t)) {
        return
            [fx](Buffers &b, Size s, int32_t f) { return fx(data_or_null(b.dst), data_or_null(b.dst), s.w, s.h, f); };
    };
    auto relief = [](int32_t (*fx)(uint8_t *, uint8_t *, int32_t, int32_t, int32_t)) {
        return
            [fx](Buffers &b, Size s, int32_t f) { return fx(data_or_null(b.dst), data_or_null(b.luma), s.w, s.h, f); };
    };
    // dst one row and one mosaic block (8 pixels) after src in the same
    // buffer, both of height - 2 rows: buffers that overlap without being
    // the same, where the order of the writes shows.
    auto overlapping = [](int32_t (*fx)(uint8_t *, uint8_t *, int32_t, int32_t, int32_t)) {
        return [fx](Buffers &b, Size s, int32_t f) {
            if (b.dst.empty() || s.h < 3)
                return 0;
            const size_t pixel = f == CAMFX_EFFECT_RGB24 ? 3 : 2;
            const size_t offset = pixel * (static_cast<size_t>(s.w) + static_cast<size_t>(std::min(s.w, 8)));
            return fx(b.dst.data(), b.dst.data() + offset, s.w, s.h - 2, f);
        };
    };
    auto rgb_only = [](void (*fx)(uint8_t *, uint8_t *, int32_t, int32_t)) {
        return [fx](Buffers &b, Size s, int32_t) {
            fx(data_or_null(b.src), data_or_null(b.dst), s.w, s.h);
            return 0;
        };
    };
    return {
        {"FxVideoRelievo", all, relief(FxVideoRelievo)},
        {"FxVideoEngrave", all, relief(FxVideoEngrave)},
        {"FxVideoWobble", rgb,
         [](Buffers &b, Size s, int32_t) {
             FxVideoWobble(data_or_null(b.src), data_or_null(b.dst), data_or_null(b.luma), s.w, s.h);
             return 0;
         }},
        {"FxVideoWobble in place", rgb,
         [](Buffers &b, Size s, int32_t) {
             FxVideoWobble(data_or_null(b.dst), data_or_null(b.dst), data_or_null(b.luma), s.w, s.h);
             return 0;
         }},
        {"FxVideoGauss", rgb, rgb_only(FxVideoGauss)},
        {"FxVideoContour", rgb, rgb_only(FxVideoContour)},
        {"FxVideoEdge", all, two(FxVideoEdge)},
        {"FxVideoMosaic", all, two(FxVideoMosaic)},
        {"FxVideoMosaic in place", all, in_place(FxVideoMosaic)},
        {"FxVideoDiffuse", all, two(FxVideoDiffuse)},
        {"FxVideoDiffuse in place", all, in_place(FxVideoDiffuse)},
        {"FxVideoMosaic overlapping", {0, 2}, overlapping(FxVideoMosaic)},
        {"FxVideoDiffuse overlapping", {0, 2}, overlapping(FxVideoDiffuse)},
        {"SFGrid", all, two(SFGrid)},
        {"SFBlow", all, two(SFBlow)},
    };
}

// The rand source of a run: the built-in generator from a seed, or a host
// generator replaying a script (values outside 0..32767 included).
struct RandSource {
    bool scripted;
    uint32_t seed;
};

// The script of a scripted run: values over the whole range, the ends of
// 0..32767 and the values next to the offsets' steps often.
std::vector<int> rand_script(uint32_t seed)
{
    std::mt19937 engine(seed);
    std::vector<int> script;
    for (int i = 0; i < 997; ++i) {
        const uint32_t pick = engine() % 16;
        const int extremes[] = {0, 32767, -1, 32768, INT_MAX, INT_MIN, 2184, 2185, 4680, 4681};
        script.push_back(pick < 10 ? extremes[pick] : static_cast<int>(engine() % 32768));
    }
    return script;
}

// The effect on every path from the same buffers and the same rand values:
// bytes, result, rand draws and the generator's state afterwards agree.
void expect_same(const Case &c, Size s, int32_t format, RandSource rand)
{
    const size_t bytes = frame_size(s, format);
    const uint32_t seed =
        static_cast<uint32_t>(s.w) * 7919u + static_cast<uint32_t>(s.h) * 31u + static_cast<uint32_t>(format);
    Buffers input;
    input.src = random_bytes(bytes, seed);
    input.dst = random_bytes(bytes, seed + 1);
    input.luma = random_bytes(s.w > 0 && s.h > 0 ? static_cast<size_t>(s.w) * s.h : 0, seed + 2);
    const std::vector<int> script = rand.scripted ? rand_script(rand.seed) : std::vector<int>{};
    const std::string where = c.name + " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " format " +
                              std::to_string(format) + (rand.scripted ? " scripted rand" : " built-in rand");
    EXPECT_TRUE(fast_equals_plain(input, [&](Buffers &b) {
        camfx_srand(rand.seed);
        if (rand.scripted) {
            ScriptedRand scripted(script, true);
            b.result = c.call(b, s, format);
            b.rand_calls = ScriptedRand::calls();
        } else {
            b.result = c.call(b, s, format);
        }
        b.next_rand = platform_rand();
    })) << where;
}

} // namespace

TEST(EffectFastPaths, EqualThePlainVersionsOnRandomFrames)
{
    for (const Case &c : cases())
        for (Size s : test_sizes())
            for (int32_t format : c.formats)
                for (RandSource rand : {RandSource{false, 12345u + static_cast<uint32_t>(s.w)}, RandSource{true, 77}})
                    expect_same(c, s, format, rand);
}

TEST(EffectFastPaths, GridBandsOnLargeFrames)
{
    // The grid's background goes band by band of tiles: 4K, and odd sizes
    // whose last band is short and whose packed chroma (I420) or pairs
    // (YUY2) run across rows.
    for (const Case &c : cases()) {
        if (c.name != "SFGrid")
            continue;
        for (Size s : {Size{3840, 2160}, Size{1921, 1083}, Size{1282, 721}})
            for (int32_t format : c.formats)
                expect_same(c, s, format, {false, 99});
    }
}

TEST(EffectFastPaths, LeaveUnknownFormatsAlone)
{
    for (const Case &c : cases()) {
        if (c.formats.size() == 1)
            continue;
        for (int32_t format : {3, -1, INT_MIN, INT_MAX})
            expect_same(c, {17, 9}, format, {true, 5});
    }
}

TEST(DiffuseOffsets, IntegerFormulaEqualsTheDoubleOneForEveryRandValue)
{
    for (int32_t r = 0; r <= RAND_LIMIT; ++r) {
        ASSERT_EQ(diffuse_offset_int(r, 15), diffuse_offset_of(r, 15.0)) << r;
        ASSERT_EQ(diffuse_offset_int(r, 7), diffuse_offset_of(r, 7.0)) << r;
        ASSERT_EQ(diffuse_offset_magic(r, 15), diffuse_offset_int(r, 15)) << r;
        ASSERT_EQ(diffuse_offset_magic(r, 7), diffuse_offset_int(r, 7)) << r;
    }
    EXPECT_EQ(diffuse_offset_int(32767, 15), 15);
    EXPECT_EQ(diffuse_offset_int(4681, 7), 1);
    for (int32_t r : {-1, 32768, INT_MAX, INT_MIN})
        EXPECT_EQ(diffuse_offset_int(r, 15), diffuse_offset_of(r, 15.0)) << r;
}

TEST(RandJump, EqualsSteppingTheGeneratorOneDrawAtATime)
{
    for (uint64_t steps : {0ull, 1ull, 2ull, 3ull, 479ull, 640ull, 307200ull, 1000003ull}) {
        camfx_srand(4242);
        uint32_t start = 0;
        ASSERT_TRUE(platform_rand_state(&start));
        int32_t last = -1;
        for (uint64_t i = 0; i < steps; ++i)
            last = platform_rand();
        uint32_t after = 0;
        ASSERT_TRUE(platform_rand_state(&after));
        EXPECT_EQ(rand_apply(rand_jump(steps), start), after) << steps;
        if (steps > 0) {
            EXPECT_EQ(rand_output(after), last) << steps;
        }
    }
    ScriptedRand host({1, 2, 3});
    uint32_t state = 0;
    EXPECT_FALSE(platform_rand_state(&state));
}

// Frames where the luma sum is often a multiple of 1000, the case the
// integer luma corrects: runs of grey levels (all 256, so every level that
// loses a step), and colours picked to make the sum a multiple, mixed with
// random ones inside a block.
TEST(EffectFastPaths, ReliefLumaOnGreyAndExactColours)
{
    std::mt19937 engine(3);
    Bytes frame;
    for (int v = 0; v < 256; ++v)
        for (int k = 0; k < 3 * (v % 5 == 0 ? 17 : 16); ++k)
            frame.push_back(static_cast<uint8_t>(v));
    for (int i = 0; i < 20000; ++i) {
        const int r = static_cast<int>(engine() % 256), g = static_cast<int>(engine() % 256);
        int b = -1;
        for (int c = 0; c < 256 && b < 0; ++c)
            if ((299 * r + 587 * g + 114 * c) % 1000 == 0)
                b = c;
        if (b < 0 || engine() % 4 == 0)
            b = static_cast<int>(engine() % 256);
        frame.push_back(static_cast<uint8_t>(b));
        frame.push_back(static_cast<uint8_t>(g));
        frame.push_back(static_cast<uint8_t>(r));
    }
    const int32_t n = static_cast<int32_t>(frame.size() / 3);
    for (int32_t width : {n, 61, 128}) {
        const int32_t height = n / width;
        Bytes input(frame.begin(), frame.begin() + 3 * static_cast<size_t>(width) * height);
        // The frame and the luma buffer after each effect.
        const std::pair<Bytes, Bytes> start = {input, Bytes(static_cast<size_t>(width) * height)};
        auto both = [&](auto effect) {
            EXPECT_TRUE(fast_equals_plain(start, [&](std::pair<Bytes, Bytes> &b) {
                effect(b.first, b.second, width, height);
            })) << width;
        };
        both([](Bytes &f, Bytes &l, int32_t w, int32_t h) { FxVideoRelievo(f.data(), l.data(), w, h, 0); });
        both([](Bytes &f, Bytes &l, int32_t w, int32_t h) { FxVideoEngrave(f.data(), l.data(), w, h, 0); });
        both([](Bytes &f, Bytes &l, int32_t w, int32_t h) { FxVideoWobble(f.data(), f.data(), l.data(), w, h); });
    }
}
