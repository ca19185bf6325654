// The fast fill of zoom()'s working buffer: the same bytes as the plain
// per-format loops in zoom.cpp, from the same coordinate tables.
#ifndef CAMFX_FACEZOOM_ZOOM_FAST_H
#define CAMFX_FACEZOOM_ZOOM_FAST_H

#include <stdint.h>

struct ZoomTables {
    const int32_t *column_index;
    const int32_t *column_frac;
    const int32_t *row_index;
    const int32_t *row_frac;
};

// Fills every byte of `work` that the plain loops write, for a valid
// TrackFormat and arguments that zoom_arguments_valid accepts. Returns
// false, having written nothing, when it has no fast way for these
// arguments: builds without vector code, processors without AVX2, and
// magnifications whose weights, divided by gcd(percent, 100), do not fit
// 16 bits (percent / gcd(percent, 100) above 8191). The caller then runs
// the plain loops.
bool zoom_fill_fast(const uint8_t *src, uint8_t *work, int32_t width, int32_t height, int32_t format,
                    const ZoomTables &tables, int32_t percent);

// The 16-bit reciprocal of a divisor d: floor(n / d) == ((n + increment) *
// multiplier) >> (16 + shift), with n + increment < 2^16, for every n in
// 0 .. 255 d. False when 255 d does not fit 16 bits (or, in principle, no
// such reciprocal exists).
struct Reciprocal16 {
    uint32_t multiplier, shift, increment;
};
bool zoom_reciprocal16(uint32_t divisor, Reciprocal16 *reciprocal);

#endif
