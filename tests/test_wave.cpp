// Wave warp: the worked displacements on 320x240, the jitter picked by
// rand, zero divisors, wide amplitudes, the chroma that follows the luma,
// and one rand per call.
#include <gtest/gtest.h>

#include <vector>

#include "camfx/camfx.h"
#include "effects/wave.h"
#include "support/test_support.h"

using camfx_test::pattern_bytes;
using camfx_test::random_bytes;
using camfx_test::ScriptedRand;

using Bytes = std::vector<uint8_t>;

namespace {

Bytes frame_of(int32_t w, int32_t h, int32_t format, uint32_t seed)
{
    return random_bytes(static_cast<size_t>(frame_bytes(w, h, format)), seed);
}

// An RGB24 frame whose pixel (x, y) is (x, y, 7): the bytes of a warped
// copy tell where each output pixel came from.
Bytes coordinate_frame(int32_t w, int32_t h)
{
    Bytes f(static_cast<size_t>(3 * w * h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            f[3 * (y * w + x)] = static_cast<uint8_t>(x);
            f[3 * (y * w + x) + 1] = static_cast<uint8_t>(y);
            f[3 * (y * w + x) + 2] = 7;
        }
    return f;
}

} // namespace

TEST(Wave, AmplitudeZeroCopiesInEveryFormat)
{
    for (int32_t format = 0; format < 3; ++format)
        for (int r : {0, 1, 2}) {
            ScriptedRand rand({r});
            const Bytes src = frame_of(10, 6, format, 80 + format);
            Bytes dst(src.size(), 0xEE);
            EXPECT_EQ(SFWaveWrap(const_cast<uint8_t *>(src.data()), dst.data(), 10, 6, 0, 10, 8, format), 0);
            EXPECT_EQ(dst, src) << format << " " << r;
            EXPECT_EQ(ScriptedRand::calls(), 1);
        }
}

TEST(Wave, WorkedDisplacementsOn320x240)
{
    struct Case {
        int32_t amplitude, x, i, sx, sy;
    } cases[] = {
        {4, 3, 0, 3, 1},        // 4 sin(0.3) = 1.18
        {4, 0, 12, 3, 12},      // 4 sin(1.5) = 3.99
        {4, 319, 239, 315, 1},  // row 240 wraps to 1
        {-4, 0, 12, 316, 12},   // trunc(-3.99) = -3 wraps to -3 + 319
        {-4, 319, 0, 319, 238}, // trunc(-1.86) = -1 wraps to 238
        {-4, 319, 239, 2, 237}, // column 322 wraps to 2
    };
    const int32_t w = 320, h = 240;
    for (int32_t format = 0; format < 3; ++format) {
        const Bytes src = frame_of(w, h, format, 90 + format);
        for (int32_t amplitude : {4, -4}) {
            ScriptedRand rand({1}); // jitter 0
            Bytes dst(src.size());
            SFWaveWrap(const_cast<uint8_t *>(src.data()), dst.data(), w, h, amplitude, 10, 8, format);
            const int step = format == CAMFX_EFFECT_RGB24 ? 3 : (format == CAMFX_EFFECT_I420 ? 1 : 2);
            for (const Case &c : cases) {
                if (c.amplitude != amplitude)
                    continue;
                // The whole pixel in RGB24, the luma in the other two.
                const int bytes = format == CAMFX_EFFECT_RGB24 ? 3 : 1;
                for (int b = 0; b < bytes; ++b)
                    EXPECT_EQ(dst[step * (c.i * w + c.x) + b], src[step * (c.sy * w + c.sx) + b])
                        << format << " (" << c.x << ", " << c.i << ")";
            }
        }
    }
}

TEST(Wave, RandPicksTheJitterSubtractedFromBothDivisors)
{
    // A divisor that the jitter brings to 0 makes its coordinate 0 for every
    // pixel (the sine of an infinite or undefined quotient is not a number);
    // the same divisor with another jitter does not.
    struct Case {
        int rand_value, jitter;
    } cases[] = {{0, -2}, {1, 0}, {2, 2}, {3, -2}, {32767, 0}, {32765, 2}};
    const int32_t w = 16, h = 8;
    const Bytes src = coordinate_frame(w, h);
    for (const Case &c : cases) {
        for (int32_t amplitude : {3, 0}) {
            bool all_column_0 = true, all_row_0 = true;
            {
                ScriptedRand rand({c.rand_value});
                Bytes dst(src.size(), 0xEE);
                SFWaveWrap(const_cast<uint8_t *>(src.data()), dst.data(), w, h, amplitude, 5, c.jitter, 0);
                for (size_t p = 0; p < dst.size(); p += 3)
                    all_column_0 = all_column_0 && dst[p] == 0;
                dst.assign(src.size(), 0xEE);
                SFWaveWrap(const_cast<uint8_t *>(src.data()), dst.data(), w, h, amplitude, c.jitter, 5, 0);
                for (size_t p = 0; p < dst.size(); p += 3)
                    all_row_0 = all_row_0 && dst[p + 1] == 0;
                EXPECT_EQ(ScriptedRand::calls(), 2);
            }
            EXPECT_TRUE(all_column_0) << c.rand_value << " " << amplitude;
            EXPECT_TRUE(all_row_0) << c.rand_value << " " << amplitude;
        }
        // With the other jitters the divisor stays non-zero.
        for (int other : {0, 1, 2}) {
            if (other == ((c.rand_value % 3) + 3) % 3)
                continue;
            ScriptedRand rand({other});
            Bytes dst(src.size(), 0xEE);
            SFWaveWrap(const_cast<uint8_t *>(src.data()), dst.data(), w, h, 3, 5, c.jitter, 0);
            bool zero = true;
            for (size_t p = 0; p < dst.size(); p += 3)
                zero = zero && dst[p] == 0;
            EXPECT_FALSE(zero) << c.rand_value << " other " << other;
        }
    }
}

TEST(Wave, RowDivisorEqualToJitterTakesColumn0WithTheDisplacedRow)
{
    // rand 2: jitter 2, row_divisor 2 makes rd 0; cd = 10 - 2 = 8.
    ScriptedRand rand({2});
    const int32_t w = 12, h = 10;
    const Bytes src = coordinate_frame(w, h);
    Bytes dst(src.size());
    SFWaveWrap(const_cast<uint8_t *>(src.data()), dst.data(), w, h, 3, 10, 2, 0);
    // Column 4: 3 sin(0.5) = 1.44, so output row i reads row i + 1 (row 10 wraps to 1).
    for (int32_t i = 0; i < h; ++i) {
        EXPECT_EQ(dst[3 * (i * w + 4)], 0) << i;
        EXPECT_EQ(dst[3 * (i * w + 4) + 1], i + 1 < h ? i + 1 : 1) << i;
    }
}

TEST(Wave, WideAmplitudesAreHeldInsideTheFrame)
{
    // 4x3, cd = rd = 1: row i shifts by 50 sin(i), column x by 50 sin(x);
    // past one wrap the coordinate sits at the edge it overshot.
    const int32_t w = 4, h = 3;
    const Bytes src = coordinate_frame(w, h);
    for (int32_t amplitude : {50, -50}) {
        ScriptedRand rand({1});
        Bytes dst(src.size());
        SFWaveWrap(const_cast<uint8_t *>(src.data()), dst.data(), w, h, amplitude, 1, 1, 0);
        for (int32_t i = 0; i < h; ++i)
            for (int32_t x = 0; x < w; ++x) {
                const int32_t edge_x = amplitude > 0 ? w - 1 : 0, edge_y = amplitude > 0 ? h - 1 : 0;
                EXPECT_EQ(dst[3 * (i * w + x)], i == 0 ? x : edge_x) << amplitude << " " << x << " " << i;
                EXPECT_EQ(dst[3 * (i * w + x) + 1], x == 0 ? i : edge_y) << amplitude << " " << x << " " << i;
            }
    }
}

TEST(Wave, ChromaFollowsTheLumaPosition)
{
    // Every luma and chroma sample of the source is distinct, so each output
    // luma names its source pixel and the chroma can be checked against it.
    const int32_t w = 16, h = 12;
    for (int32_t amplitude : {5, -5}) {
        Bytes i420(static_cast<size_t>(frame_bytes(w, h, 1)));
        for (int32_t p = 0; p < w * h; ++p)
            i420[p] = static_cast<uint8_t>(p);
        for (int32_t k = 0; k < (w / 2) * (h / 2); ++k) {
            i420[w * h + k] = static_cast<uint8_t>(k);
            i420[w * h * 5 / 4 + k] = static_cast<uint8_t>(100 + k);
        }
        ScriptedRand rand({1});
        Bytes dst(i420.size(), 0xEE);
        SFWaveWrap(i420.data(), dst.data(), w, h, amplitude, 3, 2, CAMFX_EFFECT_I420);
        for (int32_t i = 0; i < h; i += 2)
            for (int32_t x = 0; x < w; x += 2) {
                const int32_t sx = dst[i * w + x] % w, sy = dst[i * w + x] / w;
                const int32_t to = (i / 2) * (w / 2) + x / 2, from = (sy / 2) * (w / 2) + sx / 2;
                EXPECT_EQ(dst[w * h + to], i420[w * h + from]) << x << " " << i;
                EXPECT_EQ(dst[w * h * 5 / 4 + to], i420[w * h * 5 / 4 + from]) << x << " " << i;
            }

        // YUY2: pair m of row y has U m + 8y and V 128 + m + 8y; the pair
        // that holds the source pixel gives the chroma, for odd pixels too.
        Bytes yuy2(static_cast<size_t>(frame_bytes(w, h, 2)));
        for (int32_t p = 0; p < w * h; ++p) {
            yuy2[2 * p] = static_cast<uint8_t>(p);
            yuy2[2 * p + 1] = static_cast<uint8_t>(p % 2 == 0 ? p / 2 : 128 + p / 2);
        }
        dst.assign(yuy2.size(), 0xEE);
        SFWaveWrap(yuy2.data(), dst.data(), w, h, amplitude, 3, 2, CAMFX_EFFECT_YUY2);
        int odd_sources = 0;
        for (int32_t i = 0; i < h; ++i)
            for (int32_t x = 0; x < w; x += 2) {
                const int32_t source = dst[2 * (i * w + x)];
                odd_sources += source % 2;
                EXPECT_EQ(dst[2 * (i * w + x) + 1], source / 2) << x << " " << i;
                EXPECT_EQ(dst[2 * (i * w + x) + 3], 128 + source / 2) << x << " " << i;
            }
        EXPECT_GT(odd_sources, 0);
    }
}

TEST(Wave, OneRandPerCallUnknownFormatsAndEmptySizes)
{
    Bytes src = pattern_bytes(64, 1), dst = pattern_bytes(64, 2);
    const Bytes before = dst;
    {
        ScriptedRand rand({1});
        EXPECT_EQ(SFWaveWrap(src.data(), dst.data(), 4, 4, 2, 3, 3, 3), 1);
        EXPECT_EQ(ScriptedRand::calls(), 1);
        EXPECT_EQ(SFWaveWrap(src.data(), dst.data(), 4, 4, 2, 3, 3, -1), -3);
        EXPECT_EQ(ScriptedRand::calls(), 2);
    }
    {
        // A width or height of 0 or less draws nothing and writes nothing.
        ScriptedRand rand({1});
        for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-4, 4}, {-4, -4}})
            for (int32_t format = 0; format < 3; ++format)
                EXPECT_EQ(SFWaveWrap(src.data(), dst.data(), w, h, 2, 3, 3, format), 0);
        EXPECT_EQ(SFWaveWrap(src.data(), dst.data(), -4, -4, 2, 3, 3, 3), 1);
        EXPECT_EQ(ScriptedRand::calls(), 0);
    }
    EXPECT_EQ(dst, before);
    ScriptedRand rand({0, 1, 2}, true);
    for (int32_t format = 0; format < 3; ++format)
        SFWaveWrap(src.data(), dst.data(), 4, 2, 3, 3, 3, format);
    EXPECT_EQ(ScriptedRand::calls(), 3);
}

