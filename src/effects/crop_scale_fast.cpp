// Fast FxVideoResize: the blend of crop_scale.cpp with the column positions
// worked out once per call instead of once per sample.
//
// Every output row of a plane is a run of bytes, and output byte j of a row
// always reads the same bytes of its source rows: P at a fixed offset from
// the row's start, R a fixed step further (none where fx is 0), D at the
// same offset one row down. A column table holds those offsets and
// fractions for a chunk of the row; each output row then only looks up its
// source rows and fy. With AVX2 a block of 16 output bytes reads all its
// P and R from one 16-byte window of the source row when they fit in one;
// a chunk where some block does not fit uses blocks of 12 bytes in RGB24
// (four pixels) or 8 bytes otherwise, which fit for p up to 100 (about 90
// in I420). Two blocks at a time are gathered with byte shuffles and
// blended as [fx*R + (100 - fx)*P] + [fy*D + (100 - fy)*P] with byte
// multiply-adds. Blocks that do not fit, and blocks whose window would
// reach past the frame's end, take the scalar loop.
#include "effects/crop_scale.h"

#include <stdint.h>

#include "effects/effect_common.h"
#include "platform/cpu.h"

#ifdef CAMFX_SIMD
#include <immintrin.h>
#define CAMFX_AVX2 __attribute__((target("avx2")))
#endif

