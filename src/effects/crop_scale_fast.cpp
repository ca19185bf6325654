// Fast FxVideoResize: the blend of crop_scale.cpp with the column positions
// worked out once per call instead of once per sample, and each source row
// gathered once instead of once per output row that reads it.
//
// Every output row of a plane is a run of bytes, and output byte j of a row
// always reads the same bytes of its source rows: P at a fixed offset from
// the row's start, R a fixed step further (none where fx is 0), D at the
// same offset one row down. The blend splits into a horizontal half that
// depends on the source row alone and a vertical half that depends on the
// output row's fy:
//
//   fy*D + (200 - fx - fy)*P + fx*R = [fx*R + (100 - fx)*P] + [fy*D + (100 - fy)*P]
//
// The row is worked in chunks of columns with a table of offsets and
// weights per chunk. For each chunk, a source row is gathered once into P
// and the horizontal half (two such rows are kept, P's and D's); each
// output row is then a plain pass over the two gathered rows. With AVX2 a
// block of 16 output bytes gathers all its P and R from one 16-byte window
// of the source row when they fit in one; a chunk where some block does
// not fit uses blocks of 12 bytes in RGB24 (four pixels) or 8 bytes
// otherwise, which fit for p up to 100 (about 90 in I420). Blocks that do
// not fit, blocks whose window would reach past the frame's end and the
// plane's last row take the scalar loop. The exact 2x upscale (p = 50)
// skips the tables, its weights repeating every two samples: see
// run_double_job, and run_double_yuy2_avx2 for YUY2 with AVX2.
#include "effects/crop_scale.h"

#include <stdint.h>

#include "frame/frame.h"

#ifdef CAMFX_X86_KERNELS
#  define CAMFX_AVX2 CAMFX_TARGET_AVX2
#endif

