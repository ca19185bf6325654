// Gauss, contour and edge: hand-worked windows, frame borders and a
// separately written reference on random frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "camfx/camfx.h"
#include "support/test_support.h"

using camfx_test::pattern_bytes;
using camfx_test::random_bytes;

using Bytes = std::vector<uint8_t>;

namespace {

Bytes pixel_at(const Bytes &frame, int w, int y, int x)
{
    return Bytes(frame.begin() + 3 * (y * w + x), frame.begin() + 3 * (y * w + x) + 3);
}

} // namespace

TEST(Gauss, SingleWhitePixelSpreadsByTheBinomialKernel)
{
    const int w = 5, h = 5;
    Bytes src(3 * w * h, 0);
    for (int c = 0; c < 3; ++c)
        src[3 * (2 * w + 2) + c] = 255;
    Bytes dst = pattern_bytes(src.size());
    const Bytes before = dst;
    FxVideoGauss(src.data(), dst.data(), w, h);
    const uint8_t expect[3][3] = {{15, 31, 15}, {31, 63, 31}, {15, 31, 15}};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool border = y == 0 || x == 0 || y == h - 1 || x == w - 1;
            const uint8_t v = border ? 0 : expect[y - 1][x - 1];
            EXPECT_EQ(pixel_at(dst, w, y, x), border ? pixel_at(before, w, y, x) : Bytes(3, v)) << y << x;
        }
}

TEST(Gauss, MatchesSeparableBlurOnRandomFrames)
{
    const int sizes[][2] = {{3, 3}, {7, 5}, {16, 9}};
    for (auto &wh : sizes) {
        const int w = wh[0], h = wh[1];
        Bytes src = random_bytes(3 * w * h, w * 31 + h);
        Bytes dst = pattern_bytes(src.size()), expect = dst;
        // (1 2 1) across, then (1 2 1) down: the same kernel as a product.
        for (int y = 1; y < h - 1; ++y)
            for (int x = 1; x < w - 1; ++x)
                for (int c = 0; c < 3; ++c) {
                    int s = 0;
                    for (int dy = -1; dy <= 1; ++dy) {
                        auto at = [&](int xx) { return src[3 * ((y + dy) * w + xx) + c]; };
                        s += (dy == 0 ? 2 : 1) * (at(x - 1) + 2 * at(x) + at(x + 1));
                    }
                    expect[3 * (y * w + x) + c] = static_cast<uint8_t>(s / 16);
                }
        FxVideoGauss(src.data(), dst.data(), w, h);
        EXPECT_EQ(dst, expect) << w << "x" << h;
    }
}

TEST(Gauss, UniformFrameIsKeptAndNarrowFramesAreNotWritten)
{
    Bytes src(3 * 6 * 4, 77), dst(src.size(), 1);
    FxVideoGauss(src.data(), dst.data(), 6, 4);
    for (int y = 1; y < 3; ++y)
        for (int x = 1; x < 5; ++x)
            EXPECT_EQ(pixel_at(dst, 6, y, x), Bytes(3, 77));
    const int sizes[][2] = {{2, 6}, {6, 2}, {0, 6}, {-3, -3}};
    for (auto &wh : sizes) {
        Bytes d = pattern_bytes(3 * 36);
        const Bytes before = d;
        FxVideoGauss(src.data(), d.data(), wh[0], wh[1]);
        EXPECT_EQ(d, before);
    }
}

TEST(Contour, KeepsTheLastBrighterValueInColumnOrder)
{
    // Blue over the 3x3 window in visiting order (columns left to right,
    // each top to bottom): 120, 90, 150 | 100, 100, 80 | 110, 90, 100.
    // The last value above the centre 100 is 110, so the output is 145.
    const uint8_t by_column[9] = {120, 90, 150, 100, 100, 80, 110, 90, 100};
    Bytes src(27);
    for (int dx = 0; dx < 3; ++dx)
        for (int dy = 0; dy < 3; ++dy) {
            const int p = dy * 3 + dx;
            src[3 * p] = by_column[dx * 3 + dy];
            src[3 * p + 1] = 60; // uniform green: nothing exceeds, 255
            src[3 * p + 2] = static_cast<uint8_t>(p == 4 ? 50 : 40);
        }
    Bytes dst(27, 0);
    FxVideoContour(src.data(), dst.data(), 3, 3);
    EXPECT_EQ(pixel_at(dst, 3, 1, 1), (Bytes{145, 255, 255}));

    Bytes one = {9, 200, 0}, out(3, 0);
    FxVideoContour(one.data(), out.data(), 1, 1);
    EXPECT_EQ(out, (Bytes{255, 255, 255}));
}

