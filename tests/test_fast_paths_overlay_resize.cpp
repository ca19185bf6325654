// The fast versions of crop-and-scale, the chroma-key overlay and the wave
// against their plain definitions: random frames of random sizes in every
// format, every byte compared, with the output buffer pre-filled so that
// bytes an effect leaves alone must stay; each on the plain path and at
// every vector level, against the plain kernel called directly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "camfx/camfx.h"
#include "effects/crop_scale.h"
#include "effects/overlay.h"
#include "effects/wave.h"
#include "platform/cpu.h"
#include "support/fast_paths.h"
#include "support/test_support.h"

using camfx_test::every_path_gives;
using camfx_test::pattern_bytes;
using camfx_test::random_bytes;
using camfx_test::ScriptedRand;

using Bytes = std::vector<uint8_t>;

namespace {

const int32_t FORMATS[] = {CAMFX_EFFECT_RGB24, CAMFX_EFFECT_I420, CAMFX_EFFECT_YUY2};

struct Size {
    int32_t w, h;
};

// Degenerate, odd, rows (and I420 chroma rows) shorter than a vector with
// rows enough for the inner ones, just past a vector block, longer than a
// column table, RGB24 rows of more than 4096 bytes, and the benchmark size.
const Size SIZES[] = {{1, 1},  {1, 2},  {2, 1},  {2, 2},    {3, 3},   {5, 7},     {6, 4},   {10, 12},  {24, 20},
                      {17, 9}, {33, 5}, {86, 3}, {130, 11}, {641, 7}, {1400, 10}, {96, 61}, {640, 480}};

std::string describe(Size s, int32_t format, const std::string &params)
{
    return camfx_test::describe({s.w, s.h}, format) + " " + params;
}

} // namespace

TEST(ResizeFastPath, DivisionBy200IsExactOverTheWholeSum)
{
    for (uint32_t s = 0; s <= RESIZE_SUM_MAX; ++s)
        ASSERT_EQ(resize_divide_by_200(s), s / 200) << s;
}

TEST(ResizeFastPath, MatchesPlainOnRandomFramesInEveryFormat)
{
    std::mt19937 rng(9);
    // Zoomed in, the whole frame, past it, the low byte of larger values.
    const int32_t percents[] = {0, 1, 33, 50, 73, 90, 99, 100, 101, 150, 255};
    for (const Size s : SIZES)
        for (const int32_t format : FORMATS) {
            const size_t bytes = static_cast<size_t>(frame_bytes(s.w, s.h, format));
            const Bytes src = random_bytes(bytes, rng());
            const int32_t rounds = s.w * s.h > 100000 ? 4 : 16;
            for (int32_t round = 0; round < rounds; ++round) {
                const int32_t p = round < 11 ? percents[round] : static_cast<int32_t>(rng() % 256);
                // Corners inside, on the edge and outside the frame.
                const int32_t left = static_cast<int32_t>(rng() % (2 * s.w + 4)) - s.w / 2 - 2;
                const int32_t top = static_cast<int32_t>(rng() % (2 * s.h + 4)) - s.h / 2 - 2;
                const std::string params =
                    "p " + std::to_string(p) + " corner " + std::to_string(left) + "," + std::to_string(top);
                Bytes expect = pattern_bytes(bytes);
                fx_video_resize_plain(resize_packed_frames(src.data(), expect.data(), s.w, s.h, format), p, left, top);
                ASSERT_TRUE(every_path_gives(pattern_bytes(bytes), expect, [&](Bytes &got) {
                    fx_video_resize(resize_packed_frames(src.data(), got.data(), s.w, s.h, format), p, left, top);
                })) << describe(s, format, params);
            }
        }
}

