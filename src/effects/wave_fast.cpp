// Fast SFWaveWrap: one sine per column and one per row instead of one per
// pixel, integer coordinates, and rows put together from short copies.
//
// The plain code truncates fl(i + p) with p = amplitude * sin(x / cd) fixed
// per column (and fl(x + hx) with hx fixed per row). Write p = k + q with k
// = floor(p) and 0 <= q < 1. While the sum stays below 2^M in magnitude,
// the rounding of i + p moves it by at most 2^(M-54); when q is 0, or lies
// further than that from 0 and from 1, fl(i + p) lies strictly between the
// integers i + k and i + k + 1 (or equals i + k), so its truncation is
// i + k, or i + k + 1 where the sum is negative and q is not 0. Columns and
// rows whose q is too close to an integer (or whose p is not a number) keep
// the double formula.
//
// So output row i, at the columns whose source column needs no wrap, is
// source row i + k shifted sideways by the row's s, with k fixed per
// column. The columns are cut once per call into pieces of one k and at
// most 16 bytes; each row is then one 16-byte copy per piece, left to
// right, each running past its piece onto bytes the next piece rewrites.
// Pieces whose source row lies outside the frame (the wrap), columns that
// keep the double formula and the wrapped columns at either end are copied
// pixel by pixel.
//
// The tables cover a strip of at most TILE_COLUMNS columns, so a wide frame
// is done strip by strip, left to right, each strip top to bottom. A copy
// may run past its strip into the next one, which rewrites those bytes
// later; only the last strip must not run past its row's end (onto the
// next row, which the first strip has already written).
#include "effects/wave.h"

#include <math.h>
#include <stdint.h>

namespace {

// Columns a strip, at most: the per-call tables live on the stack (about
// 3.7 KB).
constexpr int32_t TILE_COLUMNS = 512;
// Pieces per strip row, at most: one a column (of luma, and of chroma in
// I420), so that no wave, however steep, leaves a strip without pieces.
constexpr int32_t MAX_PIECES = TILE_COLUMNS;
constexpr int32_t MAX_CHROMA_PIECES = TILE_COLUMNS / 2;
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
    int8_t column_whole[TILE_COLUMNS];       // k per strip column, UNSAFE for the double formula
    uint8_t fraction_bits[TILE_COLUMNS / 8]; // bit c % 8 of byte c / 8: the column's fraction
};

// The frame and the strip of columns x0 .. x0 + columns - 1 the tables
// describe (`last`: the strip that ends the rows).
struct Wave {
    const uint8_t *src;
    uint8_t *dst;
    int32_t width, height, format;
    double a, cd, rd;
    int32_t x0, columns;
    bool tiled, last;
    WaveTables *t;
    // The frames for the pixel by pixel copies, and their planes: rows
    // src_stride and dst_stride bytes apart, row_bytes long (all three the
    // same in a packed buffer, whose I420 chroma planes follow the luma).
    const WaveFrames *frames;
    bool packed;
    int64_t src_stride, dst_stride, row_bytes;
    const uint8_t *chroma_src[2];
    uint8_t *chroma_dst[2];
    int64_t chroma_src_stride[2], chroma_dst_stride[2];
};

// x is a frame column inside the strip.
inline int32_t source_row(const Wave &w, int32_t i, int32_t x)
{
    const int32_t c = x - w.x0;
    const int8_t k = w.t->column_whole[c];
    if (k != UNSAFE)
        return wrap_row(displaced(i, k, ((w.t->fraction_bits[c >> 3] >> (c & 7)) & 1) != 0), w.height);
    return wrap_row(truncate_coordinate((double)i + w.a * sin((double)x / w.cd)), w.height);
}

inline int32_t source_column(const Wave &w, const Displacement &row, double hx, int32_t x)
{
    if (row.exact)
        return wrap_column(displaced(x, row.whole, row.fraction), w.width);
    return wrap_column(truncate_coordinate((double)x + hx), w.width);
}

