// zoom()'s AVX2 kernels: the zoomed picture written over the frame, from
// the planes and byte plans of zoom_plan.h, through plans of their own
// that lay those out for byte shuffles.
//
// Two fills share the byte plans:
// - The row runs (from 100 percent on, reduced divisors up to 127, rows up
//   to 4096 bytes: every usual magnification of a webcam frame) go row by
//   row, let the output rows that show one source row share their
//   horizontal sums, and write the frame directly wherever no later row
//   reads the row written; see fill_plane_runs.
// - The strip fill takes every other case into the working buffer, strip of
//   columns by strip, and copies it over the frame. Each 16-byte group of
//   output bytes gathers its source bytes from a window of 32 source bytes
//   with byte shuffles; groups whose window would be wider (strong
//   reductions), would reach past the end of the frame, or lie at the end
//   of a row go through the scalar sum instead. Magnifications whose sums
//   exceed 16 bits (137 percent: divisor 548) form them in 32-bit lanes and
//   divide them with a 32-bit reciprocal and one correction.
// In both, the last chroma row of the 4:2:0 layout, where the plain loops
// clamp the neighbours to the plane, goes through the scalar sum.
#include "facezoom/zoom_x86.h"

#include <string.h>

#include "facezoom/zoom_plan.h"
#include "platform/pool.h"
#include "platform/simd.h"

#ifdef CAMFX_X86_KERNELS

using namespace zoom_plan;

namespace {

constexpr int32_t GROUP = 16;        // output bytes per vector group
constexpr int32_t WINDOW = 32;       // source bytes a group may gather from
constexpr int32_t STRIP_GROUPS = 16; // groups whose plans are kept at once

// The plans of one strip of groups, as shuffle masks and 16-bit weights.
// The row weight's factor is the same for every byte of a plane (1, or 2
// for the 4:2:2 layouts), so only the column weight varies per byte.
// Two neighbouring groups (2 k, 2 k + 1) also run as one pair in the two
// lanes of 256-bit registers; wr_pair holds their weights in the order in
// which the in-lane unpacks widen their bytes.
struct StripPlan {
    alignas(32) uint16_t wr[STRIP_GROUPS][GROUP];
    alignas(32) uint16_t wr_pair[STRIP_GROUPS][GROUP]; // [2k]: low 8 of both, [2k+1]: high 8 of both
    alignas(32) uint8_t mask_p[STRIP_GROUPS][GROUP];
    alignas(32) uint8_t mask_r[STRIP_GROUPS][GROUP];
    alignas(32) uint8_t upper_p[STRIP_GROUPS][GROUP]; // 0xFF where mask_p picks the upper half
    alignas(32) uint8_t upper_r[STRIP_GROUPS][GROUP];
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
            // 0x80 makes the shuffle give 0, and an unwritten byte's sum 0.
            sp->mask_p[g][i] = b[i].written ? (uint8_t)(b[i].off - lo) : 0x80;
            sp->mask_r[g][i] = b[i].written ? (uint8_t)(b[i].off + b[i].right - lo) : 0x80;
            sp->upper_p[g][i] = b[i].written && b[i].off - lo >= GROUP ? 0xFF : 0;
            sp->upper_r[g][i] = b[i].written && b[i].off + b[i].right - lo >= GROUP ? 0xFF : 0;
            sp->wr[g][i] = (uint16_t)b[i].wr;
        }
    }
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t k = g & ~1, lane = g & 1;
        for (int32_t i = 0; i < GROUP; ++i)
            sp->wr_pair[k + i / 8][8 * lane + i % 8] = sp->wr[g][i];
    }
}

CAMFX_TARGET_AVX2 inline __m128i load16(const uint8_t *p)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(p));
}

CAMFX_TARGET_AVX2 inline __m128i loadu16(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// Bytes `mask` of the 32-byte window lo:hi; `upper` marks the bytes of hi.
CAMFX_TARGET_AVX2 inline __m128i gather32(__m128i lo, __m128i hi, __m128i mask, __m128i upper)
{
    return _mm_blendv_epi8(_mm_shuffle_epi8(lo, mask), _mm_shuffle_epi8(hi, mask), upper);
}

CAMFX_TARGET_AVX2 inline __m256i load32(const void *p)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(p));
}

// 16 bytes at a in the low lane, 16 bytes at b in the high lane.
CAMFX_TARGET_AVX2 inline __m256i load_pair(const uint8_t *a, const uint8_t *b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(loadu16(a)), loadu16(b), 1);
}

struct RowWeights {
    __m256i wd, divisor_less_wd, multiplier, increment;
    __m128i shift;
    // Sums beyond 16 bits: the row weight as 32-bit pairs (wd, 0), the
    // divisor, and its 32-bit reciprocal floor(2^32 / divisor).
    __m256i wd_pair, divisor32, reciprocal32;
};

