// The plan that zoom()'s vector kernels share: the planes of each layout
// and how every output byte of a plane is formed from the coordinate
// tables, with reduced weights, with the scalar sum for the bytes the
// vector code leaves.
//
// Every output byte of every layout is the same sum, (wp P + wr R + wd D) /
// divisor, over three source bytes of one plane: P at some offset in the
// source row, R a fixed distance to its right, D one source row below P.
// Only the offsets and the column weight depend on the output column, and
// only the source row and the row weight on the output row. So each plane
// is described by a per-byte plan (offset, right distance, column weight,
// row-weight factor), and the rows then run through it.
//
// The weights all divide by g = gcd(percent, 100): every fraction of the
// tables is off + 100 i modulo percent with off a multiple of g. Dividing
// them and the divisor by g leaves every quotient unchanged and keeps the
// sums of the usual magnifications (150 percent: divisor 6 or 12) inside
// 16 bits, where they are divided with a multiply-high. The luma of the
// 4:2:2 layouts uses doubled weights over the chroma divisor 4e, which
// gives the same quotient as e over 2e.
#ifndef CAMFX_FACEZOOM_ZOOM_PLAN_H
#define CAMFX_FACEZOOM_ZOOM_PLAN_H

#include <stdint.h>

#include "facezoom/facezoom.h"

// The 16-bit reciprocal of a divisor d: floor(n / d) == ((n + increment) *
// multiplier) >> (16 + shift), with n + increment < 2^16, for every n in
// 0 .. 255 d. False when 255 d does not fit 16 bits (or, in principle, no
// such reciprocal exists).
struct Reciprocal16 {
    uint32_t multiplier, shift, increment;
};
bool zoom_reciprocal16(uint32_t divisor, Reciprocal16 *reciprocal);

