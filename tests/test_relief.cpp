// Relief, engrave and wobble on small hand-worked frames in every format.
#include <gtest/gtest.h>

#include <vector>

#include "camfx/camfx.h"
#include "frame/frame.h"
#include "support/test_support.h"

using camfx_test::pattern_bytes;

using Bytes = std::vector<uint8_t>;

namespace {

// Gives all three channels of each pixel the same level. The tests rely on luma_bgr returning that
// level unchanged, so expected differences can be worked out directly from the listed numbers.
Bytes grey_frame(const Bytes &levels)
{
    Bytes frame;
    for (uint8_t v : levels)
        frame.insert(frame.end(), {v, v, v});
    return frame;
}

// A 3x3 luma plane whose results differ when a neighbour is read after it
// has been rewritten.
const Bytes LUMA_3X3 = {10, 200, 30, 40, 50, 250, 70, 0, 90};

// Builds a 3x3 frame on a byte pattern and overwrites only the luma. The chroma keeps the pattern,
// so a result compared with neutral_yuv shows whether the effect rewrote it.
Bytes yuv_frame(const Bytes &luma, int format)
{
    const size_t n = luma.size();
    Bytes frame = pattern_bytes(static_cast<size_t>(frame_bytes(3, 3, format)));
    // I420 stores luma as one leading plane, while YUY2 has it on the even bytes, so luma sample 4
    // lands at byte 4 or at byte 8.
    for (size_t i = 0; i < n; ++i)
        frame[format == CAMFX_EFFECT_YUY2 ? 2 * i : i] = luma[i];
    return frame;
}

// The expected output of a YUV effect: the given luma with every chroma byte at 128, which means
// no colour. In I420 that is everything after the luma plane, in YUY2 every odd byte.
Bytes neutral_yuv(const Bytes &luma, int format)
{
    Bytes frame = yuv_frame(luma, format);
    if (format == CAMFX_EFFECT_I420) {
        for (size_t i = luma.size(); i < frame.size(); ++i)
            frame[i] = 128;
    } else {
        for (size_t i = 1; i < frame.size(); i += 2)
            frame[i] = 128;
    }
    return frame;
}

} // namespace

TEST(Relief, Rgb24DifferenceIsLimitedToAByte)
{
    // Pixel (0, 1) against its neighbour (1, 0) for Relievo, and the mirror
    // image, pixel (1, 0) against (0, 1), for Engrave.
    struct Case {
        uint8_t here, neighbour, expect;
    } cases[] = {{200, 50, 255}, {10, 200, 0}, {100, 90, 138}, {77, 77, 128}, {0, 128, 0}, {255, 128, 255}};
    // The result is here - neighbour + 128, limited to 0..255: 200 - 50 + 128 = 278 gives 255, 10
    // - 200 + 128 = -62 gives 0, and 100 - 90 + 128 = 138 fits.
    for (const Case &c : cases) {
        Bytes frame = grey_frame({5, c.here, c.neighbour, 9});
        Bytes luma(4, 0xEE);
        FxVideoRelievo(frame.data(), luma.data(), 2, 2, CAMFX_EFFECT_RGB24);
        EXPECT_EQ(frame, grey_frame({5, c.expect, c.neighbour, 9})) << int(c.here);
        // The buffer must hold the luma of the input, not of the result, and every 0xEE byte must
        // be replaced.
        EXPECT_EQ(luma, (Bytes{5, c.here, c.neighbour, 9}));

        // The luma buffer still holds the Relievo input, with the two levels the other way round.
        // Engrave has to refill it: for 200 against 50, stale luma would give 50 - 200 + 128,
        // limited to 0, instead of 255.
        frame = grey_frame({5, c.neighbour, c.here, 9});
        FxVideoEngrave(frame.data(), luma.data(), 2, 2, CAMFX_EFFECT_RGB24);
        EXPECT_EQ(frame, grey_frame({5, c.neighbour, c.expect, 9})) << int(c.here);
    }
}