// floor(n / d) in 32-bit lanes, n < 2^32: the high half of n times
// floor(2^32 / d) is the quotient or one less, and the remainder tells.
CAMFX_TARGET_AVX2 inline __m256i divide32(const RowWeights &w, __m256i n)
{
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(n, w.reciprocal32), 32);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(n, 32), w.reciprocal32);
    const __m256i q = _mm256_blend_epi32(even, odd, 0xAA);
    const __m256i rest = _mm256_sub_epi32(n, _mm256_mullo_epi32(q, w.divisor32));
    // rest < 2 d < 2^16, so the signed comparison is safe; true adds 1.
    return _mm256_sub_epi32(q, _mm256_cmpgt_epi32(rest, _mm256_sub_epi32(w.divisor32, _mm256_set1_epi32(1))));
}

// blend16 for sums up to 255 * 32767, formed pairwise in 32 bits.
CAMFX_TARGET_AVX2 inline __m256i blend32(const RowWeights &w, __m256i wr, __m256i p, __m256i r, __m256i d)
{
    const __m256i wp = _mm256_sub_epi16(w.divisor_less_wd, wr);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i n_lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(p, r), _mm256_unpacklo_epi16(wp, wr)),
                                          _mm256_madd_epi16(_mm256_unpacklo_epi16(d, zero), w.wd_pair));
    const __m256i n_hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(p, r), _mm256_unpackhi_epi16(wp, wr)),
                                          _mm256_madd_epi16(_mm256_unpackhi_epi16(d, zero), w.wd_pair));
    return _mm256_packs_epi32(divide32(w, n_lo), divide32(w, n_hi));
}

// The quotients of 16 sums with column weights wr and source bytes p, r, d.
template <bool Wide>
CAMFX_TARGET_AVX2 inline __m256i blend16(const RowWeights &w, __m256i wr, __m256i p, __m256i r, __m256i d)
{
    if (Wide)
        return blend32(w, wr, p, r, d);
    const __m256i wp = _mm256_sub_epi16(w.divisor_less_wd, wr);
    // The sum is at most 255 * divisor < 2^16: wrapping 16-bit arithmetic
    // gives it exactly.
    const __m256i n = _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(wp, p), _mm256_mullo_epi16(wr, r)),
                                       _mm256_mullo_epi16(w.wd, d));
    return _mm256_srl_epi16(_mm256_mulhi_epu16(_mm256_add_epi16(n, w.increment), w.multiplier), w.shift);
}

// Groups g and g + 1 of the strip, written as 32 bytes at out.
template <bool Wide>
CAMFX_TARGET_AVX2 inline void pair_avx2(const StripPlan &sp, int32_t g, const RowWeights &w, const uint8_t *s0,
                                        const uint8_t *s1, uint8_t *out)
{
    const int32_t a = sp.base[g], b = sp.base[g + 1];
    const __m256i mask_p = load32(sp.mask_p[g]), mask_r = load32(sp.mask_r[g]);
    const __m256i lo0 = load_pair(s0 + a, s0 + b), lo1 = load_pair(s1 + a, s1 + b);
    __m256i p, r, d;
    if (sp.narrow[g] && sp.narrow[g + 1]) {
        p = _mm256_shuffle_epi8(lo0, mask_p);
        r = _mm256_shuffle_epi8(lo0, mask_r);
        d = _mm256_shuffle_epi8(lo1, mask_p);
    } else {
        const __m256i hi0 = load_pair(s0 + a + GROUP, s0 + b + GROUP);
        const __m256i hi1 = load_pair(s1 + a + GROUP, s1 + b + GROUP);
        const __m256i upper_p = load32(sp.upper_p[g]);
        p = _mm256_blendv_epi8(_mm256_shuffle_epi8(lo0, mask_p), _mm256_shuffle_epi8(hi0, mask_p), upper_p);
        r = _mm256_blendv_epi8(_mm256_shuffle_epi8(lo0, mask_r), _mm256_shuffle_epi8(hi0, mask_r),
                               load32(sp.upper_r[g]));
        d = _mm256_blendv_epi8(_mm256_shuffle_epi8(lo1, mask_p), _mm256_shuffle_epi8(hi1, mask_p), upper_p);
    }
    const __m256i zero = _mm256_setzero_si256();
    const __m256i q_lo = blend16<Wide>(w, load32(sp.wr_pair[g]), _mm256_unpacklo_epi8(p, zero),
                                       _mm256_unpacklo_epi8(r, zero), _mm256_unpacklo_epi8(d, zero));
    const __m256i q_hi = blend16<Wide>(w, load32(sp.wr_pair[g + 1]), _mm256_unpackhi_epi8(p, zero),
                                       _mm256_unpackhi_epi8(r, zero), _mm256_unpackhi_epi8(d, zero));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_packus_epi16(q_lo, q_hi));
}

