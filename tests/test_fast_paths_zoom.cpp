// zoom's kernels on every level against its plain loops, on frames wide and
// tall enough to reach every way the AVX2 kernel takes: rows of repeated column plans,
// rows shared by runs of output rows, row weights that are powers of two or
// not, divisors whose reciprocals need a correction, clamped edges, the
// last chroma row of 4:2:0, windows at the very end of the frame, long
// rows, and the fallback for plans too irregular.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "facezoom/facezoom.h"
#include "support/fast_paths.h"
#include "support/test_support.h"

using camfx_test::random_bytes;

using Bytes = std::vector<uint8_t>;

namespace {

struct ZoomCall {
    int32_t width, height, out_cx, out_cy, src_cx, src_cy, percent, format;
};

// zoom on every code path, each on its own copy of a random frame. Frames
// are exact-size heap vectors, so that AddressSanitizer sees any access
// past the end. The AVX2 kernel does not clear its working buffer, so every
// call runs just after a block of the same size full of 0xA5 was released:
// a byte it fails to write then shows up as whatever that memory held, not
// as an earlier call's result left behind in a reused block.
::testing::AssertionResult zoom_equal_on_every_path(const ZoomCall &c, uint32_t seed)
{
    const size_t bytes = static_cast<size_t>(track_frame_bytes(c.width, c.height, c.format));
    return camfx_test::fast_equals_plain(random_bytes(bytes, seed), [&](Bytes &frame) {
        {
            // The pool asks malloc for its 48-byte header on top of the bytes.
            Bytes poison(bytes + 48, 0xA5);
            asm volatile("" : : "r"(poison.data()) : "memory");
        }
        zoom(frame.data(), c.width, c.height, c.out_cx, c.out_cy, c.src_cx, c.src_cy, c.percent, c.format);
    });
}

std::string describe(const ZoomCall &c)
{
    return std::to_string(c.width) + "x" + std::to_string(c.height) + " format " + std::to_string(c.format) +
           " percent " + std::to_string(c.percent) + " out " + std::to_string(c.out_cx) + "," +
           std::to_string(c.out_cy) + " src " + std::to_string(c.src_cx) + "," + std::to_string(c.src_cy);
}

int32_t even_for(int32_t v, bool even)
{
    return even ? v & ~1 : v;
}

} // namespace

// 150 and 300 percent: reciprocals without correction and row weights that
// are powers of two; 125: weights that are not; 175, 105, 130, 190:
// reciprocals with an increment or a shift; 1000: more rows per source row
// than one run takes; 122: more column plans than the row plan holds; 100:
// no fractions at all.
TEST(ZoomFastFill, MatchesPlainAtEveryKindOfMagnification)
{
    std::mt19937 engine(91);
    const int32_t percents[] = {150, 300, 125, 175, 105, 130, 190, 1000, 122, 100, 200};
    for (const int32_t percent : percents) {
        for (int32_t format = 0; format <= CAMFX_TRACK_UYVY; ++format) {
            for (int round = 0; round < 3; ++round) {
                const bool even = format >= CAMFX_TRACK_I420;
                ZoomCall c;
                c.width = even_for(100 + static_cast<int32_t>(engine() % 600), even);
                c.height = even_for(4 + static_cast<int32_t>(engine() % 40), format == CAMFX_TRACK_I420);
                c.out_cx = static_cast<int32_t>(engine() % c.width);
                c.out_cy = static_cast<int32_t>(engine() % c.height);
                // Centres beyond the frame now and then: long clamped edges.
                c.src_cx = static_cast<int32_t>(engine() % (c.width + 40)) - 20;
                c.src_cy = static_cast<int32_t>(engine() % (c.height + 10)) - 5;
                c.percent = percent;
                c.format = format;
                ASSERT_TRUE(zoom_equal_on_every_path(c, engine())) << describe(c);
            }
        }
    }
}

