// Decoration picture and sprite overlays: the key tests at their bounds, the
// chroma decided by the last pixel of its group, sprite placement and the
// limits, and odd sizes kept inside the buffers.
#include <gtest/gtest.h>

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

// Fills an I420 frame with one Y, U and V value.
Bytes flat_i420(int32_t w, int32_t h, uint8_t y, uint8_t u, uint8_t v)
{
    Bytes f(static_cast<size_t>(frame_bytes(w, h, CAMFX_EFFECT_I420)));
    const size_t n = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = i < n ? y : (i < (5 * n) / 4 ? u : v);
    return f;
}

Bytes flat_yuy2(int32_t w, int32_t h, uint8_t y, uint8_t u, uint8_t v)
{
    Bytes f(static_cast<size_t>(frame_bytes(w, h, CAMFX_EFFECT_YUY2)));
    for (size_t i = 0; i < f.size(); ++i)
        f[i] = i % 2 == 0 ? y : (i % 4 == 1 ? u : v);
    return f;
}

} // namespace

TEST(Frame, BgrKeyBounds)
{
    struct Case {
        uint8_t b, g, r;
        bool key;
    } cases[] = {
        {250, 7, 251, true},  {255, 0, 255, true},  {249, 0, 255, false},
        {255, 8, 255, false}, {255, 0, 250, false}, {250, 0, 251, true},
    };
    for (const Case &c : cases) {
        Bytes live = {1, 2, 3}, picture = {c.b, c.g, c.r}, dst = {9, 9, 9};
        EXPECT_EQ(FxVideoFrame(live.data(), dst.data(), picture.data(), 1, 1, CAMFX_EFFECT_RGB24), 0);
        EXPECT_EQ(dst, c.key ? live : picture) << int(c.b) << " " << int(c.g) << " " << int(c.r);
    }
}

TEST(Frame, YuvKeyBoundsInI420AndYuy2)
{
    struct Case {
        uint8_t y, u, v;
        bool key;
    } cases[] = {
        {104, 211, 231, true},  {106, 213, 239, true},  {105, 212, 235, true},
        {103, 212, 235, false}, {107, 212, 235, false}, {105, 210, 235, false},
        {105, 214, 235, false}, {105, 212, 230, false}, {105, 212, 240, false},
    };
    for (const Case &c : cases) {
        Bytes picture = flat_i420(2, 2, c.y, c.u, c.v);
        Bytes live = frame_of(2, 2, CAMFX_EFFECT_I420, 3), dst(picture.size(), 0);
        FxVideoFrame(live.data(), dst.data(), picture.data(), 2, 2, CAMFX_EFFECT_I420);
        EXPECT_EQ(dst, c.key ? live : picture) << "I420 " << int(c.y) << " " << int(c.u) << " " << int(c.v);

        picture = flat_yuy2(2, 1, c.y, c.u, c.v);
        live = frame_of(2, 1, CAMFX_EFFECT_YUY2, 4);
        dst.assign(picture.size(), 0);
        FxVideoFrame(live.data(), dst.data(), picture.data(), 2, 1, CAMFX_EFFECT_YUY2);
        EXPECT_EQ(dst, c.key ? live : picture) << "YUY2 " << int(c.y) << " " << int(c.u) << " " << int(c.v);
    }
}

TEST(Frame, WholeKeyPictureShowsLiveAndKeylessPictureHidesIt)
{
    const int32_t w = 6, h = 4;
    Bytes magenta[3] = {Bytes(static_cast<size_t>(frame_bytes(w, h, 0))), flat_i420(w, h, 105, 212, 235),
                        flat_yuy2(w, h, 105, 212, 235)};
    for (size_t i = 0; i < magenta[0].size(); ++i)
        magenta[0][i] = i % 3 == 1 ? 0 : 255;
    for (int32_t format = 0; format < 3; ++format) {
        Bytes live = frame_of(w, h, format, 10 + format), dst(live.size(), 0x5A);
        FxVideoFrame(live.data(), dst.data(), magenta[format].data(), w, h, format);
        EXPECT_EQ(dst, live) << format;
        // Luma below 104 is never key in the YUV layouts, blue below 250 never in RGB24.
        Bytes picture = frame_of(w, h, format, 20 + format);
        for (uint8_t &b : picture)
            b = static_cast<uint8_t>(b % 100);
        FxVideoFrame(live.data(), dst.data(), picture.data(), w, h, format);
        EXPECT_EQ(dst, picture) << format;
    }
}