// Group g of the strip, written as 16 bytes at out.
template <bool Wide>
CAMFX_TARGET_AVX2 inline void group_avx2(const StripPlan &sp, int32_t g, const RowWeights &w, const uint8_t *s0,
                                         const uint8_t *s1, uint8_t *out)
{
    const uint8_t *w0 = s0 + sp.base[g], *w1 = s1 + sp.base[g];
    const __m128i mask_p = load16(sp.mask_p[g]), mask_r = load16(sp.mask_r[g]);
    __m128i p8, r8, d8;
    if (sp.narrow[g]) {
        const __m128i lo0 = loadu16(w0);
        p8 = _mm_shuffle_epi8(lo0, mask_p);
        r8 = _mm_shuffle_epi8(lo0, mask_r);
        d8 = _mm_shuffle_epi8(loadu16(w1), mask_p);
    } else {
        const __m128i lo0 = loadu16(w0), hi0 = loadu16(w0 + GROUP);
        const __m128i upper_p = load16(sp.upper_p[g]);
        p8 = gather32(lo0, hi0, mask_p, upper_p);
        r8 = gather32(lo0, hi0, mask_r, load16(sp.upper_r[g]));
        d8 = gather32(loadu16(w1), loadu16(w1 + GROUP), mask_p, upper_p);
    }
    const __m256i q = blend16<Wide>(w, load32(sp.wr[g]), _mm256_cvtepu8_epi16(p8), _mm256_cvtepu8_epi16(r8),
                                    _mm256_cvtepu8_epi16(d8));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1)));
}

// Wide: the sums go beyond 16 bits and are formed in 32; `reciprocal` is
// then unused.
template <bool Wide>
CAMFX_TARGET_AVX2 void fill_plane_avx2(const Plane &plane, const Reduced &r, const uint8_t *src, int64_t src_bytes,
                                       const Reciprocal16 &reciprocal)
{
    const Divider div = make_divider(plane.divisor);
    RowWeights w;
    w.multiplier = _mm256_set1_epi16((short)reciprocal.multiplier);
    w.increment = _mm256_set1_epi16((short)reciprocal.increment);
    w.shift = _mm_cvtsi32_si128((int)reciprocal.shift);
    w.divisor32 = _mm256_set1_epi32((int)plane.divisor);
    w.reciprocal32 = _mm256_set1_epi32((int)div.m);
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
            w.wd = _mm256_set1_epi16((short)row_weight);
            w.divisor_less_wd = _mm256_set1_epi16((short)(plane.divisor - (uint32_t)row_weight));
            w.wd_pair = _mm256_set1_epi32(row_weight);
            // A group may load its whole window only when it ends inside the frame.
            const int64_t below = s.s1 - src;
            auto fits = [&](int32_t g) { return sp.vector[g] && below + sp.base[g] + WINDOW <= src_bytes; };
            for (int32_t g = 0; g < groups;) {
                const int32_t o0 = first + g * GROUP;
                // Pairs start at even groups, where their plans lie together.
                if ((g & 1) == 0 && g + 1 < groups && fits(g) && fits(g + 1)) {
                    pair_avx2<Wide>(sp, g, w, s.s0, s.s1, out + o0);
                    g += 2;
                } else if (fits(g)) {
                    group_avx2<Wide>(sp, g, w, s.s0, s.s1, out + o0);
                    g += 1;
                } else {
                    const int32_t end = o0 + GROUP < plane.row_bytes ? o0 + GROUP : plane.row_bytes;
                    for (int32_t o = o0; o < end; ++o)
                        out[o] = scalar_byte(plan_byte(plane, r, o), s.s0, s.s1, s.fy, div);
                    g += 1;
                }
            }
        }
    }
}

// ---- Row runs: magnifications of 100 percent and more whose reduced
// divisor fits a signed byte (150 percent: 6 and 12).
//
// The sum of every byte splits as
//   (D - c - k fy) P + c R + k fy P' = [(D - c) P + c R] + k fy (P' - P),
// P' being the byte below P. The bracket depends on the source row and the
// output column only, so the output rows that show one source row (one or
// two in a row at 150 percent) share it: it is formed once with one
// multiply-add of byte pairs, and each of those rows adds its own k fy
// (P' - P) and divides. Every term stays below 2^15.
//
// The plan of a row is kept per half group of 8 output bytes: the start of
// a 16-byte source window and a template of shuffle masks and weights
// relative to it. Away from the clamped edges the columns repeat every e
// output columns (e = percent / gcd(percent, 100)) with the source index
// moved on by a whole number of pixels, so a half takes the template of the
// half `period` halves before it with a moved window; only the first halves
// and those where the clamping begins or ends need templates of their own.

