// Grey, negative and pseudo-colour on hand-worked pixels in every format.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "camfx/camfx.h"
#include "frame/frame.h"
#include "support/test_support.h"

using camfx_test::pattern_bytes;
using camfx_test::random_bytes;

using Bytes = std::vector<uint8_t>;

// The pixels separate rounding from weighting. Grey 23 comes back as 23 but grey 63 as 62, so the
// luma can lose one step, and 255 in a pixel's first byte alone gives 29 in all three bytes.
TEST(Gray, Rgb24UsesRbgLuma)
{
    Bytes frame = {23, 23, 23, 63, 63, 63, 255, 0, 0};
    EXPECT_EQ(FxVideoGray(frame.data(), 3, 1, CAMFX_EFFECT_RGB24), 0);
    EXPECT_EQ(frame, (Bytes{23, 23, 23, 62, 62, 62, 29, 29, 29}));
}

TEST(Gray, YuvKeepsLumaAndNeutralisesChroma)
{
    // I420 4x2: 8 luma bytes, then 2 + 2 chroma bytes.
    Bytes i420 = pattern_bytes(12);
    Bytes expect = i420;
    for (int i = 8; i < 12; ++i)
        expect[i] = 128;
    FxVideoGray(i420.data(), 4, 2, CAMFX_EFFECT_I420);
    EXPECT_EQ(i420, expect);

    Bytes yuy2 = pattern_bytes(16);
    expect = yuy2;
    // YUY2 keeps luma in the even bytes and chroma in the odd ones, so eight of the 16 bytes of a
    // 4x2 frame are expected to become 128.
    for (int i = 1; i < 16; i += 2)
        expect[i] = 128;
    FxVideoGray(yuy2.data(), 4, 2, CAMFX_EFFECT_YUY2);
    EXPECT_EQ(yuy2, expect);
}

TEST(Gray, OddPixelCountsStayInsideTheFrame)
{
    // 3x3 I420: 9 luma bytes and 9/2 = 4 chroma bytes; frame_bytes is 13.
    Bytes i420 = pattern_bytes(13);
    Bytes expect = i420;
    for (int i = 9; i < 13; ++i)
        expect[i] = 128;
    FxVideoGray(i420.data(), 3, 3, CAMFX_EFFECT_I420);
    EXPECT_EQ(i420, expect);

    // 3x1 YUY2: one full pair; the last pixel's chroma byte is untouched.
    Bytes yuy2 = pattern_bytes(6);
    expect = yuy2;
    expect[1] = expect[3] = 128;
    FxVideoGray(yuy2.data(), 3, 1, CAMFX_EFFECT_YUY2);
    EXPECT_EQ(yuy2, expect);
}

TEST(Negative, ComplementsEveryByteInPlaceOrNot)
{
    for (int format = 0; format < 3; ++format) {
        const size_t n = static_cast<size_t>(frame_bytes(6, 4, format));
        Bytes src = random_bytes(n, 7 + format);
        // The 0x11 fill makes a byte that the effect skipped stand out, unless it happens to equal
        // 255 minus the source byte.
        Bytes dst(n, 0x11);
        FxVideoNegative(src.data(), dst.data(), 6, 4, format);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(dst[i], 255 - src[i]) << format << " " << i;
        // Source and destination are now the same buffer. Since 255 - (255 - v) is v, the second
        // pass must give back src, which also shows that no byte is overwritten before it has been
        // read.
        FxVideoNegative(dst.data(), dst.data(), 6, 4, format);
        EXPECT_EQ(dst, src) << format;
    }
    // A 2x2 I420 frame is four luma bytes and one byte for each chroma plane. Chroma is
    // complemented just like luma, so a neutral 128 turns into 127.
    Bytes chroma = {0, 0, 0, 0, 128, 128};
    FxVideoNegative(chroma.data(), chroma.data(), 2, 2, CAMFX_EFFECT_I420);
    EXPECT_EQ(chroma[4], 127);
}

TEST(Pseudo, RampSegmentsAndSeams)
{
    // Expected bytes are listed in memory order. The inputs sit on both sides of the ramp's seams:
    // 191 gives 4 * (191 - 128) = 252 in the last byte, 192 gives 4 * (255 - 192) = 252 in the
    // middle one. Input 23 gives 88 = 4 * 22 because its luma here is 22.
    struct Case {
        uint8_t in, b, g, r;
    } cases[] = {
        {0, 255, 0, 0},   {255, 0, 0, 255},   {64, 252, 255, 0},  {23, 255, 88, 0},
        {128, 0, 255, 0}, {191, 0, 255, 252}, {192, 0, 252, 255},
    };
    for (const Case &c : cases) {
        Bytes src = {c.in, c.in, c.in};
        Bytes dst(3, 0);
        FxVideoPseudo(src.data(), dst.data(), 1, 1);
        EXPECT_EQ(dst, (Bytes{c.b, c.g, c.r})) << int(c.in);
    }
    // L = 63 from a colour (luma_bgr of (63,63,63) is 63): (255, 252, 0).
    Bytes src = {63, 63, 63};
    FxVideoPseudo(src.data(), src.data(), 1, 1);
    EXPECT_EQ(src, (Bytes{255, 252, 0}));
}

