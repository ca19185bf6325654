// The fast paths against the plain implementations: every integer
// reformulation of a floating-point formula over all its inputs, and each
// export run both ways on random frames of random sizes in every format.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "camfx/camfx.h"
#include "effects/colour_luma.h"
#include "facezoom/zoom_plan.h"
#include "frame/frame.h"
#include "platform/cpu.h"
#include "support/fast_paths.h"
#include "support/test_support.h"

using camfx_test::Bytes;
using camfx_test::describe;
using camfx_test::EFFECT_LAYOUTS;
using camfx_test::fast_equals_plain;
using camfx_test::FrameSize;
using camfx_test::random_bytes;

namespace {

// Every colour once: pixel (r * 256 + g) * 256 + b of a 4096x4096 frame.
Bytes every_colour()
{
    Bytes frame(3u << 24);
    for (uint32_t c = 0; c < (1u << 24); ++c) {
        frame[3 * c + 0] = static_cast<uint8_t>(c);
        frame[3 * c + 1] = static_cast<uint8_t>(c >> 8);
        frame[3 * c + 2] = static_cast<uint8_t>(c >> 16);
    }
    return frame;
}

} // namespace

TEST(FastPaths, ReportTheLevelInUse)
{
    const int32_t in_use = cpu_level(); // this run may cap the level (CAMFX_TEST_CPU_LEVEL)
    EXPECT_LE(in_use, cpu_detected_level());
    camfx_force_plain(true);
    EXPECT_EQ(cpu_level(), CPU_PLAIN);
    camfx_force_plain(false);
    camfx_limit_level(CPU_SSE2);
    EXPECT_EQ(cpu_level(), std::min<int32_t>(cpu_detected_level(), CPU_SSE2));
    camfx_limit_level(CPU_AVX2);
    EXPECT_EQ(cpu_level(), cpu_detected_level());
    camfx_limit_level(in_use);
    EXPECT_EQ(cpu_level(), in_use);
    if (!cpu_simd_built())
        EXPECT_EQ(cpu_detected_level(), CPU_PLAIN);
    else
        EXPECT_GE(cpu_detected_level(), CPU_SSE2); // every build target has SSE2
    std::printf("vector code built: %s, level %d\n", cpu_simd_built() ? "yes" : "no",
                static_cast<int>(cpu_detected_level()));
}

// The comparison runs each level the processor has, restores the run's own
// level after, and reports a result that depends on the path taken.
TEST(FastPaths, HarnessRunsEveryLevelAndSeesADifference)
{
    const int32_t in_use = cpu_level();
    std::vector<int32_t> seen;
    const Bytes one = {0};
    EXPECT_TRUE(fast_equals_plain(one, [&](Bytes &) { seen.push_back(cpu_level()); }));
    EXPECT_EQ(cpu_level(), in_use);
    std::vector<int32_t> expect = {CPU_PLAIN};
    for (int32_t level = CPU_SSE2; level <= in_use; ++level)
        expect.push_back(level);
    EXPECT_EQ(seen, expect);
    const auto level_byte = [](Bytes &b) { b[0] = static_cast<uint8_t>(cpu_level()); };
    EXPECT_EQ(static_cast<bool>(fast_equals_plain(one, level_byte)), in_use == CPU_PLAIN);
    EXPECT_EQ(static_cast<bool>(camfx_test::every_path_gives(one, one, level_byte)), in_use == CPU_PLAIN);
    EXPECT_EQ(cpu_level(), in_use);
}

TEST(LumaInIntegers, EqualsTheDoubleFormulasOnEveryColour)
{
    int64_t multiples = 0, rbg_low = 0, bgr_low = 0;
    for (uint32_t r = 0; r < 256; ++r)
        for (uint32_t g = 0; g < 256; ++g)
            for (uint32_t b = 0; b < 256; ++b) {
                const uint32_t s = 299 * r + 587 * g + 114 * b;
                const uint8_t rbg = luma_rbg(b, g, r), bgr = luma_bgr(b, g, r);
                if (s % 1000 != 0) {
                    // The double error never reaches an integer boundary.
                    ASSERT_EQ(rbg, s / 1000) << b << " " << g << " " << r;
                    ASSERT_EQ(bgr, s / 1000) << b << " " << g << " " << r;
                } else {
                    ++multiples;
                    ASSERT_TRUE(rbg == s / 1000 || rbg + 1u == s / 1000);
                    ASSERT_TRUE(bgr == s / 1000 || bgr + 1u == s / 1000);
                    rbg_low += rbg != s / 1000;
                    bgr_low += bgr != s / 1000;
                }
                ASSERT_EQ(luma_rbg_int(b, g, r), rbg) << b << " " << g << " " << r;
                ASSERT_EQ(luma_bgr_int(b, g, r), bgr) << b << " " << g << " " << r;
            }
    // Both orders lose a step on some multiples of 1000, and not on the same.
    EXPECT_GT(multiples, 0);
    EXPECT_GT(rbg_low, 0);
    EXPECT_GT(bgr_low, 0);
    EXPECT_NE(rbg_low, bgr_low);
}

