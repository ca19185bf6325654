// Diffuse: offsets from scripted rand values, the column-first draw order,
// the rand counts, YUY2 chroma pairing and in-place use.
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

// Offset of one rand value, worked out with the same double products.
int offset_of(int r, double spread)
{
    return static_cast<int>(static_cast<double>(r) * (1.0 / 32767.0) * spread);
}

// Reference diffuse written by coordinates, drawing from `values` in turn.
Bytes reference(const Bytes &src, Bytes dst, int w, int h, int format, const std::vector<int> &values)
{
    size_t next = 0;
    auto draw = [&](double spread) { return offset_of(values[next++ % values.size()], spread); };
    const int n = w * h, cw = w / 2, ch = h / 2;
    if (format == 0) {
        for (int x = 1; x < w; ++x)
            for (int y = 1; y < h; ++y) {
                const int d = draw(15.0);
                const int sy = std::min(y + d, h - 1), sx = std::min(x + d, w - 1);
                for (int c = 0; c < 3; ++c)
                    dst[3 * (y * w + x) + c] = src[3 * (sy * w + sx) + c];
            }
    } else if (format == 1) {
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const int d = draw(15.0);
                dst[y * w + x] = src[std::min(y + d, h - 1) * w + std::min(x + d, w - 1)];
            }
        for (int x = 0; x < cw; ++x)
            for (int y = 0; y < ch; ++y) {
                const int d = draw(7.0);
                const int from = std::min(y + d, ch - 1) * cw + std::min(x + d, cw - 1);
                dst[n + y * cw + x] = src[n + from];
                dst[n * 5 / 4 + y * cw + x] = src[n * 5 / 4 + from];
            }
    } else {
        for (int x = 0; x < w; ++x)
            for (int y = 0; y < h; ++y) {
                const int d = draw(15.0);
                const int k = std::min(y + d, h - 1) * w + std::min(x + d, w - 1), e = y * w + x;
                dst[2 * e] = src[2 * k];
                // The pair of source pixel k: its U for an even output pixel,
                // its V for an odd one (absent in the last, incomplete pair).
                const size_t pair = 2 * static_cast<size_t>(k - k % 2);
                const size_t chroma = pair + (e % 2 ? 3 : 1);
                if (chroma < src.size())
                    dst[2 * e + 1] = src[chroma];
            }
    }
    return dst;
}

} // namespace

TEST(Diffuse, OffsetThresholds)
{
    // d from the first visited position of a 20x20 frame: dst (1, 1) takes
    // src (1 + d, 1 + d) in RGB24 and the luma plane of I420; I420 chroma
    // (0, 0) takes (d, d) with the chroma spread.
    struct Case {
        int r, d;
    } pixel_cases[] = {{0, 0}, {2184, 0}, {2185, 1}, {32766, 14}, {32767, 15}};
    const int w = 20, h = 20;
    for (const Case &c : pixel_cases) {
        Bytes src = random_bytes(3 * w * h, 1), dst(src.size(), 0);
        ScriptedRand rand({c.r});
        FxVideoDiffuse(src.data(), dst.data(), w, h, CAMFX_EFFECT_RGB24);
        const int from = 3 * ((1 + c.d) * w + 1 + c.d);
        EXPECT_EQ(Bytes(dst.begin() + 3 * (w + 1), dst.begin() + 3 * (w + 1) + 3),
                  Bytes(src.begin() + from, src.begin() + from + 3))
            << c.r;
    }
    Case chroma_cases[] = {{4680, 0}, {4681, 1}, {32766, 6}, {32767, 7}};
    for (const Case &c : chroma_cases) {
        const int n = w * h;
        Bytes src = random_bytes(n * 3 / 2, 2), dst(src.size(), 0);
        // Luma first: n draws of 0, then the chroma value.
        std::vector<int> script(n, 0);
        script.push_back(c.r);
        ScriptedRand scripted(script);
        FxVideoDiffuse(src.data(), dst.data(), w, h, CAMFX_EFFECT_I420);
        EXPECT_EQ(dst[n], src[n + c.d * 10 + c.d]) << c.r;
        EXPECT_EQ(dst[n * 5 / 4], src[n * 5 / 4 + c.d * 10 + c.d]) << c.r;
    }
}

TEST(Diffuse, DrawsOneOffsetPerSampleColumnsFirst)
{
    // Random rand values, cycled; the reference consumes them in the order
    // the traversal visits the samples. Includes odd sizes and r = 32767.
    std::vector<int> values;
    for (uint8_t b : random_bytes(97, 11))
        values.push_back(b * 128 + b % 7);
    values.push_back(32767);
    const int sizes[][2] = {{1, 1}, {2, 3}, {7, 5}, {20, 17}, {3, 9}};
    for (auto &wh : sizes)
        for (int format = 0; format < 3; ++format) {
            const int w = wh[0], h = wh[1], n = w * h;
            const size_t bytes = static_cast<size_t>(frame_bytes(w, h, format));
            Bytes src = random_bytes(bytes, n + format), dst = pattern_bytes(bytes);
            const Bytes expect = reference(src, dst, w, h, format, values);
            ScriptedRand rand(values, true);
            EXPECT_EQ(FxVideoDiffuse(src.data(), dst.data(), w, h, format), 0);
            EXPECT_EQ(dst, expect) << w << "x" << h << " format " << format;
            const int calls[] = {(w - 1) * (h - 1), n + (w / 2) * (h / 2), n};
            EXPECT_EQ(ScriptedRand::calls(), calls[format]) << w << "x" << h << " format " << format;
        }
}