void copy_pixels(const Wave &w, int32_t i, const Displacement &row, double hx, int32_t from, int32_t to, int32_t parts)
{
    for (int32_t x = from; x < to; ++x)
        wave_copy_frame_pixel(*w.frames, i, x, source_row(w, i, x), source_column(w, row, hx, x), parts);
}

void build_tables(const Wave &w)
{
    WaveTables &t = *w.t;
    const double bound = (double)w.height + MAX_AMPLITUDE + 2;
    for (int32_t c = 0; c < w.columns; ++c) {
        const Displacement d = split_displacement(w.a * sin((double)(w.x0 + c) / w.cd), bound);
        t.column_whole[c] = d.exact ? (int8_t)d.whole : UNSAFE;
        if (c % 8 == 0)
            t.fraction_bits[c >> 3] = 0;
        if (d.fraction)
            t.fraction_bits[c >> 3] = (uint8_t)(t.fraction_bits[c >> 3] | 1 << (c & 7));
    }
}

// Piece n covers strip columns column[n] .. column[n + 1] - 1 of a row,
// which all read source row i + k[n] (UNSAFE: the double formula); at most
// 16 bytes. A list ends with a piece at the row's end. Two arrays rather
// than an array of pairs: three bytes a piece.
template <int32_t N>
struct PieceList {
    int16_t column[N + 1];
    int8_t k[N + 1];
};

struct PieceView {
    const int16_t *column;
    const int8_t *k;
};

template <int32_t N>
inline PieceView view(const PieceList<N> &list)
{
    return {list.column, list.k};
}

// Pieces of the rows (luma rows in I420) and of the I420 chroma rows,
// columns counted in chroma samples and k the luma k of pixel 2m. A count
// is -1 when its list would not fit.
struct PieceTable {
    int32_t pieces, chroma_pieces;
    // Every column's k is exact, and lies in k_min .. k_max.
    bool exact;
    int32_t k_min, k_max;
    PieceList<MAX_PIECES> piece;
    PieceList<MAX_CHROMA_PIECES> chroma;
    // The chroma pieces cut where k >> 1 changes: in an even row i, chroma
    // row (i + k) >> 1 is i / 2 + (k >> 1). Only for rows whose every k
    // reads inside the frame, where k itself does not matter.
    int32_t halved_pieces;
    PieceList<MAX_CHROMA_PIECES> halved;
};

// Cuts columns 0 .. n - 1 with k(c) = column_whole[c * step] into pieces of
// at most `most` columns; returns the count or -1 past `capacity`.
// With `halved` columns whose k differ but not k >> 1 share a piece, which
// keeps the k of its first column.
template <int32_t N>
int32_t cut_pieces(const WaveTables &t, int32_t n, int32_t step, int32_t most, bool halved, PieceList<N> &out)
{
    int32_t count = 0, start = 0;
    for (int32_t c = 0; c < n; ++c) {
        const int8_t k = t.column_whole[c * step];
        const int8_t before = c > 0 ? out.k[count - 1] : 0;
        const bool same = halved ? (k >> 1) == (before >> 1) && before != UNSAFE : k == before;
        if (c > 0 && same && k != UNSAFE && c - start < most)
            continue;
        if (count == N)
            return -1;
        out.column[count] = (int16_t)c;
        out.k[count++] = k;
        start = c;
    }
    out.column[count] = (int16_t)n;
    out.k[count] = 0;
    return count;
}

void build_pieces(const Wave &w, PieceTable &p)
{
    const int32_t bpp = w.frames->pixel_bytes;
    const bool i420 = w.frames->kind == WAVE_I420;
    p.pieces = cut_pieces(*w.t, w.columns, 1, 16 / bpp, false, p.piece);
    p.chroma_pieces = i420 ? cut_pieces(*w.t, w.columns / 2, 2, 16, false, p.chroma) : 0;
    p.halved_pieces = i420 ? cut_pieces(*w.t, w.columns / 2, 2, 16, true, p.halved) : 0;
    p.exact = true;
    p.k_min = p.k_max = w.t->column_whole[0];
    for (int32_t x = 0; x < w.columns; ++x) {
        const int32_t k = w.t->column_whole[x];
        p.exact = p.exact && k != UNSAFE;
        p.k_min = k < p.k_min ? k : p.k_min;
        p.k_max = k > p.k_max ? k : p.k_max;
    }
}

