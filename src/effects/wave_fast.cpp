// Fast SFWaveWrap: one sine per column and one per row instead of one per
// pixel, integer coordinates, and whole blocks of pixels copied with SSE2.
//
// The plain code truncates fl(i + p) with p = amplitude * sin(x / cd) fixed
// per column (and fl(x + hx) with hx fixed per row). Write p = k + q with k
// = floor(p) and 0 <= q < 1. While the sum stays below 2^M in magnitude,
// the rounding of i + p moves it by at most 2^(M-54); when q is 0, or lies
// further than that from 0 and from 1, fl(i + p) lies strictly between the
// integers i + k and i + k + 1 (or equals i + k), so its truncation is
// i + k, or i + k + 1 where the sum is negative and q is not 0. Columns and
// rows whose q is too close to an integer (or whose p is not a number) keep
// the double formula. The shift k is small (|k| <= 100 here), so every
// output row reads from a few source rows: inside the frame, where no
// wrap applies, a block of 16 pixels is put together from the rows i + k
// its columns ask for, each a plain shifted copy, picked byte by byte by
// comparing the column's k.
#include "effects/wave.h"

#include <math.h>
#include <stdint.h>

#include "platform/cpu.h"

#ifdef CAMFX_SIMD
#include <emmintrin.h>
#endif

