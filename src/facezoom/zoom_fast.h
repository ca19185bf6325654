// The fast path of zoom(): the same bytes as the plain per-format loops in
// zoom.cpp, from the same coordinate tables.
#ifndef CAMFX_FACEZOOM_ZOOM_FAST_H
#define CAMFX_FACEZOOM_ZOOM_FAST_H

#include <stdint.h>

struct ZoomTables {
    const int32_t *column_index;
    const int32_t *column_frac;
    const int32_t *row_index;
    const int32_t *row_frac;
};

// The zoomed picture written over `frame`: the same bytes as the plain
// per-format loops in zoom.cpp followed by the copy of the working buffer,
// for a valid TrackFormat and arguments that zoom_arguments_valid accepts.
// Rows go to `work` (frame_bytes bytes) first only where the frame row is
// still to be read; the others go straight into the frame. Returns false,
// having written nothing, when it has no fast way for these arguments:
// builds without vector code, processors without AVX2, and magnifications
// whose weights, divided by gcd(percent, 100), do not fit 16 bits (percent
// / gcd(percent, 100) above 8191). The caller then runs the plain loops.
bool zoom_fast(uint8_t *frame, uint8_t *work, int32_t width, int32_t height, int32_t format,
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
