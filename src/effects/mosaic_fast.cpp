// Mosaic with loops of fixed size. RGB24 and YUY2 blocks are summed by
// columns with constant strides and filled from one built block row. The
// I420 planes go a row of blocks at a time: the 8 (chroma: 4) rows of a run
// of blocks are summed column by column into 16-bit sums, each block's sum
// is taken from those, one output row holding every block's mean is built
// and copied into each of the rows; runs are at most MOSAIC_RUN bytes so
// that the sums fit a small stack buffer. With AVX2 the block rows go two
// or four blocks to a vector (see the kernels below). As in the plain
// version every sum is complete before the first write of its block, so
// dst may be src; buffers that overlap without being the same take the
// plain version, whose block-by-block order then decides.
#include "effects/mosaic.h"

#ifdef CAMFX_X86_KERNELS

#  include <string.h>

#  include "frame/frame.h"
#  include "frame/planes.h"

namespace {

constexpr int32_t MOSAIC_RUN = 768; // bytes; a multiple of 8 and 4

// How one block's bytes are averaged: byte i of a block row belongs to
// channel channel_of[i % period], whose sum is divided by divisor[channel].
struct BlockLayout {
    int32_t block_bytes; // bytes of one block in one row
    int32_t rows;        // rows of one block
    int32_t period;      // bytes after which the channels repeat
    int32_t channel_of[4];
    int32_t divisor[3];
};

constexpr BlockLayout LUMA_BLOCKS = {MOSAIC_BLOCK, MOSAIC_BLOCK, 1, {0, 0, 0, 0}, {64, 1, 1}};
constexpr BlockLayout CHROMA_BLOCKS = {MOSAIC_BLOCK / 2, MOSAIC_BLOCK / 2, 1, {0, 0, 0, 0}, {16, 1, 1}};

// Averages `blocks` blocks side by side whose first row starts at src (and
// dst), rows `ss` (and `ds`) bytes apart.
// (A template on the layout, so that the loops over a block have constant
// bounds and channel indices.)
template <const BlockLayout &l>
void block_row(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t ds, int32_t blocks)
{
    uint16_t sums[MOSAIC_RUN];
    uint8_t out[MOSAIC_RUN];
    const int32_t per_run = MOSAIC_RUN / l.block_bytes;
    for (int32_t first = 0; first < blocks; first += per_run) {
        const int32_t count = min_int32(per_run, blocks - first);
        const int32_t bytes = count * l.block_bytes;
        const uint8_t *s = src + (int64_t)first * l.block_bytes;
        uint8_t *d = dst + (int64_t)first * l.block_bytes;
        for (int32_t i = 0; i < bytes; ++i)
            sums[i] = s[i];
        for (int32_t r = 1; r < l.rows; ++r)
            for (int32_t i = 0; i < bytes; ++i)
                sums[i] = (uint16_t)(sums[i] + s[r * ss + i]);
        for (int32_t b = 0; b < count; ++b) {
            const uint16_t *column = sums + b * l.block_bytes;
            int32_t channel[3] = {0, 0, 0};
            for (int32_t i = 0; i < l.block_bytes; ++i)
                channel[l.channel_of[i % l.period]] += column[i];
            uint8_t mean[3];
            for (int32_t c = 0; c < 3; ++c)
                mean[c] = (uint8_t)(channel[c] / l.divisor[c]);
            uint8_t *o = out + b * l.block_bytes;
            for (int32_t i = 0; i < l.block_bytes; ++i)
                o[i] = mean[l.channel_of[i % l.period]];
        }
        for (int32_t r = 0; r < l.rows; ++r)
            memcpy(d + r * ds, out, (size_t)bytes);
    }
}

// Sums of a block row of `bytes` bytes over 8 rows `stride` bytes apart,
// taken per position modulo `period` (the channels that repeat along a row).
template <int32_t bytes, int32_t period>
inline void block_sums(const uint8_t *p, int64_t stride, int32_t (&sums)[period])
{
    // Column sums first (8 rows, no carry between bytes), then channels.
    int32_t columns[bytes] = {};
    for (int32_t r = 0; r < MOSAIC_BLOCK; ++r, p += stride)
        for (int32_t i = 0; i < bytes; ++i)
            columns[i] += p[i];
    for (int32_t k = 0; k < period; ++k) {
        sums[k] = 0;
        for (int32_t i = k; i < bytes; i += period)
            sums[k] += columns[i];
    }
}

template <int32_t bytes>
inline void fill_rows(uint8_t *p, int64_t stride, const uint8_t (&row)[bytes], int32_t rows)
{
    for (int32_t r = 0; r < rows; ++r, p += stride)
        memcpy(p, row, bytes);
}

// The block loops with AVX2 processors' instructions on 16-byte vectors:
// each vector spans whole blocks of one block row, all its rows are summed
// before the first of them is written, and the mean row is stored into
// each of the block's rows. Blocks left over at the end of a row of blocks
// take the loops above.

CAMFX_TARGET_AVX2 inline __m128i load128(const void *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

CAMFX_TARGET_AVX2 inline void store128(uint8_t *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// 8x8 blocks of bytes (I420 luma), two per vector: the sum of absolute
// differences against zero adds each block's 8 bytes of a row into its own
// 64-bit lane. Returns the blocks done.
template <bool one_stride>
CAMFX_TARGET_AVX2 int32_t luma_blocks_avx2(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t dst_stride,
                                           int32_t blocks)
{
    const int64_t ds = one_stride ? ss : dst_stride;
    const __m128i zero = _mm_setzero_si128();
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 8, 8, 8, 8, 8, 8, 8, 8);
    int32_t b = 0;
    for (; b + 2 <= blocks; b += 2) {
        const uint8_t *s = src + MOSAIC_BLOCK * (int64_t)b;
        __m128i sum = zero;
        for (int32_t r = 0; r < MOSAIC_BLOCK; ++r)
            sum = _mm_add_epi64(sum, _mm_sad_epu8(load128(s + r * ss), zero));
        const __m128i row = _mm_shuffle_epi8(_mm_srli_epi64(sum, 6), spread);
        uint8_t *d = dst + MOSAIC_BLOCK * (int64_t)b;
        for (int32_t r = 0; r < MOSAIC_BLOCK; ++r)
            store128(d + r * ds, row);
    }
    return b;
}

// 4x4 blocks of bytes (I420 chroma), four per vector: byte pairs added
// into 16-bit lanes over the 4 rows, then lane pairs into one 32-bit sum
// per block.
template <bool one_stride>
CAMFX_TARGET_AVX2 int32_t chroma_blocks_avx2(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t dst_stride,
                                             int32_t blocks)
{
    const int64_t ds = one_stride ? ss : dst_stride;
    const __m128i bytes_one = _mm_set1_epi8(1), words_one = _mm_set1_epi16(1);
    const __m128i spread = _mm_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12);
    int32_t b = 0;
    for (; b + 4 <= blocks; b += 4) {
        const uint8_t *s = src + 4 * (int64_t)b;
        __m128i pairs = _mm_maddubs_epi16(load128(s), bytes_one);
        for (int32_t r = 1; r < 4; ++r)
            pairs = _mm_add_epi16(pairs, _mm_maddubs_epi16(load128(s + r * ss), bytes_one));
        const __m128i row = _mm_shuffle_epi8(_mm_srli_epi32(_mm_madd_epi16(pairs, words_one), 4), spread);
        uint8_t *d = dst + 4 * (int64_t)b;
        for (int32_t r = 0; r < 4; ++r)
            store128(d + r * ds, row);
    }
    return b;
}

// 16-bit sums over the 8 rows of the 16 bytes at p, rows taken in pairs
// whose bytes a multiply-add adds: *low holds bytes 0..7, *high 8..15.
CAMFX_TARGET_AVX2 inline void row_pair_sums(const uint8_t *p, int64_t stride, __m128i *low, __m128i *high)
{
    const __m128i bytes_one = _mm_set1_epi8(1);
    __m128i lo = _mm_setzero_si128(), hi = _mm_setzero_si128();
    for (int32_t r = 0; r < MOSAIC_BLOCK; r += 2) {
        const __m128i x = load128(p + r * stride), y = load128(p + (r + 1) * stride);
        lo = _mm_add_epi16(lo, _mm_maddubs_epi16(_mm_unpacklo_epi8(x, y), bytes_one));
        hi = _mm_add_epi16(hi, _mm_maddubs_epi16(_mm_unpackhi_epi8(x, y), bytes_one));
    }
    *low = lo;
    *high = hi;
}

// YUY2 blocks (16 bytes a row: Y U Y V four times), one per vector. The
// two halves of the column sums added hold Y, U, Y, V, Y, U, Y, V; a
// shuffle puts the Y lanes first, then U, then V, so that one multiply-add
// gives the Y sums of two pairs of lanes and the U and V sums.
template <bool one_stride>
CAMFX_TARGET_AVX2 int32_t yuy2_blocks_avx2(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t dst_stride,
                                           int32_t blocks)
{
    const int64_t ds = one_stride ? ss : dst_stride;
    const __m128i words_one = _mm_set1_epi16(1);
    const __m128i y_u_v = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 10, 11, 6, 7, 14, 15);
    // Means in bytes 0 (Y), 8 (U) and 12 (V) spread to Y U Y V.
    const __m128i pattern = _mm_setr_epi8(0, 8, 0, 12, 0, 8, 0, 12, 0, 8, 0, 12, 0, 8, 0, 12);
    for (int32_t b = 0; b < blocks; ++b) {
        const uint8_t *s = src + 2 * MOSAIC_BLOCK * (int64_t)b;
        __m128i lo, hi;
        row_pair_sums(s, ss, &lo, &hi);
        // [Y 0..1, Y 2..3, U, V] sums, then [Y, -, U, V].
        const __m128i t = _mm_madd_epi16(_mm_shuffle_epi8(_mm_add_epi16(lo, hi), y_u_v), words_one);
        const __m128i luma = _mm_srli_epi32(_mm_add_epi32(t, _mm_srli_epi64(t, 32)), 6);
        const __m128i means = _mm_blend_epi16(luma, _mm_srli_epi32(t, 5), 0xF0);
        const __m128i row = _mm_shuffle_epi8(means, pattern);
        uint8_t *d = dst + 2 * MOSAIC_BLOCK * (int64_t)b;
        for (int32_t r = 0; r < MOSAIC_BLOCK; ++r)
            store128(d + r * ds, row);
    }
    return blocks;
}