TEST(ResizeFastPath, ExactDoublingMatchesPlainAtEveryCorner)
{
    // p = 50 in I420, RGB24 and YUY2 (the doubling loops): odd sizes and
    // rows shorter than a vector block, rows just past one, 4K; corners at
    // 0, the largest one FxVideoZoom keeps, past it (the window's last pairs
    // reach the row's last sample, then leave the plane) and before the
    // frame.
    std::mt19937 rng(50);
    const Size sizes[] = {{1, 1},   {3, 5},   {9, 4},  {10, 3},   {31, 9},     {33, 7},
                          {34, 17}, {65, 66}, {67, 3}, {641, 13}, {3840, 2160}};
    for (const int32_t format : {CAMFX_EFFECT_I420, CAMFX_EFFECT_RGB24, CAMFX_EFFECT_YUY2})
        for (const Size s : sizes) {
            const size_t bytes = static_cast<size_t>(frame_bytes(s.w, s.h, format));
            const Bytes src = random_bytes(bytes, rng());
            const int32_t lefts[] = {0, 1, s.w - s.w / 2, s.w - s.w / 2 + 1, s.w - 17, s.w - 6, s.w - 2, s.w, -1, -3};
            const int32_t tops[] = {0, 1, s.h - s.h / 2, s.h - s.h / 2 + 1, s.h - 1, -2};
            const int32_t rounds = s.w * s.h > 100000 ? 3 : 24;
            for (int32_t round = 0; round < rounds; ++round) {
                const int32_t left = round < 10 ? lefts[round] : lefts[rng() % 10];
                const int32_t top = round < 6 ? tops[round] : tops[rng() % 6];
                const std::string params = "p 50 corner " + std::to_string(left) + "," + std::to_string(top);
                Bytes expect = pattern_bytes(bytes);
                fx_video_resize_plain(resize_packed_frames(src.data(), expect.data(), s.w, s.h, format), 50, left, top);
                ASSERT_TRUE(every_path_gives(pattern_bytes(bytes), expect, [&](Bytes &got) {
                    fx_video_resize(resize_packed_frames(src.data(), got.data(), s.w, s.h, format), 50, left, top);
                })) << describe(s, format, params);
            }
        }
}

TEST(ResizeFastPath, InPlaceGivesThePlainResult)
{
    // Reads and writes of the same buffer interleave in the plain order.
    for (const int32_t format : FORMATS) {
        const Size s = {37, 23};
        const Bytes frame = random_bytes(static_cast<size_t>(frame_bytes(s.w, s.h, format)), 5);
        Bytes expect = frame;
        fx_video_resize_plain(resize_packed_frames(expect.data(), expect.data(), s.w, s.h, format), 60, 3, 2);
        ASSERT_TRUE(every_path_gives(frame, expect, [&](Bytes &got) {
            fx_video_resize(resize_packed_frames(got.data(), got.data(), s.w, s.h, format), 60, 3, 2);
        })) << describe(s, format, "in place");
    }
}

namespace {

// A decoration picture: random bytes with a share of pixels set to the key
// (and to values just inside and outside each key range), so that both
// choices and every edge of the tests occur.
Bytes keyed_picture(Size s, int32_t format, uint32_t seed)
{
    const size_t bytes = static_cast<size_t>(frame_bytes(s.w, s.h, format));
    Bytes picture = random_bytes(bytes, seed);
    std::mt19937 rng(seed);
    auto near = [&](int lo, int hi) {
        const int v = static_cast<int>(rng() % static_cast<uint32_t>(hi - lo + 3)) + lo - 1;
        return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    };
    const int64_t n = static_cast<int64_t>(s.w) * s.h;
    for (int64_t p = 0; p < n; ++p) {
        if (rng() % 4 == 0)
            continue;
        if (format == CAMFX_EFFECT_RGB24) {
            picture[3 * p] = near(250, 255), picture[3 * p + 1] = near(0, 7), picture[3 * p + 2] = near(251, 255);
        } else if (format == CAMFX_EFFECT_YUY2) {
            picture[2 * p] = near(104, 106);
            picture[2 * p + 1] = p % 2 == 0 ? near(211, 213) : near(231, 239);
        } else {
            picture[p] = near(104, 106);
        }
    }
    if (format == CAMFX_EFFECT_I420)
        for (size_t i = static_cast<size_t>(n); i < bytes; ++i)
            picture[i] = i < static_cast<size_t>(n + n / 4) ? near(211, 213) : near(231, 239);
    return picture;
}

} // namespace