TEST(LumaInIntegers, GreyNibbleTablesMarkTheGreyLevelsThatLoseAStep)
{
    for (const auto &[nibbles, luma] :
         {std::pair{&GREY_RBG_NIBBLES, &luma_rbg}, std::pair{&GREY_BGR_NIBBLES, &luma_bgr}})
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t h = v >> 4, l = v & 15;
            const bool marked = (nibbles->high[h] & (h < 8 ? nibbles->low_a : nibbles->low_b)[l]) != 0;
            const uint8_t grey = static_cast<uint8_t>(v);
            EXPECT_EQ(marked, luma(grey, grey, grey) + 1u == v) << v;
        }
}

TEST(ColourFastPaths, GrayAndPseudoOnEveryColour)
{
    // Every colour once; flat runs of one colour, where every lane of a
    // block is a multiple of 1000 (black, white, the grey levels that lose
    // a step); and only the colours whose weighted sum is a multiple of
    // 1000, alone and alternating with grey levels: blocks where every lane
    // needs its bit.
    Bytes flat, multiples, mixed;
    for (int v : {0, 255, 23, 59, 63, 249, 254, 128})
        for (int i = 0; i < 3 * 37; ++i)
            flat.push_back(static_cast<uint8_t>(v));
    for (uint32_t c = 0; c < (1u << 24); ++c) {
        const uint32_t b = c & 0xFF, g = (c >> 8) & 0xFF, r = c >> 16;
        if ((299 * r + 587 * g + 114 * b) % 1000 != 0)
            continue;
        for (uint32_t v : {b, g, r})
            multiples.push_back(static_cast<uint8_t>(v));
        for (uint32_t v : {b, g, r, g, g, g})
            mixed.push_back(static_cast<uint8_t>(v));
    }
    const struct {
        const char *name;
        Bytes frame;
        int32_t width;
    } frames[] = {{"every colour", every_colour(), 4096},
                  {"flat runs", flat, 0},
                  {"multiples", multiples, 0},
                  {"multiples and grey", mixed, 0}};
    for (const auto &f : frames) {
        const int32_t w = f.width > 0 ? f.width : static_cast<int32_t>(f.frame.size() / 3);
        const int32_t h = static_cast<int32_t>(f.frame.size() / 3 / w);
        EXPECT_TRUE(fast_equals_plain(f.frame, [&](Bytes &b) { FxVideoGray(b.data(), w, h, CAMFX_EFFECT_RGB24); }))
            << f.name;
        EXPECT_TRUE(fast_equals_plain(f.frame, [&](Bytes &b) { FxVideoPseudo(b.data(), b.data(), w, h); })) << f.name;
    }
}

TEST(ColourFastPaths, RandomFramesInEveryFormat)
{
    uint32_t seed = 1;
    for (const FrameSize size : camfx_test::edge_and_random_sizes(91, 60, 97, 13)) {
        const int32_t w = size.width, h = size.height;
        for (const int32_t format : EFFECT_LAYOUTS) {
            const size_t bytes = camfx_test::effect_bytes(size, format);
            const Bytes src = random_bytes(bytes, ++seed), canvas = random_bytes(bytes, ++seed);
            EXPECT_TRUE(fast_equals_plain(src, [&](Bytes &f) { EXPECT_EQ(FxVideoGray(f.data(), w, h, format), 0); }))
                << describe(size, format);
            // Negative from src into a separate frame, and in place.
            EXPECT_TRUE(fast_equals_plain(canvas, [&](Bytes &f) {
                Bytes in = src;
                FxVideoNegative(in.data(), f.data(), w, h, format);
            })) << describe(size, format);
            EXPECT_TRUE(fast_equals_plain(src, [&](Bytes &f) { FxVideoNegative(f.data(), f.data(), w, h, format); }))
                << describe(size, format) << " in place";
        }
        const size_t bytes = camfx_test::effect_bytes(size, CAMFX_EFFECT_RGB24);
        const Bytes src = random_bytes(bytes, ++seed);
        EXPECT_TRUE(fast_equals_plain(random_bytes(bytes, ++seed), [&](Bytes &f) {
            Bytes in = src;
            FxVideoPseudo(in.data(), f.data(), w, h);
        })) << describe(size, CAMFX_EFFECT_RGB24);
        EXPECT_TRUE(fast_equals_plain(src, [&](Bytes &f) { FxVideoPseudo(f.data(), f.data(), w, h); }))
            << describe(size, CAMFX_EFFECT_RGB24) << " in place";
    }
}