namespace {

// Output bytes per column chunk, at most: the chunk's table and its two
// gathered rows (under 8 KB) must fit on a kernel stack, and longer rows
// mean fewer passes down the frame. A whole number of blocks of 16, 12
// or 8 bytes.
constexpr int32_t CHUNK = 384;
constexpr int32_t BLOCK = 16;
#ifdef CAMFX_X86_KERNELS
constexpr int32_t MAX_BLOCKS = CHUNK / 8;
#endif

// How the bytes of an output row map to samples of the source row.
enum MapKind : int32_t {
    MAP_PLANE, // one sample per byte (the I420 planes)
    MAP_RGB24, // B, G, R of each pixel, step 3
    MAP_YUY2,  // Y0 U Y1 V: luma step 2, chroma pairs step 4 (even widths)
    MAP_QUAD,  // the 4 bytes of each pixel, step 4
};

// One plane of the frame as the row loop walks it.
struct Job {
    const uint8_t *first; // the plane's first source sample
    int64_t row_bytes;    // source row r starts at (r * row_bytes) >> row_shift
    int32_t row_shift;
    int32_t rows; // source rows, also the output rows
    int32_t top;  // window's first row in this plane
    uint8_t *out; // output row i starts at out + i * out_stride
    int64_t out_stride;
    int32_t row_length; // bytes per output row
    MapKind kind;
    int32_t columns; // samples per row (pixels for RGB24 and YUY2)
    int32_t left;    // window's first column in this plane
    int32_t p;
    // A packed buffer: a window may read on into the next rows, up to the
    // frame's end, and R after a row's last sample is the next byte. Else
    // rows have strides: a window stays within the row's
    // `source_row_bytes`, and R after its last sample is the first sample
    // of the next row.
    bool packed;
    int64_t source_row_bytes;
};

// Where output byte j of a row reads: P at `offset`, R `step` further on;
// `last` marks a sample in the plane's last column, whose R in the plane's
// last row is P itself.
struct Entry {
    int32_t offset;
    int32_t step;
    int32_t fraction;
    bool last;
    int32_t channel; // offset of the same byte in the row's first sample
};

inline Entry map_entry(const Job &job, int32_t j)
{
    switch (job.kind) {
    case MAP_RGB24: {
        const ResizePosition c = window_position(job.left, job.p, j / 3, job.columns);
        return {3 * c.index + j % 3, 3, c.fraction, c.index == job.columns - 1, j % 3};
    }
    case MAP_YUY2: {
        if (j % 2 == 0) {
            const ResizePosition c = window_position(job.left, job.p, j / 2, job.columns);
            return {2 * c.index, 2, c.fraction, c.index == job.columns - 1, 0};
        }
        // U of pair k at byte 4k + 1, V at 4k + 3; the pairs' window starts
        // at left / 2 whatever the parity of left.
        const int32_t pairs = job.columns / 2;
        const ResizePosition c = window_position(job.left / 2, job.p, j / 4, pairs);
        return {4 * c.index + 1 + (j % 4 == 3 ? 2 : 0), 4, c.fraction, c.index == pairs - 1, 1 + (j % 4 == 3 ? 2 : 0)};
    }
    case MAP_QUAD: {
        const ResizePosition c = window_position(job.left, job.p, j / 4, job.columns);
        return {4 * c.index + j % 4, 4, c.fraction, c.index == job.columns - 1, j % 4};
    }
    case MAP_PLANE:
    default: {
        const ResizePosition c = window_position(job.left, job.p, j, job.columns);
        return {c.index, 1, c.fraction, c.index == job.columns - 1, 0};
    }
    }
}

// Offsets and weights of `length` output bytes of a row. R is read
// `r_step` bytes after P (`r_step_last` in the plane's last row); both are
// 0 where fx is 0, so that no byte is read that cannot change the result.
// The arrays run a block past the chunk: the vector code reads and writes
// whole blocks, and the bytes past `length` are never used.
struct ColumnTable {
    int32_t length;
    int32_t offset[CHUNK + BLOCK];
    uint8_t r_step[CHUNK + BLOCK];
    uint8_t r_step_last[CHUNK + BLOCK];
    // fx in the low byte, 100 - fx in the high one: the weights of the
    // interleaved (R, P) bytes.
    uint16_t weights[CHUNK + BLOCK];
    // Rows with strides: the bytes whose R is the first sample of the next
    // row (their r_step is 0, and the gathered row is corrected after),
    // from wrap_from on, with R's offset in that row, NO_WRAP for the rest.
    int32_t wrap_from;
    uint8_t wrap_offset[CHUNK + BLOCK];
#ifdef CAMFX_X86_KERNELS
    // Blocks of `block_bytes` output bytes, the last one moved back to end
    // at `length`. Each reads P and R from the 16 source bytes at `base`,
    // picked by the two shuffles; `base` is -1 for a block whose bytes do
    // not fit in 16.
    int32_t blocks;
    int32_t block_bytes;
    bool all_fit;  // every block's base is 0 or more
    int32_t reach; // the furthest byte past a row's start that a window reads, plus one
    int32_t block_start[MAX_BLOCKS];
    int32_t base[MAX_BLOCKS];
    alignas(16) uint8_t mask_p[MAX_BLOCKS][BLOCK];
    alignas(16) uint8_t mask_r[MAX_BLOCKS][BLOCK];
#endif
};

constexpr uint8_t NO_WRAP = 0xFF;

void build_entries(const Job &job, int32_t start, int32_t length, ColumnTable &t)
{
    t.length = length;
    t.wrap_from = length;
    for (int32_t j = 0; j < CHUNK + BLOCK; ++j) {
        t.wrap_offset[j] = NO_WRAP;
        if (j >= length) {
            t.offset[j] = 0;
            t.r_step[j] = t.r_step_last[j] = 0;
            t.weights[j] = 0;
            continue;
        }
        const Entry e = map_entry(job, start + j);
        const bool wraps = !job.packed && e.last && e.fraction != 0;
        t.offset[j] = e.offset;
        t.r_step[j] = (uint8_t)(e.fraction != 0 && !wraps ? e.step : 0);
        t.r_step_last[j] = (uint8_t)(e.fraction != 0 && !e.last ? e.step : 0);
        t.weights[j] = (uint16_t)(e.fraction | (100 - e.fraction) << 8);
        if (wraps) {
            // The same byte of the next row's first sample (pixel, pair).
            t.wrap_offset[j] = (uint8_t)e.channel;
            t.wrap_from = j < t.wrap_from ? j : t.wrap_from;
        }
    }
}

#ifdef CAMFX_X86_KERNELS
// Blocks of n output bytes; true when every one reads inside 16 bytes.
bool build_blocks(ColumnTable &t, int32_t n)
{
    t.block_bytes = n;
    t.blocks = t.length < n ? 0 : (t.length + n - 1) / n;
    t.reach = 0;
    bool all = true;
    for (int32_t b = 0; b < t.blocks; ++b) {
        const int32_t j0 = b * n + n <= t.length ? b * n : t.length - n;
        int32_t lo = t.offset[j0], hi = t.offset[j0];
        for (int32_t k = 0; k < n; ++k) {
            const int32_t o = t.offset[j0 + k];
            lo = o < lo ? o : lo;
            const int32_t reach = o + t.r_step[j0 + k];
            hi = reach > hi ? reach : hi;
        }
        t.block_start[b] = j0;
        t.base[b] = hi - lo < BLOCK ? lo : -1;
        all = all && t.base[b] >= 0;
        t.reach = lo + BLOCK > t.reach ? lo + BLOCK : t.reach;
        for (int32_t k = 0; k < BLOCK; ++k) {
            // Bytes past a short block are picked from byte 0; the next
            // block overwrites them.
            const bool used = k < n && t.base[b] >= 0;
            t.mask_p[b][k] = (uint8_t)(used ? t.offset[j0 + k] - lo : 0);
            t.mask_r[b][k] = (uint8_t)(used ? t.offset[j0 + k] - lo + t.r_step[j0 + k] : 0);
        }
    }
    t.all_fit = all;
    return all;
}
#endif

// One source row gathered for the chunk: P of every output byte, and the
// horizontal half of its blend, fx*R + (100 - fx)*P, plus the 1 that the
// division below needs. Both run a block past the chunk (see ColumnTable).
struct GatheredRow {
    int32_t row; // source row held, -1 for none
    uint8_t p[CHUNK + BLOCK];
    uint16_t h[CHUNK + BLOCK];
};

// The blend's sum s = h + fy*D + (100 - fy)*P lies in 0..200*255, where
// s / 200 equals ((s + 1) * 41943) >> 23 (a high-half multiply and a shift
// by 7 in 16-bit lanes); h carries the + 1.
inline uint8_t divide_sum_plus_one(uint32_t sum_plus_one)
{
    return (uint8_t)resize_divide_by_200(sum_plus_one - 1);
}

void gather_bytes(const ColumnTable &t, const uint8_t *row, bool last, int32_t from, int32_t to, GatheredRow &g)
{
    const uint8_t *r_step = last ? t.r_step_last : t.r_step;
    for (int32_t j = from; j < to; ++j) {
        const int32_t o = t.offset[j];
        const uint32_t p = row[o], r = row[o + r_step[j]];
        const uint32_t fx = t.weights[j] & 0xFF;
        g.p[j] = (uint8_t)p;
        g.h[j] = (uint16_t)(fx * r + (100 - fx) * p + 1);
    }
}

void blend_bytes(const GatheredRow &p_row, const GatheredRow &d_row, uint32_t fy, int32_t from, int32_t to,
                 uint8_t *out)
{
    for (int32_t j = from; j < to; ++j)
        out[j] = divide_sum_plus_one(p_row.h[j] + fy * d_row.p[j] + (100 - fy) * p_row.p[j]);
}

#ifdef CAMFX_X86_KERNELS
CAMFX_AVX2 inline __m128i load16(const void *a)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(a));
}