TEST(Contour, BorderReadsFollowTheLinearIndex)
{
    // 3x2 frame, blue only. Pixel (1, 0) reads, in order, linear pixels
    // 0, 2, 5 | 0, 3, 5 | 1, 4, 5: (1, -1) is pixel (0, 2), row 2 is past
    // the end and reads the last pixel. Only pixel 2 exceeds the centre.
    const uint8_t blue[6] = {40, 20, 200, 50, 30, 10};
    Bytes src(18, 0);
    for (int p = 0; p < 6; ++p)
        src[3 * p] = blue[p];
    Bytes dst(18, 0);
    FxVideoContour(src.data(), dst.data(), 3, 2);
    EXPECT_EQ(dst[3 * 3], 255 - 200);
    // Pixel (0, 2) = 200 reads q = -2->0, 1, 4 | -1->0, 2, 5 | 0, 3, 6->5:
    // nothing exceeds it.
    EXPECT_EQ(dst[3 * 2], 255);
    // Pixel (0, 0) = 40: q = -4->0, -1->0, 2 | -3->0, 0, 3 | -2->0, 1, 4:
    // 200 (pixel 2) then 50 (pixel 3); 50 is the last above 40.
    EXPECT_EQ(dst[0], 255 - 50);
    // Uniform frames give 255 everywhere; green and red stay 0 -> 255 here.
    for (int p = 0; p < 6; ++p) {
        EXPECT_EQ(dst[3 * p + 1], 255);
        EXPECT_EQ(dst[3 * p + 2], 255);
    }
}

TEST(Edge, WindowRangeAndSeparateChannels)
{
    // 3x3 RGB24: blue 0..255 across the window, green and red constant.
    Bytes src(27);
    for (int p = 0; p < 9; ++p) {
        src[3 * p] = static_cast<uint8_t>(p == 0 ? 0 : (p == 8 ? 255 : 100));
        src[3 * p + 1] = 30;
        src[3 * p + 2] = 200;
    }
    Bytes dst = pattern_bytes(27), expect = dst;
    expect[12] = 0, expect[13] = 255, expect[14] = 255;
    EXPECT_EQ(FxVideoEdge(src.data(), dst.data(), 3, 3, CAMFX_EFFECT_RGB24), 0);
    EXPECT_EQ(dst, expect);

    // A luma window holding 30 and 200 gives 85, in I420 and YUY2.
    const Bytes luma = {30, 200, 30, 200, 30, 200, 30, 200, 30};
    Bytes i420 = pattern_bytes(13);
    std::copy(luma.begin(), luma.end(), i420.begin());
    Bytes out = pattern_bytes(13, 1);
    expect = out;
    expect[4] = 85;
    for (int i = 9; i < 13; ++i)
        expect[i] = 128;
    FxVideoEdge(i420.data(), out.data(), 3, 3, CAMFX_EFFECT_I420);
    EXPECT_EQ(out, expect);

    Bytes yuy2 = pattern_bytes(18);
    for (int i = 0; i < 9; ++i)
        yuy2[2 * i] = luma[i];
    out = pattern_bytes(18, 1);
    expect = out;
    expect[8] = 85;
    // Four whole pairs of the nine pixels: the last pixel's chroma is kept.
    for (int i = 0; i < 4; ++i)
        expect[4 * i + 1] = expect[4 * i + 3] = 128;
    FxVideoEdge(yuy2.data(), out.data(), 3, 3, CAMFX_EFFECT_YUY2);
    EXPECT_EQ(out, expect);
}

TEST(Edge, MatchesMinMaxReferenceOnRandomFrames)
{
    const int sizes[][2] = {{3, 3}, {8, 6}, {7, 5}, {2, 4}, {5, 2}};
    for (auto &wh : sizes)
        for (int format = 0; format < 3; ++format) {
            const int w = wh[0], h = wh[1], n = w * h;
            const size_t bytes = static_cast<size_t>(frame_bytes(w, h, format));
            Bytes src = random_bytes(bytes, n + format), dst = pattern_bytes(bytes), expect = dst;
            const int step = format == 0 ? 3 : (format == 2 ? 2 : 1);
            for (int y = 1; y < h - 1; ++y)
                for (int x = 1; x < w - 1; ++x)
                    for (int c = 0; c < (format == 0 ? 3 : 1); ++c) {
                        std::vector<int> window;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx)
                                window.push_back(src[step * ((y + dy) * w + x + dx) + c]);
                        auto [lo, hi] = std::minmax_element(window.begin(), window.end());
                        expect[step * (y * w + x) + c] = static_cast<uint8_t>(255 - (*hi - *lo));
                    }
            if (format == 1)
                std::fill(expect.begin() + n, expect.end(), 128);
            if (format == 2)
                for (int i = 0; i < n / 2; ++i)
                    expect[4 * i + 1] = expect[4 * i + 3] = 128;
            FxVideoEdge(src.data(), dst.data(), w, h, format);
            EXPECT_EQ(dst, expect) << w << "x" << h << " format " << format;
        }
}

TEST(Edge, UnknownFormatWritesNothing)
{
    Bytes src = random_bytes(48, 5), dst = pattern_bytes(48);
    const Bytes before = dst;
    EXPECT_EQ(FxVideoEdge(src.data(), dst.data(), 4, 4, 3), 1);
    EXPECT_EQ(FxVideoEdge(src.data(), dst.data(), 4, 4, -1), -3);
    EXPECT_EQ(dst, before);
}