// Byte i of the mean row of two RGB24 blocks is byte 4 * (i / 24) + i % 3
// of the means (B, G, R, 0 for each block).
constexpr uint8_t rgb24_pattern_byte(int32_t i)
{
    return (uint8_t)(4 * (i / 24) + (i % 24) % 3);
}

// 1 in the 16-bit lane k of the columns 8v .. 8v + 7 of a block that hold
// channel c.
constexpr int16_t channel_lane(int32_t c, int32_t v, int32_t k)
{
    return (int16_t)((8 * v + k) % 3 == c ? 1 : 0);
}

struct Rgb24Tables {
    alignas(16) int16_t lanes[3][3][8];
    alignas(16) uint8_t pattern[48];
};

constexpr Rgb24Tables rgb24_tables()
{
    Rgb24Tables t = {};
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t v = 0; v < 3; ++v)
            for (int32_t k = 0; k < 8; ++k)
                t.lanes[c][v][k] = channel_lane(c, v, k);
    for (int32_t i = 0; i < 48; ++i)
        t.pattern[i] = rgb24_pattern_byte(i);
    return t;
}

// In memory rather than in registers: the sums need most of the registers.
constexpr Rgb24Tables RGB24_TABLES = rgb24_tables();

// RGB24 blocks, two per 48 bytes: 16-bit column sums over the 8 rows (two
// rows at a time, their bytes paired and added by a multiply-add), then per
// block and channel a multiply-add with the channel's lanes and horizontal
// adds.
template <bool one_stride>
CAMFX_TARGET_AVX2 int32_t rgb24_blocks_avx2(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t dst_stride,
                                            int32_t blocks)
{
    const int64_t ds = one_stride ? ss : dst_stride;
    const __m128i zero = _mm_setzero_si128(), bytes_one = _mm_set1_epi8(1);
    const Rgb24Tables &tab = RGB24_TABLES;
    int32_t b = 0;
    for (; b + 2 <= blocks; b += 2) {
        const uint8_t *s = src + 3 * MOSAIC_BLOCK * (int64_t)b;
        // columns[v]: the sums of bytes 8v .. 8v + 7 of the 48.
        __m128i columns[6] = {zero, zero, zero, zero, zero, zero};
        for (int32_t r = 0; r < MOSAIC_BLOCK; r += 2)
            for (int32_t t = 0; t < 3; ++t) {
                const __m128i x = load128(s + r * ss + 16 * t), y = load128(s + (r + 1) * ss + 16 * t);
                columns[2 * t] = _mm_add_epi16(columns[2 * t], _mm_maddubs_epi16(_mm_unpacklo_epi8(x, y), bytes_one));
                columns[2 * t + 1] =
                    _mm_add_epi16(columns[2 * t + 1], _mm_maddubs_epi16(_mm_unpackhi_epi8(x, y), bytes_one));
            }
        __m128i means[2];
        for (int32_t k = 0; k < 2; ++k) {
            __m128i channel[3];
            for (int32_t c = 0; c < 3; ++c) {
                channel[c] = _mm_madd_epi16(columns[3 * k], load128(tab.lanes[c][0]));
                channel[c] = _mm_add_epi32(channel[c], _mm_madd_epi16(columns[3 * k + 1], load128(tab.lanes[c][1])));
                channel[c] = _mm_add_epi32(channel[c], _mm_madd_epi16(columns[3 * k + 2], load128(tab.lanes[c][2])));
            }
            // [B, G, R, 0] sums, then means.
            means[k] = _mm_srli_epi32(
                _mm_hadd_epi32(_mm_hadd_epi32(channel[0], channel[1]), _mm_hadd_epi32(channel[2], zero)), 6);
        }
        const __m128i m = _mm_packus_epi16(_mm_packs_epi32(means[0], means[1]), zero);
        const __m128i rows[3] = {_mm_shuffle_epi8(m, load128(tab.pattern)),
                                 _mm_shuffle_epi8(m, load128(tab.pattern + 16)),
                                 _mm_shuffle_epi8(m, load128(tab.pattern + 32))};
        uint8_t *d = dst + 3 * MOSAIC_BLOCK * (int64_t)b;
        for (int32_t r = 0; r < MOSAIC_BLOCK; ++r)
            for (int32_t t = 0; t < 3; ++t)
                store128(d + r * ds + 16 * t, rows[t]);
    }
    return b;
}