TEST(Relief, Rgb24UniformColourGivesMidGreyAndKeepsTheBorder)
{
    const int w = 4, h = 3;
    Bytes uniform;
    for (int i = 0; i < w * h; ++i)
        uniform.insert(uniform.end(), {10, 100, 200});
    const uint8_t luma = luma_bgr(10, 100, 200);
    for (int engrave = 0; engrave < 2; ++engrave) {
        Bytes frame = uniform, buffer(w * h, 0);
        if (engrave)
            FxVideoEngrave(frame.data(), buffer.data(), w, h, CAMFX_EFFECT_RGB24);
        else
            FxVideoRelievo(frame.data(), buffer.data(), w, h, CAMFX_EFFECT_RGB24);
        EXPECT_EQ(buffer, Bytes(w * h, luma));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Relievo compares with the pixel below and to the left, so the left column and
                // bottom row have no partner. Engrave looks above and to the right, so it keeps
                // the top row and right column. Kept pixels stay in colour.
                const bool kept = engrave ? (y == 0 || x == w - 1) : (x == 0 || y == h - 1);
                const Bytes expect = kept ? Bytes{10, 100, 200} : Bytes{128, 128, 128};
                EXPECT_EQ(Bytes(frame.begin() + 3 * (y * w + x), frame.begin() + 3 * (y * w + x) + 3), expect)
                    << engrave << " " << y << " " << x;
            }
    }
}

TEST(Relief, YuvRelievoReadsOnlyInputLumaAndNeutralisesChroma)
{
    // Relievo writes rows 0..1, columns 1..2, top to bottom.
    const Bytes expect = {10, 255, 108, 40, 108, 255, 70, 0, 90};
    for (int format : {CAMFX_EFFECT_I420, CAMFX_EFFECT_YUY2}) {
        Bytes frame = yuv_frame(LUMA_3X3, format);
        // The YUV formats take a null luma buffer because the frame carries its own luma. The work
        // is then in place, so the row order matters: going bottom to top, pixel (0, 2) would read
        // the rewritten 108 and become 50.
        EXPECT_EQ(FxVideoRelievo(frame.data(), nullptr, 3, 3, format), 0);
        EXPECT_EQ(frame, neutral_yuv(expect, format)) << format;
    }
}

TEST(Relief, YuvEngraveReadsOnlyInputLumaAndNeutralisesChroma)
{
    // Engrave writes rows 1..2, columns 0..1, bottom to top.
    const Bytes expect = {10, 200, 30, 0, 148, 250, 148, 0, 90};
    for (int format : {CAMFX_EFFECT_I420, CAMFX_EFFECT_YUY2}) {
        Bytes frame = yuv_frame(LUMA_3X3, format);
        EXPECT_EQ(FxVideoEngrave(frame.data(), nullptr, 3, 3, format), 0);
        EXPECT_EQ(frame, neutral_yuv(expect, format)) << format;
    }
}

TEST(Relief, SingleRowOrColumnOnlyFillsLumaOrNeutralisesChroma)
{
    // With one row or one column no pixel has a diagonal neighbour, so no difference is ever
    // written.
    const int sizes[][2] = {{4, 1}, {1, 4}};
    for (auto &wh : sizes) {
        const int w = wh[0], h = wh[1];
        for (int engrave = 0; engrave < 2; ++engrave) {
            auto run = engrave ? FxVideoEngrave : FxVideoRelievo;
            Bytes rgb = pattern_bytes(3 * w * h), luma(w * h, 0);
            const Bytes before = rgb;
            run(rgb.data(), luma.data(), w, h, CAMFX_EFFECT_RGB24);
            EXPECT_EQ(rgb, before);
            for (int i = 0; i < w * h; ++i)
                EXPECT_EQ(luma[i], luma_bgr(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]));

            // 4x1 / 1x4 I420: 4 luma bytes and 4/2 = 2 chroma bytes.
            Bytes i420 = pattern_bytes(6);
            Bytes expect = i420;
            expect[4] = expect[5] = 128;
            run(i420.data(), nullptr, w, h, CAMFX_EFFECT_I420);
            EXPECT_EQ(i420, expect);

            Bytes yuy2 = pattern_bytes(8);
            expect = yuy2;
            for (int i = 1; i < 8; i += 2)
                expect[i] = 128;
            run(yuy2.data(), nullptr, w, h, CAMFX_EFFECT_YUY2);
            EXPECT_EQ(yuy2, expect);
        }
    }
}

