// Integral images four pixels at a time with SIMD128. Each row's running
// sums are prefix sums within a vector plus the carry of the vectors before
// it; the squares of a row, at most 65025 each, have exact 32-bit running
// sums for rows of up to 33025 pixels, and are widened to 64 bits only to
// be added to the row above.
#include "facedetect/core/integral_wasm.h"

#include "facedetect/core/integral.h"
#include "platform/simd.h"

#ifdef CAMFX_WASM_KERNELS

namespace {

constexpr int32_t EXACT_SQUARED_ROW = 33025;

// Lane i the sum of lanes 0 .. i.
inline v128_t prefix4(v128_t v)
{
    const v128_t zero = wasm_i32x4_splat(0);
    v = wasm_i32x4_add(v, wasm_i32x4_shuffle(zero, v, 0, 4, 5, 6));
    return wasm_i32x4_add(v, wasm_i32x4_shuffle(zero, v, 0, 1, 4, 5));
}

inline v128_t last_lane(v128_t v)
{
    return wasm_i32x4_shuffle(v, v, 3, 3, 3, 3);
}

// Rows of the sum (32-bit) and squared-sum (64-bit) images, as
// integral_images_8u writes them; the source step in bytes, the others in
// elements.
void integral_rows_simd128(const uint8_t *source, intptr_t source_step, int32_t *sum, intptr_t sum_stride,
                           int64_t *squared, intptr_t squared_stride, int32_t width, int32_t height)
{
    for (int32_t x = 0; x <= width; ++x) {
        sum[x] = 0;
        squared[x] = 0;
    }
    const v128_t zero = wasm_i32x4_splat(0);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *in = source + (intptr_t)y * source_step;
        const int32_t *above = sum + (intptr_t)y * sum_stride;
        int32_t *row = sum + (intptr_t)(y + 1) * sum_stride;
        const int64_t *squared_above = squared + (intptr_t)y * squared_stride;
        int64_t *squared_row = squared + (intptr_t)(y + 1) * squared_stride;
        row[0] = 0;
        squared_row[0] = 0;
        v128_t carry = zero, squared_carry = zero;
        int32_t x = 0;
        for (; x + 4 <= width; x += 4) {
            int32_t four;
            __builtin_memcpy(&four, in + x, 4);
            const v128_t values = wasm_u32x4_extend_low_u16x8(wasm_u16x8_extend_low_u8x16(wasm_i32x4_splat(four)));
            const v128_t s = wasm_i32x4_add(prefix4(values), carry);
            const v128_t q = wasm_i32x4_add(prefix4(wasm_i32x4_mul(values, values)), squared_carry);
            carry = last_lane(s);
            squared_carry = last_lane(q);
            wasm_v128_store(row + x + 1, wasm_i32x4_add(wasm_v128_load(above + x + 1), s));
            wasm_v128_store(squared_row + x + 1,
                            wasm_i64x2_add(wasm_v128_load(squared_above + x + 1), wasm_u64x2_extend_low_u32x4(q)));
            wasm_v128_store(squared_row + x + 3,
                            wasm_i64x2_add(wasm_v128_load(squared_above + x + 3), wasm_u64x2_extend_high_u32x4(q)));
        }
        // The last columns plainly, from the carried running sums.
        int32_t s = wasm_i32x4_extract_lane(carry, 0);
        int64_t q = (uint32_t)wasm_i32x4_extract_lane(squared_carry, 0);
        for (; x < width; ++x) {
            const uint8_t v = in[x];
            s = (int32_t)((uint32_t)s + v);
            q += square_table[v];
            row[x + 1] = (int32_t)((uint32_t)above[x + 1] + (uint32_t)s);
            squared_row[x + 1] = squared_above[x + 1] + q;
        }
    }
}

} // namespace

bool integral_images_8u_simd128(const uint8_t *source, int32_t source_step, int32_t *sum, int32_t sum_step,
                                int64_t *squared_sum, int32_t squared_step, int32_t width, int32_t height)
{
    if (squared_sum == nullptr || width <= 0 || height <= 0 || width >= EXACT_SQUARED_ROW || source_step <= 0 ||
        sum_step <= 0 || squared_step <= 0 || sum_step % 4 != 0 || squared_step % 8 != 0)
        return false;
    integral_rows_simd128(source, source_step, sum, sum_step / 4, squared_sum, squared_step / 8, width, height);
    return true;
}

#endif