TEST(Frame, LastPixelOfAGroupDecidesItsChroma)
{
    // I420 2x2, live Y 1..4, U 5, V 6: only the bottom-right picture pixel
    // is key, then all but it.
    struct Case {
        Bytes picture_luma, expect;
    } cases[] = {
        {{10, 10, 10, 105}, {10, 10, 10, 4, 5, 6}},
        {{105, 105, 105, 10}, {1, 2, 3, 10, 212, 235}},
    };
    for (const Case &c : cases) {
        Bytes picture = c.picture_luma;
        picture.insert(picture.end(), {212, 235});
        Bytes live = {1, 2, 3, 4, 5, 6}, dst(6, 0);
        FxVideoFrame(live.data(), dst.data(), picture.data(), 2, 2, CAMFX_EFFECT_I420);
        EXPECT_EQ(dst, c.expect);
    }
    // YUY2 pair: the second pixel decides the pair's chroma.
    Bytes picture = {105, 212, 10, 235}, live = {1, 2, 3, 4}, dst(4, 0);
    FxVideoFrame(live.data(), dst.data(), picture.data(), 2, 1, CAMFX_EFFECT_YUY2);
    EXPECT_EQ(dst, (Bytes{1, 212, 10, 235}));
    picture = {10, 212, 105, 235};
    FxVideoFrame(live.data(), dst.data(), picture.data(), 2, 1, CAMFX_EFFECT_YUY2);
    EXPECT_EQ(dst, (Bytes{10, 2, 3, 4}));
}

TEST(Frame, OddSizesStayInsideTheFrame)
{
    // I420 3x3: 13 bytes, U at 9, V at 11. Pixel (2, 2) has chroma index 2,
    // whose V byte would be byte 13: it cannot be keyed and shows the picture.
    Bytes picture = flat_i420(3, 3, 105, 212, 235);
    Bytes live = pattern_bytes(13, 1), dst(13, 0xEE);
    FxVideoFrame(live.data(), dst.data(), picture.data(), 3, 3, CAMFX_EFFECT_I420);
    Bytes expect = live;
    expect[8] = 105;  // luma (2, 2) from the picture
    expect[11] = 235; // U index 2 is byte 11, written last by pixel (2, 2)
    EXPECT_EQ(dst, expect);

    // YUY2 3x1: the last pixel's pair would reach byte 7 of a 6-byte frame.
    picture = flat_yuy2(3, 1, 105, 212, 235);
    live = pattern_bytes(6, 2);
    dst.assign(6, 0xEE);
    FxVideoFrame(live.data(), dst.data(), picture.data(), 3, 1, CAMFX_EFFECT_YUY2);
    expect = live;
    expect[4] = 105;
    expect[5] = picture[5];
    EXPECT_EQ(dst, expect);

    for (int32_t w = 1; w <= 5; ++w)
        for (int32_t h = 1; h <= 5; ++h)
            for (int32_t format = 1; format < 3; ++format) {
                Bytes l = frame_of(w, h, format, 5), p = frame_of(w, h, format, 6), d(l.size());
                FxVideoFrame(l.data(), d.data(), p.data(), w, h, format);
            }
}

TEST(Frame, UnknownFormatsAndEmptySizesWriteNothing)
{
    Bytes live = pattern_bytes(48, 1), picture = pattern_bytes(48, 2), dst = pattern_bytes(48, 3);
    const Bytes before = dst;
    EXPECT_EQ(FxVideoFrame(live.data(), dst.data(), picture.data(), 4, 4, 3), 1);
    EXPECT_EQ(FxVideoFrame(live.data(), dst.data(), picture.data(), 4, 4, -1), -3);
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-4, 4}, {-4, -4}})
        for (int32_t format = 0; format < 3; ++format)
            FxVideoFrame(live.data(), dst.data(), picture.data(), w, h, format);
    EXPECT_EQ(dst, before);
}