CAMFX_AVX2 inline void store16(void *a, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(a), v);
}

// The plane's last row takes the scalar loop (its R differs in the last
// column), and so does a block whose window would reach past the frame.
CAMFX_AVX2 void gather_row_avx2(const ColumnTable &t, const uint8_t *row, int64_t room, GatheredRow &g)
{
    if (t.blocks == 0) {
        gather_bytes(t, row, false, 0, t.length, g);
        return;
    }
    // Locals: the stores below may alias anything reached through t or g.
    const __m128i one = _mm_set1_epi16(1);
    const int32_t n = t.block_bytes, blocks = t.blocks;
    const int32_t *const start = t.block_start, *const base = t.base;
    const uint16_t *const weights = t.weights;
    uint8_t *const p_out = g.p;
    uint16_t *const h_out = g.h;
    // Every block tested only where some block does not fit its window or
    // the furthest window would reach past the frame.
    const bool checked = !t.all_fit || t.reach > room;
    for (int32_t b = 0; b < blocks; ++b) {
        const int32_t j = start[b], at = base[b];
        if (checked && (at < 0 || at + BLOCK > room)) {
            gather_bytes(t, row, false, j, j + n, g);
            continue;
        }
        const __m128i window = load16(row + at);
        const __m128i p = _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i *>(t.mask_p[b])));
        const __m128i r = _mm_shuffle_epi8(window, _mm_load_si128(reinterpret_cast<const __m128i *>(t.mask_r[b])));
        store16(p_out + j, p);
        // Each product sum is at most 100*255: the saturating multiply-add
        // is exact.
        store16(h_out + j, _mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(r, p), load16(weights + j)), one));
        store16(h_out + j + 8, _mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(r, p), load16(weights + j + 8)), one));
    }
}

CAMFX_AVX2 inline __m128i blend16(const GatheredRow &p_row, const GatheredRow &d_row, __m128i fy, __m128i multiplier,
                                  int32_t j)
{
    const __m128i p = load16(p_row.p + j), d = load16(d_row.p + j);
    // fy*D + (100 - fy)*P is at most 100*255 and the whole sum below 2^16.
    const __m128i low = _mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(d, p), fy), load16(p_row.h + j));
    const __m128i high = _mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(d, p), fy), load16(p_row.h + j + 8));
    return _mm_packus_epi16(_mm_srli_epi16(_mm_mulhi_epu16(low, multiplier), 7),
                            _mm_srli_epi16(_mm_mulhi_epu16(high, multiplier), 7));
}