namespace {

// Output bytes per column table, at most: small enough for a kernel stack,
// and a whole number of block pairs (16, 12 or 8 bytes a block).
constexpr int32_t CHUNK = 256;
constexpr int32_t RGB24_CHUNK = 192;
constexpr int32_t BLOCK = 16;
constexpr int32_t CHUNK_BLOCKS = CHUNK / 8;

// How the bytes of an output row map to samples of the source row.
enum MapKind : int32_t {
    MAP_PLANE, // one sample per byte (the I420 planes)
    MAP_RGB24, // B, G, R of each pixel, step 3
    MAP_YUY2,  // Y0 U Y1 V: luma step 2, chroma pairs step 4 (even widths)
};

// One plane of the frame as the row loop walks it.
struct Job {
    const uint8_t *first;   // the plane's first source sample
    int64_t row_bytes;      // source row r starts at (r * row_bytes) >> row_shift
    int32_t row_shift;
    int32_t rows;           // source rows, also the output rows
    int32_t top;            // window's first row in this plane
    uint8_t *out;           // output row i starts at out + i * out_stride
    int64_t out_stride;
    int32_t row_length;     // bytes per output row
    MapKind kind;
    int32_t columns;        // samples per row (pixels for RGB24 and YUY2)
    int32_t left;           // window's first column in this plane
    int32_t p;
};

// Where output byte j of a row reads: P at `offset`, R `step` further on;
// `last` marks a sample in the plane's last column, whose R in the plane's
// last row is P itself.
struct Entry {
    int32_t offset;
    int32_t step;
    int32_t fraction;
    bool last;
};

inline Entry map_entry(const Job &job, int32_t j)
{
    switch (job.kind) {
    case MAP_RGB24: {
        const ResizePosition c = window_position(job.left, job.p, j / 3, job.columns);
        return {3 * c.index + j % 3, 3, c.fraction, c.index == job.columns - 1};
    }
    case MAP_YUY2: {
        if (j % 2 == 0) {
            const ResizePosition c = window_position(job.left, job.p, j / 2, job.columns);
            return {2 * c.index, 2, c.fraction, c.index == job.columns - 1};
        }
        // U of pair k at byte 4k + 1, V at 4k + 3; the pairs' window starts
        // at left / 2 whatever the parity of left.
        const int32_t pairs = job.columns / 2;
        const ResizePosition c = window_position(job.left / 2, job.p, j / 4, pairs);
        return {4 * c.index + 1 + (j % 4 == 3 ? 2 : 0), 4, c.fraction, c.index == pairs - 1};
    }
    case MAP_PLANE:
    default: {
        const ResizePosition c = window_position(job.left, job.p, j, job.columns);
        return {c.index, 1, c.fraction, c.index == job.columns - 1};
    }
    }
}

// Offsets and fractions of `length` output bytes of a row. R is read
// `r_step` bytes after P (`r_step_last` in the plane's last row); both are
// 0 where fx is 0, so that no byte is read that cannot change the result.
struct ColumnTable {
    int32_t length;
    int32_t block_bytes; // output bytes per block of the vector loop
    int32_t offset[CHUNK];
    uint8_t fx[CHUNK];
    uint8_t r_step[CHUNK];
    uint8_t r_step_last[CHUNK];
#ifdef CAMFX_SIMD
    // Per whole block: the window's start and the shuffles picking P, R
    // and R-in-the-last-row out of it, when they all lie in 16 bytes, and
    // the weights (fx, 100 - fx) of its first and last eight bytes in the
    // order of the interleaved (R, P) bytes.
    int32_t base[CHUNK_BLOCKS];
    bool in_window[CHUNK_BLOCKS];
    alignas(32) uint8_t mask_p[CHUNK_BLOCKS][BLOCK];
    alignas(32) uint8_t mask_r[CHUNK_BLOCKS][BLOCK];
    alignas(32) uint8_t mask_r_last[CHUNK_BLOCKS][BLOCK];
    alignas(32) uint8_t weight_low[CHUNK_BLOCKS][BLOCK];
    alignas(32) uint8_t weight_high[CHUNK_BLOCKS][BLOCK];
#endif
};

void build_entries(const Job &job, int32_t start, int32_t length, ColumnTable &t)
{
    t.length = length;
    t.block_bytes = 0;
    for (int32_t j = 0; j < length; ++j) {
        const Entry e = map_entry(job, start + j);
        t.offset[j] = e.offset;
        t.fx[j] = (uint8_t)e.fraction;
        t.r_step[j] = (uint8_t)(e.fraction != 0 ? e.step : 0);
        t.r_step_last[j] = (uint8_t)(e.fraction != 0 && !e.last ? e.step : 0);
    }
}

#ifdef CAMFX_SIMD
// The vector loop's blocks of n output bytes; true when every whole block
// reads inside one 16-byte window.
bool build_blocks(ColumnTable &t, int32_t n)
{
    t.block_bytes = n;
    bool all = true;
    for (int32_t b = 0; b < t.length / n; ++b) {
        const int32_t j0 = b * n;
        int32_t lo = t.offset[j0], hi = t.offset[j0];
        for (int32_t k = 0; k < n; ++k) {
            const int32_t o = t.offset[j0 + k];
            lo = o < lo ? o : lo;
            const int32_t reach = o + t.r_step[j0 + k];
            hi = reach > hi ? reach : hi;
        }
        t.base[b] = lo;
        t.in_window[b] = hi - lo < BLOCK;
        all = all && t.in_window[b];
        if (!t.in_window[b])
            continue;
        for (int32_t k = 0; k < BLOCK; ++k) {
            // Bytes past a short block are computed from byte 0 and dropped.
            const bool used = k < n;
            const int32_t o = used ? t.offset[j0 + k] - lo : 0;
            const uint8_t fx = used ? t.fx[j0 + k] : 0;
            t.mask_p[b][k] = (uint8_t)o;
            t.mask_r[b][k] = (uint8_t)(o + (used ? t.r_step[j0 + k] : 0));
            t.mask_r_last[b][k] = (uint8_t)(o + (used ? t.r_step_last[j0 + k] : 0));
            uint8_t *w = k < 8 ? t.weight_low[b] : t.weight_high[b];
            w[2 * (k % 8)] = fx;
            w[2 * (k % 8) + 1] = (uint8_t)(100 - fx);
        }
    }
    return all;
}
#endif

// One output row's source rows: D's row is P's where fy is 0 or P's row is
// the plane's last.
struct RowSource {
    const uint8_t *p_row;
    const uint8_t *d_row;
    uint32_t fy;
    bool last;
};

inline RowSource row_source(const Job &job, int32_t i)
{
    const ResizePosition r = window_position(job.top, job.p, i, job.rows);
    const uint8_t *p_row = job.first + (((int64_t)r.index * job.row_bytes) >> job.row_shift);
    const bool last = r.index == job.rows - 1;
    const uint8_t *d_row =
        last || r.fraction == 0 ? p_row : job.first + (((int64_t)(r.index + 1) * job.row_bytes) >> job.row_shift);
    return {p_row, d_row, (uint32_t)r.fraction, last};
}

void blend_bytes(const ColumnTable &t, int32_t from, int32_t to, const RowSource &row, uint8_t *out)
{
    const uint8_t *r_step = row.last ? t.r_step_last : t.r_step;
    const uint32_t fy = row.fy;
    for (int32_t j = from; j < to; ++j) {
        const int32_t o = t.offset[j];
        const uint32_t p = row.p_row[o], r = row.p_row[o + r_step[j]], d = row.d_row[o];
        const uint32_t fx = t.fx[j];
        out[j] = (uint8_t)((fy * d + (200 - fx - fy) * p + fx * r) / 200);
    }
}

#ifdef CAMFX_SIMD
CAMFX_AVX2 inline __m256i load_pair(const uint8_t *a, const uint8_t *b)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(a))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i *>(b)), 1);
}