TEST(Animate, Rgb24PastesAlongTheFirstRowsSkippingKeyPixels)
{
    Bytes frame = pattern_bytes(3 * 4 * 3), before = frame;
    Bytes sprite = {10, 11, 12, 255, 0, 255, 20, 21, 22, 30, 31, 32}; // 2x2, pixel (0, 1) key
    FxVideoAnimate(frame.data(), sprite.data(), 4, 3, 2, 2, CAMFX_EFFECT_RGB24);
    Bytes expect = before;
    for (int b = 0; b < 3; ++b) {
        expect[b] = sprite[b];
        expect[12 + b] = sprite[6 + b];
        expect[15 + b] = sprite[9 + b];
    }
    EXPECT_EQ(frame, expect);
}

TEST(Animate, I420PlacesTheSpriteAlongTheLastRows)
{
    // Frame 4x240, sprite 2x45: luma rows 195..239, chroma rows 97..118.
    const int32_t w = 4, h = 240, sw = 2, sh = 45;
    Bytes frame = pattern_bytes(static_cast<size_t>(frame_bytes(w, h, 1))), expect = frame;
    Bytes sprite(static_cast<size_t>(frame_bytes(sw, sh, 1)));
    for (size_t i = 0; i < sprite.size(); ++i)
        sprite[i] = static_cast<uint8_t>(i % 100);
    FxVideoAnimate(frame.data(), sprite.data(), w, h, sw, sh, CAMFX_EFFECT_I420);
    for (int i = 0; i < sh; ++i)
        for (int j = 0; j < sw; ++j)
            expect[(195 + i) * w + j] = sprite[i * sw + j];
    for (int i = 0; i < sh / 2; ++i) { // one chroma column
        expect[w * h + (97 + i) * 2] = sprite[90 + i];
        expect[w * h * 5 / 4 + (97 + i) * 2] = sprite[90 + 22 + i];
    }
    EXPECT_EQ(frame, expect);
}

TEST(Animate, YuvLumaAndChromaKeyedApart)
{
    // YUY2 frame 2x1, sprite 2x1 (Y0 U Y1 V).
    struct Case {
        uint8_t y0, u, y1, v;
        bool luma0, luma1, chroma;
    } cases[] = {
        {105, 100, 104, 100, false, true, true}, {1, 209, 2, 235, true, true, false},
        {1, 215, 2, 231, true, true, false},     {1, 208, 2, 235, true, true, true},
        {1, 216, 2, 239, true, true, true},      {1, 212, 2, 230, true, true, true},
        {1, 212, 2, 240, true, true, true},      {105, 212, 105, 235, false, false, false},
    };
    for (const Case &c : cases) {
        Bytes frame = {50, 51, 52, 53};
        Bytes sprite = {c.y0, c.u, c.y1, c.v};
        FxVideoAnimate(frame.data(), sprite.data(), 2, 1, 2, 1, CAMFX_EFFECT_YUY2);
        Bytes expect = {c.luma0 ? c.y0 : uint8_t(50), c.chroma ? c.u : uint8_t(51), c.luma1 ? c.y1 : uint8_t(52),
                        c.chroma ? c.v : uint8_t(53)};
        EXPECT_EQ(frame, expect) << int(c.y0) << " " << int(c.u) << " " << int(c.v);
    }
    // I420: a key chroma pair leaves both planes alone while the luma is pasted.
    Bytes frame = {50, 51, 52, 53, 54, 55};
    Bytes sprite = {1, 2, 3, 105, 209, 239};
    FxVideoAnimate(frame.data(), sprite.data(), 2, 2, 2, 2, CAMFX_EFFECT_I420);
    EXPECT_EQ(frame, (Bytes{1, 2, 3, 53, 54, 55}));
    sprite[4] = 208;
    FxVideoAnimate(frame.data(), sprite.data(), 2, 2, 2, 2, CAMFX_EFFECT_I420);
    EXPECT_EQ(frame, (Bytes{1, 2, 3, 53, 208, 239}));
}