// A row shorter than a block is blended byte by byte; otherwise the last
// block is moved back to end at the row's end and recomputes a few bytes.
CAMFX_AVX2 void blend_row_avx2(const GatheredRow &p_row, const GatheredRow &d_row, uint32_t fy, int32_t length,
                               uint8_t *out)
{
    if (length < BLOCK) {
        blend_bytes(p_row, d_row, fy, 0, length, out);
        return;
    }
    const __m128i weights = _mm_set1_epi16((int16_t)(((100 - fy) << 8) | fy));
    const __m128i multiplier = _mm_set1_epi16((int16_t)(uint16_t)RESIZE_DIV200_PLUS_ONE_MULTIPLIER);
    int32_t j = 0;
    for (; j + BLOCK <= length; j += BLOCK)
        store16(out + j, blend16(p_row, d_row, weights, multiplier, j));
    if (j < length)
        store16(out + length - BLOCK, blend16(p_row, d_row, weights, multiplier, length - BLOCK));
}
#endif

// Rows with strides: the horizontal half of the bytes whose R starts the
// next row (none in the plane's last row, whose R there is P).
void correct_wraps(const Job &job, const ColumnTable &t, int32_t row, GatheredRow &g)
{
    if (t.wrap_from >= t.length || row == job.rows - 1)
        return;
    const uint8_t *next = job.first + (((int64_t)(row + 1) * job.row_bytes) >> job.row_shift);
    for (int32_t j = t.wrap_from; j < t.length; ++j) {
        if (t.wrap_offset[j] == NO_WRAP)
            continue;
        const uint32_t fx = t.weights[j] & 0xFF, r = next[t.wrap_offset[j]];
        g.h[j] = (uint16_t)(fx * r + (100 - fx) * g.p[j] + 1);
    }
}

// Fills `g` with source row `row` of the job's plane.
void gather_row(const Job &job, const ColumnTable &t, const uint8_t *src_end, bool vector, int32_t row, GatheredRow &g)
{
    g.row = row;
    const uint8_t *from = job.first + (((int64_t)row * job.row_bytes) >> job.row_shift);
    const bool last = row == job.rows - 1;
    if (!job.packed)
        src_end = from + job.source_row_bytes;
#ifdef CAMFX_X86_KERNELS
    if (vector && !last) {
        // The chunk's window of a row two rows down, fetched ahead: the
        // rows are read a chunk at a time, too short a run for the
        // processor to see coming.
        if (row + 2 < job.rows && t.blocks > 0) {
            const uint8_t *ahead = job.first + (((int64_t)(row + 2) * job.row_bytes) >> job.row_shift);
            const int32_t first = t.base[0] > 0 ? t.base[0] : 0;
            const int32_t end = t.offset[t.length - 1] + BLOCK;
            const uint8_t *ahead_end = job.packed ? src_end : ahead + job.source_row_bytes;
            for (int32_t o = first; o < end && ahead + o < ahead_end; o += 64)
                _mm_prefetch(reinterpret_cast<const char *>(ahead + o), _MM_HINT_T0);
        }
        gather_row_avx2(t, from, src_end - from, g);
        if (!job.packed)
            correct_wraps(job, t, row, g);
        return;
    }
#endif
    gather_bytes(t, from, last, 0, t.length, g);
    if (!job.packed)
        correct_wraps(job, t, row, g);
    (void)src_end;
    (void)vector;
}

// The gathered row for `row`, filling the one of the two that does not
// hold `keep` when neither holds it.
GatheredRow &fetch_row(GatheredRow *rows, int32_t row, int32_t keep, const Job &job, const ColumnTable &t,
                       const uint8_t *src_end, bool vector)
{
    if (rows[0].row == row)
        return rows[0];
    if (rows[1].row == row)
        return rows[1];
    GatheredRow &g = rows[0].row == keep ? rows[1] : rows[0];
    gather_row(job, t, src_end, vector, row, g);
    return g;
}

// The exact 2x upscale (p = 50) of an I420 plane, an RGB24 frame or one
// of 4-byte pixels needs no tables: output sample 2k reads source sample left + k alone and
// sample 2k + 1 blends it with the next one at 50, and so do the rows, so
// that every byte's blend is a sum of four source bytes over 4
// ((50 * sum) / 200 rounds down as sum / 4 does):
//
//   fx 0,  fy 0:  P                fx 50, fy 0:  (3P + R) / 4
//   fx 0,  fy 50: (3P + D) / 4     fx 50, fy 50: (2P + R + D) / 4
//
// The pairs whose R lies inside the row before its last sample run so;
// the rest of the row (the window's edge, a corner near the row's end)
// takes the plain blend byte by byte.
inline const uint8_t *job_row(const Job &job, int32_t row)
{
    return job.first + (((int64_t)row * job.row_bytes) >> job.row_shift);
}

