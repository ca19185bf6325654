// SFGrid and SFBlow: tile placement and background, row shifts, the rand
// draw order and counts, and narrow frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "camfx/camfx.h"
#include "support/test_support.h"

using camfx_test::pattern_bytes;
using camfx_test::random_bytes;
using camfx_test::ScriptedRand;

using Bytes = std::vector<uint8_t>;

namespace {

Bytes background(int w, int h, int format)
{
    const int n = w * h;
    Bytes frame(static_cast<size_t>(frame_bytes(w, h, format)), 0);
    if (format == 1)
        std::fill(frame.begin() + n, frame.end(), 128);
    if (format == 2)
        for (int k = 0; k < n / 2; ++k)
            frame[4 * k + 1] = frame[4 * k + 3] = 128;
    return frame;
}

// SFGrid by coordinates: tile (tx, ty) shows the src pixels of its window;
// offsets come from `values`, vertical first.
Bytes grid_reference(const Bytes &src, int w, int h, int format, const std::vector<int> &values)
{
    const int offsets[3] = {-1, 0, 1};
    Bytes dst = background(w, h, format);
    size_t next = 0;
    const int n = w * h, cw = w / 2;
    for (int ty = 0; ty < h / 40; ++ty)
        for (int tx = 0; tx < w / 40; ++tx) {
            const int dy = offsets[values[next++ % values.size()] % 3];
            const int dx = offsets[values[next++ % values.size()] % 3];
            const int x0 = 40 * tx + 2 + dx, y0 = 40 * ty + 2 + dy;
            for (int y = y0; y < y0 + 36; ++y)
                for (int x = x0; x < x0 + 36; ++x) {
                    const int p = y * w + x;
                    if (format == 0)
                        std::copy_n(src.begin() + 3 * p, 3, dst.begin() + 3 * p);
                    if (format == 1)
                        dst[p] = src[p];
                    if (format == 2) {
                        dst[2 * p] = src[2 * p];
                        // Chroma of the pixel one to the left when the
                        // window starts on the second pixel of a pair
                        // (pairs count from the start of the frame).
                        const int q = p - (y * w + x0) % 2;
                        dst[2 * q + 1] = src[2 * q + 1];
                    }
                }
            if (format == 1)
                for (int plane : {n, n * 5 / 4})
                    for (int cy = y0 / 2; cy < y0 / 2 + 18; ++cy)
                        for (int cx = x0 / 2; cx < x0 / 2 + 18; ++cx)
                            dst[plane + cy * cw + cx] = src[plane + cy * cw + cx];
        }
    return dst;
}

// SFBlow by coordinates for even widths of 6 or more: row i takes row i
// shifted by o, running into the neighbouring rows; even rows move their
// chroma row by o / 2 the same way.
Bytes blow_reference(const Bytes &src, int w, int h, int format, const std::vector<int> &values)
{
    const int shifts[7] = {-6, -4, -2, 0, 2, 4, 6};
    const int bpp = format == 0 ? 3 : (format == 2 ? 2 : 1);
    const int n = w * h, cw = w / 2, ch = h / 2;
    Bytes dst = src; // rows 0 and h - 1, chroma rows 0 and ch - 1: copies
    size_t next = 0;
    for (int i = 1; i < h - 1; ++i) {
        const int o = shifts[values[next++ % values.size()] % 7];
        for (int x = 0; x < w; ++x) {
            const int from = std::clamp(i * w + x + o, 0, n - 1);
            std::copy_n(src.begin() + bpp * from, bpp, dst.begin() + bpp * (i * w + x));
        }
        if (format == 1 && i % 2 == 0 && i / 2 < ch - 1)
            for (int plane : {n, n * 5 / 4})
                for (int k = 0; k < cw; ++k)
                    dst[plane + (i / 2) * cw + k] = src[plane + (i / 2) * cw + k + o / 2];
    }
    return dst;
}

std::vector<int> random_values(size_t count, uint32_t seed)
{
    std::vector<int> values;
    for (uint8_t b : random_bytes(count, seed))
        values.push_back(b * 127 + b % 5);
    return values;
}

} // namespace

TEST(Grid, SmallFramesAreAllBackgroundWithoutRand)
{
    const int sizes[][2] = {{39, 80}, {80, 39}, {1, 1}, {3, 5}};
    for (auto &wh : sizes)
        for (int format = 0; format < 3; ++format) {
            const size_t bytes = static_cast<size_t>(frame_bytes(wh[0], wh[1], format));
            Bytes src = random_bytes(bytes, 1), dst = pattern_bytes(bytes);
            ScriptedRand rand({1});
            EXPECT_EQ(SFGrid(src.data(), dst.data(), wh[0], wh[1], format), 0);
            EXPECT_EQ(dst, background(wh[0], wh[1], format)) << wh[0] << "x" << wh[1] << " " << format;
            EXPECT_EQ(ScriptedRand::calls(), 0);
        }
}

