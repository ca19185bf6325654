// Frame layouts and the helpers every effect shares: layout codes, luma
// formulas, the neutral chroma value, the result for unknown formats, the
// I420 plane offsets, buffer overlap, chroma fills and the clamps and
// table picks the effects' loops use.
#ifndef CAMFX_FRAME_FRAME_H
#define CAMFX_FRAME_FRAME_H

#include <stdint.h>

#include "camfx/camfx.h"

// The chroma value (U and V) that grey output writes in I420 and YUY2.
constexpr uint8_t NEUTRAL_CHROMA = 128;

// Weights of the luma formulas: the doubles nearest 0.114, 0.587, 0.299.
constexpr double LUMA_WEIGHT_B = 0.114;
constexpr double LUMA_WEIGHT_G = 0.587;
constexpr double LUMA_WEIGHT_R = 0.299;

// trunc((B*0.114 + G*0.587) + R*0.299). The exact order of the double
// additions matters: the three weights sum to slightly less than 1, so some
// grey levels lose a step, and which ones depends on the order.
inline uint8_t luma_bgr(uint8_t b, uint8_t g, uint8_t r)
{
    double sum = (double)b * LUMA_WEIGHT_B + (double)g * LUMA_WEIGHT_G;
    sum = sum + (double)r * LUMA_WEIGHT_R;
    return (uint8_t)(int32_t)sum;
}

// trunc((R*0.299 + B*0.114) + G*0.587), the order that grey output uses.
inline uint8_t luma_rbg(uint8_t b, uint8_t g, uint8_t r)
{
    double sum = (double)r * LUMA_WEIGHT_R + (double)b * LUMA_WEIGHT_B;
    sum = sum + (double)g * LUMA_WEIGHT_G;
    return (uint8_t)(int32_t)sum;
}

// The result of an effect called with a format code it does not handle.
inline int32_t unknown_format_result(int32_t format)
{
    // Wraps like 32-bit code for INT32_MIN instead of overflowing.
    return (int32_t)((uint32_t)format - 2u);
}

// width * height as the 32-bit signed product the effects loop over, or 0
// when either side is 0 or less (a positive product of two negative sides
// must not make the loops run).
inline int32_t pixel_count(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return 0;
    return (int32_t)((uint32_t)width * (uint32_t)height);
}

// True for the three layouts the effects handle (RGB24, I420, YUY2).
inline bool is_effect_format(int32_t format)
{
    return format >= CAMFX_EFFECT_RGB24 && format <= CAMFX_EFFECT_YUY2;
}

// Bytes from one pixel's luma sample to the next along a row: the whole
// pixel in RGB24 and YUY2, the Y plane's one byte in I420.
constexpr int32_t luma_step(int32_t format)
{
    return format == CAMFX_EFFECT_RGB24 ? 3 : (format == CAMFX_EFFECT_YUY2 ? 2 : 1);
}

// Byte offsets of the I420 chroma planes: U follows the w*h luma bytes,
// V starts at (5*w*h)/4. Each plane holds (w/2)*(h/2) samples, row stride
// w/2. Computed in 64 bits so the products cannot overflow.
inline int64_t i420_u_offset(int32_t width, int32_t height)
{
    return (int64_t)width * height;
}

inline int64_t i420_v_offset(int32_t width, int32_t height)
{
    return (5 * (int64_t)width * height) / 4;
}

constexpr int32_t clamp_int32(int32_t v, int32_t lo, int32_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

constexpr int64_t clamp_int64(int64_t v, int64_t lo, int64_t hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

constexpr int32_t min_int32(int32_t a, int32_t b)
{
    return a < b ? a : b;
}

// Table index rand() mod n. The remainder is taken as C does; a host
// generator that strays below 0 is folded back so the table is never left.
inline int32_t rand_index(int32_t r, int32_t n)
{
    const int32_t i = r % n;
    return i < 0 ? i + n : i;
}

// True when the buffers of `bytes` bytes at a and b share any byte. Fast
// paths that write in another order than the plain loops, or copy whole
// runs, leave overlapping buffers to the plain loops, whose visiting order
// then decides the result.
inline bool frames_overlap(const uint8_t *a, const uint8_t *b, int64_t bytes)
{
    const uintptr_t pa = (uintptr_t)a, pb = (uintptr_t)b;
    return pa < pb ? pb - pa < (uint64_t)bytes : pa - pb < (uint64_t)bytes;
}

// True when the rows of two planes of `rows` rows of `row_bytes` bytes
// share an address (counting the bytes between rows).
inline bool planes_overlap(const uint8_t *a, int64_t a_stride, const uint8_t *b, int64_t b_stride, int32_t rows,
                           int64_t row_bytes)
{
    const uintptr_t a0 = (uintptr_t)a, a1 = a0 + (uintptr_t)((rows - 1) * a_stride + row_bytes);
    const uintptr_t b0 = (uintptr_t)b, b1 = b0 + (uintptr_t)((rows - 1) * b_stride + row_bytes);
    return a0 < b1 && b0 < a1;
}

// Sets the n chroma bytes of a YUY2 frame of n pixels (the odd offsets) to v.
inline void yuy2_fill_chroma(uint8_t *frame, int32_t n, uint8_t v)
{
    for (int64_t p = 0; p < n; ++p)
        frame[2 * p + 1] = v;
}

// Sets the U and V bytes of the n/2 whole pixel pairs of a YUY2 frame to v;
// with an odd pixel count the last pixel's chroma byte is left alone.
inline void yuy2_fill_pair_chroma(uint8_t *frame, int32_t n, uint8_t v)
{
    for (int64_t i = 0; i < n / 2; ++i) {
        frame[4 * i + 1] = v;
        frame[4 * i + 3] = v;
    }
}

// Sets every chroma byte of a YUY2 frame whose rows are `stride` bytes
// apart (the odd offsets of each row, or of the whole run of rows that
// follow one another) to v.
inline void yuy2_fill_rows_chroma_all(uint8_t *frame, int64_t stride, int32_t width, int32_t height, uint8_t v)
{
    if (stride == 2 * (int64_t)width) {
        yuy2_fill_chroma(frame, pixel_count(width, height), v);
        return;
    }
    for (int32_t y = 0; y < height; ++y)
        yuy2_fill_chroma(frame + (int64_t)y * stride, width, v);
}

// The pairs' U and V for a YUY2 frame whose rows are `stride` bytes apart: rows that
// follow one another are one run of pairs (a packed frame of odd width
// has pairs across row ends), other rows each their own.
inline void yuy2_fill_rows_chroma(uint8_t *frame, int64_t stride, int32_t width, int32_t height, uint8_t v)
{
    if (stride == 2 * (int64_t)width) {
        yuy2_fill_pair_chroma(frame, pixel_count(width, height), v);
        return;
    }
    for (int32_t y = 0; y < height; ++y)
        yuy2_fill_pair_chroma(frame + (int64_t)y * stride, width, v);
}

#endif