constexpr int32_t HALF = 8; // output bytes per half group
constexpr int32_t MAX_TEMPLATES = 64;
constexpr int32_t MAX_PERIOD = 64; // in halves
constexpr int32_t MAX_RUN = 4;     // rows that share one bracket, at most

struct HalfTemplate {
    alignas(16) uint8_t pairs[16];  // P, R of each byte of the half
    alignas(16) int8_t weights[16]; // D - c, c
};

constexpr int32_t STACK_HALVES = 1024;    // rows of up to 8192 bytes + 7 plan on the stack
constexpr int32_t MAX_HALF_ROW = 0x10000; // window starts fit 16 bits

struct Half {
    uint16_t base; // window start within the source row
    uint16_t id;   // its template
};

// `half` has room for row_bytes / HALF entries: on the stack for rows of
// up to STACK_HALVES halves, a pool block of the call for longer ones.
struct RowPlan {
    int32_t halves; // whole halves in a row; the bytes after them go one by one
    int32_t templates;
    Half *half;
    HalfTemplate t[MAX_TEMPLATES];
};

// The output columns whose table entries decide half h.
void half_columns(const Plane &plane, int32_t h, int32_t *first, int32_t *last)
{
    const int32_t o0 = h * HALF, o1 = o0 + HALF - 1;
    switch (plane.kind) {
    case PLANE_COLOUR: *first = o0 / plane.bpp, *last = o1 / plane.bpp; break;
    case PLANE_LUMA: *first = o0, *last = o1; break;
    case PLANE_CHROMA420: *first = 2 * o0, *last = 2 * o1; break;
    default: // PLANE_PACKED
        *first = o0 / 2, *last = o1 / 2;
        break;
    }
}

// Columns that `halves` halves span, or 0 when they do not span whole
// columns with the same byte layout.
int32_t columns_of_halves(const Plane &plane, int32_t halves)
{
    const int32_t bytes = halves * HALF;
    switch (plane.kind) {
    case PLANE_COLOUR: return bytes % plane.bpp == 0 ? bytes / plane.bpp : 0;
    case PLANE_LUMA: return bytes;
    case PLANE_CHROMA420: return 2 * bytes;
    default: // PLANE_PACKED: pairs of pixels
        return bytes % 4 == 0 ? bytes / 2 : 0;
    }
}

// Bytes the window moves when the source index of every column of a half
// moves by `delta`, or -1 when the byte layout does not move with it (an
// odd move of the chroma of the 4:2:0 and 4:2:2 layouts, which count
// source columns in pairs).
int32_t window_move(const Plane &plane, int32_t delta)
{
    switch (plane.kind) {
    case PLANE_COLOUR: return plane.bpp * delta;
    case PLANE_LUMA: return delta;
    case PLANE_CHROMA420: return (delta & 1) == 0 ? delta / 2 : -1;
    default: // PLANE_PACKED
        return (delta & 1) == 0 ? 2 * delta : -1;
    }
}

// The template and window of half h from its own byte plans. False when the
// template table is full, or when the half reads more than one 16-byte
// window (never from 100 percent on: 8 output bytes then span at most 11
// source bytes).
bool new_template(const Plane &plane, const Reduced &r, int32_t h, RowPlan *plan)
{
    BytePlan b[HALF];
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int32_t i = 0; i < HALF; ++i) {
        b[i] = plan_byte(plane, r, h * HALF + i);
        if (!b[i].written)
            continue;
        lo = b[i].off < lo ? b[i].off : lo;
        hi = b[i].off + b[i].right > hi ? b[i].off + b[i].right : hi;
    }
    if (hi - lo >= 16 || plan->templates == MAX_TEMPLATES)
        return false;
    plan->half[h].base = (uint16_t)lo;
    HalfTemplate &t = plan->t[plan->templates];
    for (int32_t i = 0; i < HALF; ++i) {
        // 0x80 makes the shuffle give 0: an unwritten byte sums to 0.
        const bool w = b[i].written;
        t.pairs[2 * i] = w ? (uint8_t)(b[i].off - lo) : 0x80;
        t.pairs[2 * i + 1] = w ? (uint8_t)(b[i].off + b[i].right - lo) : 0x80;
        t.weights[2 * i] = w ? (int8_t)(plane.divisor - (uint32_t)b[i].wr) : 0;
        t.weights[2 * i + 1] = w ? (int8_t)b[i].wr : 0;
    }
    plan->half[h].id = (uint16_t)plan->templates++;
    return true;
}

