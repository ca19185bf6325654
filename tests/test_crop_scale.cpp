// Crop-and-scale: blends worked out by hand on a 4x2 I420 frame, the
// neighbours at the window's last column and row, windows that leave the
// frame, YUY2 pair chroma, the zoom entry's clamps, and odd sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "camfx/camfx.h"
#include "support/test_support.h"

using camfx_test::pattern_bytes;
using camfx_test::random_bytes;

using Bytes = std::vector<uint8_t>;

namespace {

Bytes frame_of(int32_t w, int32_t h, int32_t format, uint32_t seed)
{
    return random_bytes(static_cast<size_t>(frame_bytes(w, h, format)), seed);
}

// 4x2 I420: Y rows {0, 100, 200, 40} and {20, 60, 80, 120}, U {40, 80}, V {200, 0}.
const Bytes SMALL_I420 = {0, 100, 200, 40, 20, 60, 80, 120, 40, 80, 200, 0};

} // namespace

TEST(Resize, BlendsWorkedByHand)
{
    struct Case {
        int32_t percent, left, top;
        Bytes expect;
    } cases[] = {
        // Whole frame: a copy.
        {100, 0, 0, SMALL_I420},
        {356, 0, 0, SMALL_I420},
        // Half size: columns 0, 0, 1, 1 with fx 0, 50, 0, 50; row 1 has fy 50.
        // (150*0 + 50*100)/200 = 25, (50*20 + 100*0 + 50*100)/200 = 30, ...
        {50, 0, 0, {0, 25, 100, 125, 5, 30, 90, 115, 40, 50, 200, 150}},
        {306, 0, 0, {0, 25, 100, 125, 5, 30, 90, 115, 40, 50, 200, 150}},
        // Last column of row 0 with fx 50: R is the next byte in memory, the
        // first of row 1 ((150*40 + 50*20)/200 = 35). The chroma window's
        // last sample has no right neighbour in its plane: P stands in.
        {50, 2, 0, {200, 160, 40, 35, 170, 130, 60, 55, 80, 80, 0, 0}},
        // The largest zoom corner: row 1 blends with fy 50 into a row below
        // the frame, and the last pixel has no right neighbour either.
        {50, 2, 1, {80, 90, 120, 120, 80, 90, 120, 120, 80, 80, 0, 0}},
        // p = 0: every sample is the one at the corner (the chroma's at
        // left/2, top/2).
        {0, 1, 1, {60, 60, 60, 60, 60, 60, 60, 60, 40, 40, 200, 200}},
        {256, 3, 0, {40, 40, 40, 40, 40, 40, 40, 40, 80, 80, 0, 0}},
        // Windows that leave the frame are held at its edge with fraction 0.
        {200, 0, 0, {0, 200, 40, 40, 20, 80, 120, 120, 40, 80, 200, 0}},
        {100, -1, -3, {0, 0, 100, 200, 0, 0, 100, 200, 40, 80, 200, 0}},
        {100, 3, 5, {120, 120, 120, 120, 120, 120, 120, 120, 80, 80, 0, 0}},
    };
    for (const Case &c : cases) {
        Bytes src = SMALL_I420, dst(12, 0xEE);
        EXPECT_EQ(FxVideoResize(src.data(), dst.data(), 4, 2, c.percent, c.left, c.top, CAMFX_EFFECT_I420), 0);
        EXPECT_EQ(dst, c.expect) << c.percent << " " << c.left << " " << c.top;
        EXPECT_EQ(src, SMALL_I420);
    }
}

TEST(Resize, LastChromaRowDoesNotBlendWithTheNextPlane)
{
    // 4x4 I420, U {10, 20 / 30, 40}, V {200, 210 / 220, 230}, half size at
    // top 2: chroma output row 1 sits on chroma row 1 with fy 50, whose row
    // below would be the V plane (for U) or past the frame (for V).
    Bytes src(24, 0);
    const Bytes chroma = {10, 20, 30, 40, 200, 210, 220, 230};
    std::copy(chroma.begin(), chroma.end(), src.begin() + 16);
    Bytes dst(24, 0xEE);
    FxVideoResize(src.data(), dst.data(), 4, 4, 50, 0, 2, CAMFX_EFFECT_I420);
    // (150*30 + 50*40)/200 = 32 and (150*220 + 50*230)/200 = 222.
    EXPECT_EQ(Bytes(dst.begin() + 16, dst.end()), (Bytes{30, 32, 30, 32, 220, 222, 220, 222}));
}