TEST(FrameFastPath, MatchesPlainOnRandomFramesInEveryFormat)
{
    uint32_t seed = 1;
    for (const Size s : SIZES)
        for (const int32_t format : FORMATS) {
            const size_t bytes = static_cast<size_t>(frame_bytes(s.w, s.h, format));
            const Bytes live = random_bytes(bytes, ++seed), picture = keyed_picture(s, format, ++seed);
            Bytes expect = pattern_bytes(bytes);
            fx_video_frame_plain(live.data(), expect.data(), picture.data(), s.w, s.h, format);
            ASSERT_TRUE(every_path_gives(pattern_bytes(bytes), expect, [&](Bytes &got) {
                fx_video_frame(live.data(), got.data(), picture.data(), s.w, s.h, format);
            })) << describe(s, format, "");
        }
}

TEST(FrameFastPath, OutputOverEitherInputGivesThePlainResult)
{
    // The plain order of reads and writes decides shared chroma bytes then.
    for (const int32_t format : FORMATS)
        for (const bool over_live : {true, false}) {
            const Size s = {34, 6};
            const size_t bytes = static_cast<size_t>(frame_bytes(s.w, s.h, format));
            const Bytes live = random_bytes(bytes, 11), picture = keyed_picture(s, format, 12);
            // The two buffers after the call, dst being one of them.
            std::pair<Bytes, Bytes> expect = {live, picture};
            auto call = [&](std::pair<Bytes, Bytes> &b, auto kernel) {
                kernel(b.first.data(), over_live ? b.first.data() : b.second.data(), b.second.data(), s.w, s.h, format);
            };
            call(expect, fx_video_frame_plain);
            ASSERT_TRUE(every_path_gives(std::pair<Bytes, Bytes>{live, picture}, expect,
                                         [&](std::pair<Bytes, Bytes> &b) { call(b, fx_video_frame); }))
                << describe(s, format, over_live ? "over live" : "over picture");
        }
}

TEST(WaveFastPath, MatchesPlainOnRandomFramesInEveryFormat)
{
    // Divisors give steep and gentle waves, 0 (not a number everywhere)
    // and a negative; amplitudes reach past the frame and past the range
    // the integer shifts cover.
    struct Params {
        int32_t amplitude;
        double cd, rd;
    } cases[] = {{4, 10, 8},     {4, 8, 12},  {-7, 3, 5},  {1, 1, 1},   {0, 10, 8},    {3, 0, 8},
                 {3, 10, 0},     {9, -4, 6},  {40, 25, 9}, {100, 7, 7}, {-100, 13, 2}, {101, 10, 8},
                 {5, 1e9, 1e-9}, {2, 0.5, 3}, {6, 17, 17}, {12, 2, 40}, {70000, 9, 9}, {-2147483647 - 1, 10, 8}};
    std::mt19937 rng(3);
    for (const Size s : SIZES)
        for (const int32_t format : FORMATS) {
            const size_t bytes = static_cast<size_t>(frame_bytes(s.w, s.h, format));
            const Bytes src = random_bytes(bytes, rng());
            const size_t count = s.w * s.h > 100000 ? 4 : sizeof(cases) / sizeof(cases[0]);
            for (size_t c = 0; c < count; ++c) {
                const Params &p = cases[s.w * s.h > 100000 ? rng() % (sizeof(cases) / sizeof(cases[0])) : c];
                const std::string params = "amplitude " + std::to_string(p.amplitude) + " cd " + std::to_string(p.cd) +
                                           " rd " + std::to_string(p.rd);
                Bytes expect = pattern_bytes(bytes);
                sf_wave_wrap_plain(src.data(), expect.data(), s.w, s.h, p.amplitude, p.cd, p.rd, format);
                ASSERT_TRUE(every_path_gives(pattern_bytes(bytes), expect, [&](Bytes &got) {
                    sf_wave_wrap(src.data(), got.data(), s.w, s.h, p.amplitude, p.cd, p.rd, format);
                })) << describe(s, format, params);
            }
        }
}