// The row plan of a plane. False when the plane needs more templates than
// the plan holds; the caller then takes the strip fill.
bool plan_row(const Plane &plane, const Reduced &r, int32_t e, RowPlan *plan)
{
    const int32_t *xi = r.t->column_index;
    const int32_t *fx = r.t->column_frac;
    plan->halves = plane.row_bytes / HALF;
    plan->templates = 0;
    // The shortest whole number of halves over which the fractions repeat.
    int32_t period = 0, period_columns = 0;
    for (int32_t n = 1; n <= MAX_PERIOD && period == 0; ++n) {
        const int32_t c = columns_of_halves(plane, n);
        if (c > 0 && c % e == 0)
            period = n, period_columns = c;
    }
    for (int32_t h = 0; h < plan->halves; ++h) {
        bool repeats = period > 0 && h >= period;
        int32_t move = -1;
        if (repeats) {
            int32_t first, last;
            half_columns(plane, h, &first, &last);
            const int32_t delta = xi[first] - xi[first - period_columns];
            for (int32_t c = first; c <= last && repeats; ++c)
                repeats = fx[c] == fx[c - period_columns] && xi[c] - xi[c - period_columns] == delta;
            move = window_move(plane, delta);
            repeats = repeats && move >= 0;
        }
        if (repeats) {
            plan->half[h] = {(uint16_t)(plan->half[h - period].base + move), plan->half[h - period].id};
        } else if (!new_template(plane, r, h, plan)) {
            return false;
        }
    }
    return true;
}

// One output row of a run: where it goes and how it weights P' - P.
struct RunRow {
    uint8_t *out;
    const uint8_t *s1; // the source row below, for the bytes done one by one
    int32_t fy;        // reduced row fraction
    __m128i weight;    // k fy in every lane
    __m128i shift;     // log2(k fy) when that is whole; 16 (all bits out) for k fy = 0
};

struct RunDivisor {
    __m128i multiplier, increment, shift;
};

// The quotients of 8 sums. Multiply: some row of the run has a weight that
// is not a power of two. Adjust: the reciprocal needs its increment and
// shift (not at 150 percent, whose divisors 6 and 12 need neither).
template <bool Multiply, bool Adjust>
CAMFX_TARGET_AVX2 inline __m128i run_quotient(const RunRow &row, const RunDivisor &d, __m128i bracket, __m128i diff)
{
    const __m128i vertical = Multiply ? _mm_mullo_epi16(diff, row.weight) : _mm_sll_epi16(diff, row.shift);
    __m128i n = _mm_add_epi16(bracket, vertical);
    if (Adjust)
        n = _mm_add_epi16(n, d.increment);
    const __m128i q = _mm_mulhi_epu16(n, d.multiplier);
    return Adjust ? _mm_srl_epi16(q, d.shift) : q;
}

// Bytes o0 .. o1 - 1 of the rows of a run one by one, from the source row
// s0; the rows below and the outputs lie `offset` bytes on from the rows'
// pointers.
void run_scalar_bytes(const Plane &plane, const Reduced &r, const RunRow *rows, int32_t run, const uint8_t *s0,
                      int64_t offset, int32_t o0, int32_t o1, const Divider &div)
{
    for (int32_t o = o0; o < o1; ++o) {
        const BytePlan b = plan_byte(plane, r, o);
        for (int32_t l = 0; l < run; ++l)
            rows[l].out[offset + o] = scalar_byte(b, s0, rows[l].s1 + offset, rows[l].fy, div);
    }
}

template <bool Multiply, bool Adjust>
CAMFX_TARGET_AVX2 inline void store_rows(const RunRow *rows, int32_t run, int64_t o, const RunDivisor &d,
                                         __m128i bracket_a, __m128i diff_a, __m128i bracket_b, __m128i diff_b)
{
    for (int32_t l = 0; l < run; ++l)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(rows[l].out + o),
                         _mm_packus_epi16(run_quotient<Multiply, Adjust>(rows[l], d, bracket_a, diff_a),
                                          run_quotient<Multiply, Adjust>(rows[l], d, bracket_b, diff_b)));
}