TEST(Wave, OddSizesAndWideAmplitudesStayInside)
{
    // Exact-size buffers for the sanitizer build; every call gives what the
    // definition gives for its jittered divisors (rand 0, 1, 2 in turn move
    // both divisors by -2, 0 and 2 the other way).
    ScriptedRand rand({0, 1, 2}, true);
    const int32_t jitter[3] = {-2, 0, 2};
    int call = 0;
    for (int32_t w = 1; w <= 5; ++w)
        for (int32_t h = 1; h <= 5; ++h)
            for (int32_t format = 0; format < 3; ++format)
                for (int32_t amplitude : {0, 3, 100, -100, 2147483647})
                    for (int32_t divisor : {1, 2, 0, -2147483647 - 1}) {
                        const Bytes src = frame_of(w, h, format, 3);
                        Bytes in = src, dst(src.size()), expect(src.size());
                        const int64_t j = jitter[call++ % 3];
                        sf_wave_wrap_plain(src.data(), expect.data(), w, h, amplitude, static_cast<double>(divisor - j),
                                           static_cast<double>(divisor + 1 - j), format);
                        EXPECT_EQ(SFWaveWrap(in.data(), dst.data(), w, h, amplitude, divisor, divisor + 1, format), 0);
                        ASSERT_EQ(dst, expect) << w << "x" << h << " format " << format << " amplitude " << amplitude
                                               << " divisor " << divisor;
                        ASSERT_EQ(in, src);
                    }
}