TEST(Relief, UnknownFormatOrEmptySizeChangesNothing)
{
    Bytes frame = pattern_bytes(48), luma = pattern_bytes(16, 3);
    const Bytes frame_before = frame, luma_before = luma;
    for (int engrave = 0; engrave < 2; ++engrave) {
        auto run = engrave ? FxVideoEngrave : FxVideoRelievo;
        // An unknown format returns format - 2, hence 1, -3 and 5 here.
        EXPECT_EQ(run(frame.data(), luma.data(), 4, 4, 3), 1);
        EXPECT_EQ(run(frame.data(), luma.data(), 4, 4, -1), -3);
        EXPECT_EQ(run(frame.data(), luma.data(), 4, 4, 7), 5);
        // The pair -4, -4 has a positive product, so testing width * height alone would not reject
        // it.
        const int sizes[][2] = {{0, 4}, {4, 0}, {-4, -4}, {-1, 3}};
        for (auto &wh : sizes)
            for (int format = 0; format < 3; ++format)
                run(frame.data(), luma.data(), wh[0], wh[1], format);
    }
    for (auto &wh : {std::pair{0, 4}, std::pair{-4, -4}})
        FxVideoWobble(frame.data(), frame.data(), luma.data(), wh.first, wh.second);
    EXPECT_EQ(frame, frame_before);
    EXPECT_EQ(luma, luma_before);
}

TEST(Wobble, HalvesPositiveDifferencesTwoRowsUpTwoColumnsLeft)
{
    // Pixel (2, 2) of a 3x3 frame against pixel (0, 0).
    struct Case {
        uint8_t here, neighbour, expect;
    } cases[] = {{3, 0, 1}, {1, 0, 0}, {0, 5, 0}, {255, 0, 127}, {200, 200, 0}};
    // The result is (here - neighbour) / 2 rounded down, and 0 when the difference is negative: 3
    // gives 1, 255 gives 127, and 0 against 5 gives 0.
    for (const Case &c : cases) {
        Bytes src = grey_frame({c.neighbour, 1, 2, 3, 4, 5, 6, 7, c.here});
        Bytes dst = pattern_bytes(27), luma(9, 0);
        Bytes expect = dst;
        // Bytes 24..26 are pixel 8, the only one in a 3x3 frame with a pixel two rows up and two
        // columns left. The rest of dst must keep its pattern, as the border is not copied from
        // src.
        expect[24] = expect[25] = expect[26] = c.expect;
        FxVideoWobble(src.data(), dst.data(), luma.data(), 3, 3);
        EXPECT_EQ(dst, expect) << int(c.here) << " " << int(c.neighbour);
        EXPECT_EQ(luma, (Bytes{c.neighbour, 1, 2, 3, 4, 5, 6, 7, c.here}));
    }
}

TEST(Wobble, InPlaceUniformFrameKeepsTheBorderColour)
{
    const int w = 5, h = 4;
    Bytes frame;
    for (int i = 0; i < w * h; ++i)
        frame.insert(frame.end(), {30, 60, 90});
    Bytes luma(w * h);
    FxVideoWobble(frame.data(), frame.data(), luma.data(), w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Equal luma gives a difference of 0, so the 3 x 2 pixels that have a neighbour turn
            // black. The first two rows and columns are not written and keep the input colour.
            const Bytes expect = (y < 2 || x < 2) ? Bytes{30, 60, 90} : Bytes{0, 0, 0};
            EXPECT_EQ(Bytes(frame.begin() + 3 * (y * w + x), frame.begin() + 3 * (y * w + x) + 3), expect);
        }
}

TEST(Wobble, TwoRowsOrColumnsWriteNoPixel)
{
    const int sizes[][2] = {{2, 5}, {5, 2}, {2, 2}};
    for (auto &wh : sizes) {
        const size_t n = static_cast<size_t>(wh[0] * wh[1]);
        Bytes src = pattern_bytes(3 * n, 1), dst = pattern_bytes(3 * n, 2), luma(n);
        const Bytes before = dst;
        FxVideoWobble(src.data(), dst.data(), luma.data(), wh[0], wh[1]);
        EXPECT_EQ(dst, before);
    }
}