// Runs a vector kernel over the first blocks of a row of blocks in the
// AVX2 kernel and returns how many it did (0 in the other). The kernels
// are instances for frames whose rows are as far apart in src as in dst
// (one_stride: one register less for the loops that need them all) or
// not.
typedef int32_t (*BlockKernel)(const uint8_t *, int64_t, uint8_t *, int64_t, int32_t);

template <bool avx2>
inline int32_t vector_blocks(BlockKernel kernel, const uint8_t *src, int64_t ss, uint8_t *dst, int64_t ds,
                             int32_t blocks)
{
    return avx2 ? kernel(src, ss, dst, ds, blocks) : 0;
}

template <bool avx2, bool one_stride>
void mosaic_rgb24(const EffectPlanes &src, const EffectPlanes &dst, int32_t bw, int32_t bh)
{
    const int64_t ss = src.stride[0], ds = dst.stride[0];
    for (int32_t by = 0; by < bh; ++by) {
        const uint8_t *s = src.plane[0] + MOSAIC_BLOCK * by * ss;
        uint8_t *d = dst.plane[0] + MOSAIC_BLOCK * by * ds;
        for (int32_t bx = vector_blocks<avx2>(rgb24_blocks_avx2<one_stride>, s, ss, d, ds, bw); bx < bw; ++bx) {
            const int64_t at = 3 * MOSAIC_BLOCK * (int64_t)bx;
            int32_t sums[3];
            block_sums<3 * MOSAIC_BLOCK, 3>(s + at, ss, sums);
            uint8_t row[3 * MOSAIC_BLOCK];
            for (int32_t i = 0; i < 3 * MOSAIC_BLOCK; ++i)
                row[i] = (uint8_t)(sums[i % 3] / 64);
            fill_rows(d + at, ds, row, MOSAIC_BLOCK);
        }
    }
}