// Byte `channel` of output sample x of a row of samples `n` bytes wide, as
// crop_scale.cpp's blend gives it.
uint8_t blend_sample(const Job &job, int32_t n, ResizePosition row, int32_t x, int32_t channel)
{
    const ResizePosition column = window_position(job.left, job.p, x, job.columns);
    const uint8_t *line = job_row(job, row.index) + channel;
    const bool last_row = row.index == job.rows - 1, last_column = column.index == job.columns - 1;
    const int64_t at = (int64_t)n * column.index;
    const uint32_t p = line[at], fx = (uint32_t)column.fraction, fy = (uint32_t)row.fraction;
    uint32_t r = p, d = p;
    if (fx != 0 && !(last_row && last_column))
        r = last_column && !job.packed ? job_row(job, row.index + 1)[channel] : line[at + n];
    if (fy != 0 && !last_row)
        d = job_row(job, row.index + 1)[channel + at];
    return (uint8_t)((fy * d + (200 - fx - fy) * p + fx * r) / 200);
}

// Pairs [from, to) of an output row of samples `n` bytes wide; `p_line`
// and `d_line` point at the window's first sample in P's and D's rows.
void double_pairs(const uint8_t *p_line, const uint8_t *d_line, int32_t n, bool below, int32_t from, int32_t to,
                  uint8_t *out)
{
    for (int32_t k = from; k < to; ++k)
        for (int32_t c = 0; c < n; ++c) {
            const int32_t j = n * k + c;
            const uint32_t p = p_line[j], r = p_line[j + n];
            uint8_t *pair = out + 2 * n * k + c;
            if (below) {
                const uint32_t d = d_line[j];
                pair[0] = (uint8_t)((3 * p + d) >> 2);
                pair[n] = (uint8_t)((2 * p + r + d) >> 2);
            } else {
                pair[0] = (uint8_t)p;
                pair[n] = (uint8_t)((3 * p + r) >> 2);
            }
        }
}

#ifdef CAMFX_X86_KERNELS
// The two outputs of 16 source bytes in 16-bit lanes, from P, R and D.
struct DoubledLanes {
    __m256i even, odd;
};

CAMFX_AVX2 inline DoubledLanes double_lanes(__m256i p, __m256i r, const uint8_t *d_at, bool below)
{
    const __m256i two_p = _mm256_add_epi16(p, p);
    if (!below)
        return {p, _mm256_srli_epi16(_mm256_add_epi16(two_p, _mm256_add_epi16(p, r)), 2)};
    const __m256i d = _mm256_cvtepu8_epi16(load16(d_at));
    return {_mm256_srli_epi16(_mm256_add_epi16(two_p, _mm256_add_epi16(p, d)), 2),
            _mm256_srli_epi16(_mm256_add_epi16(two_p, _mm256_add_epi16(r, d)), 2)};
}

// One-byte samples in blocks of 16 pairs, the last moved back to end at
// `pairs`: the even outputs in each 16-bit lane's low byte and the odd
// ones in its high byte are 32 output bytes in order.
CAMFX_AVX2 void double_plane_avx2(const uint8_t *p_line, const uint8_t *d_line, bool below, int32_t pairs, uint8_t *out)
{
    constexpr int32_t PAIRS = 16;
    if (pairs < PAIRS) {
        double_pairs(p_line, d_line, 1, below, 0, pairs, out);
        return;
    }
    for (int32_t k = 0;; k += PAIRS) {
        k = k + PAIRS <= pairs ? k : pairs - PAIRS;
        const __m256i p = _mm256_cvtepu8_epi16(load16(p_line + k));
        const __m256i r = _mm256_cvtepu8_epi16(load16(p_line + k + 1));
        const DoubledLanes v = double_lanes(p, r, d_line + k, below);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 2 * k),
                            _mm256_or_si256(v.even, _mm256_slli_epi16(v.odd, 8)));
        if (k + PAIRS == pairs)
            return;
    }
}

