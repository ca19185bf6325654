// Integral images four pixels at a time. Each row's running sums are
// prefix sums within a vector plus the carry of the vectors before it; the
// squares of a row, at most 65025 each, have exact 32-bit running sums for
// rows of up to 33025 pixels, and are widened to 64 bits only to be added
// to the row above.
#include "facedetect/core/integral_x86.h"

#include "facedetect/core/integral.h"
#include "platform/simd.h"

#ifdef CAMFX_X86_KERNELS

namespace {

constexpr int32_t EXACT_SQUARED_ROW = 33025;

inline __m128i prefix4(__m128i v)
{
    v = _mm_add_epi32(v, _mm_slli_si128(v, 4));
    return _mm_add_epi32(v, _mm_slli_si128(v, 8));
}

inline __m128i last_lane(__m128i v)
{
    return _mm_shuffle_epi32(v, 0xFF);
}

// Rows of the sum (32-bit) and squared-sum (64-bit) images, as
// integral_images_8u writes them; the source step in bytes, the others in
// elements.
void integral_rows_sse2(const uint8_t *source, intptr_t source_step, int32_t *sum, intptr_t sum_stride,
                        int64_t *squared, intptr_t squared_stride, int32_t width, int32_t height)
{
    for (int32_t x = 0; x <= width; ++x) {
        sum[x] = 0;
        squared[x] = 0;
    }
    const __m128i zero = _mm_setzero_si128();
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *in = source + (intptr_t)y * source_step;
        const int32_t *above = sum + (intptr_t)y * sum_stride;
        int32_t *row = sum + (intptr_t)(y + 1) * sum_stride;
        const int64_t *squared_above = squared + (intptr_t)y * squared_stride;
        int64_t *squared_row = squared + (intptr_t)(y + 1) * squared_stride;
        row[0] = 0;
        squared_row[0] = 0;
        __m128i carry = zero, squared_carry = zero;
        int32_t x = 0;
        for (; x + 4 <= width; x += 4) {
            int32_t four;
            __builtin_memcpy(&four, in + x, 4);
            const __m128i bytes16 = _mm_unpacklo_epi8(_mm_cvtsi32_si128(four), zero);
            const __m128i values = _mm_unpacklo_epi16(bytes16, zero);
            const __m128i squares = _mm_unpacklo_epi16(_mm_mullo_epi16(bytes16, bytes16), zero);
            const __m128i s = _mm_add_epi32(prefix4(values), carry);
            const __m128i q = _mm_add_epi32(prefix4(squares), squared_carry);
            carry = last_lane(s);
            squared_carry = last_lane(q);
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + x + 1));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(row + x + 1), _mm_add_epi32(a, s));
            const __m128i q_low = _mm_unpacklo_epi32(q, zero), q_high = _mm_unpackhi_epi32(q, zero);
            const __m128i *qa = reinterpret_cast<const __m128i *>(squared_above + x + 1);
            __m128i *qr = reinterpret_cast<__m128i *>(squared_row + x + 1);
            _mm_storeu_si128(qr, _mm_add_epi64(_mm_loadu_si128(qa), q_low));
            _mm_storeu_si128(qr + 1, _mm_add_epi64(_mm_loadu_si128(qa + 1), q_high));
        }
        // The last columns plainly, from the carried running sums.
        int32_t s = _mm_cvtsi128_si32(carry);
        int64_t q = (uint32_t)_mm_cvtsi128_si32(squared_carry);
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

bool integral_images_8u_sse2(const uint8_t *source, int32_t source_step, int32_t *sum, int32_t sum_step,
                             int64_t *squared_sum, int32_t squared_step, int32_t width, int32_t height)
{
    if (squared_sum == nullptr || width <= 0 || height <= 0 || width >= EXACT_SQUARED_ROW || source_step <= 0 ||
        sum_step <= 0 || squared_step <= 0 || sum_step % 4 != 0 || squared_step % 8 != 0)
        return false;
    integral_rows_sse2(source, source_step, sum, sum_step / 4, squared_sum, squared_step / 8, width, height);
    return true;
}

#endif
