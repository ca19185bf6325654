// Luma extraction and halving fused: two frame rows in, one half row out,
// 16 half pixels at a time with SIMD128. The luma bytes of 32 pixels of a
// row are first gathered into 32 consecutive bytes; the sums of horizontal
// pairs (at most 510) then come from one pairwise add per 16 bytes.
#include "facedetect/luma_wasm.h"

#include "camfx/camfx.h"
#include "platform/simd.h"

#ifdef CAMFX_WASM_KERNELS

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

inline v128_t load(const uint8_t *p)
{
    return wasm_v128_load(p);
}

// The luma bytes (byte `o` of each pixel) of the 16 pixels at p, in order.
// Only the pixels' own bytes are read.
template <int pitch, int o>
inline v128_t luma16(const uint8_t *p)
{
    if (pitch == 1)
        return load(p);
    if (pitch == 2)
        return wasm_i8x16_shuffle(load(p), load(p + 16), o, o + 2, o + 4, o + 6, o + 8, o + 10, o + 12, o + 14, o + 16,
                                  o + 18, o + 20, o + 22, o + 24, o + 26, o + 28, o + 30);
    const v128_t low = wasm_i8x16_shuffle(load(p), load(p + 16), o, o + 4, o + 8, o + 12, o + 16, o + 20, o + 24,
                                          o + 28, 0, 0, 0, 0, 0, 0, 0, 0);
    const v128_t high = wasm_i8x16_shuffle(load(p + 32), load(p + 48), o, o + 4, o + 8, o + 12, o + 16, o + 20, o + 24,
                                           o + 28, 0, 0, 0, 0, 0, 0, 0, 0);
    return wasm_i64x2_shuffle(low, high, 0, 2);
}

// Half pixels 0 .. 15 of the 32 pixels at upper and lower.
template <int pitch, int offset>
inline v128_t half16(const uint8_t *upper, const uint8_t *lower)
{
    const v128_t two = wasm_i16x8_splat(2);
    const v128_t low = wasm_i16x8_add(wasm_u16x8_extadd_pairwise_u8x16(luma16<pitch, offset>(upper)),
                                      wasm_u16x8_extadd_pairwise_u8x16(luma16<pitch, offset>(lower)));
    const v128_t high = wasm_i16x8_add(wasm_u16x8_extadd_pairwise_u8x16(luma16<pitch, offset>(upper + 16 * pitch)),
                                       wasm_u16x8_extadd_pairwise_u8x16(luma16<pitch, offset>(lower + 16 * pitch)));
    return wasm_u8x16_narrow_i16x8(wasm_u16x8_shr(wasm_i16x8_add(low, two), 2),
                                   wasm_u16x8_shr(wasm_i16x8_add(high, two), 2));
}

// One half row from rows that start at upper and lower: 16 half pixels at
// a time where the layout's luma bytes are 1, 2 or 4 apart, the columns
// after the last whole group (and every column of the 3-byte layout) one by
// one.
template <int pitch, int offset>
void half_row_fast(const uint8_t *upper, const uint8_t *lower, uint8_t *out, int32_t half_width)
{
    int32_t x = 0;
    if (pitch != 3) {
        for (; x + 16 <= half_width; x += 16)
            wasm_v128_store(out + x, half16<pitch, offset>(upper + 2 * pitch * x, lower + 2 * pitch * x));
    }
    const int32_t skip = 2 * pitch * x + offset;
    half_row<pitch>(upper + skip, lower + skip, out + x, half_width - x);
}

} // namespace

bool half_luma_simd128(const uint8_t *frame, int32_t width, int32_t height, int32_t format, uint8_t *half,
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