// Frames whose source window reaches the last byte (the centre at the
// bottom right corner), the smallest frames, long rows, and whole
// benchmark-sized frames.
TEST(ZoomFastFill, MatchesPlainAtTheEdgesOfTheFrameAndOfThePlan)
{
    const ZoomCall calls[] = {
        {640, 480, 320, 240, 357, 219, 150, 0},
        {640, 480, 320, 240, 357, 219, 150, 1},
        {640, 480, 320, 240, 357, 219, 150, 2},
        {640, 480, 320, 240, 357, 219, 150, 3},
        {640, 480, 320, 240, 357, 219, 150, 4},
        {64, 16, 63, 15, 63, 15, 150, 0},
        {64, 16, 63, 15, 63, 15, 150, 1},
        {64, 16, 63, 15, 63, 15, 150, 2},
        {64, 16, 63, 15, 63, 15, 150, 3},
        {64, 16, 63, 15, 63, 15, 150, 4},
        {2, 2, 1, 1, 1, 1, 150, 0},
        {2, 2, 1, 1, 1, 1, 150, 2},
        {4, 2, 0, 0, 3, 1, 300, 3},
        {3, 3, 1, 1, 2, 2, 150, 1},
        {1100, 6, 550, 3, 600, 2, 150, 0},
        {1400, 6, 700, 3, 600, 2, 150, 1},
        {4200, 4, 2100, 2, 2000, 1, 150, 2},
        {2100, 4, 1050, 2, 1000, 1, 150, 3},
        {2060, 4, 1030, 2, 1000, 1, 150, 0},
        {2740, 4, 1370, 2, 1300, 1, 150, 1},
        {4100, 4, 2050, 2, 2000, 1, 150, 4},
        {1920, 4, 960, 2, 1000, 1, 150, 0},
        {90, 20, 0, 0, 0, 0, 300, 0},
        {90, 20, 89, 19, 89, 19, 300, 2},
        // 4K frames, whose long rows plan into a pool block, and rows too
        // long for 16-bit window starts.
        {3840, 2160, 1920, 1080, 1957, 1059, 150, 0},
        {3840, 2160, 1920, 1080, 1957, 1059, 150, 1},
        {3840, 2160, 1920, 1080, 1957, 1059, 125, 2},
        {3840, 2160, 1920, 1080, 1957, 1059, 150, 3},
        {3840, 2160, 1920, 1080, 1957, 1059, 175, 4},
        {17000, 4, 8500, 2, 9000, 1, 150, 0},
    };
    uint32_t seed = 5;
    for (const ZoomCall &c : calls) {
        ASSERT_TRUE(zoom_equal_on_every_path(c, ++seed)) << describe(c);
    }
}

// A row too long for the stack plan asks the pool for its halves after
// zoom's own five blocks; refused, the call still zooms (by strips).
TEST(ZoomFastFill, LongRowsZoomWithoutTheirPlanBlock)
{
    const ZoomCall c = {3000, 8, 1500, 4, 1490, 3, 150, CAMFX_TRACK_BGRX_BOTTOM_UP};
    const Bytes src = random_bytes(static_cast<size_t>(track_frame_bytes(c.width, c.height, c.format)), 9);
    Bytes expect = src;
    zoom(expect.data(), c.width, c.height, c.out_cx, c.out_cy, c.src_cx, c.src_cy, c.percent, c.format);
    ASSERT_TRUE(camfx_test::every_path_gives(src, expect, [&](Bytes &frame) {
        camfx_fail_allocations_after(5);
        zoom(frame.data(), c.width, c.height, c.out_cx, c.out_cy, c.src_cx, c.src_cy, c.percent, c.format);
        camfx_fail_allocations_after(-1);
    }));
}

// The coordinate tables step from entry to entry with a carry instead of
// dividing each position: the same entries as the division of every
// position, clamped as described in facezoom.h.
TEST(ZoomTable, SteppedPositionsEqualDividedOnes)
{
    std::mt19937 engine(17);
    const int32_t extremes[] = {INT32_MIN, INT32_MIN + 1, -1000000, -1, 0, 1, 1000000, INT32_MAX - 1, INT32_MAX};
    for (int round = 0; round < 20000; ++round) {
        const int32_t count = 2 + static_cast<int32_t>(engine() % 300);
        int32_t percent = 1 + static_cast<int32_t>(engine() % 1000);
        if (round % 7 == 0)
            percent = 1 + static_cast<int32_t>(engine() % INT32_MAX);
        int32_t src_c = static_cast<int32_t>(engine() % (count + 20)) - 10;
        int32_t out_c = static_cast<int32_t>(engine() % (count + 20)) - 10;
        if (round % 5 == 0)
            src_c = extremes[engine() % std::size(extremes)];
        if (round % 11 == 0)
            out_c = extremes[engine() % std::size(extremes)];
        std::vector<int32_t> index(count), frac(count);
        zoom_build_table(index.data(), frac.data(), count, src_c, out_c, percent);
        for (int32_t i = 0; i < count; ++i) {
            const int64_t t = std::max<int64_t>(0, (int64_t)src_c * percent - (int64_t)out_c * 100 + 100 * (int64_t)i);
            int64_t whole = t / percent, f = t % percent;
            if (whole > count - 2)
                whole = count - 2, f = 0;
            ASSERT_EQ(index[i], whole) << count << " " << src_c << " " << out_c << " " << percent << " at " << i;
            ASSERT_EQ(frac[i], f) << count << " " << src_c << " " << out_c << " " << percent << " at " << i;
        }
    }
}