TEST(WaveFastPath, WideFramesGoStripByStrip)
{
    // Frames wider than one strip of tables: strip edges of odd and even
    // widths, shifts that cross them, rows that wrap, waves steep enough to
    // change k at every column (a piece a column, the lists full), 1080p
    // and 4K frames.
    struct Case {
        Size s;
        int32_t amplitude;
        double cd, rd;
    } cases[] = {{{513, 10}, 4, 10, 8},    {{1023, 9}, -5, 6, 4},    {{1026, 12}, 7, 3, 2},   {{2051, 9}, 4, 10, 8},
                 {{2050, 40}, -30, 25, 9}, {{4098, 6}, 100, 7, 7},   {{1030, 16}, 9, 0.7, 5}, {{1920, 1080}, 4, 10, 8},
                 {{3840, 2160}, 4, 10, 8}, {{3840, 2160}, -9, 40, 3}};
    std::mt19937 rng(5);
    for (const Case &c : cases)
        for (const int32_t format : FORMATS) {
            const size_t bytes = static_cast<size_t>(frame_bytes(c.s.w, c.s.h, format));
            const Bytes src = random_bytes(bytes, rng());
            Bytes expect = pattern_bytes(bytes);
            sf_wave_wrap_plain(src.data(), expect.data(), c.s.w, c.s.h, c.amplitude, c.cd, c.rd, format);
            ASSERT_TRUE(every_path_gives(pattern_bytes(bytes), expect, [&](Bytes &got) {
                sf_wave_wrap(src.data(), got.data(), c.s.w, c.s.h, c.amplitude, c.cd, c.rd, format);
            })) << describe(c.s, format, "amplitude " + std::to_string(c.amplitude));
        }
}

TEST(WaveFastPath, DisplacementsNextToAnIntegerKeepTheDoubleRounding)
{
    // Column 1 gets sin(1 / cd) just below 1 (near a quarter turn) or just
    // below 0 (near a half turn): adding a large row index rounds the sum
    // to the next integer, which row + floor(displacement) would miss.
    const int32_t w = 24, h = 2048;
    for (const double cd : {1 / (1.5707963267948966 + 2.4e-7), 1 / (3.141592653589793 + 3e-14)}) {
        const double p = std::sin(1 / cd);
        bool crosses = false;
        for (int32_t i = 0; i < h; ++i)
            crosses = crosses || static_cast<int64_t>(i + p) != i + static_cast<int64_t>(std::floor(p));
        ASSERT_TRUE(crosses) << cd;
        for (const int32_t format : FORMATS) {
            const size_t bytes = static_cast<size_t>(frame_bytes(w, h, format));
            const Bytes src = random_bytes(bytes, 21);
            Bytes expect = pattern_bytes(bytes);
            sf_wave_wrap_plain(src.data(), expect.data(), w, h, 1, cd, 1e6, format);
            ASSERT_TRUE(
                every_path_gives(pattern_bytes(bytes), expect,
                                 [&](Bytes &got) { sf_wave_wrap(src.data(), got.data(), w, h, 1, cd, 1e6, format); }))
                << "format " << format << " cd " << cd;
        }
    }
}

TEST(WaveFastPath, ExportDrawsOneRandAndUsesItsJitter)
{
    // The export draws exactly one number, subtracts its jitter from both
    // divisors and then gives the plain bytes for those divisors.
    const Size s = {40, 30};
    const double jitter[3] = {-2, 0, 2};
    for (const int32_t format : FORMATS)
        for (const int r : {0, 1, 2, 32767}) {
            const size_t bytes = static_cast<size_t>(frame_bytes(s.w, s.h, format));
            Bytes src = random_bytes(bytes, 8);
            Bytes expect = pattern_bytes(bytes), got = pattern_bytes(bytes);
            sf_wave_wrap_plain(src.data(), expect.data(), s.w, s.h, 5, 9 - jitter[r % 3], 7 - jitter[r % 3], format);
            ScriptedRand script({r, 1, 1});
            EXPECT_EQ(SFWaveWrap(src.data(), got.data(), s.w, s.h, 5, 9, 7, format), 0);
            EXPECT_EQ(ScriptedRand::calls(), 1);
            ASSERT_EQ(camfx_test::first_difference(got, expect), -1) << "format " << format << " rand " << r;
        }
}