// RGB24 pixels in blocks of 4 pairs (12 source bytes and the next pixel's
// 3, read as 16 bytes; 24 output bytes), the last moved back to end at
// `pairs`, which leaves the 16th byte inside the row.
CAMFX_AVX2 void double_rgb24_avx2(const uint8_t *p_line, const uint8_t *d_line, bool below, int32_t pairs, uint8_t *out)
{
    constexpr int32_t PAIRS = 4;
    if (pairs < PAIRS) {
        double_pairs(p_line, d_line, 3, below, 0, pairs, out);
        return;
    }
    constexpr char Z = -128;
    const __m128i even_first = _mm_setr_epi8(0, 1, 2, Z, Z, Z, 3, 4, 5, Z, Z, Z, 6, 7, 8, Z);
    const __m128i odd_first = _mm_setr_epi8(Z, Z, Z, 0, 1, 2, Z, Z, Z, 3, 4, 5, Z, Z, Z, 6);
    const __m128i even_second = _mm_setr_epi8(Z, Z, 9, 10, 11, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z, Z);
    const __m128i odd_second = _mm_setr_epi8(7, 8, Z, Z, Z, 9, 10, 11, Z, Z, Z, Z, Z, Z, Z, Z);
    for (int32_t k = 0;; k += PAIRS) {
        k = k + PAIRS <= pairs ? k : pairs - PAIRS;
        const __m128i window = load16(p_line + 3 * k);
        const __m256i p = _mm256_cvtepu8_epi16(window);
        const __m256i r = _mm256_cvtepu8_epi16(_mm_srli_si128(window, 3));
        const DoubledLanes v = double_lanes(p, r, d_line + 3 * k, below);
        const __m128i even = _mm_packus_epi16(_mm256_castsi256_si128(v.even), _mm256_extracti128_si256(v.even, 1));
        const __m128i odd = _mm_packus_epi16(_mm256_castsi256_si128(v.odd), _mm256_extracti128_si256(v.odd, 1));
        uint8_t *at = out + 6 * k;
        store16(at, _mm_or_si128(_mm_shuffle_epi8(even, even_first), _mm_shuffle_epi8(odd, odd_first)));
        _mm_storel_epi64(reinterpret_cast<__m128i *>(at + 16),
                         _mm_or_si128(_mm_shuffle_epi8(even, even_second), _mm_shuffle_epi8(odd, odd_second)));
        if (k + PAIRS == pairs)
            return;
    }
}

// 4-byte pixels in blocks of 4 pairs (16 source bytes and the next
// pixel's 4 read as a second 16; 32 output bytes), the last moved back to
// end at `pairs`: every read lies inside the pairs' own samples.
CAMFX_AVX2 void double_quad_avx2(const uint8_t *p_line, const uint8_t *d_line, bool below, int32_t pairs, uint8_t *out)
{
    constexpr int32_t PAIRS = 4;
    if (pairs < PAIRS) {
        double_pairs(p_line, d_line, 4, below, 0, pairs, out);
        return;
    }
    for (int32_t k = 0;; k += PAIRS) {
        k = k + PAIRS <= pairs ? k : pairs - PAIRS;
        const __m256i p = _mm256_cvtepu8_epi16(load16(p_line + 4 * k));
        const __m256i r = _mm256_cvtepu8_epi16(load16(p_line + 4 * k + 4));
        const DoubledLanes v = double_lanes(p, r, d_line + 4 * k, below);
        const __m128i even = _mm_packus_epi16(_mm256_castsi256_si128(v.even), _mm256_extracti128_si256(v.even, 1));
        const __m128i odd = _mm_packus_epi16(_mm256_castsi256_si128(v.odd), _mm256_extracti128_si256(v.odd, 1));
        store16(out + 8 * k, _mm_unpacklo_epi32(even, odd));
        store16(out + 8 * k + 16, _mm_unpackhi_epi32(even, odd));
        if (k + PAIRS == pairs)
            return;
    }
}
#endif

void run_double_job(const Job &job, bool vector)
{
    const int32_t n = job.kind == MAP_RGB24 ? 3 : (job.kind == MAP_QUAD ? 4 : 1);
    // Pair k reads samples left + k and left + k + 1, the second before
    // the row's last; both outputs lie in the row.
    const int32_t pairs_in_row = job.columns / 2, pairs_in_window = job.columns - 1 - job.left;
    int32_t pairs = pairs_in_row < pairs_in_window ? pairs_in_row : pairs_in_window;
    pairs = pairs > 0 ? pairs : 0;
    for (int32_t i = 0; i < job.rows; ++i) {
        const ResizePosition row = window_position(job.top, job.p, i, job.rows);
        const bool below = row.fraction != 0 && row.index < job.rows - 1;
        const uint8_t *p_line = job_row(job, row.index) + (int64_t)n * job.left;
        const uint8_t *d_line = below ? job_row(job, row.index + 1) + (int64_t)n * job.left : p_line;
        uint8_t *out = job.out + (int64_t)i * job.out_stride;
        int32_t done = 0;
#ifdef CAMFX_X86_KERNELS
        if (vector && n == 1) {
            double_plane_avx2(p_line, d_line, below, pairs, out);
            done = pairs;
        } else if (vector && n == 4) {
            double_quad_avx2(p_line, d_line, below, pairs, out);
            done = pairs;
        } else if (vector) {
            // The 16-byte reads need one pair more inside the row.
            done = pairs < pairs_in_window - 1 ? pairs : pairs_in_window - 1;
            done = done > 0 ? done : 0;
            double_rgb24_avx2(p_line, d_line, below, done, out);
        }
#endif
        double_pairs(p_line, d_line, n, below, done, pairs, out);
        for (int32_t x = 2 * pairs; x < job.columns; ++x)
            for (int32_t c = 0; c < n; ++c)
                out[n * x + c] = blend_sample(job, n, row, x, c);
    }
    (void)vector;
}

