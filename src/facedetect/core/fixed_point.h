// Fixed-point notations and small integer helpers of the face detector.
//
// The detector computes in integers only. Two notations share one carrier,
// a signed 32-bit integer:
//   Q13: 13 fraction bits, 1.0 is 8192 (scale factors, scaled sizes);
//   Q20: 20 fraction bits, 1.0 is 1048576 (thresholds, weights, leaf values).
#ifndef CAMFX_FACEDETECT_CORE_FIXED_POINT_H
#define CAMFX_FACEDETECT_CORE_FIXED_POINT_H

#include <stdint.h>

typedef int32_t Q13;
typedef int32_t Q20;

constexpr int32_t Q13_SHIFT = 13;
constexpr Q13 Q13_ONE = 1 << Q13_SHIFT;
constexpr int32_t Q20_SHIFT = 20;
constexpr Q20 Q20_ONE = 1 << Q20_SHIFT;

// A detected window in image pixels; (x, y) is the top-left corner.
struct FaceRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// Products and sums of the detector's feature and binding arithmetic wrap in
// 32 bits: their results are defined for every operand, and the bound
// weights and stage sums are the same on every target.
inline int32_t wrap_mul(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a * (uint32_t)b);
}

inline int32_t wrap_add(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

// The rounding Q13 product: (a * b + 4096) >> 13, the product wrapping in 32
// bits (an exact half rounds towards plus infinity). Operands whose true
// product leaves the int32 range are outside the domain; they wrap rather
// than trap.
inline int32_t q13_mul(int32_t a, int32_t b)
{
    const uint32_t p = (uint32_t)wrap_mul(a, b);
    return (int32_t)(p + (1u << (Q13_SHIFT - 1))) >> Q13_SHIFT;
}

// A Q13 value rounded to the nearest whole number, halves up.
inline int64_t q13_round(int64_t v)
{
    return (v + (1 << (Q13_SHIFT - 1))) >> Q13_SHIFT;
}

// The same rounding product in 64 bits, for the scan's scale steps: equal
// to q13_mul wherever that fits 32 bits, and defined beyond.
inline int64_t q13_mul_wide(int64_t a, int32_t b)
{
    return q13_round(a * b);
}

// The largest r in 0..255 with r * r <= v, 0 for negative v: eight fixed
// square-and-compare steps, no division and no table (it runs once per
// examined window).
inline int32_t isqrt8(int32_t v)
{
    int32_t r = 0;
    for (int32_t bit = 128; bit != 0; bit >>= 1) {
        const int32_t t = r | bit;
        if (t * t <= v)
            r = t;
    }
    return r;
}

FaceRect make_face_rect(int32_t x, int32_t y, int32_t width, int32_t height);

#endif
