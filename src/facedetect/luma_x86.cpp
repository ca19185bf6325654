// Luma extraction and halving fused: two frame rows in, one half row out,
// 16 half pixels at a time with SSE2.
#include "facedetect/luma_x86.h"

#include "camfx/camfx.h"
#include "platform/simd.h"

#ifdef CAMFX_X86_KERNELS

namespace {

// The rounding mean of a 2 x 2 block, from the luma bytes of two rows that
// are `pitch` bytes apart per pixel.
template <int pitch>
void half_row(const uint8_t *upper, const uint8_t *lower, uint8_t *out, int32_t half_width)
{
    for (int32_t x = 0; x < half_width; ++x) {
        const uint32_t s = (uint32_t)upper[2 * pitch * x] + upper[2 * pitch * x + pitch] + lower[2 * pitch * x] +
                           lower[2 * pitch * x + pitch];
        out[x] = (uint8_t)((s + 2) >> 2);
    }
}

// The same means 16 at a time with SSE2 (which the fast path may assume),
// for the layouts whose luma bytes are 1, 2 or 4 apart; the columns past
// the last whole group go through half_row. Sums of four bytes fit 16-bit
// lanes; for the wider pitches the horizontal pairs are added in 32 bits.
inline __m128i load(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// The luma bytes (byte `offset` of each pixel) of the 16 pixels at p as
// two vectors of eight 16-bit lanes. Only the pixels' own bytes are read.
template <int pitch, int offset>
inline void luma16(const uint8_t *p, __m128i *low, __m128i *high)
{
    if (pitch == 2) {
        const __m128i byte = _mm_set1_epi16(0xFF);
        *low = offset ? _mm_srli_epi16(load(p), 8) : _mm_and_si128(load(p), byte);
        *high = offset ? _mm_srli_epi16(load(p + 16), 8) : _mm_and_si128(load(p + 16), byte);
    } else {
        const __m128i word = _mm_set1_epi32(0xFF);
        __m128i v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = _mm_and_si128(_mm_srli_epi32(load(p + 16 * i), 8 * offset), word);
        *low = _mm_packs_epi32(v[0], v[1]);
        *high = _mm_packs_epi32(v[2], v[3]);
    }
}

// upper and lower point at the first pixel of their rows.
template <int pitch, int offset>
int32_t half_row_sse2(const uint8_t *upper, const uint8_t *lower, uint8_t *out, int32_t half_width)
{
    const __m128i two = _mm_set1_epi16(2);
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i byte = _mm_set1_epi16(0xFF);
    int32_t x = 0;
    for (; x + 16 <= half_width; x += 16) {
        const uint8_t *u = upper + 2 * pitch * x;
        const uint8_t *l = lower + 2 * pitch * x;
        __m128i sum_low, sum_high;
        if (pitch == 1) {
            const __m128i a = load(u), b = load(u + 16), c = load(l), d = load(l + 16);
            sum_low = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(a, byte), _mm_srli_epi16(a, 8)),
                                    _mm_add_epi16(_mm_and_si128(c, byte), _mm_srli_epi16(c, 8)));
            sum_high = _mm_add_epi16(_mm_add_epi16(_mm_and_si128(b, byte), _mm_srli_epi16(b, 8)),
                                     _mm_add_epi16(_mm_and_si128(d, byte), _mm_srli_epi16(d, 8)));
        } else {
            // Pixels 2x .. 2x + 31 of each row: vertical sums, then the
            // horizontal pairs.
            __m128i u0, u1, u2, u3, l0, l1, l2, l3;
            luma16<pitch, offset>(u, &u0, &u1);
            luma16<pitch, offset>(u + 16 * pitch, &u2, &u3);
            luma16<pitch, offset>(l, &l0, &l1);
            luma16<pitch, offset>(l + 16 * pitch, &l2, &l3);
            sum_low = _mm_packs_epi32(_mm_madd_epi16(_mm_add_epi16(u0, l0), ones),
                                      _mm_madd_epi16(_mm_add_epi16(u1, l1), ones));
            sum_high = _mm_packs_epi32(_mm_madd_epi16(_mm_add_epi16(u2, l2), ones),
                                       _mm_madd_epi16(_mm_add_epi16(u3, l3), ones));
        }
        sum_low = _mm_srli_epi16(_mm_add_epi16(sum_low, two), 2);
        sum_high = _mm_srli_epi16(_mm_add_epi16(sum_high, two), 2);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + x), _mm_packus_epi16(sum_low, sum_high));
    }
    return x;
}

// One half row from rows that start at upper and lower: 16 half pixels at
// a time where the layout's luma bytes are 1, 2 or 4 apart, the columns
// after the last whole group (and every column of the 3-byte layout) one by
// one.
template <int pitch, int offset>
void half_row_fast(const uint8_t *upper, const uint8_t *lower, uint8_t *out, int32_t half_width)
{
    int32_t done = 0;
    if (pitch != 3)
        done = half_row_sse2<pitch, offset>(upper, lower, out, half_width);
    const int32_t skip = 2 * pitch * done + offset;
    half_row<pitch>(upper + skip, lower + skip, out + done, half_width - done);
}

} // namespace

bool half_luma_sse2(const uint8_t *frame, int32_t width, int32_t height, int32_t format, uint8_t *half,
                    int32_t half_step)
{
    const int32_t half_width = width / 2;
    const int32_t half_height = height / 2;
    const bool bottom_up = format == CAMFX_TRACK_BGRX_BOTTOM_UP || format == CAMFX_TRACK_BGR_BOTTOM_UP;
    int32_t pixel_bytes = 1, luma_offset = 0;
    switch (format) {
    case CAMFX_TRACK_BGRX_BOTTOM_UP: pixel_bytes = 4, luma_offset = 1; break;
    case CAMFX_TRACK_BGR_BOTTOM_UP: pixel_bytes = 3, luma_offset = 1; break;
    case CAMFX_TRACK_YUY2: pixel_bytes = 2; break;
    case CAMFX_TRACK_UYVY: pixel_bytes = 2, luma_offset = 1; break;
    default: break;
    }
    const intptr_t row_bytes = (intptr_t)width * pixel_bytes;
    for (int32_t r = 0; r < half_height; ++r) {
        // Picture rows 2r and 2r + 1; the bottom-up layouts store them last
        // first.
        const int32_t y0 = bottom_up ? height - 1 - 2 * r : 2 * r;
        const int32_t y1 = bottom_up ? y0 - 1 : y0 + 1;
        const uint8_t *upper = frame + (intptr_t)y0 * row_bytes;
        const uint8_t *lower = frame + (intptr_t)y1 * row_bytes;
        uint8_t *out = half + (intptr_t)r * half_step;
        switch (pixel_bytes * 2 + luma_offset) {
        case 9: half_row_fast<4, 1>(upper, lower, out, half_width); break;
        case 7: half_row_fast<3, 1>(upper, lower, out, half_width); break;
        case 5: half_row_fast<2, 1>(upper, lower, out, half_width); break;
        case 4: half_row_fast<2, 0>(upper, lower, out, half_width); break;
        default: half_row_fast<1, 0>(upper, lower, out, half_width); break;
        }
    }
    return true;
}

#endif