// YUY2 at p = 50: 16 output bytes (four luma pairs and their chroma)
// read 12 bytes from the source 8 bytes further on per 16 output bytes,
// in the same pattern whatever the block, which depends on the parity of
// `left` alone. A byte with fraction 0 takes R = P, which leaves both sums
// of four exact: (3P + P) / 4 = P and (2P + P + D) / 4 = (3P + D) / 4.
// Bytes after the blocks take the plain blend through the column map; a
// window whose blocks leave more of the row than TAIL bytes is left to
// the row tables.
#ifdef CAMFX_X86_KERNELS
constexpr int32_t TAIL = 64;

uint8_t blend_mapped(const Job &job, ResizePosition row, const Entry &e)
{
    const uint8_t *line = job_row(job, row.index);
    const bool last_row = row.index == job.rows - 1;
    const uint32_t p = line[e.offset], fx = (uint32_t)e.fraction, fy = (uint32_t)row.fraction;
    uint32_t r = p, d = p;
    if (fx != 0 && !(last_row && e.last))
        r = e.last && !job.packed ? job_row(job, row.index + 1)[e.channel] : line[e.offset + e.step];
    if (fy != 0 && !last_row)
        d = job_row(job, row.index + 1)[e.offset];
    return (uint8_t)((fy * d + (200 - fx - fy) * p + fx * r) / 200);
}

CAMFX_AVX2 bool run_double_yuy2_avx2(const Job &job)
{
    constexpr int32_t BYTES = 16, SOURCE_STEP = 8;
    const int32_t pairs = job.columns / 2, row_bytes = 2 * job.columns;
    // Block g's window starts at byte base + 8g, pair left / 2 + 2g.
    const int32_t base = 4 * (job.left / 2);
    alignas(16) uint8_t mask_p[BYTES], mask_r[BYTES];
    for (int32_t j = 0; j < BYTES; ++j) {
        const Entry e = map_entry(job, j);
        mask_p[j] = (uint8_t)(e.offset - base);
        mask_r[j] = (uint8_t)(e.offset - base + (e.fraction != 0 ? e.step : 0));
    }
    // Block g reads luma up to left + 4g + 4 and chroma pairs up to
    // left / 2 + 2g + 2, each before the last one (whose R differs), and a
    // 16-byte window inside the row.
    auto fits = [&](int32_t g) {
        return job.left + 4 * g + 4 <= job.columns - 1 && job.left / 2 + 2 * g + 2 <= pairs - 1 &&
               base + SOURCE_STEP * g + BYTES <= row_bytes && BYTES * g + BYTES <= row_bytes;
    };
    int32_t blocks = row_bytes / BYTES;
    while (blocks > 0 && !fits(blocks - 1))
        --blocks;
    const int32_t tail_from = BYTES * blocks;
    if (row_bytes - tail_from > TAIL)
        return false;
    Entry tail[TAIL];
    for (int32_t j = tail_from; j < row_bytes; ++j)
        tail[j - tail_from] = map_entry(job, j);
    const __m128i pick_p = _mm_load_si128(reinterpret_cast<const __m128i *>(mask_p));
    const __m128i pick_r = _mm_load_si128(reinterpret_cast<const __m128i *>(mask_r));
    for (int32_t i = 0; i < job.rows; ++i) {
        const ResizePosition row = window_position(job.top, job.p, i, job.rows);
        const bool below = row.fraction != 0 && row.index < job.rows - 1;
        const uint8_t *p_line = job_row(job, row.index) + base;
        const uint8_t *d_line = below ? job_row(job, row.index + 1) + base : p_line;
        uint8_t *out = job.out + (int64_t)i * job.out_stride;
        for (int32_t g = 0; g < blocks; ++g) {
            const __m128i window = load16(p_line + SOURCE_STEP * g);
            const __m256i p = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(window, pick_p));
            const __m256i r = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(window, pick_r));
            const __m256i two_p = _mm256_add_epi16(p, p);
            __m256i sum;
            if (below) {
                const __m256i d = _mm256_cvtepu8_epi16(_mm_shuffle_epi8(load16(d_line + SOURCE_STEP * g), pick_p));
                sum = _mm256_add_epi16(two_p, _mm256_add_epi16(r, d));
            } else {
                sum = _mm256_add_epi16(two_p, _mm256_add_epi16(p, r));
            }
            const __m256i v = _mm256_srli_epi16(sum, 2);
            store16(out + BYTES * g, _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1)));
        }
        for (int32_t j = tail_from; j < row_bytes; ++j)
            out[j] = blend_mapped(job, row, tail[j - tail_from]);
    }
    return true;
}
#endif