// Where the 16-byte copies may reach: reads inside the source frame,
// writes before the end of the plane being written (so that a copy running
// past its bytes only lands on bytes that a later copy rewrites).
struct CopyBounds {
    const uint8_t *src_begin, *src_end;
    const uint8_t *dst_end;
};

// dst[j] = src[j] for j < n (n <= 16), except that with `odd_chroma` the
// odd bytes take src[j - 2] (YUY2 chroma of an odd shift: the chroma of
// the pair before). With `vector` all 16 bytes are written when they and
// their sources lie inside the bounds. Odd bytes whose source lies before
// the frame are skipped: they belong to a pixel that a later copy puts back.
inline void copy_piece(uint8_t *dst, const uint8_t *src, int32_t n, bool odd_chroma, const CopyBounds &b, bool vector)
{
#ifdef CAMFX_X86_KERNELS
    if (vector && dst + 16 <= b.dst_end && src + 16 <= b.src_end && (!odd_chroma || src - 2 >= b.src_begin)) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
        if (odd_chroma) {
            const __m128i luma_bytes = _mm_set1_epi16(0x00FF);
            const __m128i back = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src - 2));
            bytes = _mm_or_si128(_mm_and_si128(luma_bytes, bytes), _mm_andnot_si128(luma_bytes, back));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), bytes);
        return;
    }
#endif
    for (int32_t j = 0; j < n; ++j) {
        if (!odd_chroma || j % 2 == 0)
            dst[j] = src[j];
        else if (src + j - 2 >= b.src_begin)
            dst[j] = src[j - 2];
    }
    (void)vector;
}

// One run of pieces of one output row, first .. end - 1, whose source
// columns need no wrap: `out` is the output row (or chroma row), `rows`
// the source plane with `stride` bytes a row, `shift` the bytes from an
// output byte to its source byte within a row, `k_shift` the right shift
// from a luma row to the plane's row (1 for I420 chroma). Pieces whose
// source row lies outside the plane, or that keep the double formula, are
// left to `fallback`, which copies their columns pixel by pixel. Everything
// the loop needs is a local: the stores may alias anything else.
//
// In YUY2 (`pairs`) a pair's chroma follows its first pixel, so where a
// piece starts at an odd column the V byte of the pair it splits belongs to
// the piece before: it is put back once the piece is copied, and after the
// last piece when the run ends at an odd column.
//
// With `checked` false the caller has made sure that every piece has an
// exact k, reads a source row inside the plane with a row after it, and
// writes a row that is not the plane's last, rows of at least 16 bytes:
// the copies then need no tests.
//
// `row_bytes` is the length of a row (a YUY2 run ends at an odd column
// before it). Frames with strides (`row_origin` 0 or more: the bytes from
// a row's start to `rows`' column) take no vector copies, and their odd
// chroma bytes from before their source row's start are skipped as those
// before the frame are.
template <bool pairs, bool checked, typename Fallback>
inline void copy_run(const PieceView piece, int32_t first, int32_t end, int32_t i, uint32_t last_row, int32_t bpp,
                     uint8_t *out, const uint8_t *rows, int64_t stride, int64_t row_bytes, int64_t row_origin,
                     int64_t shift, int32_t k_shift, bool odd_chroma, const CopyBounds bounds, bool vector,
                     Fallback fallback)
{
    const int64_t chroma_from = shift - (odd_chroma ? 2 : 0);
#ifdef CAMFX_X86_KERNELS
    if (!checked && vector) {
        const uint8_t *const shifted = rows + shift;
        const __m128i luma_bytes = _mm_set1_epi16(0x00FF);
        auto fetch = [&](int32_t n) {
            const uint8_t *from =
                shifted + (int64_t)((i + piece.k[n]) >> k_shift) * stride + (int64_t)bpp * piece.column[n];
            __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
            if (pairs && odd_chroma)
                bytes = _mm_or_si128(
                    _mm_and_si128(luma_bytes, bytes),
                    _mm_andnot_si128(luma_bytes, _mm_loadu_si128(reinterpret_cast<const __m128i *>(from - 2))));
            return bytes;
        };
        auto put = [&](int32_t n, __m128i bytes) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + (int64_t)bpp * piece.column[n]), bytes);
            if (pairs && n > first && piece.column[n] % 2 != 0) {
                const int64_t o = 2 * (int64_t)piece.column[n] + 1;
                out[o] = rows[(int64_t)((i + piece.k[n - 1]) >> k_shift) * stride + o + chroma_from];
            }
        };
        // Four loads before their four stores: a load issued behind a store
        // to an address with the same low bits can wait for it.
        int32_t n = first;
        for (; n + 4 <= end; n += 4) {
            const __m128i a = fetch(n), b = fetch(n + 1), c = fetch(n + 2), d = fetch(n + 3);
            put(n, a);
            put(n + 1, b);
            put(n + 2, c);
            put(n + 3, d);
        }
        for (; n < end; ++n)
            put(n, fetch(n));
        const int32_t x_end = piece.column[end];
        if (pairs && first < end && x_end % 2 != 0 && (int64_t)x_end * 2 < row_bytes) {
            const int64_t o = 2 * (int64_t)x_end + 1;
            out[o] = rows[(int64_t)((i + piece.k[end - 1]) >> k_shift) * stride + o + chroma_from];
        }
        return;
    }