TEST(Grid, AllOffsetsMinusOneOn320x240)
{
    // 8 x 6 tiles, two draws each; every tile moves up and left by one, so
    // tile (tx, ty) covers columns 40tx+1 .. 40tx+36, rows likewise.
    const int w = 320, h = 240;
    Bytes src = random_bytes(3 * w * h, 2), dst = pattern_bytes(src.size());
    ScriptedRand rand({0, 3, 6, 30000}, true);
    SFGrid(src.data(), dst.data(), w, h, CAMFX_EFFECT_RGB24);
    EXPECT_EQ(ScriptedRand::calls(), 96);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool shown = x % 40 >= 1 && x % 40 <= 36 && y % 40 >= 1 && y % 40 <= 36;
            for (int c = 0; c < 3; ++c) {
                const size_t i = 3 * static_cast<size_t>(y * w + x) + c;
                ASSERT_EQ(dst[i], shown ? src[i] : 0) << y << " " << x;
            }
        }
}

TEST(Grid, VerticalOffsetIsDrawnFirst)
{
    // One tile: rand 0 gives dy = -1, then rand 2 gives dx = +1.
    Bytes src(3 * 40 * 40, 200), dst = pattern_bytes(src.size());
    ScriptedRand rand({0, 2});
    SFGrid(src.data(), dst.data(), 40, 40, CAMFX_EFFECT_RGB24);
    EXPECT_EQ(ScriptedRand::calls(), 2);
    auto at = [&](int y, int x) { return dst[3 * (y * 40 + x)]; };
    EXPECT_EQ(at(1, 3), 200);
    EXPECT_EQ(at(36, 38), 200);
    EXPECT_EQ(at(0, 3), 0);
    EXPECT_EQ(at(1, 2), 0);
    EXPECT_EQ(at(37, 38), 0);
    EXPECT_EQ(at(36, 39), 0);
}

TEST(Grid, Yuy2OddTileStartCopiesThePairsFromTheOneHoldingIt)
{
    // dy = 0, dx = +1: X0 = 3. Luma of pixels 3..38, chroma of the pairs
    // starting at pixel 2 (pixels 2..37); pixel 38 keeps chroma 128.
    Bytes src(2 * 40 * 40, 77), dst = pattern_bytes(src.size());
    ScriptedRand rand({1, 2});
    SFGrid(src.data(), dst.data(), 40, 40, CAMFX_EFFECT_YUY2);
    const int row = 2 * 40 * 2; // first byte of row 2
    const uint8_t expect[][2] = {{0, 128}, {0, 128}, {0, 77}, {77, 77}, {77, 77}};
    for (int x = 0; x < 5; ++x) {
        EXPECT_EQ(dst[row + 2 * x], expect[x][0]) << x;
        EXPECT_EQ(dst[row + 2 * x + 1], expect[x][1]) << x;
    }
    EXPECT_EQ(dst[row + 2 * 37 + 1], 77);
    EXPECT_EQ(dst[row + 2 * 38], 77);
    EXPECT_EQ(dst[row + 2 * 38 + 1], 128);
    EXPECT_EQ(dst[row + 2 * 39], 0);
}

TEST(Grid, MatchesCoordinateReferenceInEveryFormat)
{
    const std::vector<int> values = random_values(53, 5);
    const int sizes[][2] = {{80, 80}, {123, 87}, {160, 41}, {41, 120}};
    for (auto &wh : sizes)
        for (int format = 0; format < 3; ++format) {
            const int w = wh[0], h = wh[1];
            const size_t bytes = static_cast<size_t>(frame_bytes(w, h, format));
            Bytes src = random_bytes(bytes, w + h + format), dst = pattern_bytes(bytes);
            ScriptedRand rand(values, true);
            SFGrid(src.data(), dst.data(), w, h, format);
            EXPECT_EQ(dst, grid_reference(src, w, h, format, values)) << w << "x" << h << " " << format;
            EXPECT_EQ(ScriptedRand::calls(), 2 * (w / 40) * (h / 40));
        }
}

TEST(Blow, FirstShiftedRowReadsTheEndOfTheRowAbove)
{
    // Row 1 of 10x3 RGB24 with o = -6: pixels 4..9 of row 0, then 0..3 of row 1.
    const int w = 10, h = 3;
    Bytes src = random_bytes(3 * w * h, 8), dst = pattern_bytes(src.size());
    ScriptedRand rand({7});
    SFBlow(src.data(), dst.data(), w, h, CAMFX_EFFECT_RGB24);
    EXPECT_EQ(ScriptedRand::calls(), 1);
    for (int x = 0; x < w; ++x) {
        const int from = x < 6 ? 4 + x : w + x - 6;
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(dst[3 * (w + x) + c], src[3 * from + c]) << x;
    }
    // Rows 0 and 2 are copies.
    EXPECT_TRUE(std::equal(src.begin(), src.begin() + 3 * w, dst.begin()));
    EXPECT_TRUE(std::equal(src.end() - 3 * w, src.end(), dst.end() - 3 * w));
}