// The promise of CHUNK's comment.
static_assert(sizeof(ColumnTable) + 2 * sizeof(GatheredRow) < 8192, "a chunk's table and rows fit in 8 KB");

void run_job(const Job &job, const uint8_t *src_end, bool vector)
{
    if (job.rows <= 0 || job.row_length <= 0)
        return;
    if (job.kind != MAP_YUY2 && job.p == 50 && job.left >= 0) {
        run_double_job(job, vector);
        return;
    }
#ifdef CAMFX_X86_KERNELS
    if (vector && job.kind == MAP_YUY2 && job.p == 50 && job.left >= 0 && run_double_yuy2_avx2(job))
        return;
#endif
    ColumnTable t;
    GatheredRow rows[2];
    for (int32_t start = 0; start < job.row_length; start += CHUNK) {
        const int32_t length = job.row_length - start < CHUNK ? job.row_length - start : CHUNK;
        build_entries(job, start, length, t);
#ifdef CAMFX_X86_KERNELS
        // Whole blocks of 16 where they all fit a window, else the smaller
        // blocks that fit up to p = 100 (four RGB24 pixels, two YUY2 pairs).
        if (vector && !build_blocks(t, BLOCK))
            build_blocks(t, job.kind == MAP_RGB24 ? 12 : 8);
#endif
        rows[0].row = rows[1].row = -1;
        for (int32_t i = 0; i < job.rows; ++i) {
            const ResizePosition r = window_position(job.top, job.p, i, job.rows);
            // D is P's own row where fy is 0 or P's row is the plane's last.
            const bool below = r.fraction != 0 && r.index < job.rows - 1;
            const GatheredRow &p_row = fetch_row(rows, r.index, below ? r.index + 1 : -1, job, t, src_end, vector);
            const GatheredRow &d_row = below ? fetch_row(rows, r.index + 1, r.index, job, t, src_end, vector) : p_row;
            uint8_t *out = job.out + (int64_t)i * job.out_stride + start;
            const uint32_t fy = (uint32_t)r.fraction;
#ifdef CAMFX_X86_KERNELS
            if (vector) {
                blend_row_avx2(p_row, d_row, fy, length, out);
                continue;
            }
#endif
            blend_bytes(p_row, d_row, fy, 0, length, out);
        }
    }
}

// The row-table kernel, with the AVX2 blocks when `vector` is true. The
// plain loops stay for what the tables do not cover: frames that overlap
// their output (the plain order of reads and writes is then part of the
// result), YUY2 rows of odd width (their chroma output drifts from the
// rows) and rows too long for 32-bit offsets.
bool resize(const ResizeFrames &f, int32_t p, int32_t left, int32_t top, bool vector)
{
    const int32_t width = f.width, height = f.height;
    if (f.overlap || (f.kind == RESIZE_YUY2 && width % 2 != 0) || (int64_t)width > INT32_MAX / 4)
        return false;
    auto job = [&](int32_t plane, int32_t rows, int32_t window_top, int32_t row_length, MapKind kind, int32_t columns,
                   int32_t window_left) {
        const ResizeSource &s = f.src[plane];
        return Job{
            s.first,    s.row_bytes, s.row_shift, rows,        window_top, f.dst[plane].first, f.dst[plane].stride,
            row_length, kind,        columns,     window_left, p,          f.packed,           row_length};
    };
    switch (f.kind) {
    case RESIZE_BGR: run_job(job(0, height, top, 3 * width, MAP_RGB24, width, left), f.src_end, vector); break;
    case RESIZE_QUAD: run_job(job(0, height, top, 4 * width, MAP_QUAD, width, left), f.src_end, vector); break;
    case RESIZE_YUY2: run_job(job(0, height, top, 2 * width, MAP_YUY2, width, left), f.src_end, vector); break;
    case RESIZE_I420: {
        run_job(job(0, height, top, width, MAP_PLANE, width, left), f.src_end, vector);
        const int32_t cw = width / 2, ch = height / 2;
        run_job(job(1, ch, top / 2, cw, MAP_PLANE, cw, left / 2), f.src_end, vector);
        run_job(job(2, ch, top / 2, cw, MAP_PLANE, cw, left / 2), f.src_end, vector);
        break;
    }
    }
    return true;
}

} // namespace

bool fx_video_resize_rows(const ResizeFrames &frames, int32_t p, int32_t left, int32_t top)
{
    return resize(frames, p, left, top, false);
}

#ifdef CAMFX_X86_KERNELS
bool fx_video_resize_avx2(const ResizeFrames &frames, int32_t p, int32_t left, int32_t top)
{
    return resize(frames, p, left, top, true);
}
#endif