#endif
    const uint8_t *previous = nullptr; // source row of the piece before, null where it went pixel by pixel
    for (int32_t n = first; n < end; ++n) {
        const int32_t x0 = piece.column[n], x1 = piece.column[n + 1], k = piece.k[n];
        const int32_t luma_row = i + k;
        const uint8_t *from_row = nullptr;
        if (k != UNSAFE && (uint32_t)luma_row <= last_row) {
            from_row = rows + (int64_t)(luma_row >> k_shift) * stride;
            const int64_t at = (int64_t)bpp * x0;
            CopyBounds piece_bounds = bounds;
            if (row_origin >= 0)
                piece_bounds.src_begin = from_row - row_origin;
            copy_piece(out + at, from_row + at + shift, bpp * (x1 - x0), odd_chroma, piece_bounds, vector);
        } else {
            fallback(x0, x1);
        }
        if (pairs && x0 % 2 != 0 && n > first) {
            if (previous)
                out[2 * (int64_t)x0 + 1] = previous[2 * (int64_t)x0 + 1 + chroma_from];
            else
                fallback(x0 - 1, x0);
        }
        previous = from_row;
    }
    const int32_t x_end = piece.column[end];
    if (pairs && first < end && x_end % 2 != 0 && (int64_t)x_end * 2 < row_bytes) {
        if (previous)
            out[2 * (int64_t)x_end + 1] = previous[2 * (int64_t)x_end + 1 + chroma_from];
        else
            fallback(x_end - 1, x_end);
    }
}

// Drops the last pieces of first .. end - 1 whose 16-byte store would
// pass `limit` bytes from the strip's start; returns the new end.
inline int32_t trim_to(const PieceView piece, int32_t first, int32_t end, int32_t bpp, int64_t limit)
{
    while (end > first && (int64_t)bpp * piece.column[end - 1] + 16 > limit)
        --end;
    return end;
}