namespace zoom_plan {

enum PlaneKind : int32_t {
    PLANE_COLOUR,    // formats 0 and 1: three channels in pixels of bpp bytes
    PLANE_LUMA,      // format 2 luma plane
    PLANE_CHROMA420, // format 2 chroma plane, written from even rows and columns
    PLANE_PACKED,    // formats 3 and 4: luma and chroma bytes interleaved
};

struct Plane {
    int32_t kind;
    int32_t bpp;       // PLANE_COLOUR: bytes per pixel
    int32_t luma_byte; // PLANE_PACKED: 0 (YUY2) or 1 (UYVY)
    int32_t wd_mul;    // the row weight is wd_mul * the row fraction
    const uint8_t *src;
    uint8_t *out;
    int32_t row_bytes; // bytes per row, the same in source and output
    int32_t rows;      // output rows
    uint32_t divisor;  // reduced by g
    // Row runs of PLANE_CHROMA420: the second chroma plane, of the same
    // shape, lies this many bytes after the first in source and output and
    // goes through the same runs. 0 otherwise.
    int64_t twin;
};

// How one output byte is formed from its source row.
struct BytePlan {
    int32_t off;    // P, from the start of the source row
    int32_t right;  // R - P
    int32_t wr;     // weight of R (reduced)
    int32_t wd_mul; // the weight of D is wd_mul * the reduced row fraction
    bool written;   // false for byte 3 of a format-0 pixel, which stays 0
};

struct Reduced {
    const ZoomTables *t;
    int32_t g;
    uint64_t inverse; // ceil(2^32 / g)
};

// f / g for the fractions of the tables, all multiples of g below 2^31:
// f ceil(2^32 / g) = (f / g) (2^32 + c) with 0 <= c < g, and (f / g) c
// stays below 2^32, so the high word is the quotient.
inline int32_t reduce(const Reduced &r, int32_t f)
{
    return (int32_t)(((uint64_t)f * r.inverse) >> 32);
}

inline BytePlan plan_byte(const Plane &plane, const Reduced &r, int32_t o)
{
    const int32_t *xi = r.t->column_index;
    const int32_t *fx = r.t->column_frac;
    BytePlan b = {0, 0, 0, 1, true};
    switch (plane.kind) {
    case PLANE_COLOUR: {
        const int32_t x = o / plane.bpp, c = o % plane.bpp;
        b.written = c < 3;
        b.off = plane.bpp * xi[x] + (c < 3 ? c : 0);
        b.right = plane.bpp;
        b.wr = reduce(r, fx[x]);
        break;
    }
    case PLANE_LUMA:
        b.off = xi[o];
        b.right = 1;
        b.wr = reduce(r, fx[o]);
        break;
    case PLANE_CHROMA420:
        b.off = xi[2 * o] / 2;
        b.right = 1;
        b.wr = reduce(r, fx[2 * o]);
        break;
    case PLANE_PACKED: {
        const int32_t x = o / 2;
        b.wd_mul = 2;
        if (o % 2 == plane.luma_byte) {
            b.off = 2 * xi[x] + plane.luma_byte;
            b.right = 2;
            b.wr = 2 * reduce(r, fx[x]);
        } else {
            // The pair that holds the source pixel of the pair's even pixel;
            // rows of an even width start on a pair.
            const int32_t even = x & ~1;
            b.off = ((2 * xi[even]) & ~3) + (1 - plane.luma_byte) + 2 * (x & 1);
            b.right = 4;
            b.wr = reduce(r, fx[even]);
        }
        break;
    }
    }
    return b;
}

// floor(n / d) for n < 2^32 from a 32-bit reciprocal and one correction.
struct Divider {
    uint32_t d, m;
};

inline Divider make_divider(uint32_t d)
{
    return {d, (uint32_t)((((uint64_t)1) << 32) / d)};
}

inline uint32_t divide(const Divider &v, uint32_t n)
{
    uint32_t q = (uint32_t)(((uint64_t)n * v.m) >> 32);
    if (n - q * v.d >= v.d)
        ++q;
    return q;
}

inline uint8_t scalar_byte(const BytePlan &b, const uint8_t *s0, const uint8_t *s1, int32_t fy, const Divider &div)
{
    if (!b.written)
        return 0;
    const uint32_t wd = (uint32_t)(b.wd_mul * fy);
    const uint32_t wp = div.d - (uint32_t)b.wr - wd;
    return (uint8_t)divide(div, wp * s0[b.off] + (uint32_t)b.wr * s0[b.off + b.right] + wd * s1[b.off]);
}

// The last chroma row of a 4:2:0 plane: the lower neighbour and, for the
// plane's very last sample, the right neighbour are the sample itself.
void chroma_last_row(const Plane &plane, const Reduced &r, const uint8_t *s0, uint8_t *out, int32_t fy,
                     const Divider &div);

struct RowSource {
    const uint8_t *s0, *s1;
    int32_t fy;   // reduced
    bool clamped; // the 4:2:0 last chroma row
};

inline RowSource row_source(const Plane &plane, const Reduced &r, int32_t row)
{
    const int32_t y = plane.kind == PLANE_CHROMA420 ? 2 * row : row;
    int32_t yi = r.t->row_index[y];
    if (plane.kind == PLANE_CHROMA420)
        yi /= 2;
    RowSource s;
    s.s0 = plane.src + (int64_t)yi * plane.row_bytes;
    s.s1 = s.s0 + plane.row_bytes;
    s.fy = reduce(r, r.t->row_frac[y]);
    s.clamped = plane.kind == PLANE_CHROMA420 && yi == plane.rows - 1;
    return s;
}

// The plane's source row (in its own rows) of output row `row`.
inline int32_t source_row(const Plane &plane, const Reduced &r, int32_t row)
{
    return plane.kind == PLANE_CHROMA420 ? r.t->row_index[2 * row] / 2 : r.t->row_index[row];
}

// The planes of a zoom and the reduced tables they share.
struct Planes {
    Reduced r;
    int32_t e; // percent / g
    int32_t count;
    Plane plane[3];
    int64_t src_bytes; // bytes of the frame
};

// The planes of a frame in layout `format`, writing into `work`. False
// when the reduced weights do not fit signed 16-bit lanes (percent /
// gcd(percent, 100) above 8191), an offset within a plane does not fit 32
// bits, or the layout is unknown. The planes refer to `tables`.
bool zoom_planes(uint8_t *frame, uint8_t *work, int32_t width, int32_t height, int32_t format, const ZoomTables &tables,
                 int32_t percent, Planes *planes);

} // namespace zoom_plan

#endif
