// Integral images against hand-worked sums and a plain double loop.
#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include <random>
#include <vector>

#include "facedetect/core/core.h"
#include "support/test_support.h"

namespace {

// Outputs as views over vectors with an optional gap after each row, so
// that step handling shows.
struct Integrals {
    // Strides count elements, while the headers take steps in bytes, hence the factors 4 and 8.
    // The repeated 0x7F fill marks elements that were never written, including the gaps after the
    // rows.
    Integrals(int32_t width, int32_t height, int32_t pad_sum = 0, int32_t pad_squared = 0)
        : sum_stride(width + 1 + pad_sum), squared_stride(width + 1 + pad_squared),
          sum_data((size_t)(height + 1) * sum_stride, 0x7F7F7F7F),
          squared_data((size_t)(height + 1) * squared_stride, 0x7F7F7F7F7F7F7F7FLL)
    {
        matrix_init_header(&sum, height + 1, width + 1, 4, sum_data.data(), sum_stride * 4);
        matrix_init_header(&squared, height + 1, width + 1, 6, squared_data.data(), squared_stride * 8);
    }
    // Row comes first here, unlike the constructor, which takes the width first.
    int32_t s(int32_t y, int32_t x) const { return sum_data[(size_t)y * sum_stride + x]; }
    int64_t q(int32_t y, int32_t x) const { return squared_data[(size_t)y * squared_stride + x]; }

    // The strides must stay declared before the vectors. Members are initialised in declaration
    // order, and the vector sizes are computed from the strides.
    int32_t sum_stride, squared_stride;
    std::vector<int32_t> sum_data;
    std::vector<int64_t> squared_data;
    Matrix sum, squared;
};

} // namespace

TEST(CoreIntegral, SinglePixel)
{
    uint8_t pixel = 200;
    Matrix src;
    matrix_init_header(&src, 1, 1, 0, &pixel, 0);
    Integrals out(1, 1);
    // One pixel gives 2 x 2 outputs: the first row and column are 0, and the last element holds
    // 200 and its square 40000.
    integral_images(&src, &out.sum, &out.squared);
    EXPECT_EQ(out.sum_data, (std::vector<int32_t>{0, 0, 0, 200}));
    EXPECT_EQ(out.squared_data, (std::vector<int64_t>{0, 0, 0, 40000}));
}

TEST(CoreIntegral, WhiteTwoByThree)
{
    std::vector<uint8_t> pixels(6, 255);
    Matrix src;
    matrix_init_header(&src, 2, 3, 0, pixels.data(), 0);
    // The width comes first here but the row count first in matrix_init_header, so 2 rows by 3
    // columns is written as (3, 2).
    Integrals out(3, 2);
    integral_images(&src, &out.sum, &out.squared);
    // Six pixels of 255 sum to 1530 and their squares to 6 * 65025 = 390150. Element (1, 2) covers
    // two pixels of the first row, element (2, 1) two pixels of the first column.
    EXPECT_EQ(out.s(2, 3), 1530);
    EXPECT_EQ(out.q(2, 3), 390150);
    EXPECT_EQ(out.s(1, 2), 510);
    EXPECT_EQ(out.q(2, 1), 130050);
    for (int32_t x = 0; x <= 3; ++x)
        EXPECT_EQ(out.s(0, x), 0);
    for (int32_t y = 0; y <= 2; ++y)
        EXPECT_EQ(out.q(y, 0), 0);
}

TEST(CoreIntegral, SquaredSumsNeed64Bits)
{
    // 200 x 200 white: 40000 * 65025 = 2601000000 overflows int32.
    std::vector<uint8_t> pixels(200 * 200, 255);
    Matrix src;
    matrix_init_header(&src, 200, 200, 0, pixels.data(), 0);
    Integrals out(200, 200);
    integral_images(&src, &out.sum, &out.squared);
    EXPECT_EQ(out.s(200, 200), 40000 * 255);
    EXPECT_EQ(out.q(200, 200), 2601000000LL);
}

TEST(CoreIntegral, NoRowsClearsOnlyRowZero)
{
    uint8_t unused = 9;
    Matrix src;
    matrix_init_header(&src, 0, 3, 0, &unused, 3);
    Integrals out(3, 1); // room for a row 1 that must stay as it was
    Matrix sum, squared;
    // The outputs say two rows; only row 0 is written.
    matrix_init_header(&sum, 2, 4, 4, out.sum_data.data(), 16);
    // Four elements of 8 bytes make a step of 32, against 16 for the sums, so both views match the
    // unpadded rows of out.
    matrix_init_header(&squared, 2, 4, 6, out.squared_data.data(), 32);
    integral_images(&src, &sum, &squared);
    for (int32_t x = 0; x <= 3; ++x) {
        EXPECT_EQ(out.s(0, x), 0);
        EXPECT_EQ(out.q(0, x), 0);
        EXPECT_EQ(out.s(1, x), 0x7F7F7F7F);
        EXPECT_EQ(out.q(1, x), 0x7F7F7F7F7F7F7F7FLL);
    }
}