// The strip's part of one output row whose displacement s is exact.
void piece_row(const Wave &w, const PieceTable &p, int32_t i, const Displacement &row, double hx, bool vector)
{
    const int32_t s = row.whole;
    // Strip columns whose source column x + s needs no wrap.
    const int32_t lo = (s < 0 ? -s : 0) - w.x0, hi = (s > 0 ? w.width - s : w.width) - w.x0;
    const bool yuy2 = w.frames->kind == WAVE_YUY2, i420 = w.frames->kind == WAVE_I420;
    const int32_t bpp = w.frames->pixel_bytes;
    const int64_t bytes = w.packed ? frame_bytes(w.width, w.height, w.format) : 0;
    const int32_t luma_parts = i420 ? WAVE_LUMA : WAVE_ALL;
    const uint32_t last_row = (uint32_t)(w.height - 1);
    // Rows well inside the frame: every piece reads a row with one after it
    // and writes a row that is not the last (of the chroma rows either), so
    // that with strips of 16 bytes or more a copy running past its piece
    // stays inside the next strip or row.
    const bool inside = p.exact && i + p.k_min >= 1 && i + p.k_max <= w.height - 3 && i <= w.height - 4;
    const bool luma_inside = inside && (int64_t)bpp * w.columns >= 16;
    int32_t first = 0, end = p.pieces;
    while (first < end && p.piece.column[first] < lo)
        ++first;
    while (end > first && p.piece.column[end] > hi)
        --end;
    if (luma_inside && w.tiled && w.last)
        end = trim_to(view(p.piece), first, end, bpp, (int64_t)bpp * w.columns);
    const int32_t x_first = w.x0 + (first < end ? p.piece.column[first] : w.columns);
    const int32_t x_end = w.x0 + (first < end ? p.piece.column[end] : w.columns);

    uint8_t *const out_row = w.dst + (int64_t)i * w.dst_stride;
    // Strips stop their copies at the row's end, a single one at the plane's
    // (frames with strides copy the pieces' bytes only).
    const CopyBounds bounds = {w.src, w.src + bytes,
                               w.tiled || !w.packed ? out_row + w.row_bytes
                                                    : w.dst + (i420 ? (int64_t)w.width * w.height : bytes)};
    uint8_t *const out = out_row + (int64_t)bpp * w.x0;
    const uint8_t *const rows = w.src + (int64_t)bpp * w.x0;
    const int64_t origin = w.packed ? -1 : (int64_t)bpp * w.x0, stride = w.src_stride, row_bytes = w.row_bytes;
    auto fallback = [&](int32_t from, int32_t to) { copy_pixels(w, i, row, hx, w.x0 + from, w.x0 + to, luma_parts); };
    if (yuy2 && luma_inside)
        copy_run<true, false>(view(p.piece), first, end, i, last_row, bpp, out, rows, stride, row_bytes, origin,
                              2 * (int64_t)s, 0, s % 2 != 0, bounds, vector, fallback);
    else if (yuy2)
        copy_run<true, true>(view(p.piece), first, end, i, last_row, bpp, out, rows, stride, row_bytes, origin,
                             2 * (int64_t)s, 0, s % 2 != 0, bounds, vector, fallback);
    else if (luma_inside)
        copy_run<false, false>(view(p.piece), first, end, i, last_row, bpp, out, rows, stride, row_bytes, origin,
                               (int64_t)bpp * s, 0, false, bounds, vector, fallback);
    else
        copy_run<false, true>(view(p.piece), first, end, i, last_row, bpp, out, rows, stride, row_bytes, origin,
                              (int64_t)bpp * s, 0, false, bounds, vector, fallback);
    copy_pixels(w, i, row, hx, w.x0, x_first, luma_parts);
    copy_pixels(w, i, row, hx, x_end, w.x0 + w.columns, luma_parts);
    if (!i420 || i % 2 != 0)
        return;

    // Chroma of an even row: sample m follows pixel 2m, from chroma row
    // (i + k) / 2 and column m + floor(s / 2); pixel 2m needs no wrap for m
    // in (lo + 1) / 2 .. (hi + 1) / 2 - 1 (strip columns, x0 being even).
    const int32_t cw = w.width / 2, c0 = w.x0 / 2, strip_cw = w.columns / 2;
    const int32_t m_lo = (lo + 1) / 2, m_hi = (hi + 1) / 2;
    const bool chroma_inside = inside && strip_cw >= 16 && p.halved_pieces >= 0;
    const PieceView chroma = chroma_inside ? view(p.halved) : view(p.chroma);
    int32_t c_first = 0, c_end = chroma_inside ? p.halved_pieces : p.chroma_pieces;
    while (c_first < c_end && chroma.column[c_first] < m_lo)
        ++c_first;
    while (c_end > c_first && chroma.column[c_end] > m_hi)
        --c_end;
    if (chroma_inside && w.tiled && w.last)
        c_end = trim_to(chroma, c_first, c_end, 1, strip_cw);
    const int32_t m_first = c0 + (c_first < c_end ? chroma.column[c_first] : strip_cw);
    const int32_t m_end = c0 + (c_first < c_end ? chroma.column[c_end] : strip_cw);
    auto chroma_fallback = [&](int32_t from, int32_t to) {
        copy_pixels(w, i, row, hx, 2 * (c0 + from), 2 * (c0 + to), WAVE_CHROMA);
    };
    for (int32_t c = 0; c < 2; ++c) {
        uint8_t *const chroma_row = w.chroma_dst[c] + (int64_t)(i / 2) * w.chroma_dst_stride[c];
        const CopyBounds chroma_bounds = {w.src, w.src + bytes,
                                          w.tiled || !w.packed ? chroma_row + cw
                                                               : w.chroma_dst[c] + (int64_t)cw * (w.height / 2)};
        const uint8_t *const chroma_rows = w.chroma_src[c] + c0;
        const int64_t chroma_origin = w.packed ? -1 : c0, chroma_stride = w.chroma_src_stride[c];
        if (chroma_inside)
            copy_run<false, false>(chroma, c_first, c_end, i, last_row, 1, chroma_row + c0, chroma_rows, chroma_stride,
                                   cw, chroma_origin, s >> 1, 1, false, chroma_bounds, vector, chroma_fallback);
        else
            copy_run<false, true>(chroma, c_first, c_end, i, last_row, 1, chroma_row + c0, chroma_rows, chroma_stride,
                                  cw, chroma_origin, s >> 1, 1, false, chroma_bounds, vector, chroma_fallback);
    }
    copy_pixels(w, i, row, hx, 2 * c0, 2 * m_first, WAVE_CHROMA);
    copy_pixels(w, i, row, hx, 2 * m_end, w.x0 + w.columns, WAVE_CHROMA);
}

