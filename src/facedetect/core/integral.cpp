#include "facedetect/core/integral.h"

#include "facedetect/core/integral_wasm.h"
#include "facedetect/core/integral_x86.h"
#include "facedetect/core/matrix.h"
#include "platform/cpu.h"
#include "platform/dispatch.h"
#include "platform/simd.h"

const int32_t square_table[256] = {
    0,     1,     4,     9,     16,    25,    36,    49,    64,    81,    100,   121,   144,   169,   196,   225,
    256,   289,   324,   361,   400,   441,   484,   529,   576,   625,   676,   729,   784,   841,   900,   961,
    1024,  1089,  1156,  1225,  1296,  1369,  1444,  1521,  1600,  1681,  1764,  1849,  1936,  2025,  2116,  2209,
    2304,  2401,  2500,  2601,  2704,  2809,  2916,  3025,  3136,  3249,  3364,  3481,  3600,  3721,  3844,  3969,
    4096,  4225,  4356,  4489,  4624,  4761,  4900,  5041,  5184,  5329,  5476,  5625,  5776,  5929,  6084,  6241,
    6400,  6561,  6724,  6889,  7056,  7225,  7396,  7569,  7744,  7921,  8100,  8281,  8464,  8649,  8836,  9025,
    9216,  9409,  9604,  9801,  10000, 10201, 10404, 10609, 10816, 11025, 11236, 11449, 11664, 11881, 12100, 12321,
    12544, 12769, 12996, 13225, 13456, 13689, 13924, 14161, 14400, 14641, 14884, 15129, 15376, 15625, 15876, 16129,
    16384, 16641, 16900, 17161, 17424, 17689, 17956, 18225, 18496, 18769, 19044, 19321, 19600, 19881, 20164, 20449,
    20736, 21025, 21316, 21609, 21904, 22201, 22500, 22801, 23104, 23409, 23716, 24025, 24336, 24649, 24964, 25281,
    25600, 25921, 26244, 26569, 26896, 27225, 27556, 27889, 28224, 28561, 28900, 29241, 29584, 29929, 30276, 30625,
    30976, 31329, 31684, 32041, 32400, 32761, 33124, 33489, 33856, 34225, 34596, 34969, 35344, 35721, 36100, 36481,
    36864, 37249, 37636, 38025, 38416, 38809, 39204, 39601, 40000, 40401, 40804, 41209, 41616, 42025, 42436, 42849,
    43264, 43681, 44100, 44521, 44944, 45369, 45796, 46225, 46656, 47089, 47524, 47961, 48400, 48841, 49284, 49729,
    50176, 50625, 51076, 51529, 51984, 52441, 52900, 53361, 53824, 54289, 54756, 55225, 55696, 56169, 56644, 57121,
    57600, 58081, 58564, 59049, 59536, 60025, 60516, 61009, 61504, 62001, 62500, 63001, 63504, 64009, 64516, 65025,
};

namespace {

// A one-row matrix has step 0; the kernel is given a step it never follows
// (it touches only one row of such a matrix).
constexpr int32_t UNFOLLOWED_STEP = 0x40000000;

int32_t kernel_step(const Matrix *matrix)
{
    return matrix->step != 0 ? matrix->step : UNFOLLOWED_STEP;
}

bool holds_integral_of(const Matrix *output, int32_t width, int32_t height)
{
    return output->rows >= height + 1 && output->cols >= width + 1;
}

} // namespace

void integral_images(void *source, void *sum, void *squared_sum)
{
    Matrix source_header, sum_header, squared_header;
    const Matrix *src = array_get_matrix(source, &source_header);
    const Matrix *s = array_get_matrix(sum, &sum_header);
    if (src == nullptr || s == nullptr)
        return;
    const Matrix *sq = nullptr;
    if (squared_sum != nullptr) {
        sq = array_get_matrix(squared_sum, &squared_header);
        if (sq == nullptr)
            return;
    }
    if (matrix_channels(src->type) != 1)
        return;
    // Only signed 32-bit sums have a kernel.
    if ((int32_t)(s->type & MATRIX_DEPTH_MASK) != MATRIX_DEPTH_S32 || matrix_channels(s->type) != 1)
        return;
    const int32_t width = src->cols;
    const int32_t height = src->rows;
    if (width < 0 || height < 0)
        return;
    // Outputs too small for the source, or a squared sum without 8-byte
    // elements, would be written past their ends: leave them untouched.
    if (!holds_integral_of(s, width, height))
        return;
    if (sq != nullptr && (element_size_of_type(sq->type) != 8 || !holds_integral_of(sq, width, height)))
        return;
    int32_t *sums = reinterpret_cast<int32_t *>(s->data);
    int64_t *squares = sq != nullptr ? reinterpret_cast<int64_t *>(sq->data) : nullptr;
    const int32_t squares_step = sq != nullptr ? kernel_step(sq) : 0;
    if (!integral_kernels().images_8u(src->data, kernel_step(src), sums, kernel_step(s), squares, squares_step, width,
                                      height))
        integral_images_8u(src->data, kernel_step(src), sums, kernel_step(s), squares, squares_step, width, height);
}

bool integral_images_8u(const uint8_t *source, int32_t source_step, int32_t *sum, int32_t sum_step,
                        int64_t *squared_sum, int32_t squared_step, int32_t width, int32_t height)
{
    // Steps in elements, rounded down to whole elements.
    const intptr_t sum_stride = sum_step / 4;
    const intptr_t squared_stride = squared_step / 8;
    for (int32_t x = 0; x <= width; ++x)
        sum[x] = 0;
    if (squared_sum != nullptr) {
        for (int32_t x = 0; x <= width; ++x)
            squared_sum[x] = 0;
    }
    for (int32_t y = 0; y < height; ++y) {
        // Row pointers are formed from y only for rows that exist.
        const uint8_t *in = source + (intptr_t)y * source_step;
        const int32_t *above = sum + (intptr_t)y * sum_stride;
        int32_t *row = sum + (intptr_t)(y + 1) * sum_stride;
        row[0] = 0;
        int32_t s = 0;
        if (squared_sum == nullptr) {
            for (int32_t x = 0; x < width; ++x) {
                s += in[x];
                row[x + 1] = above[x + 1] + s;
            }
            continue;
        }
        const int64_t *squared_above = squared_sum + (intptr_t)y * squared_stride;
        int64_t *squared_row = squared_sum + (intptr_t)(y + 1) * squared_stride;
        squared_row[0] = 0;
        int64_t q = 0;
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = in[x];
            s += v;
            q += square_table[v];
            row[x + 1] = above[x + 1] + s;
            squared_row[x + 1] = squared_above[x + 1] + q;
        }
    }
    return true;
}

namespace {

constexpr IntegralKernels kernels_at(int32_t level)
{
    IntegralKernels kernels = {integral_images_8u};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_SSE2)
        kernels.images_8u = integral_images_8u_sse2;
#endif
#ifdef CAMFX_WASM_KERNELS
    if (level >= CPU_SIMD128)
        kernels.images_8u = integral_images_8u_simd128;
#endif
    (void)level;
    return kernels;
}

} // namespace

const IntegralKernels &integral_kernels_at(int32_t level)
{
    return kernels_of_level<IntegralKernels, kernels_at>(level);
}

const IntegralKernels &integral_kernels()
{
    return kernels_for_level<IntegralKernels, kernels_at>();
}
