// zoom()'s SIMD128 kernel: the zoomed picture of each plane formed into the
// working buffer from the planes and byte plans of zoom_plan.h, strip of
// columns by strip, then copied over the frame's plane.
//
// Each 16-byte group of output bytes gathers its source bytes from a window
// of 32 source bytes with byte swizzles (an index past 15 gives 0, so the
// two halves of the window are swizzled apart and or-ed together); groups
// whose window would be wider (strong reductions), would reach past the end
// of the frame, or lie at the end of a row go through the scalar sum. Sums
// that fit 16 bits are divided with a 16-bit reciprocal; wider ones (137
// percent: divisor 548, at most 255 * 32764 < 2^24) are formed in 32-bit
// lanes and divided in single precision: for n < 2^24 the rounded quotient
// n / d lies within n / d * 2^-24 < 1 / d of the exact one, nearer than the
// next integer, so truncating it gives the integer quotient. The last
// chroma row of the 4:2:0 layout, where the plain loops clamp the
// neighbours to the plane, goes through the scalar sum.
#include "facezoom/zoom_wasm.h"

#include <string.h>

#include "facezoom/zoom_plan.h"
#include "platform/simd.h"

#ifdef CAMFX_WASM_KERNELS

using namespace zoom_plan;

namespace {

constexpr int32_t GROUP = 16;        // output bytes per vector group
constexpr int32_t WINDOW = 32;       // source bytes a group may gather from
constexpr int32_t STRIP_GROUPS = 16; // groups whose plans are kept at once

// The plans of one strip of groups: swizzle indexes into the window's two
// halves and the column weights. The row weight's factor is the same for
// every byte of a plane, so only the column weight varies per byte.
struct StripPlan {
    alignas(16) uint8_t mask_p[STRIP_GROUPS][GROUP]; // P's index in the window
    alignas(16) uint8_t mask_r[STRIP_GROUPS][GROUP];
    alignas(16) uint8_t upper_p[STRIP_GROUPS][GROUP]; // the same less 16, for the upper half
    alignas(16) uint8_t upper_r[STRIP_GROUPS][GROUP];
    alignas(16) int16_t wr[STRIP_GROUPS][GROUP];
    int32_t base[STRIP_GROUPS];
    bool vector[STRIP_GROUPS]; // the group gathers from a 32-byte window
    bool narrow[STRIP_GROUPS]; // ... and from its first 16 bytes only
};

void plan_strip(const Plane &plane, const Reduced &r, int32_t first, int32_t groups, StripPlan *sp)
{
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t o0 = first + g * GROUP;
        sp->vector[g] = o0 + GROUP <= plane.row_bytes;
        if (!sp->vector[g])
            continue;
        BytePlan b[GROUP];
        int32_t lo = INT32_MAX, hi = 0;
        for (int32_t i = 0; i < GROUP; ++i) {
            b[i] = plan_byte(plane, r, o0 + i);
            lo = b[i].off < lo ? b[i].off : lo;
            hi = b[i].off + b[i].right > hi ? b[i].off + b[i].right : hi;
        }
        sp->base[g] = lo;
        sp->vector[g] = hi - lo < WINDOW;
        sp->narrow[g] = hi - lo < GROUP;
        for (int32_t i = 0; i < GROUP; ++i) {
            // 0x80 is past both halves: an unwritten byte gathers 0s and
            // sums to 0. Indexes below 16 less 16 wrap past 15 too.
            const uint8_t p = b[i].written ? (uint8_t)(b[i].off - lo) : 0x80;
            const uint8_t q = b[i].written ? (uint8_t)(b[i].off + b[i].right - lo) : 0x80;
            sp->mask_p[g][i] = p;
            sp->mask_r[g][i] = q;
            sp->upper_p[g][i] = (uint8_t)(p - GROUP);
            sp->upper_r[g][i] = (uint8_t)(q - GROUP);
            sp->wr[g][i] = (int16_t)b[i].wr;
        }
    }
}

inline v128_t load(const void *p)
{
    return wasm_v128_load(p);
}