// The piece copies, with 16-byte vectors when `vector` is true (packed
// buffers only: frames with strides copy the pieces' bytes alone). The
// plain loops stay for overlapping buffers (the order of reads and writes
// is part of the result), amplitudes too large for the small shifts, I420
// of odd size (whose chroma rows and columns do not pair up with the luma)
// and YUY2 of odd width (whose pairs run across rows).
bool wave(const WaveFrames &f, int32_t amplitude, double cd, double rd, bool vector)
{
    const int32_t width = f.width, height = f.height;
    if (amplitude > MAX_AMPLITUDE || amplitude < -MAX_AMPLITUDE)
        return false;
    if (f.packed) {
        const int32_t format = f.format;
        if (frames_overlap(f.src[0], f.dst[0], frame_bytes(width, height, format)) ||
            (format == CAMFX_EFFECT_I420 && (width % 2 != 0 || height % 2 != 0)) ||
            (format == CAMFX_EFFECT_YUY2 && width % 2 != 0))
            return false;
    }
    // The packed buffer's kind and planes, as the pieces see them.
    WaveFrames frames = f;
    if (f.packed) {
        const int32_t format = f.format;
        frames.kind = format == CAMFX_EFFECT_I420 ? WAVE_I420 : (format == CAMFX_EFFECT_YUY2 ? WAVE_YUY2 : WAVE_PIXELS);
        frames.pixel_bytes = luma_step(format);
        frames.src_stride[0] = frames.dst_stride[0] = (int64_t)frames.pixel_bytes * width;
        if (format == CAMFX_EFFECT_I420) {
            const int64_t planes[2] = {i420_u_offset(width, height), i420_v_offset(width, height)};
            for (int32_t c = 0; c < 2; ++c) {
                frames.src[1 + c] = f.src[0] + planes[c];
                frames.dst[1 + c] = f.dst[0] + planes[c];
                frames.src_stride[1 + c] = frames.dst_stride[1 + c] = width / 2;
            }
        }
    }
    vector = vector && f.packed;
    // Strips of one even width (the last takes what is left), so that
    // pairs and chroma samples never straddle two.
    const int32_t strips = (width + TILE_COLUMNS - 1) / TILE_COLUMNS;
    const int32_t strip_width = strips == 1 ? width : ((width + strips - 1) / strips + 1) & ~1;
    const double row_bound = (double)width + MAX_AMPLITUDE + 2;
    WaveTables tables;
    PieceTable pieces;
    for (int32_t x0 = 0; x0 < width; x0 += strip_width) {
        const int32_t columns = width - x0 < strip_width ? width - x0 : strip_width;
        Wave w = {};
        w.src = frames.src[0];
        w.dst = frames.dst[0];
        w.width = width;
        w.height = height;
        w.format = f.format;
        w.a = (double)amplitude;
        w.cd = cd;
        w.rd = rd;
        w.x0 = x0;
        w.columns = columns;
        w.tiled = strips > 1;
        w.last = x0 + columns == width;
        w.t = &tables;
        w.frames = &frames;
        w.packed = f.packed;
        w.src_stride = frames.src_stride[0];
        w.dst_stride = frames.dst_stride[0];
        w.row_bytes = (int64_t)frames.pixel_bytes * width;
        for (int32_t c = 0; c < 2; ++c) {
            w.chroma_src[c] = frames.src[1 + c];
            w.chroma_dst[c] = frames.dst[1 + c];
            w.chroma_src_stride[c] = frames.src_stride[1 + c];
            w.chroma_dst_stride[c] = frames.dst_stride[1 + c];
        }
        build_tables(w);
        build_pieces(w, pieces);
        const bool by_pieces = pieces.pieces >= 0 && pieces.chroma_pieces >= 0;
        for (int32_t i = 0; i < height; ++i) {
            const double hx = w.a * sin((double)i / rd);
            const Displacement row = split_displacement(hx, row_bound);
            if (by_pieces && row.exact) {
                piece_row(w, pieces, i, row, hx, vector);
                continue;
            }
            copy_pixels(w, i, row, hx, x0, x0 + columns, WAVE_ALL);
        }
    }
    return true;
}

} // namespace