CAMFX_AVX2 inline __m256i load32(const uint8_t *a)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(a));
}

CAMFX_AVX2 void blend_row_avx2(const ColumnTable &t, const RowSource &row, const uint8_t *src_end, uint8_t *out)
{
    // (fy, 100 - fy) against the interleaved (D, P) bytes.
    const __m256i fy = _mm256_set1_epi16((int16_t)(((100 - row.fy) << 8) | row.fy));
    const __m256i multiplier = _mm256_set1_epi16((int16_t)(uint16_t)RESIZE_DIV200_MULTIPLIER);
    const uint8_t(*mask_r)[BLOCK] = row.last ? t.mask_r_last : t.mask_r;
    // Locals: the output stores may alias anything reached through t or row.
    const uint8_t *const p_row = row.p_row, *const d_row = row.d_row;
    const int64_t p_room = src_end - p_row, d_room = src_end - d_row;
    const int32_t n = t.block_bytes, length = t.length;
    int32_t j = 0;
    for (int32_t b = 0; j + 2 * n <= length; b += 2, j += 2 * n) {
        const int32_t base0 = t.base[b], base1 = t.base[b + 1];
        const int64_t window_end = (int64_t)(base0 > base1 ? base0 : base1) + BLOCK;
        if (!t.in_window[b] || !t.in_window[b + 1] || window_end > p_room || window_end > d_room) {
            blend_bytes(t, j, j + 2 * n, row, out);
            continue;
        }
        const __m256i wp = load_pair(p_row + base0, p_row + base1);
        const __m256i wd = load_pair(d_row + base0, d_row + base1);
        const __m256i mp = load32(t.mask_p[b]);
        const __m256i p = _mm256_shuffle_epi8(wp, mp);
        const __m256i r = _mm256_shuffle_epi8(wp, load32(mask_r[b]));
        const __m256i d = _mm256_shuffle_epi8(wd, mp);
        // Each bracket is at most 100*255, so the saturating multiply-adds
        // are exact, and the sum of both stays below 2^16.
        const __m256i sum_low =
            _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpacklo_epi8(r, p), load32(t.weight_low[b])),
                             _mm256_maddubs_epi16(_mm256_unpacklo_epi8(d, p), fy));
        const __m256i sum_high =
            _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_unpackhi_epi8(r, p), load32(t.weight_high[b])),
                             _mm256_maddubs_epi16(_mm256_unpackhi_epi8(d, p), fy));
        const __m256i q_low = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_srli_epi16(sum_low, 3), multiplier), 4);
        const __m256i q_high = _mm256_srli_epi16(_mm256_mulhi_epu16(_mm256_srli_epi16(sum_high, 3), multiplier), 4);
        const __m256i q = _mm256_packus_epi16(q_low, q_high);
        if (n == BLOCK) {
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + j), q);
            continue;
        }
        // Short blocks: the second store covers the first one's unused
        // bytes; the second one's own go through a copy at the chunk's end.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j), _mm256_castsi256_si128(q));
        if (j + n + BLOCK <= length) {
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j + n), _mm256_extracti128_si256(q, 1));
        } else {
            alignas(16) uint8_t last_block[BLOCK];
            _mm_store_si128(reinterpret_cast<__m128i *>(last_block), _mm256_extracti128_si256(q, 1));
            for (int32_t k = 0; k < n; ++k)
                out[j + n + k] = last_block[k];
        }
    }
    if (j < length)
        blend_bytes(t, j, length, row, out);
}
#endif