TEST(Diffuse, ZeroOffsetsCopyAndFullOffsetsMoveUpLeft)
{
    const int w = 18, h = 16;
    for (int format = 0; format < 3; ++format) {
        const size_t bytes = static_cast<size_t>(frame_bytes(w, h, format));
        Bytes src = random_bytes(bytes, 40 + format), dst = pattern_bytes(bytes);
        {
            ScriptedRand rand({0});
            FxVideoDiffuse(src.data(), dst.data(), w, h, format);
        }
        if (format == 0) {
            // Row 0 and column 0 keep the pattern, the rest is a copy.
            const Bytes pattern = pattern_bytes(bytes);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x)
                    for (int c = 0; c < 3; ++c) {
                        const size_t i = 3 * static_cast<size_t>(y * w + x) + c;
                        ASSERT_EQ(dst[i], (y == 0 || x == 0) ? pattern[i] : src[i]);
                    }
        } else {
            EXPECT_EQ(dst, src) << format;
        }
    }
    // rand 32767: RGB24 pixel (y, x) takes (min(y + 15, h - 1), min(x + 15, w - 1));
    // the bottom-right pixel receives itself.
    Bytes src = random_bytes(3 * w * h, 3), dst(src.size(), 0);
    ScriptedRand rand({32767});
    FxVideoDiffuse(src.data(), dst.data(), w, h, CAMFX_EFFECT_RGB24);
    for (int y = 1; y < h; ++y)
        for (int x = 1; x < w; ++x) {
            const int from = std::min(y + 15, h - 1) * w + std::min(x + 15, w - 1);
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(dst[3 * (y * w + x) + c], src[3 * from + c]) << y << " " << x;
        }
}

TEST(Diffuse, Yuy2ChromaComesFromTheSourcePair)
{
    // 4x1 with d = 1 everywhere: sources are pixels 1, 2, 3, 3. Even outputs
    // take their source pair's U, odd ones its V.
    Bytes src = {10, 11, 12, 13, 14, 15, 16, 17}, dst(8, 0);
    {
        ScriptedRand rand({2185});
        FxVideoDiffuse(src.data(), dst.data(), 4, 1, CAMFX_EFFECT_YUY2);
    }
    EXPECT_EQ(dst, (Bytes{12, 11, 14, 17, 16, 15, 16, 17}));

    // 3x1: pixel 1 (odd) from pixel 2 would need the V of an incomplete
    // pair, past the frame: its chroma byte is left as it was.
    Bytes odd = {20, 21, 22, 23, 24, 25}, out = {0, 0, 0, 99, 0, 0};
    {
        ScriptedRand rand({2185});
        FxVideoDiffuse(odd.data(), out.data(), 3, 1, CAMFX_EFFECT_YUY2);
    }
    EXPECT_EQ(out, (Bytes{22, 21, 24, 99, 24, 25}));
}

TEST(Diffuse, InPlaceMatchesSeparateBuffers)
{
    // Every read finds a sample not yet overwritten (YUY2 chroma excepted,
    // whose pair byte can sit beside a pixel already written).
    std::vector<int> values;
    for (uint8_t b : random_bytes(61, 12))
        values.push_back(b * 128);
    for (int format : {CAMFX_EFFECT_RGB24, CAMFX_EFFECT_I420}) {
        const int w = 21, h = 14;
        const size_t bytes = static_cast<size_t>(frame_bytes(w, h, format));
        Bytes src = random_bytes(bytes, 9), dst = src, frame = src;
        {
            ScriptedRand rand(values, true);
            FxVideoDiffuse(src.data(), dst.data(), w, h, format);
        }
        {
            ScriptedRand rand(values, true);
            FxVideoDiffuse(frame.data(), frame.data(), w, h, format);
        }
        EXPECT_EQ(frame, dst) << format;
    }
}

TEST(Diffuse, NothingWrittenOrDrawnForUnknownFormatsAndEmptyFrames)
{
    Bytes src = random_bytes(64, 1), dst = pattern_bytes(64);
    const Bytes before = dst;
    ScriptedRand rand({5000});
    EXPECT_EQ(FxVideoDiffuse(src.data(), dst.data(), 4, 4, 3), 1);
    EXPECT_EQ(FxVideoDiffuse(src.data(), dst.data(), 4, 4, -1), -3);
    const int sizes[][2] = {{1, 8}, {8, 1}, {0, 8}, {-2, -2}};
    for (auto &wh : sizes)
        FxVideoDiffuse(src.data(), dst.data(), wh[0], wh[1], CAMFX_EFFECT_RGB24);
    for (int format = 1; format < 3; ++format) {
        FxVideoDiffuse(src.data(), dst.data(), 0, 8, format);
        FxVideoDiffuse(src.data(), dst.data(), -2, -2, format);
    }
    EXPECT_EQ(dst, before);
    EXPECT_EQ(ScriptedRand::calls(), 0);
}
