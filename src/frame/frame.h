// Frame layouts and the helpers every effect shares: layout codes, luma
// formulas, the neutral chroma value and the result for unknown formats.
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

#endif