namespace {

// Table sizes: the per-call tables live on the stack, so wider frames take
// the plain loops.
constexpr int32_t MAX_COLUMNS = 2048;
constexpr int32_t MAX_ROW_BYTES = 4096;
constexpr int32_t BLOCK = 16;
constexpr int32_t MAX_BLOCKS = MAX_COLUMNS / BLOCK;
// Amplitudes up to this keep k in an int8_t; larger ones take the plain loops.
constexpr int32_t MAX_AMPLITUDE = 100;
constexpr int8_t UNSAFE = -128;

// The integer form of a displacement d added to integers n with |n + d|
// below `bound`: trunc(fl(n + d)) = n + whole (+1 where n + whole < 0 and
// `fraction`), valid when `exact`.
struct Displacement {
    int32_t whole;
    bool fraction;
    bool exact;
};

inline Displacement split_displacement(double d, double bound)
{
    if (!(d >= -MAX_AMPLITUDE && d <= MAX_AMPLITUDE))
        return {0, false, false};
    const double k = floor(d);
    const double q = d - k;
    // Eight times the largest rounding error of a sum below `bound`.
    const double margin = bound * 0x1p-50;
    if (q != 0 && (q <= margin || 1 - q <= margin))
        return {0, false, false};
    return {(int32_t)k, q != 0, true};
}

inline int32_t displaced(int32_t n, int32_t whole, bool fraction)
{
    const int32_t v = n + whole;
    return fraction && v < 0 ? v + 1 : v;
}

struct WaveTables {
    int8_t column_whole[MAX_COLUMNS]; // k per column, UNSAFE for the double formula
    uint8_t column_fraction[MAX_COLUMNS];
    // k per output byte of a row (RGB24, YUY2) or per chroma column (I420).
    int8_t byte_whole[MAX_ROW_BYTES];
    // Least and largest k of each block of 16 pixels (16 chroma columns in
    // I420); the least is UNSAFE when a column of the block is.
    int8_t block_min[MAX_BLOCKS], block_max[MAX_BLOCKS];
    int8_t chroma_min[MAX_BLOCKS / 2], chroma_max[MAX_BLOCKS / 2];
};

struct Wave {
    const uint8_t *src;
    uint8_t *dst;
    int32_t width, height, format;
    double a, cd, rd;
    WaveTables *t;
};

inline int32_t source_row(const Wave &w, int32_t i, int32_t x)
{
    const int8_t k = w.t->column_whole[x];
    if (k != UNSAFE)
        return wrap_row(displaced(i, k, w.t->column_fraction[x] != 0), w.height);
    return wrap_row(truncate_coordinate((double)i + w.a * sin((double)x / w.cd)), w.height);
}

inline int32_t source_column(const Wave &w, const Displacement &row, double hx, int32_t x)
{
    if (row.exact)
        return wrap_column(displaced(x, row.whole, row.fraction), w.width);
    return wrap_column(truncate_coordinate((double)x + hx), w.width);
}

void copy_pixels(const Wave &w, int32_t i, const Displacement &row, double hx, int32_t from, int32_t to,
                 int32_t parts)
{
    for (int32_t x = from; x < to; ++x)
        wave_copy_pixel(w.src, w.dst, w.width, w.height, w.format, i, x, source_row(w, i, x),
                        source_column(w, row, hx, x), parts);
}

void build_tables(const Wave &w)
{
    WaveTables &t = *w.t;
    const double bound = (double)w.height + MAX_AMPLITUDE + 2;
    for (int32_t x = 0; x < w.width; ++x) {
        const Displacement d = split_displacement(w.a * sin((double)x / w.cd), bound);
        t.column_whole[x] = d.exact ? (int8_t)d.whole : UNSAFE;
        t.column_fraction[x] = d.fraction ? 1 : 0;
    }
    for (int32_t b = 0; b < w.width / BLOCK; ++b) {
        int8_t lo = t.column_whole[BLOCK * b], hi = lo;
        for (int32_t x = BLOCK * b; x < BLOCK * (b + 1); ++x) {
            const int8_t k = t.column_whole[x];
            lo = k < lo ? k : lo;
            hi = k > hi ? k : hi;
        }
        t.block_min[b] = lo;
        t.block_max[b] = hi;
    }
    switch (w.format) {
    case CAMFX_EFFECT_RGB24:
        for (int32_t x = 0; x < w.width; ++x)
            for (int32_t c = 0; c < 3; ++c)
                t.byte_whole[3 * x + c] = t.column_whole[x];
        break;
    case CAMFX_EFFECT_YUY2:
        // A pair's U and V follow its first pixel.
        for (int32_t x = 0; x < w.width; ++x) {
            t.byte_whole[2 * x] = t.column_whole[x];
            t.byte_whole[2 * x + 1] = t.column_whole[x & ~1];
        }
        break;
    case CAMFX_EFFECT_I420: {
        // Chroma column m follows luma column 2m: source chroma row
        // i/2 + floor(k/2) for the even output row i.
        const int32_t cw = w.width / 2;
        for (int32_t m = 0; m < cw; ++m) {
            const int8_t k = t.column_whole[2 * m];
            t.byte_whole[m] = k == UNSAFE ? UNSAFE : (int8_t)(k >> 1);
        }
        for (int32_t b = 0; b < cw / BLOCK; ++b) {
            int8_t lo = t.column_whole[2 * BLOCK * b], hi = lo;
            for (int32_t m = BLOCK * b; m < BLOCK * (b + 1); ++m) {
                const int8_t k = t.column_whole[2 * m];
                lo = k < lo ? k : lo;
                hi = k > hi ? k : hi;
            }
            t.chroma_min[b] = lo;
            t.chroma_max[b] = hi;
        }
        break;
    }
    }
}

#ifdef CAMFX_SIMD
inline __m128i load(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline __m128i load(const int8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

// out[j] = (row0 + k[j] * stride)[j] for `vectors` x 16 bytes, k in lo..hi.
// With `chroma_back` the odd bytes come from two bytes further back (YUY2
// chroma of an odd shift, taken from the pair before).
inline void gather_rows(const uint8_t *row0, int64_t stride, const int8_t *k, int32_t lo, int32_t hi,
                        int32_t vectors, bool chroma_back, uint8_t *out)
{
    const __m128i luma_bytes = _mm_set1_epi16(0x00FF);
    const __m128i first = _mm_set1_epi8((char)lo), one = _mm_set1_epi8(1);
    for (int32_t v = 0; v < vectors; ++v) {
        const __m128i kv = load(k + 16 * v);
        __m128i acc = _mm_setzero_si128(), c_vector = first;
        const uint8_t *from = row0 + lo * stride + 16 * v;
        for (int32_t c = lo; c <= hi; ++c, from += stride, c_vector = _mm_add_epi8(c_vector, one)) {
            __m128i bytes = load(from);
            if (chroma_back)
                bytes = _mm_or_si128(_mm_and_si128(luma_bytes, bytes), _mm_andnot_si128(luma_bytes, load(from - 2)));
            acc = _mm_or_si128(acc, _mm_and_si128(_mm_cmpeq_epi8(kv, c_vector), bytes));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * v), acc);
    }
}

// Where the vector code may put together the block of 16 at `first`: its
// source columns need no wrap (first..first+15 inside lo..hi) and its
// source rows i + k for k in lo_k..hi_k lie inside the frame.
struct Span {
    int32_t first;
    int32_t lo_k, hi_k;
};

// A block whose columns straddle an edge of lo..hi: the block of 16 next to
// the edge inside it, starting at a multiple of `align` (YUY2 blocks hold
// whole pairs), with the k range of both fixed blocks it overlaps. Returns
// false when there is none, leaving the whole block to the scalar copy.
inline bool edge_span(int32_t x, int32_t lo, int32_t hi, int32_t align, int32_t blocks, int32_t b,
                      const int8_t *mins, const int8_t *maxs, Span &span)
{
    int32_t other;
    const int32_t after_lo = (lo + align - 1) / align * align;
    const int32_t before_hi = hi - BLOCK >= 0 ? (hi - BLOCK) / align * align : -1;
    if (x < lo && after_lo < x + BLOCK && after_lo + BLOCK <= hi && b + 1 < blocks) {
        span.first = after_lo;
        other = b + 1;
    } else if (x < hi && hi < x + BLOCK && before_hi >= lo && before_hi > x - BLOCK && b >= 1) {
        span.first = before_hi;
        other = b - 1;
    } else {
        return false;
    }
    if (mins[b] == UNSAFE || mins[other] == UNSAFE)
        return false;
    span.lo_k = mins[b] < mins[other] ? mins[b] : mins[other];
    span.hi_k = maxs[b] > maxs[other] ? maxs[b] : maxs[other];
    return true;
}

// One output row with the row's displacement exact: blocks that lie inside
// the frame in both directions are gathered, the rest copied pixel by pixel.
// Next to a column edge the block moves to lie inside; the pixels it then
// writes twice get the same value both times.
void vector_row(const Wave &w, int32_t i, const Displacement &row, double hx)
{
    const WaveTables &t = *w.t;
    const int32_t s = row.whole;
    const int32_t last_row = w.height - 1;
    // Output columns whose source column needs no wrap.
    const int32_t lo = s < 0 ? -s : 0, hi = s > 0 ? w.width - s : w.width;
    const int32_t bpp = w.format == CAMFX_EFFECT_RGB24 ? 3 : (w.format == CAMFX_EFFECT_YUY2 ? 2 : 1);
    const int64_t stride = (int64_t)bpp * w.width;
    const int32_t luma_parts = w.format == CAMFX_EFFECT_I420 ? WAVE_LUMA : WAVE_ALL;
    const bool chroma_back = w.format == CAMFX_EFFECT_YUY2 && s % 2 != 0;
    const int32_t blocks = w.width / BLOCK;
    auto gather = [&](int32_t x, int32_t lo_k, int32_t hi_k) {
        const int64_t at = (int64_t)i * stride + (int64_t)bpp * x;
        const int8_t *k = w.format == CAMFX_EFFECT_I420 ? t.column_whole + x : t.byte_whole + bpp * x;
        gather_rows(w.src + at + (int64_t)bpp * s, stride, k, lo_k, hi_k, bpp, chroma_back, w.dst + at);
    };
    int32_t x = 0;
    for (int32_t b = 0; b < blocks; ++b, x += BLOCK) {
        const bool rows_inside =
            t.block_min[b] != UNSAFE && i + t.block_min[b] >= 0 && i + t.block_max[b] <= last_row;
        if (rows_inside && x >= lo && x + BLOCK <= hi) {
            gather(x, t.block_min[b], t.block_max[b]);
            continue;
        }
        Span span;
        if (rows_inside && edge_span(x, lo, hi, w.format == CAMFX_EFFECT_YUY2 ? 2 : 1, blocks, b, t.block_min, t.block_max, span) &&
            i + span.lo_k >= 0 && i + span.hi_k <= last_row) {
            gather(span.first, span.lo_k, span.hi_k);
            if (span.first > x)
                copy_pixels(w, i, row, hx, x, span.first, luma_parts);
            else
                copy_pixels(w, i, row, hx, span.first + BLOCK, x + BLOCK, luma_parts);
            continue;
        }
        copy_pixels(w, i, row, hx, x, x + BLOCK, luma_parts);
    }
    copy_pixels(w, i, row, hx, x, w.width, luma_parts);

    if (w.format != CAMFX_EFFECT_I420 || i % 2 != 0)
        return;
    // Chroma of an even row (even sizes only): column m from pixel 2m, whose
    // source column 2m + s needs no wrap for m in c_lo..c_hi - 1.
    const int32_t cw = w.width / 2;
    const int32_t c_lo = s < 0 ? (1 - s) / 2 : 0;
    const int32_t last_inside = w.width - 1 - s;
    const int32_t c_hi = last_inside < 0 ? 0 : (last_inside / 2 + 1 < cw ? last_inside / 2 + 1 : cw);
    const int64_t planes[2] = {i420_u_offset(w.width, w.height), i420_v_offset(w.width, w.height)};
    const int32_t chroma_blocks = cw / BLOCK;
    auto gather_chroma = [&](int32_t m, int32_t lo_k, int32_t hi_k) {
        const int64_t at = (int64_t)(i / 2) * cw + m;
        for (const int64_t plane : planes)
            gather_rows(w.src + plane + at + (s >> 1), cw, t.byte_whole + m, lo_k >> 1, hi_k >> 1, 1, false,
                        w.dst + plane + at);
    };
    auto copy_chroma = [&](int32_t from, int32_t to) {
        for (int32_t n = from; n < to; ++n)
            copy_pixels(w, i, row, hx, 2 * n, 2 * n + 1, WAVE_CHROMA);
    };
    int32_t m = 0;
    for (int32_t b = 0; b < chroma_blocks; ++b, m += BLOCK) {
        const bool rows_inside =
            t.chroma_min[b] != UNSAFE && i + t.chroma_min[b] >= 0 && i + t.chroma_max[b] <= last_row;
        if (rows_inside && m >= c_lo && m + BLOCK <= c_hi) {
            gather_chroma(m, t.chroma_min[b], t.chroma_max[b]);
            continue;
        }
        Span span;
        if (rows_inside && edge_span(m, c_lo, c_hi, 1, chroma_blocks, b, t.chroma_min, t.chroma_max, span) &&
            i + span.lo_k >= 0 && i + span.hi_k <= last_row) {
            gather_chroma(span.first, span.lo_k, span.hi_k);
            if (span.first > m)
                copy_chroma(m, span.first);
            else
                copy_chroma(span.first + BLOCK, m + BLOCK);
            continue;
        }
        copy_chroma(m, m + BLOCK);
    }
    copy_chroma(m, cw);
}
#endif

inline bool overlaps(const uint8_t *a, const uint8_t *b, int64_t bytes)
{
    const uintptr_t x = (uintptr_t)a, y = (uintptr_t)b;
    return x < y ? y - x < (uint64_t)bytes : x - y < (uint64_t)bytes;
}

} // namespace

void sf_wave_wrap_fast(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude,
                       double cd, double rd, int32_t format)
{
    const int64_t bytes = frame_bytes(width, height, format);
    const int64_t row_bytes = (int64_t)width * (format == CAMFX_EFFECT_RGB24 ? 3 : (format == CAMFX_EFFECT_YUY2 ? 2 : 1));
    // The plain loops stay for overlapping buffers (the order of reads and
    // writes is part of the result), amplitudes too large for the small
    // shifts, frames wider than the tables and I420 of odd size (whose
    // chroma rows and columns do not pair up with the luma).
    if (overlaps(src, dst, bytes) || amplitude > MAX_AMPLITUDE || amplitude < -MAX_AMPLITUDE ||
        width > MAX_COLUMNS || row_bytes > MAX_ROW_BYTES ||
        (format == CAMFX_EFFECT_I420 && (width % 2 != 0 || height % 2 != 0))) {
        sf_wave_wrap_plain(src, dst, width, height, amplitude, cd, rd, format);
        return;
    }
    WaveTables tables;
    const Wave w = {src, dst, width, height, format, (double)amplitude, cd, rd, &tables};
    build_tables(w);
    bool vector = false;
#ifdef CAMFX_SIMD
    vector = cpu_level() >= CPU_SSE2;
#endif
    const double row_bound = (double)width + MAX_AMPLITUDE + 2;
    for (int32_t i = 0; i < height; ++i) {
        const double hx = w.a * sin((double)i / rd);
        const Displacement row = split_displacement(hx, row_bound);
#ifdef CAMFX_SIMD
        if (vector && row.exact) {
            vector_row(w, i, row, hx);
            continue;
        }
#endif
        copy_pixels(w, i, row, hx, 0, width, WAVE_ALL);
    }
    (void)vector;
}
