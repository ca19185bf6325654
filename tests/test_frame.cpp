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
    struct Case {
        // Inputs first, then the value expected from each formula. The fraction is cut off, so
        // pure green, 255 * 0.587 = 149.685, gives 149.
        uint8_t b, g, r, bgr, rbg;
    } cases[] = {
        {23, 23, 23, 22, 23},   {63, 63, 63, 63, 62}, {255, 255, 255, 255, 255},
        {0, 0, 0, 0, 0},        {255, 0, 0, 29, 29},  {0, 255, 0, 149, 149},
        {0, 0, 255, 76, 76},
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

TEST(Luma, MatchesLongDoubleFreeReferenceOnEveryColour)
{
    // An independent evaluation with volatile doubles, so that neither
    // excess precision nor contraction can make the two agree by accident.
    for (int b = 0; b < 256; b += 3)
        for (int g = 0; g < 256; g += 5)
            for (int r = 0; r < 256; ++r) {
                // Blue goes in steps of 3 and green in steps of 5, with each red, which makes 86 *
                // 52 * 256 colours.
                volatile double pb = b * 0.114, pg = g * 0.587, pr = r * 0.299;
                volatile double s1 = pb + pg;
                volatile double s2 = s1 + pr;
                // Same three products, but red and blue are added first and green last; regrouping
                // either sum would change results such as grey 23.
                volatile double t1 = pr + pb;
                volatile double t2 = t1 + pg;
                ASSERT_EQ(luma_bgr(b, g, r), static_cast<int>(s2));
                ASSERT_EQ(luma_rbg(b, g, r), static_cast<int>(t2));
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