namespace {

// Columns a strip of sf_wave_wrap_columns: its table of sines (2 KB) lives
// on the stack.
constexpr int32_t SINE_COLUMNS = 256;

} // namespace

bool sf_wave_wrap_columns(const WaveFrames &f, int32_t amplitude, double cd, double rd)
{
    if (f.packed)
        return false;
    // The plain loops' arithmetic term for term, sin(x / cd) kept per
    // column; src and dst are separate, so the order of the strips does
    // not matter.
    const double a = (double)amplitude;
    double sine[SINE_COLUMNS];
    for (int32_t x0 = 0; x0 < f.width; x0 += SINE_COLUMNS) {
        const int32_t x1 = f.width - x0 < SINE_COLUMNS ? f.width : x0 + SINE_COLUMNS;
        for (int32_t x = x0; x < x1; ++x)
            sine[x - x0] = sin((double)x / cd);
        for (int32_t i = 0; i < f.height; ++i) {
            const double hx = a * sin((double)i / rd);
            for (int32_t x = x0; x < x1; ++x) {
                const int32_t sx = wrap_column(truncate_coordinate((double)x + hx), f.width);
                const int32_t sy = wrap_row(truncate_coordinate((double)i + a * sine[x - x0]), f.height);
                wave_copy_frame_pixel(f, i, x, sy, sx, WAVE_ALL);
            }
        }
    }
    return true;
}

bool sf_wave_wrap_pieces(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude, double cd,
                         double rd, int32_t format)
{
    return wave(wave_packed_frames(src, dst, width, height, format), amplitude, cd, rd, false);
}

bool sf_wave_wrap_frame_pieces(const WaveFrames &frames, int32_t amplitude, double cd, double rd)
{
    return wave(frames, amplitude, cd, rd, false);
}

#ifdef CAMFX_X86_KERNELS
bool sf_wave_wrap_sse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude, double cd,
                       double rd, int32_t format)
{
    return wave(wave_packed_frames(src, dst, width, height, format), amplitude, cd, rd, true);
}
#endif
