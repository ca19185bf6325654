// Bilinear downscale: worked examples, scratch buffers, 2 x 2 means.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "camfx/platform.h"
#include "facedetect/core/core.h"
#include "platform/pool.h"
#include "support/test_support.h"

using Bytes = std::vector<uint8_t>;

namespace {

// Resizes a packed sw x sh image to dw x dh and returns the packed result.
Bytes resized(const Bytes &source, int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t mode = 1)
{
    Bytes out((size_t)dw * dh, 0xEE);
    Matrix src, dst;
    matrix_init_header(&src, sh, sw, 0, const_cast<uint8_t *>(source.data()), sw);
    matrix_init_header(&dst, dh, dw, 0, out.data(), dw);
    resize_bilinear(&src, &dst, mode);
    return out;
}

} // namespace

TEST(CoreResize, WorkedExamples)
{
    EXPECT_EQ(resized({10, 20, 30, 40, 50, 60, 70, 81}, 4, 2, 2, 1), (Bytes{35, 55}));
    EXPECT_EQ(resized({1, 1, 0, 0}, 2, 2, 1, 1), (Bytes{1}));
    // Equal rows, halved columns: the last output row samples one row only
    // (and reuses the row buffer it already holds).
    EXPECT_EQ(resized({10, 20, 30, 40, 50, 60, 70, 81}, 4, 2, 2, 2), (Bytes{35, 55, 55, 76}));
    // Ratio 1 across: columns i and i + 1 are mixed, the last column alone.
    EXPECT_EQ(resized({0, 10, 20, 30, 40, 50, 60, 70}, 4, 2, 4, 1), (Bytes{25, 35, 45, 50}));
}

TEST(CoreResize, FiveByFiveReadsRowsAndColumnsZeroToThree)
{
    Bytes source(25);
    for (int32_t i = 0; i < 25; ++i)
        source[i] = (uint8_t)(i * 9);
    // Row 4 and column 4 may hold anything.
    Bytes other = source;
    for (int32_t i = 0; i < 5; ++i) {
        other[20 + i] = 255;
        other[5 * i + 4] = 0;
    }
    // Block (0, 0): 0, 9, 45, 54 -> 27; (0, 1): 18, 27, 63, 72 -> 45;
    // (1, 0): 90, 99, 135, 144 -> 117; (1, 1): 108, 117, 153, 162 -> 135.
    EXPECT_EQ(resized(source, 5, 5, 2, 2), (Bytes{27, 45, 117, 135}));
    EXPECT_EQ(resized(other, 5, 5, 2, 2), (Bytes{27, 45, 117, 135}));
}

TEST(CoreResize, SevenByThreeAveragesRowsOneAndTwo)
{
    const Bytes source = {200, 200, 200, 200, 200, 200, 200, //
                          1,   3,   5,   7,   9,   11,  13,  //
                          2,   4,   6,   9,   10,  12,  0};
    // Columns 0-1, 2-3, 4-5 of rows 1 and 2: 10/4, 27/4, 42/4, halves up.
    EXPECT_EQ(resized(source, 7, 3, 3, 1), (Bytes{3, 7, 11}));
}

TEST(CoreResize, EqualSizesCopyAndOtherModesWriteNothing)
{
    const Bytes source = camfx_test::random_bytes(35, 5);
    EXPECT_EQ(resized(source, 7, 5, 7, 5, 1), source);
    EXPECT_EQ(resized(source, 7, 5, 7, 5, 0), source);
    EXPECT_EQ(resized(source, 7, 5, 3, 2, 0), Bytes(6, 0xEE));
    EXPECT_EQ(resized(source, 7, 5, 3, 2, 2), Bytes(6, 0xEE));
    // Empty images have no taps: nothing is written.
    EXPECT_EQ(resized(source, 0, 5, 3, 2), Bytes(6, 0xEE));
}

TEST(CoreResize, ScratchBuffersOfBothKindsAreReleased)
{
    struct Case {
        int32_t dw, dh;
        size_t request; // what the pool is asked for
    };
    // 8 * (dh + 2 dw) bytes: 7040 directly from the pool with 32 bytes of
    // alignment slack, 13120 through lib_alloc (68 bytes of slack).
    const Case cases[] = {{320, 240, 7040 + 32}, {640, 360, 13120 + 68}};
    for (const Case &c : cases) {
        const int live = camfx_live_allocations();
        const int64_t allocations = pool_stats().allocations;
        ImageHeader *src = image_create(2 * c.dw, 2 * c.dh, IMAGE_DEPTH_8U, 1);
        ImageHeader *dst = image_create(c.dw, c.dh, IMAGE_DEPTH_8U, 1);
        ASSERT_NE(src, nullptr);
        ASSERT_NE(dst, nullptr);
        memset(src->image_data, 77, (size_t)src->image_size);
        EXPECT_TRUE(resize_bilinear(src, dst, 1));
        EXPECT_EQ(pool_stats().last_request, c.request) << c.dw;
        EXPECT_EQ(pool_stats().allocations, allocations + 5); // 2 headers, 2 data, scratch
        EXPECT_EQ(camfx_live_allocations(), live + 4);
        for (int32_t i = 0; i < dst->image_size; ++i)
            ASSERT_EQ(dst->image_data[i], 77) << i;
        image_release(&src);
        image_release(&dst);
        EXPECT_EQ(camfx_live_allocations(), live);
    }
}

TEST(CoreResize, HalvingIsTheRoundedTwoByTwoMeanOnRandomImages)
{
    std::mt19937 rng(99);
    for (int round = 0; round < 80; ++round) {
        const int32_t dw = (int32_t)(rng() % 40) + 1;
        const int32_t dh = (int32_t)(rng() % 30) + 1;
        // An odd last column or row of the source is never read (the ratio
        // stays 2 while the side is above 1).
        const int32_t sw = 2 * dw + (dw > 1 ? (int32_t)(rng() % 2) : 0);
        const int32_t sh = 2 * dh + (dh > 1 ? (int32_t)(rng() % 2) : 0);
        // ImageHeaders pad their rows to 4 bytes, so steps differ from widths.
        ImageHeader *src = image_create(sw, sh, IMAGE_DEPTH_8U, 1);
        ImageHeader *dst = image_create(dw, dh, IMAGE_DEPTH_8U, 1);
        ASSERT_NE(src, nullptr);
        ASSERT_NE(dst, nullptr);
        const Bytes pixels = camfx_test::random_bytes((size_t)src->image_size, 300u + round);
        memcpy(src->image_data, pixels.data(), pixels.size());
        memset(dst->image_data, 0xEE, (size_t)dst->image_size);
        ASSERT_TRUE(resize_bilinear(src, dst, 1));
        const int32_t ss = src->row_step, ds = dst->row_step;
        for (int32_t j = 0; j < dh; ++j) {
            for (int32_t i = 0; i < dw; ++i) {
                const int32_t sum = pixels[(2 * j) * ss + 2 * i] + pixels[(2 * j) * ss + 2 * i + 1] +
                                    pixels[(2 * j + 1) * ss + 2 * i] + pixels[(2 * j + 1) * ss + 2 * i + 1];
                ASSERT_EQ(dst->image_data[j * ds + i], (sum + 2) >> 2) << sw << "x" << sh << " at " << j << "," << i;
            }
            // The row padding stays as it was.
            for (int32_t i = dw; i < ds; ++i)
                ASSERT_EQ(dst->image_data[j * ds + i], 0xEE);
        }
        image_release(&src);
        image_release(&dst);
    }
}