namespace {

// Runs of grey pixels (the levels that lose a step among them), colours
// whose weighted sum is a multiple of 1000 and other colours, of random
// lengths: steps that are all grey, all colour or mixed, and the changes
// between grey and colour runs.
Bytes grey_and_colour_runs(uint32_t seed, size_t pixels)
{
    return camfx_test::grey_and_colour_runs(
        seed, pixels, {23, 46, 57, 59, 63, 118, 126, 127, 223, 236, 239, 249, 252, 254, 0, 255}, 70);
}

} // namespace

TEST(ColourFastPaths, GreyAndColourRunsInOneFrame)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        const int32_t width = 1 + static_cast<int32_t>(seed * 37 % 211), height = 1 + static_cast<int32_t>(seed % 7);
        const Bytes frame = grey_and_colour_runs(seed, static_cast<size_t>(width) * height);
        EXPECT_TRUE(
            fast_equals_plain(frame, [&](Bytes &f) { FxVideoGray(f.data(), width, height, CAMFX_EFFECT_RGB24); }))
            << "seed " << seed;
        EXPECT_TRUE(fast_equals_plain(frame, [&](Bytes &f) { FxVideoPseudo(f.data(), f.data(), width, height); }))
            << "seed " << seed;
    }
}

// Negative and pseudo-colour with dst inside src's bytes, before and after
// src: the definition works byte by byte (pixel by pixel), so when dst is
// ahead it reads what it has already written.
TEST(ColourFastPaths, OverlappingSrcAndDst)
{
    const int32_t width = 67, height = 5;
    for (const int32_t format : EFFECT_LAYOUTS) {
        const size_t bytes = static_cast<size_t>(frame_bytes(width, height, format));
        for (int64_t shift : {-100, -33, -3, -1, 1, 2, 3, 17, 32, 96, 300}) {
            const size_t margin = 320;
            const Bytes memory = random_bytes(bytes + 2 * margin, static_cast<uint32_t>(format * 1000 + shift + 500));
            EXPECT_TRUE(fast_equals_plain(memory,
                                          [&](Bytes &m) {
                                              uint8_t *src = m.data() + margin;
                                              FxVideoNegative(src, src + shift, width, height, format);
                                          }))
                << "format " << format << " shift " << shift;
            if (format != CAMFX_EFFECT_RGB24)
                continue;
            EXPECT_TRUE(fast_equals_plain(memory,
                                          [&](Bytes &m) {
                                              uint8_t *src = m.data() + margin;
                                              FxVideoPseudo(src, src + shift, width, height);
                                          }))
                << "shift " << shift;
        }
    }
}

TEST(ZoomFastPath, ReciprocalsAreExactForEverySumOfEveryDivisor)
{
    for (uint32_t d = 2; d <= 257; ++d) {
        Reciprocal16 r = {};
        ASSERT_TRUE(zoom_reciprocal16(d, &r)) << d;
        for (uint32_t n = 0; n <= 255 * d; ++n) {
            ASSERT_LT(n + r.increment, 1u << 16);
            ASSERT_EQ((((n + r.increment) * r.multiplier) >> 16) >> r.shift, n / d) << n << " / " << d;
        }
    }
    Reciprocal16 r = {};
    EXPECT_FALSE(zoom_reciprocal16(258, &r)); // 255 * 258 needs 17 bits
}

TEST(ZoomFastPath, MatchesPlainOnRandomFramesInEveryFormat)
{
    std::mt19937 engine(2024);
    // Reduced divisors from 2 to far beyond 16 bits, reductions included.
    const int32_t percents[] = {100, 150, 300, 125, 110, 200, 250, 137, 99, 50, 33, 1, 1000, 7777, 123457};
    for (int round = 0; round < 400; ++round) {
        const int32_t format = round % 5;
        const bool even = format >= CAMFX_TRACK_I420;
        int32_t w = 2 + static_cast<int32_t>(engine() % 90), h = 2 + static_cast<int32_t>(engine() % 40);
        if (round % 37 == 0)
            w = 640, h = 6;
        if (even)
            w &= ~1;
        if (format == CAMFX_TRACK_I420)
            h &= ~1;
        const int32_t percent = percents[round % std::size(percents)];
        const int32_t out_cx = static_cast<int32_t>(engine() % w), out_cy = static_cast<int32_t>(engine() % h);
        const int32_t src_cx = static_cast<int32_t>(engine() % (w + 8)) - 4;
        const int32_t src_cy = static_cast<int32_t>(engine() % (h + 8)) - 4;
        const Bytes frame = random_bytes(static_cast<size_t>(track_frame_bytes(w, h, format)), engine());
        ASSERT_TRUE(fast_equals_plain(
            frame, [&](Bytes &f) { zoom(f.data(), w, h, out_cx, out_cy, src_cx, src_cy, percent, format); }))
            << w << "x" << h << " format " << format << " percent " << percent << " out " << out_cx << "," << out_cy
            << " src " << src_cx << "," << src_cy;
    }
}