// One run, or two runs on consecutive source rows (`upper` on the source
// row s0, `lower` on the one below it: Two), 16 output bytes (two halves)
// at a time up to the half `vector_end`, the rest byte by byte. Two runs
// share the templates and the windows of their common source row. Rows read
// and written lie `offset` bytes on from s0 and from the rows' pointers (the
// twin of a plane).
template <bool Multiply, bool Adjust, bool Two>
CAMFX_TARGET_AVX2 void run_rows(const Plane &plane, const Reduced &r, const RowPlan &plan, const RunRow *upper,
                                int32_t upper_run, const RunRow *lower, int32_t lower_run, const uint8_t *row,
                                int64_t offset, int32_t vector_end, const RunDivisor &divisor, const Divider &div)
{
    // A copy of the divisor: the stores through byte pointers could alias it.
    const RunDivisor d = divisor;
    const uint8_t *s0 = row + offset, *s1 = s0 + plane.row_bytes, *s2 = s1 + plane.row_bytes;
    const __m128i high = _mm_set1_epi16((short)0x8000);
    // A local copy of the pointer, for the same reason.
    const Half *const half = plan.half;
    int32_t h = 0;
    for (; h + 1 < vector_end; h += 2) {
        const Half a = half[h], b = half[h + 1];
        __m128i bracket[2][2], diff[2][2]; // [source row][half]
        const Half halves[2] = {a, b};
        for (int32_t k = 0; k < 2; ++k) {
            const HalfTemplate &t = plan.t[halves[k].id];
            const __m128i pairs = load16(t.pairs);
            const __m128i weights = load16(reinterpret_cast<const uint8_t *>(t.weights));
            // The P of each pair alone: its R byte shuffled to 0.
            const __m128i single = _mm_or_si128(pairs, high);
            const __m128i w0 = loadu16(s0 + halves[k].base), w1 = loadu16(s1 + halves[k].base);
            const __m128i p0 = _mm_shuffle_epi8(w0, single), p1 = _mm_shuffle_epi8(w1, single);
            bracket[0][k] = _mm_maddubs_epi16(_mm_shuffle_epi8(w0, pairs), weights);
            diff[0][k] = _mm_sub_epi16(p1, p0);
            if (Two) {
                const __m128i w2 = loadu16(s2 + halves[k].base);
                bracket[1][k] = _mm_maddubs_epi16(_mm_shuffle_epi8(w1, pairs), weights);
                diff[1][k] = _mm_sub_epi16(_mm_shuffle_epi8(w2, single), p1);
            }
        }
        store_rows<Multiply, Adjust>(upper, upper_run, offset + h * HALF, d, bracket[0][0], diff[0][0], bracket[0][1],
                                     diff[0][1]);
        if (Two)
            store_rows<Multiply, Adjust>(lower, lower_run, offset + h * HALF, d, bracket[1][0], diff[1][0],
                                         bracket[1][1], diff[1][1]);
    }
    if (h * HALF == plane.row_bytes)
        return;
    run_scalar_bytes(plane, r, upper, upper_run, s0, offset, h * HALF, plane.row_bytes, div);
    if (Two)
        run_scalar_bytes(plane, r, lower, lower_run, s1, offset, h * HALF, plane.row_bytes, div);
}

// What every run of a plane shares.
struct RunPass {
    const Plane *plane;
    const Reduced *r;
    const RowPlan *plan;
    const uint8_t *src;
    int64_t src_bytes;
    RunDivisor d;
    Divider div;
    bool adjust;
};

// The rows from `row` on (in steps of `step`, before `end`) that show the
// source row of `row`, at most MAX_RUN of them, into rows[], and the source
// of `row` into *head. Returns their number, 0 when `row` is `end` or the
// clamped last chroma row.
int32_t gather_run(const RunPass &pass, int32_t row, int32_t end, int32_t step, uint8_t *dst, RunRow *rows,
                   RowSource *head, bool *multiply)
{
    const Plane &plane = *pass.plane;
    if (row == end)
        return 0;
    const RowSource s = row_source(plane, *pass.r, row);
    *head = s;
    if (s.clamped)
        return 0;
    int32_t run = 0;
    for (; run < MAX_RUN && row + run * step != end; ++run) {
        const RowSource next = run == 0 ? s : row_source(plane, *pass.r, row + run * step);
        if (next.s0 != s.s0)
            break;
        RunRow &rr = rows[run];
        rr.out = dst + (int64_t)(row + run * step) * plane.row_bytes;
        rr.s1 = next.s1;
        rr.fy = next.fy;
        const int32_t w = plane.wd_mul * next.fy;
        *multiply = *multiply || (w & (w - 1)) != 0;
        rr.weight = _mm_set1_epi16((short)w);
        rr.shift = _mm_cvtsi32_si128(w == 0 ? 16 : __builtin_ctz((uint32_t)w));
    }
    return run;
}