struct RowWeights {
    v128_t wd, divisor_less_wd;   // 16-bit lanes
    v128_t multiplier, increment; // the 16-bit reciprocal
    uint32_t shift;
    v128_t divisor; // single precision, for sums beyond 16 bits
};

// The high halves of the unsigned 16-bit products.
inline v128_t mulhi_u16(v128_t a, v128_t b)
{
    const v128_t low = wasm_u32x4_extmul_low_u16x8(a, b), high = wasm_u32x4_extmul_high_u16x8(a, b);
    return wasm_i16x8_shuffle(low, high, 1, 3, 5, 7, 9, 11, 13, 15);
}

inline v128_t quotient32(const RowWeights &w, v128_t n)
{
    return wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_div(wasm_f32x4_convert_i32x4(n), w.divisor));
}

// The quotients of 8 sums with column weights wr and source bytes p, r, d
// in 16-bit lanes.
template <bool Wide>
inline v128_t blend8(const RowWeights &w, v128_t wr, v128_t p, v128_t r, v128_t d)
{
    const v128_t wp = wasm_i16x8_sub(w.divisor_less_wd, wr);
    if (Wide) {
        const v128_t pr_low = wasm_i16x8_shuffle(p, r, 0, 8, 1, 9, 2, 10, 3, 11);
        const v128_t pr_high = wasm_i16x8_shuffle(p, r, 4, 12, 5, 13, 6, 14, 7, 15);
        const v128_t w_low = wasm_i16x8_shuffle(wp, wr, 0, 8, 1, 9, 2, 10, 3, 11);
        const v128_t w_high = wasm_i16x8_shuffle(wp, wr, 4, 12, 5, 13, 6, 14, 7, 15);
        const v128_t n_low = wasm_i32x4_add(wasm_i32x4_dot_i16x8(pr_low, w_low), wasm_i32x4_extmul_low_i16x8(d, w.wd));
        const v128_t n_high =
            wasm_i32x4_add(wasm_i32x4_dot_i16x8(pr_high, w_high), wasm_i32x4_extmul_high_i16x8(d, w.wd));
        return wasm_i16x8_narrow_i32x4(quotient32(w, n_low), quotient32(w, n_high));
    }
    // The sum is at most 255 * divisor < 2^16: wrapping 16-bit arithmetic
    // gives it exactly.
    const v128_t n =
        wasm_i16x8_add(wasm_i16x8_add(wasm_i16x8_mul(wp, p), wasm_i16x8_mul(wr, r)), wasm_i16x8_mul(w.wd, d));
    return wasm_u16x8_shr(mulhi_u16(wasm_i16x8_add(n, w.increment), w.multiplier), w.shift);
}

// Group g of the strip, written as 16 bytes at out.
template <bool Wide>
inline void group_simd128(const StripPlan &sp, int32_t g, const RowWeights &w, const uint8_t *s0, const uint8_t *s1,
                          uint8_t *out)
{
    const uint8_t *w0 = s0 + sp.base[g], *w1 = s1 + sp.base[g];
    const v128_t mask_p = load(sp.mask_p[g]), mask_r = load(sp.mask_r[g]);
    const v128_t lo0 = load(w0), lo1 = load(w1);
    v128_t p = wasm_i8x16_swizzle(lo0, mask_p);
    v128_t r = wasm_i8x16_swizzle(lo0, mask_r);
    v128_t d = wasm_i8x16_swizzle(lo1, mask_p);
    if (!sp.narrow[g]) {
        const v128_t hi0 = load(w0 + GROUP), hi1 = load(w1 + GROUP);
        const v128_t upper_p = load(sp.upper_p[g]);
        p = wasm_v128_or(p, wasm_i8x16_swizzle(hi0, upper_p));
        r = wasm_v128_or(r, wasm_i8x16_swizzle(hi0, load(sp.upper_r[g])));
        d = wasm_v128_or(d, wasm_i8x16_swizzle(hi1, upper_p));
    }
    const v128_t q_low = blend8<Wide>(w, load(sp.wr[g]), wasm_u16x8_extend_low_u8x16(p), wasm_u16x8_extend_low_u8x16(r),
                                      wasm_u16x8_extend_low_u8x16(d));
    const v128_t q_high = blend8<Wide>(w, load(sp.wr[g] + 8), wasm_u16x8_extend_high_u8x16(p),
                                       wasm_u16x8_extend_high_u8x16(r), wasm_u16x8_extend_high_u8x16(d));
    wasm_v128_store(out, wasm_u8x16_narrow_i16x8(q_low, q_high));
}