TEST(Pseudo, GreyLevelsAlongTheRamp)
{
    // Worked by hand: grey v has luma v, or v - 1 for the levels that lose a
    // step (23, 46, 57, 59, 92, 114, 118, 127, 184, 205, 223, 249, 254 among
    // these), and luma L maps to (255, 4L, 0) below 64, (4(127 - L), 255, 0)
    // below 128, (0, 255, 4(L - 128)) below 192, else (0, 4(255 - L), 255).
    struct Case {
        uint8_t grey, b, g, r;
    } cases[] = {
        {0, 255, 0, 0},     {1, 255, 4, 0},     {22, 255, 88, 0},   {23, 255, 88, 0},   {24, 255, 96, 0},
        {46, 255, 180, 0},  {47, 255, 188, 0},  {57, 255, 224, 0},  {59, 255, 232, 0},  {60, 255, 240, 0},
        {63, 255, 252, 0},  {64, 252, 255, 0},  {65, 248, 255, 0},  {92, 144, 255, 0},  {114, 56, 255, 0},
        {118, 40, 255, 0},  {126, 4, 255, 0},   {127, 4, 255, 0},   {128, 0, 255, 0},   {129, 0, 255, 4},
        {184, 0, 255, 220}, {191, 0, 255, 252}, {192, 0, 252, 255}, {193, 0, 248, 255}, {205, 0, 204, 255},
        {223, 0, 132, 255}, {249, 0, 28, 255},  {253, 0, 8, 255},   {254, 0, 8, 255},   {255, 0, 0, 255},
    };
    for (const Case &c : cases) {
        Bytes px = {c.grey, c.grey, c.grey};
        FxVideoPseudo(px.data(), px.data(), 1, 1);
        EXPECT_EQ(px, (Bytes{c.b, c.g, c.r})) << int(c.grey);
    }
    // Every level: one channel full, one empty, the third a multiple of 4.
    for (int v = 0; v < 256; ++v) {
        Bytes px = {uint8_t(v), uint8_t(v), uint8_t(v)};
        FxVideoPseudo(px.data(), px.data(), 1, 1);
        // Sorting drops the channel order, so the same checks fit each ramp segment: px[0] is the
        // empty channel, px[2] the full one and px[1] the moving one. Grey 127 has luma 126 and
        // gives (4, 255, 0), sorted to 0, 4, 255.
        std::sort(px.begin(), px.end());
        EXPECT_EQ(px[0], 0) << v;
        EXPECT_EQ(px[2], 255) << v;
        EXPECT_TRUE(px[1] == 255 || px[1] % 4 == 0) << v;
    }
}

TEST(ColourEffects, UnknownFormatAndEmptySizesWriteNothing)
{
    Bytes frame = pattern_bytes(64);
    const Bytes before = frame;
    Bytes dst = pattern_bytes(64, 3);
    const Bytes dst_before = dst;
    // For a format outside 0 to 2 the return value is the format minus 2: 5 gives 3, 3 gives 1 and
    // -1 gives -3.
    EXPECT_EQ(FxVideoGray(frame.data(), 2, 2, 5), 3);
    EXPECT_EQ(FxVideoGray(frame.data(), 2, 2, 3), 1);
    EXPECT_EQ(FxVideoGray(frame.data(), 2, 2, -1), -3);
    EXPECT_EQ(FxVideoNegative(frame.data(), dst.data(), 2, 2, 5), 3);
    EXPECT_EQ(FxVideoNegative(frame.data(), dst.data(), 2, 2, -1), -3);
    // The pair -2, -3 matters because its product is a positive 6, so a check on width * height
    // alone would let it through.
    const int sizes[][2] = {{0, 4}, {4, 0}, {-2, -3}, {-1, 4}};
    for (auto &wh : sizes) {
        for (int format = 0; format < 3; ++format) {
            FxVideoGray(frame.data(), wh[0], wh[1], format);
            FxVideoNegative(frame.data(), dst.data(), wh[0], wh[1], format);
        }
        FxVideoPseudo(frame.data(), dst.data(), wh[0], wh[1]);
    }
    EXPECT_EQ(frame, before);
    EXPECT_EQ(dst, dst_before);
}