TEST(Resize, NeighboursAreThePixelAndRowNextInEachLayout)
{
    // RGB24 2x2, half size: output (1, 0) blends pixel 0 and pixel 1 per
    // byte at 150 : 50, output (0, 1) pixel 0 and the pixel below at 150 : 50.
    Bytes rgb = {0, 40, 200, 200, 0, 100, 100, 80, 0, 0, 0, 0};
    Bytes dst(12, 0xEE);
    FxVideoResize(rgb.data(), dst.data(), 2, 2, 50, 0, 0, CAMFX_EFFECT_RGB24);
    EXPECT_EQ(dst, (Bytes{0, 40, 200, 50, 30, 175, 25, 50, 150, 75, 40, 125}));

    // YUY2 4x1, half size: luma steps 2 bytes, chroma 4 (the next pair).
    Bytes yuy2 = {0, 100, 200, 40, 80, 60, 120, 20};
    dst.assign(8, 0xEE);
    FxVideoResize(yuy2.data(), dst.data(), 4, 1, 50, 0, 0, CAMFX_EFFECT_YUY2);
    EXPECT_EQ(dst, (Bytes{0, 100, 50, 40, 200, 90, 170, 35}));
}

TEST(Resize, Yuy2ChromaComesFromWholeSourcePairs)
{
    // 8x1: pixel x has luma 10*x; pair m has U 100 + m and V 200 + m.
    Bytes src(16);
    for (int x = 0; x < 8; ++x) {
        src[2 * x] = static_cast<uint8_t>(10 * x);
        src[2 * x + 1] = static_cast<uint8_t>(x % 2 == 0 ? 100 + x / 2 : 200 + x / 2);
    }
    // p = 0, left 5: every pixel is pixel 5 and every pair the pair of pixels 4 and 5.
    Bytes dst(16, 0xEE);
    FxVideoResize(src.data(), dst.data(), 8, 1, 0, 5, 0, CAMFX_EFFECT_YUY2);
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(dst[2 * x], 50) << x;
    for (int m = 0; m < 4; ++m) {
        EXPECT_EQ(dst[4 * m + 1], 102) << m;
        EXPECT_EQ(dst[4 * m + 3], 202) << m;
    }
    // p = 100, left 5: pixels 5, 6, 7, 7, ... and pairs 2, 3, 3, 3.
    FxVideoResize(src.data(), dst.data(), 8, 1, 100, 5, 0, CAMFX_EFFECT_YUY2);
    EXPECT_EQ(dst, (Bytes{50, 102, 60, 202, 70, 103, 70, 203, 70, 103, 70, 203, 70, 103, 70, 203}));
}

TEST(Resize, FullWindowCopiesAndEveryByteIsWritten)
{
    for (int32_t format = 0; format < 3; ++format) {
        const Bytes src = frame_of(10, 6, format, 30 + format);
        Bytes zeros(src.size(), 0), ones(src.size(), 0xFF);
        FxVideoResize(const_cast<uint8_t *>(src.data()), zeros.data(), 10, 6, 100, 0, 0, format);
        EXPECT_EQ(zeros, src) << format;
        // With a blending window too, no byte keeps what dst held before.
        FxVideoResize(const_cast<uint8_t *>(src.data()), zeros.data(), 10, 6, 73, 3, 1, format);
        FxVideoResize(const_cast<uint8_t *>(src.data()), ones.data(), 10, 6, 73, 3, 1, format);
        EXPECT_EQ(zeros, ones) << format;
    }
}