template <bool avx2, bool one_stride>
void mosaic_yuy2(const EffectPlanes &src, const EffectPlanes &dst, int32_t bw, int32_t bh)
{
    const int64_t ss = src.stride[0], ds = dst.stride[0];
    for (int32_t by = 0; by < bh; ++by) {
        const uint8_t *s = src.plane[0] + MOSAIC_BLOCK * by * ss;
        uint8_t *d = dst.plane[0] + MOSAIC_BLOCK * by * ds;
        for (int32_t bx = vector_blocks<avx2>(yuy2_blocks_avx2<one_stride>, s, ss, d, ds, bw); bx < bw; ++bx) {
            const int64_t at = 2 * MOSAIC_BLOCK * (int64_t)bx;
            // Positions modulo 4: Y, U, Y, V.
            int32_t sums[4];
            block_sums<2 * MOSAIC_BLOCK, 4>(s + at, ss, sums);
            const uint8_t y = (uint8_t)((sums[0] + sums[2]) / 64);
            const uint8_t u = (uint8_t)(sums[1] / 32), v = (uint8_t)(sums[3] / 32);
            const uint8_t row[2 * MOSAIC_BLOCK] = {y, u, y, v, y, u, y, v, y, u, y, v, y, u, y, v};
            fill_rows(d + at, ds, row, MOSAIC_BLOCK);
        }
    }
}

