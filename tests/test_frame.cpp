// Library entry points, frame sizes and the two luma formulas.
#include <gtest/gtest.h>

#include <set>

#include "camfx/camfx.h"
#include "frame/frame.h"

TEST(LibraryEntry, LoadAndUnloadSucceedAndDoNothing)
{
    EXPECT_EQ(DriverEntry(nullptr, nullptr), 0);
    EXPECT_EQ(DllUnload(), 0);
}

// The two families number their formats apart: 3 is unknown to frame_bytes, while 5 is the first
// code track_frame_bytes rejects.
TEST(FrameBytes, EffectAndTrackFamilies)
{
    EXPECT_EQ(frame_bytes(640, 480, CAMFX_EFFECT_RGB24), 921600);
    EXPECT_EQ(frame_bytes(640, 480, CAMFX_EFFECT_I420), 460800);
    EXPECT_EQ(frame_bytes(3, 3, CAMFX_EFFECT_I420), 13); // (3*9)/2
    EXPECT_EQ(frame_bytes(640, 480, CAMFX_EFFECT_YUY2), 614400);
    EXPECT_EQ(frame_bytes(640, 480, 3), 0);
    // The product of the two sides is positive, so each side has to be tested by itself; the
    // product alone would give 18 bytes.
    EXPECT_EQ(frame_bytes(-2, -3, CAMFX_EFFECT_RGB24), 0);
    EXPECT_EQ(track_frame_bytes(640, 480, CAMFX_TRACK_BGRX_BOTTOM_UP), 1228800);
    EXPECT_EQ(track_frame_bytes(640, 480, CAMFX_TRACK_BGR_BOTTOM_UP), 921600);
    EXPECT_EQ(track_frame_bytes(640, 480, CAMFX_TRACK_I420), 460800);
    EXPECT_EQ(track_frame_bytes(640, 480, CAMFX_TRACK_YUY2), 614400);
    EXPECT_EQ(track_frame_bytes(640, 480, CAMFX_TRACK_UYVY), 614400);
    EXPECT_EQ(track_frame_bytes(640, 480, 5), 0);
    // No buffer of these sizes can exist; the count saturates instead of
    // overflowing.
    EXPECT_EQ(frame_bytes(INT32_MAX, INT32_MAX, CAMFX_EFFECT_RGB24), INT64_MAX);
    // An unknown format wins over saturation: the answer is 0 however large the sides are.
    EXPECT_EQ(frame_bytes(INT32_MAX, INT32_MAX, 7), 0);
    EXPECT_EQ(track_frame_bytes(INT32_MAX, INT32_MAX, CAMFX_TRACK_BGRX_BOTTOM_UP), INT64_MAX);
    // This size still fits in 64 bits, so it must be exact and not saturated. The cast keeps the
    // expected product itself from overflowing int.
    EXPECT_EQ(frame_bytes(INT32_MAX, 2, CAMFX_EFFECT_YUY2), 4 * (int64_t)INT32_MAX);
}

TEST(Luma, WorkedValues)
{
    // With s = 299 R + 587 G + 114 B both orders truncate to s / 1000 when s
    // is not a multiple of 1000 (the double error is about 1e-13). On a
    // multiple each order gives s / 1000 or one less, as its own rounding
    // falls: the colours below have s = 25000, 45000, 29000, 63000, 163000
    // and 54000 and cover keeping, losing and each order alone losing.
    struct Case {
        uint8_t b, g, r, bgr, rbg;
    } cases[] = {
        {23, 23, 23, 22, 23},    {63, 63, 63, 63, 62},    {255, 255, 255, 255, 255}, {0, 0, 0, 0, 0},
        {255, 0, 0, 29, 29},     {0, 255, 0, 149, 149},   {0, 0, 255, 76, 76},       {10, 20, 30, 21, 21},
        {200, 100, 50, 96, 96},  {1, 2, 3, 2, 2},         {255, 255, 0, 178, 178},   {0, 255, 255, 225, 225},
        {255, 0, 255, 105, 105}, {209, 2, 0, 25, 25},     {24, 72, 0, 44, 44},       {97, 27, 7, 28, 29},
        {76, 89, 7, 63, 62},     {127, 252, 2, 163, 162}, {115, 61, 17, 53, 54},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(luma_bgr(c.b, c.g, c.r), c.bgr) << int(c.b) << "," << int(c.g) << "," << int(c.r);
        EXPECT_EQ(luma_rbg(c.b, c.g, c.r), c.rbg) << int(c.b) << "," << int(c.g) << "," << int(c.r);
    }
}

// The three weights add up to 1, so grey v should give v. For the levels listed, rounding in the
// double sums ends just below v and truncation takes off one. The order of the additions decides
// which levels suffer: 23 only in luma_bgr, 63 only in luma_rbg, 59 in both.
TEST(Luma, GreyLevelsThatLoseAStep)
{
    const std::set<int> bgr_low = {23, 46, 57, 59, 92, 114, 118, 127, 184, 205, 223, 228, 236, 241, 249, 254};
    const std::set<int> rbg_low = {59, 63, 118, 126, 223, 236, 239, 249, 252};
    for (int v = 0; v < 256; ++v) {
        const uint8_t g = static_cast<uint8_t>(v);
        EXPECT_EQ(luma_bgr(g, g, g), bgr_low.count(v) ? v - 1 : v) << v;
        EXPECT_EQ(luma_rbg(g, g, g), rbg_low.count(v) ? v - 1 : v) << v;
    }
}

TEST(Results, UnknownFormatIsCodeMinusTwo)
{
    EXPECT_EQ(unknown_format_result(3), 1);
    EXPECT_EQ(unknown_format_result(-1), -3);
    // The subtraction has to wrap around here, which plain signed arithmetic does not promise in
    // C++.
    EXPECT_EQ(unknown_format_result(INT32_MIN), INT32_MAX - 1);
}