template <bool Two>
CAMFX_TARGET_AVX2 void dispatch_rows(const RunPass &pass, bool multiply, const RunRow *upper, int32_t upper_run,
                                     const RunRow *lower, int32_t lower_run, const uint8_t *s0)
{
    const Plane &plane = *pass.plane;
    const RowPlan &plan = *pass.plan;
    // Only windows of the last row read that end inside the frame are
    // loaded; the windows move right from half to half.
    const int64_t limit = pass.src_bytes - (s0 - pass.src) - plane.twin - (Two ? 2 : 1) * (int64_t)plane.row_bytes - 16;
    int32_t vector_end = plan.halves;
    while (vector_end > 0 && plan.half[vector_end - 1].base > limit)
        --vector_end;
    const Reduced &r = *pass.r;
    // The plane, then its twin through the same runs.
    for (int64_t offset = 0; offset <= plane.twin; offset += plane.twin > 0 ? plane.twin : 1) {
        if (multiply && pass.adjust)
            run_rows<true, true, Two>(plane, r, plan, upper, upper_run, lower, lower_run, s0, offset, vector_end,
                                      pass.d, pass.div);
        else if (multiply)
            run_rows<true, false, Two>(plane, r, plan, upper, upper_run, lower, lower_run, s0, offset, vector_end,
                                       pass.d, pass.div);
        else if (pass.adjust)
            run_rows<false, true, Two>(plane, r, plan, upper, upper_run, lower, lower_run, s0, offset, vector_end,
                                       pass.d, pass.div);
        else
            run_rows<false, false, Two>(plane, r, plan, upper, upper_run, lower, lower_run, s0, offset, vector_end,
                                        pass.d, pass.div);
    }
}

// Output rows first, first + step, ... before `end`, into `dst` (a plane
// of the frame or of the working buffer), in runs of rows that show the
// same source row, two runs on neighbouring source rows at a time where
// that is safe. `direct`: dst is the frame, and two runs may go together
// only if none of the rows they write is one they read.
CAMFX_TARGET_AVX2 void run_range(const RunPass &pass, int32_t first, int32_t end, int32_t step, uint8_t *dst,
                                 bool direct)
{
    const Plane &plane = *pass.plane;
    const Reduced &r = *pass.r;
    const int64_t row_bytes = plane.row_bytes;
    for (int32_t row = first; row != end;) {
        RunRow a[MAX_RUN], b[MAX_RUN];
        RowSource sa, sb;
        bool multiply = false;
        const int32_t run_a = gather_run(pass, row, end, step, dst, a, &sa, &multiply);
        if (run_a == 0) {
            // The clamped last chroma row, of the plane and of its twin.
            chroma_last_row(plane, r, sa.s0, dst + row * row_bytes, sa.fy, pass.div);
            if (plane.twin > 0) {
                Plane second = plane;
                second.src += plane.twin;
                chroma_last_row(second, r, sa.s0 + plane.twin, dst + plane.twin + row * row_bytes, sa.fy, pass.div);
            }
            row += step;
            continue;
        }
        const int32_t next = row + run_a * step;
        bool multiply_b = multiply;
        const int32_t run_b = gather_run(pass, next, end, step, dst, b, &sb, &multiply_b);
        const int32_t source_a = source_row(plane, r, row);
        bool together = run_b > 0 && sb.s0 == sa.s0 + step * row_bytes;
        if (together && direct) {
            // The rows written lie beyond the three source rows read.
            const int64_t last_written = row + (run_a + run_b - 1) * step;
            together = step > 0 ? last_written < source_a : last_written > source_a + 1;
        }
        if (!together) {
            dispatch_rows<false>(pass, multiply, a, run_a, a, 0, sa.s0);
            row = next;
        } else if (step > 0) {
            dispatch_rows<true>(pass, multiply_b, a, run_a, b, run_b, sa.s0);
            row = next + run_b * step;
        } else {
            dispatch_rows<true>(pass, multiply_b, b, run_b, a, run_a, sb.s0);
            row = next + run_b * step;
        }
    }
}