template <bool avx2, bool one_stride>
void mosaic_i420(const EffectPlanes &src, const EffectPlanes &dst, int32_t bw, int32_t bh)
{
    for (int32_t by = 0; by < bh; ++by) {
        const int64_t ss = src.stride[0], ds = dst.stride[0];
        const uint8_t *s = src.plane[0] + MOSAIC_BLOCK * by * ss;
        uint8_t *d = dst.plane[0] + MOSAIC_BLOCK * by * ds;
        const int32_t luma_done = vector_blocks<avx2>(luma_blocks_avx2<one_stride>, s, ss, d, ds, bw);
        block_row<LUMA_BLOCKS>(s + MOSAIC_BLOCK * (int64_t)luma_done, ss, d + MOSAIC_BLOCK * (int64_t)luma_done, ds,
                               bw - luma_done);
        // Each block's 4x4 chroma samples in each plane, U before V; the
        // planes are apart, so U may be done for the whole row of blocks
        // before V.
        for (int32_t p = 1; p < 3; ++p) {
            const int64_t cs = src.stride[p], cd = dst.stride[p];
            const uint8_t *sc = src.plane[p] + 4 * by * cs;
            uint8_t *dc = dst.plane[p] + 4 * by * cd;
            const int32_t done = vector_blocks<avx2>(chroma_blocks_avx2<one_stride>, sc, cs, dc, cd, bw);
            block_row<CHROMA_BLOCKS>(sc + 4 * (int64_t)done, cs, dc + 4 * (int64_t)done, cd, bw - done);
        }
    }
}

template <bool avx2>
bool mosaic(const EffectPlanes &src, const EffectPlanes &dst, int32_t width, int32_t height, int32_t layout)
{
    if (is_quad_layout(layout) || !planes_same_or_apart(src, dst, width, height, layout))
        return false;
    const int32_t bw = width / MOSAIC_BLOCK, bh = height / MOSAIC_BLOCK;
    bool one_stride = true;
    for (int32_t p = 0; p < layout_plane_count(layout); ++p)
        one_stride = one_stride && src.stride[p] == dst.stride[p];
    if (layout == CAMFX_LAYOUT_BGR)
        one_stride ? mosaic_rgb24<avx2, true>(src, dst, bw, bh) : mosaic_rgb24<avx2, false>(src, dst, bw, bh);
    else if (layout == CAMFX_LAYOUT_YUY2)
        one_stride ? mosaic_yuy2<avx2, true>(src, dst, bw, bh) : mosaic_yuy2<avx2, false>(src, dst, bw, bh);
    else
        one_stride ? mosaic_i420<avx2, true>(src, dst, bw, bh) : mosaic_i420<avx2, false>(src, dst, bw, bh);
    return true;
}

} // namespace

bool fx_video_mosaic_fast(const EffectPlanes &src, const EffectPlanes &dst, int32_t width, int32_t height,
                          int32_t layout)
{
    return mosaic<false>(src, dst, width, height, layout);
}

bool fx_video_mosaic_avx2(const EffectPlanes &src, const EffectPlanes &dst, int32_t width, int32_t height,
                          int32_t layout)
{
    return mosaic<true>(src, dst, width, height, layout);
}

#endif