TEST(CoreIntegral, RefusedInputsLeaveTheOutputsUntouched)
{
    // The same outputs serve all the refused calls, so the two comparisons at the end catch a
    // changed element from whichever call wrote it.
    std::vector<uint8_t> pixels(2 * 2 * 3, 50);
    Integrals out(2, 2);
    const std::vector<int32_t> sum_before = out.sum_data;
    const std::vector<int64_t> squared_before = out.squared_data;

    Matrix colour; // three channels
    // The channel count less one sits above the three depth bits, so 2 << 3 means three channels
    // of depth 0.
    matrix_init_header(&colour, 2, 2, 2u << 3, pixels.data(), 0);
    integral_images(&colour, &out.sum, &out.squared);

    Matrix grey;
    matrix_init_header(&grey, 2, 2, 0, pixels.data(), 0);
    Matrix wrong_depth; // 32-bit unsigned sums have no kernel
    matrix_init_header(&wrong_depth, 3, 3, 5, out.sum_data.data(), 12);
    integral_images(&grey, &wrong_depth, &out.squared);

    Matrix small_sum; // one column short
    matrix_init_header(&small_sum, 3, 2, 4, out.sum_data.data(), 12);
    integral_images(&grey, &small_sum, &out.squared);

    Matrix narrow_squared; // 4-byte elements
    // The step stays at 24 bytes, as for three 8-byte elements, so the element type is what makes
    // this view unfit.
    matrix_init_header(&narrow_squared, 3, 3, 4, out.squared_data.data(), 24);
    integral_images(&grey, &out.sum, &narrow_squared);

    integral_images(nullptr, &out.sum, &out.squared);
    EXPECT_EQ(out.sum_data, sum_before);
    EXPECT_EQ(out.squared_data, squared_before);
}

TEST(CoreIntegral, MatchesPlainLoopOnRandomImages)
{
    // The fixed seed repeats the same sizes and gaps in each run, so a failing round can be
    // reproduced.
    std::mt19937 rng(4242);
    for (int round = 0; round < 60; ++round) {
        const int32_t width = (int32_t)(rng() % 70) + 1;
        const int32_t height = (int32_t)(rng() % 50) + 1;
        const int32_t src_pad = (int32_t)(rng() % 5);
        // A single row is passed with step 0, since there is no second row to reach.
        const int32_t src_step = height == 1 ? 0 : width + src_pad;
        // The gaps hold random bytes too, so a sum that ran into them would most likely come out
        // wrong.
        std::vector<uint8_t> pixels = camfx_test::random_bytes((size_t)height * (width + src_pad), 1000u + round);
        // Every other round reads the source through an ImageHeader.
        ImageHeader image;
        Matrix view;
        void *source;
        if (round % 2 == 0) {
            matrix_init_header(&view, height, width, 0, pixels.data(), src_step);
            source = &view;
        } else {
            image_init_header(&image, width, height, IMAGE_DEPTH_8U, 1, 0, 1);
            image.row_step = width + src_pad; // the image's own alignment gap
            image.image_data = pixels.data();
            source = &image;
        }
        const int32_t stride = width + src_pad;
        Integrals out(width, height, (int32_t)(rng() % 3), (int32_t)(rng() % 3));
        // Every third round passes null for the squared output. The prefilled array must then keep
        // its 0x7F pattern, which the last assertion checks.
        const bool with_squares = round % 3 != 0;
        integral_images(source, &out.sum, with_squares ? &out.squared : nullptr);
        for (int32_t y = 0; y <= height; ++y) {
            for (int32_t x = 0; x <= width; ++x) {
                double s = 0, q = 0;
                // Only rows above y and columns left of x are added, so row 0 and column 0 are
                // expected to be 0. Doubles are exact here: at most 3500 pixels of 65025 each stay
                // far below 2^53.
                for (int32_t r = 0; r < y; ++r)
                    for (int32_t c = 0; c < x; ++c) {
                        const double v = pixels[(size_t)r * stride + c];
                        s += v;
                        q += v * v;
                    }
                ASSERT_EQ(out.s(y, x), (int32_t)s) << round << " at " << y << "," << x;
                if (with_squares)
                    ASSERT_EQ(out.q(y, x), (int64_t)q) << round << " at " << y << "," << x;
                else
                    ASSERT_EQ(out.q(y, x), 0x7F7F7F7F7F7F7F7FLL);
            }
        }
    }
}