TEST(Blow, MatchesCoordinateReferenceAndDrawsOncePerInnerRow)
{
    const std::vector<int> values = random_values(41, 6);
    const int sizes[][2] = {{6, 3}, {12, 10}, {20, 9}, {320, 240}};
    for (auto &wh : sizes)
        for (int format = 0; format < 3; ++format) {
            const int w = wh[0], h = wh[1];
            const size_t bytes = static_cast<size_t>(frame_bytes(w, h, format));
            Bytes src = random_bytes(bytes, w * h + format), dst = pattern_bytes(bytes);
            const Bytes pattern = dst;
            ScriptedRand rand(values, true);
            SFBlow(src.data(), dst.data(), w, h, format);
            Bytes expect = blow_reference(src, w, h, format, values);
            // Bytes between and after odd-height chroma planes are not written.
            if (format == 1)
                for (size_t i = 0; i < bytes; ++i) {
                    const long u = static_cast<long>(i) - w * h, v = static_cast<long>(i) - (w * h * 5) / 4;
                    const long plane = (w / 2) * (h / 2);
                    if (i >= static_cast<size_t>(w * h) && !(u < plane) && !(v >= 0 && v < plane))
                        expect[i] = pattern[i];
                }
            EXPECT_EQ(dst, expect) << w << "x" << h << " " << format;
            EXPECT_EQ(ScriptedRand::calls(), h - 2);
        }
}

TEST(Blow, I420On320x240ShiftsInnerChromaRowsOnly)
{
    // Every row shifts by +6, so shifted chroma rows move by 3.
    const int w = 320, h = 240, n = w * h, cw = 160;
    Bytes src = random_bytes(n * 3 / 2, 9), dst(src.size(), 0);
    ScriptedRand rand({6});
    SFBlow(src.data(), dst.data(), w, h, CAMFX_EFFECT_I420);
    EXPECT_EQ(ScriptedRand::calls(), 238);
    for (int plane : {n, n * 5 / 4})
        for (int m = 0; m < 120; ++m) {
            const int shift = (m == 0 || m == 119) ? 0 : 3;
            for (int k = 0; k < cw; ++k)
                ASSERT_EQ(dst[plane + m * cw + k], src[plane + m * cw + k + shift]) << m << " " << k;
        }
}

TEST(Blow, NarrowFramesClampTheSourceIntoTheFrame)
{
    // 2x3 RGB24, row 1: o = -6 reads before pixel 0, o = +6 past pixel 5.
    Bytes src = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6};
    for (auto [value, first] : {std::pair{0, 1}, std::pair{6, 6}}) {
        Bytes dst(src.size(), 0);
        ScriptedRand rand({value});
        SFBlow(src.data(), dst.data(), 2, 3, CAMFX_EFFECT_RGB24);
        EXPECT_EQ(dst[6], first);
        EXPECT_EQ(dst[9], first);
    }
    // 4x6 I420 (chroma 2x3 per plane): chroma row 1 shifted by -3 or +3
    // stays inside its plane.
    Bytes i420(36);
    for (size_t i = 0; i < i420.size(); ++i)
        i420[i] = static_cast<uint8_t>(i);
    for (auto [value, u0, u1] : {std::tuple{0, 24, 24}, std::tuple{6, 29, 29}}) {
        Bytes dst(i420.size(), 0);
        ScriptedRand rand({value});
        SFBlow(i420.data(), dst.data(), 4, 6, CAMFX_EFFECT_I420);
        EXPECT_EQ(dst[26], u0);
        EXPECT_EQ(dst[27], u1);
        // V plane at 30: row 1 is bytes 32, 33.
        EXPECT_EQ(dst[32], u0 + 6);
        EXPECT_EQ(dst[33], u1 + 6);
    }
}

TEST(Tiles, TwoRowsCopyUnknownFormatAndEmptyFramesDoNothing)
{
    for (int format = 0; format < 3; ++format) {
        const size_t bytes = static_cast<size_t>(frame_bytes(7, 2, format));
        Bytes src = random_bytes(bytes, 3), dst = pattern_bytes(bytes);
        ScriptedRand rand({4});
        SFBlow(src.data(), dst.data(), 7, 2, format);
        if (format == 1) // 7x2: 14 luma bytes, 3 + 3 chroma, frame_bytes 21
            EXPECT_TRUE(std::equal(src.begin(), src.begin() + 20, dst.begin())) << format;
        else
            EXPECT_EQ(dst, src) << format;
        EXPECT_EQ(ScriptedRand::calls(), 0);
    }
    Bytes src = random_bytes(3 * 80 * 80, 1), dst = pattern_bytes(src.size());
    const Bytes before = dst;
    ScriptedRand rand({4});
    for (auto effect : {SFGrid, SFBlow}) {
        EXPECT_EQ(effect(src.data(), dst.data(), 80, 80, 3), 1);
        EXPECT_EQ(effect(src.data(), dst.data(), 80, 80, -1), -3);
        for (int format = 0; format < 3; ++format) {
            effect(src.data(), dst.data(), 0, 80, format);
            effect(src.data(), dst.data(), 80, -5, format);
            effect(src.data(), dst.data(), -80, -80, format);
        }
    }
    EXPECT_EQ(dst, before);
    EXPECT_EQ(ScriptedRand::calls(), 0);
}