// The plane into the working buffer. Wide: the sums go beyond 16 bits
// and `reciprocal` is unused.
template <bool Wide>
void fill_plane_simd128(const Plane &plane, const Reduced &r, const uint8_t *src, int64_t src_bytes,
                        const Reciprocal16 &reciprocal)
{
    const Divider div = make_divider(plane.divisor);
    RowWeights w;
    w.multiplier = wasm_i16x8_splat((int16_t)reciprocal.multiplier);
    w.increment = wasm_i16x8_splat((int16_t)reciprocal.increment);
    w.shift = reciprocal.shift;
    w.divisor = wasm_f32x4_splat((float)plane.divisor);
    StripPlan sp;
    const int32_t strip_bytes = STRIP_GROUPS * GROUP;
    for (int32_t first = 0; first < plane.row_bytes; first += strip_bytes) {
        const int32_t remaining = plane.row_bytes - first;
        const int32_t groups = remaining >= strip_bytes ? STRIP_GROUPS : (remaining + GROUP - 1) / GROUP;
        plan_strip(plane, r, first, groups, &sp);
        for (int32_t row = 0; row < plane.rows; ++row) {
            const RowSource s = row_source(plane, r, row);
            uint8_t *out = plane.out + (int64_t)row * plane.row_bytes;
            if (s.clamped) {
                if (first == 0)
                    chroma_last_row(plane, r, s.s0, out, s.fy, div);
                continue;
            }
            const int32_t row_weight = plane.wd_mul * s.fy;
            w.wd = wasm_i16x8_splat((int16_t)row_weight);
            w.divisor_less_wd = wasm_i16x8_splat((int16_t)(plane.divisor - (uint32_t)row_weight));
            // A group may load its window only when it ends inside the frame.
            const int64_t below = s.s1 - src;
            for (int32_t g = 0; g < groups; ++g) {
                const int32_t o0 = first + g * GROUP;
                if (sp.vector[g] && below + sp.base[g] + (sp.narrow[g] ? GROUP : WINDOW) <= src_bytes) {
                    group_simd128<Wide>(sp, g, w, s.s0, s.s1, out + o0);
                    continue;
                }
                const int32_t end = o0 + GROUP < plane.row_bytes ? o0 + GROUP : plane.row_bytes;
                for (int32_t o = o0; o < end; ++o)
                    out[o] = scalar_byte(plan_byte(plane, r, o), s.s0, s.s1, s.fy, div);
            }
        }
    }
}

} // namespace

bool zoom_fill_simd128(uint8_t *frame, uint8_t *work, int32_t width, int32_t height, int32_t format,
                       const ZoomTables &tables, int32_t percent)
{
    Planes planes;
    if (!zoom_planes(frame, work, width, height, format, tables, percent, &planes))
        return false;
    const uint8_t *src = frame;
    // A plane's windows may read the planes after it, never one before it,
    // so each plane goes over the frame as soon as it is done.
    for (int32_t i = 0; i < planes.count; ++i) {
        const Plane &plane = planes.plane[i];
        Reciprocal16 reciprocal = {0, 0, 0};
        if (zoom_reciprocal16(plane.divisor, &reciprocal))
            fill_plane_simd128<false>(plane, planes.r, src, planes.src_bytes, reciprocal);
        else
            fill_plane_simd128<true>(plane, planes.r, src, planes.src_bytes, reciprocal);
        memcpy(frame + (plane.src - src), plane.out, (size_t)((int64_t)plane.row_bytes * plane.rows));
    }
    return true;
}

#endif