void run_job(const Job &job, const uint8_t *src_end, bool vector)
{
    if (job.rows <= 0 || job.row_length <= 0)
        return;
    ColumnTable t;
    const int32_t chunk = job.kind == MAP_RGB24 ? RGB24_CHUNK : CHUNK;
    for (int32_t start = 0; start < job.row_length; start += chunk) {
        const int32_t length = job.row_length - start < chunk ? job.row_length - start : chunk;
        build_entries(job, start, length, t);
#ifdef CAMFX_SIMD
        // Whole blocks of 16 where they all fit a window, else the smaller
        // blocks that fit up to p = 100 (four RGB24 pixels, two YUY2 pairs).
        if (vector && !build_blocks(t, BLOCK))
            build_blocks(t, job.kind == MAP_RGB24 ? 12 : 8);
#endif
        for (int32_t i = 0; i < job.rows; ++i) {
            const RowSource row = row_source(job, i);
            uint8_t *out = job.out + (int64_t)i * job.out_stride + start;
#ifdef CAMFX_SIMD
            if (vector) {
                blend_row_avx2(t, row, src_end, out);
                continue;
            }
#endif
            blend_bytes(t, 0, length, row, out);
        }
    }
    (void)src_end;
    (void)vector;
}

inline bool overlaps(const uint8_t *a, const uint8_t *b, int64_t bytes)
{
    const uintptr_t x = (uintptr_t)a, y = (uintptr_t)b;
    return x < y ? y - x < (uint64_t)bytes : x - y < (uint64_t)bytes;
}

} // namespace

void fx_video_resize_fast(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p,
                          int32_t left, int32_t top, int32_t format)
{
    const int64_t bytes = frame_bytes(width, height, format);
    // The plain loops stay for what the tables do not cover: frames that
    // overlap their output (the plain order of reads and writes is then
    // part of the result), YUY2 rows of odd width (their chroma output
    // drifts from the rows) and rows too long for 32-bit offsets.
    if (overlaps(src, dst, bytes) || (format == CAMFX_EFFECT_YUY2 && width % 2 != 0) ||
        (int64_t)width > INT32_MAX / 4) {
        fx_video_resize_plain(src, dst, width, height, p, left, top, format);
        return;
    }
    bool vector = false;
#ifdef CAMFX_SIMD
    vector = cpu_level() >= CPU_AVX2;
#endif
    const uint8_t *src_end = src + bytes;
    switch (format) {
    case CAMFX_EFFECT_RGB24:
        run_job({src, 3 * (int64_t)width, 0, height, top, dst, 3 * (int64_t)width, 3 * width, MAP_RGB24, width,
                 left, p},
                src_end, vector);
        break;
    case CAMFX_EFFECT_YUY2:
        run_job({src, 2 * (int64_t)width, 0, height, top, dst, 2 * (int64_t)width, 2 * width, MAP_YUY2, width,
                 left, p},
                src_end, vector);
        break;
    case CAMFX_EFFECT_I420: {
        run_job({src, width, 0, height, top, dst, width, width, MAP_PLANE, width, left, p}, src_end, vector);
        // The chroma outputs follow each other right after the luma, as in
        // the plain version.
        const int32_t cw = width / 2, ch = height / 2;
        const int64_t u = i420_u_offset(width, height), v = i420_v_offset(width, height);
        run_job({src + u, width, 1, ch, top / 2, dst + u, cw, cw, MAP_PLANE, cw, left / 2, p}, src_end, vector);
        run_job({src + v, width, 1, ch, top / 2, dst + u + (int64_t)ch * cw, cw, cw, MAP_PLANE, cw, left / 2, p},
                src_end, vector);
        break;
    }
    }
}