// The zoomed plane, written over the frame's plane `frame`. Output row y
// reads source rows j(y) and j(y) + 1, and from 100 percent on j(y) - y
// never grows from one row to the next. So the rows split in three: at
// the top j(y) > y, and row y can go straight into the frame, top down, as
// every row above it has been read for the last time; at the bottom
// j(y) + 1 < y, and the rows go straight into the frame bottom up; in
// between (a few rows around the fixed point of the zoom) they go to the
// working buffer first, and are copied over the frame once the bottom rows,
// which read them, are done.
CAMFX_TARGET_AVX2 void fill_plane_runs(const Plane &plane, const Reduced &r, const RowPlan &plan, uint8_t *frame,
                                       const uint8_t *src, int64_t src_bytes, const Reciprocal16 &reciprocal)
{
    RunPass pass;
    pass.plane = &plane;
    pass.r = &r;
    pass.plan = &plan;
    pass.src = src;
    pass.src_bytes = src_bytes;
    pass.d.multiplier = _mm_set1_epi16((short)reciprocal.multiplier);
    pass.d.increment = _mm_set1_epi16((short)reciprocal.increment);
    pass.d.shift = _mm_cvtsi32_si128((int)reciprocal.shift);
    pass.div = make_divider(plane.divisor);
    pass.adjust = reciprocal.increment != 0 || reciprocal.shift != 0;
    int32_t top = 0;
    while (top < plane.rows && source_row(plane, r, top) > top)
        ++top;
    int32_t bottom = top;
    while (bottom < plane.rows && source_row(plane, r, bottom) + 1 >= bottom)
        ++bottom;
    run_range(pass, 0, top, 1, frame, true);
    run_range(pass, top, bottom, 1, plane.out, false);
    run_range(pass, plane.rows - 1, bottom - 1, -1, frame, true);
    const int64_t row_bytes = plane.row_bytes;
    for (int64_t offset = 0; offset <= plane.twin; offset += plane.twin > 0 ? plane.twin : 1)
        memcpy(frame + offset + top * row_bytes, plane.out + offset + top * row_bytes,
               (size_t)((bottom - top) * row_bytes));
}

// The strip fill of a plane into the working buffer, copied over the
// frame's plane `frame` once every row of it is done.
__attribute__((noinline)) void fill_plane_strips(const Plane &plane, const Reduced &r, uint8_t *frame,
                                                 const uint8_t *src, int64_t src_bytes, bool narrow,
                                                 const Reciprocal16 &reciprocal)
{
    if (narrow)
        fill_plane_avx2<false>(plane, r, src, src_bytes, reciprocal);
    else
        fill_plane_avx2<true>(plane, r, src, src_bytes, reciprocal);
    memcpy(frame, plane.out, (size_t)((int64_t)plane.row_bytes * plane.rows));
}

// The row runs for a plane whose reduced divisor fits a signed byte, when
// its plan fits the row plan's templates (and, for rows longer than the
// stack plan holds, the pool has a block for its halves); false, having
// written nothing, otherwise. The plan (about 6 KiB) lives on the stack
// only in this call, never together with the strip fill's plan; the
// halves of a longer row go to a block beside the zoom's own per-call
// buffers, so 4K frames take the row runs too.
__attribute__((noinline)) CAMFX_TARGET_AVX2 bool try_plane_runs(const Plane &plane, const Reduced &r, int32_t e,
                                                                uint8_t *frame, const uint8_t *src, int64_t src_bytes,
                                                                const Reciprocal16 &reciprocal)
{
    if (plane.divisor > 127 || plane.row_bytes > MAX_HALF_ROW)
        return false;
    RowPlan plan;
    Half stack_halves[STACK_HALVES];
    const int32_t halves = plane.row_bytes / HALF;
    Half *const block =
        halves > STACK_HALVES
            ? static_cast<Half *>(pool_allocate(NON_PAGED_POOL, sizeof(Half) * (size_t)halves, ALLOC_TAG))
            : nullptr;
    if (halves > STACK_HALVES && block == nullptr)
        return false;
    plan.half = block != nullptr ? block : stack_halves;
    const bool planned = plan_row(plane, r, e, &plan);
    if (planned)
        fill_plane_runs(plane, r, plan, frame, src, src_bytes, reciprocal);
    pool_free(block);
    return planned;
}
} // namespace

bool zoom_fill_avx2(uint8_t *frame, uint8_t *work, int32_t width, int32_t height, int32_t format,
                    const ZoomTables &tables, int32_t percent)
{
    Planes planes;
    if (!zoom_planes(frame, work, width, height, format, tables, percent, &planes))
        return false;
    const uint8_t *src = frame;
    for (int32_t i = 0; i < planes.count; ++i) {
        Plane plane = planes.plane[i];
        Reciprocal16 reciprocal = {0, 0, 0};
        const bool narrow = zoom_reciprocal16(plane.divisor, &reciprocal);
        uint8_t *frame_plane = frame + (plane.src - src);
        // The two chroma planes have the same shape and plan: in the row
        // runs they go through together.
        const bool pair = plane.kind == PLANE_CHROMA420 && i + 1 < planes.count;
        if (pair)
            plane.twin = planes.plane[i + 1].src - plane.src;
        if (narrow && percent >= 100 &&
            try_plane_runs(plane, planes.r, planes.e, frame_plane, src, planes.src_bytes, reciprocal)) {
            i += pair ? 1 : 0;
            continue;
        }
        plane.twin = 0;
        fill_plane_strips(plane, planes.r, frame_plane, src, planes.src_bytes, narrow, reciprocal);
    }
    return true;
}

#endif