TEST(Animate, OversizedSpriteIsReadWithTheFrameSize)
{
    // A 5x9 sprite on a 3x2 RGB24 frame is read as a 3x2 picture and covers it.
    Bytes sprite = pattern_bytes(18, 7), frame = pattern_bytes(18, 100);
    FxVideoAnimate(frame.data(), sprite.data(), 3, 2, 5, 9, CAMFX_EFFECT_RGB24);
    EXPECT_EQ(frame, sprite);
    // The same in YUY2 with rows of 3 pixels: the second pair of a row
    // reaches into the next row (bytes 5 and 7), and on the last row it would
    // need byte 13 of a 12-byte sprite, so that pair is left alone.
    sprite = pattern_bytes(12, 7);
    frame = pattern_bytes(12, 100);
    Bytes expect = frame;
    for (int i = 0; i < 12; i += 2)
        expect[i] = sprite[i];
    for (int row = 0; row < 2; ++row) {
        expect[6 * row + 1] = sprite[6 * row + 1];
        expect[6 * row + 3] = sprite[6 * row + 3];
    }
    expect[5] = sprite[5]; // row 0's second pair: bytes 5 and 7
    expect[7] = sprite[7];
    FxVideoAnimate(frame.data(), sprite.data(), 3, 2, 4, 2, CAMFX_EFFECT_YUY2);
    EXPECT_EQ(frame, expect);
}

TEST(Animate, NullSpriteUnknownFormatAndEmptySizesWriteNothing)
{
    Bytes sprite = pattern_bytes(64, 1), frame = pattern_bytes(64, 2);
    const Bytes before = frame;
    for (int32_t format = 0; format < 3; ++format)
        FxVideoAnimate(frame.data(), nullptr, 4, 4, 2, 2, format);
    FxVideoAnimate(frame.data(), sprite.data(), 4, 4, 2, 2, 3);
    FxVideoAnimate(frame.data(), sprite.data(), 4, 4, 2, 2, -1);
    for (auto [w, h, sw, sh] : {std::tuple{0, 4, 2, 2}, {4, 0, 2, 2}, {-4, -4, 2, 2}, {4, 4, 0, 2}, {4, 4, -2, -2}})
        for (int32_t format = 0; format < 3; ++format)
            FxVideoAnimate(frame.data(), sprite.data(), w, h, sw, sh, format);
    EXPECT_EQ(frame, before);
}

TEST(Animate, OddSizesStayInsideBothBuffers)
{
    // Exact-size buffers, so the sanitizer build sees any stray access.
    for (int32_t w = 1; w <= 5; ++w)
        for (int32_t h = 1; h <= 5; ++h)
            for (int32_t sw = 1; sw <= w + 1; ++sw)
                for (int32_t sh = 1; sh <= h + 1; ++sh)
                    for (int32_t format = 0; format < 3; ++format) {
                        const int32_t lw = sw >= w ? w : sw, lh = sh >= h ? h : sh;
                        Bytes frame = frame_of(w, h, format, 1);
                        Bytes sprite = frame_of(lw, lh, format, 2);
                        FxVideoAnimate(frame.data(), sprite.data(), w, h, sw, sh, format);
                    }
    // YUY2 sprite 3x1 on a 4x2 frame: the second pair would read sprite byte 7 of 6.
    Bytes frame = pattern_bytes(16, 9), sprite = {1, 2, 3, 4, 5, 6};
    Bytes expect = frame;
    expect[8] = 1, expect[9] = 2, expect[10] = 3, expect[11] = 4, expect[12] = 5;
    FxVideoAnimate(frame.data(), sprite.data(), 4, 2, 3, 1, CAMFX_EFFECT_YUY2);
    EXPECT_EQ(frame, expect);
}