TEST(Resize, UnknownFormatsAndEmptySizesWriteNothing)
{
    Bytes src = pattern_bytes(64, 1), dst = pattern_bytes(64, 2);
    const Bytes before = dst;
    EXPECT_EQ(FxVideoResize(src.data(), dst.data(), 4, 4, 50, 0, 0, 3), 1);
    EXPECT_EQ(FxVideoResize(src.data(), dst.data(), 4, 4, 50, 0, 0, -1), -3);
    EXPECT_EQ(FxVideoZoom(src.data(), dst.data(), 4, 4, 0, 0, 50, 3), 1);
    EXPECT_EQ(FxVideoZoom(src.data(), dst.data(), 4, 4, 0, 0, 50, -1), -3);
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-4, 4}, {-4, -4}})
        for (int32_t format = 0; format < 3; ++format) {
            FxVideoResize(src.data(), dst.data(), w, h, 50, 0, 0, format);
            FxVideoZoom(src.data(), dst.data(), w, h, 0, 0, 50, format);
        }
    EXPECT_EQ(dst, before);
}

TEST(Zoom, ClampsPercentAndCornerBeforeResizing)
{
    const int32_t w = 320, h = 4;
    struct Case {
        int32_t percent, left, top; // passed to FxVideoZoom
        int32_t p, l, t;            // what FxVideoResize must get
    } cases[] = {
        {300, 0, 0, 50, 0, 0},    {356, 0, 0, 100, 0, 0}, {-1, 0, 0, 100, 0, 0},     {0, 0, 0, 50, 0, 0},
        {51, 0, 0, 51, 0, 0},     {75, 0, 0, 75, 0, 0},   {50, 500, 0, 50, 160, 0},  {50, -7, 0, 50, 0, 0},
        {50, 100, 9, 50, 100, 2}, {50, 3, -9, 50, 3, 0},  {75, 999, 999, 75, 80, 1},
    };
    for (int32_t format = 0; format < 3; ++format) {
        Bytes src = frame_of(w, h, format, 40 + format);
        for (const Case &c : cases) {
            Bytes zoomed(src.size(), 0xEE), resized(src.size(), 0x11);
            FxVideoZoom(src.data(), zoomed.data(), w, h, c.left, c.top, c.percent, format);
            FxVideoResize(src.data(), resized.data(), w, h, c.p, c.l, c.t, format);
            EXPECT_EQ(zoomed, resized) << format << " " << c.percent << " " << c.left << " " << c.top;
        }
    }
}

TEST(Resize, OddSizesWriteOnlyTheirSamplesAndStayInside)
{
    // Exact-size buffers for the sanitizer build; with dst filled with 0 and
    // then 0xFF, the bytes that differ are those the call leaves alone.
    for (int32_t w = 1; w <= 5; ++w)
        for (int32_t h = 1; h <= 5; ++h)
            for (int32_t format = 0; format < 3; ++format) {
                const Bytes src = frame_of(w, h, format, 7);
                const size_t n = src.size();
                const int32_t cw = w / 2, ch = h / 2;
                std::set<size_t> unwritten;
                if (format == CAMFX_EFFECT_I420)
                    for (size_t i = static_cast<size_t>(w * h + 2 * cw * ch); i < n; ++i)
                        unwritten.insert(i);
                if (format == CAMFX_EFFECT_YUY2) {
                    for (size_t i = 1; i < n; i += 2)
                        unwritten.insert(i);
                    for (int32_t k = 0; k < h * cw; ++k) {
                        unwritten.erase(static_cast<size_t>(4 * k + 1));
                        unwritten.erase(static_cast<size_t>(4 * k + 3));
                    }
                }
                for (int32_t percent : {0, 50, 99, 100, 170, 255})
                    for (int32_t corner : {-3, 0, 1, 4, 9}) {
                        Bytes zeros(n, 0), ones(n, 0xFF);
                        FxVideoResize(const_cast<uint8_t *>(src.data()), zeros.data(), w, h, percent, corner,
                                      corner / 2, format);
                        FxVideoResize(const_cast<uint8_t *>(src.data()), ones.data(), w, h, percent, corner, corner / 2,
                                      format);
                        std::set<size_t> differ;
                        for (size_t i = 0; i < n; ++i)
                            if (zeros[i] != ones[i])
                                differ.insert(i);
                        ASSERT_EQ(differ, unwritten) << w << "x" << h << " " << format << " " << percent;
                        Bytes zoomed(n);
                        FxVideoZoom(const_cast<uint8_t *>(src.data()), zoomed.data(), w, h, corner, corner, percent,
                                    format);
                    }
            }
}
