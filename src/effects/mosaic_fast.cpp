// Mosaic with loops of fixed size. RGB24 and YUY2 blocks are summed by
// columns with constant strides and filled from one built block row. The
// I420 planes go a row of blocks at a time: the 8 (chroma: 4) rows of a run
// of blocks are summed column by column into 16-bit sums, each block's sum
// is taken from those, one output row holding every block's mean is built
// and copied into each of the rows; runs are at most MOSAIC_RUN bytes so
// that the sums fit a small stack buffer. As in the plain version every sum
// is complete before the first write of its block, so dst may be src.
#include <string.h>

#include "effects/effect_common.h"
#include "effects/mosaic.h"

namespace {

constexpr int32_t BLOCK = 8;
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

constexpr BlockLayout LUMA_BLOCKS = {BLOCK, BLOCK, 1, {0, 0, 0, 0}, {64, 1, 1}};
constexpr BlockLayout CHROMA_BLOCKS = {BLOCK / 2, BLOCK / 2, 1, {0, 0, 0, 0}, {16, 1, 1}};

// Averages `blocks` blocks side by side whose first row starts at src + at
// (and dst + at), rows `stride` bytes apart.
// (A template on the layout, so that the loops over a block have constant
// bounds and channel indices.)
template <const BlockLayout &l>
void block_row(const uint8_t *src, uint8_t *dst, int64_t at, int64_t stride, int32_t blocks)
{
    uint16_t sums[MOSAIC_RUN];
    uint8_t out[MOSAIC_RUN];
    const int32_t per_run = MOSAIC_RUN / l.block_bytes;
    for (int32_t first = 0; first < blocks; first += per_run) {
        const int32_t count = min_int32(per_run, blocks - first);
        const int32_t bytes = count * l.block_bytes;
        const uint8_t *s = src + at + (int64_t)first * l.block_bytes;
        uint8_t *d = dst + at + (int64_t)first * l.block_bytes;
        for (int32_t i = 0; i < bytes; ++i)
            sums[i] = s[i];
        for (int32_t r = 1; r < l.rows; ++r)
            for (int32_t i = 0; i < bytes; ++i)
                sums[i] = (uint16_t)(sums[i] + s[r * stride + i]);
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
            memcpy(d + r * stride, out, (size_t)bytes);
    }
}

// Sums of a block row of `bytes` bytes over 8 rows `stride` bytes apart,
// taken per position modulo `period` (the channels that repeat along a row).
template <int32_t bytes, int32_t period>
inline void block_sums(const uint8_t *p, int64_t stride, int32_t (&sums)[period])
{
    // Column sums first (8 rows, no carry between bytes), then channels.
    int32_t columns[bytes] = {};
    for (int32_t r = 0; r < BLOCK; ++r, p += stride)
        for (int32_t i = 0; i < bytes; ++i)
            columns[i] += p[i];
    for (int32_t k = 0; k < period; ++k) {
        sums[k] = 0;
        for (int32_t i = k; i < bytes; i += period)
            sums[k] += columns[i];
    }
}

template <int32_t bytes> inline void fill_rows(uint8_t *p, int64_t stride, const uint8_t (&row)[bytes], int32_t rows)
{
    for (int32_t r = 0; r < rows; ++r, p += stride)
        memcpy(p, row, bytes);
}

void mosaic_rgb24(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bw, int32_t bh)
{
    const int64_t stride = 3 * (int64_t)width;
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx) {
            const int64_t at = BLOCK * by * stride + 3 * BLOCK * (int64_t)bx;
            int32_t sums[3];
            block_sums<3 * BLOCK, 3>(src + at, stride, sums);
            uint8_t row[3 * BLOCK];
            for (int32_t i = 0; i < 3 * BLOCK; ++i)
                row[i] = (uint8_t)(sums[i % 3] / 64);
            fill_rows(dst + at, stride, row, BLOCK);
        }
}

void mosaic_yuy2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t bw, int32_t bh)
{
    const int64_t stride = 2 * (int64_t)width;
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx) {
            const int64_t at = BLOCK * by * stride + 2 * BLOCK * (int64_t)bx;
            // Positions modulo 4: Y, U, Y, V.
            int32_t sums[4];
            block_sums<2 * BLOCK, 4>(src + at, stride, sums);
            const uint8_t y = (uint8_t)((sums[0] + sums[2]) / 64);
            const uint8_t u = (uint8_t)(sums[1] / 32), v = (uint8_t)(sums[3] / 32);
            const uint8_t row[2 * BLOCK] = {y, u, y, v, y, u, y, v, y, u, y, v, y, u, y, v};
            fill_rows(dst + at, stride, row, BLOCK);
        }
}

} // namespace

int32_t fx_video_mosaic_fast(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (width <= 0 || height <= 0)
        return 0;
    const int32_t bw = width / BLOCK, bh = height / BLOCK;
    if (format == CAMFX_EFFECT_RGB24) {
        mosaic_rgb24(src, dst, width, bw, bh);
        return 0;
    }
    if (format == CAMFX_EFFECT_YUY2) {
        mosaic_yuy2(src, dst, width, bw, bh);
        return 0;
    }
    for (int32_t by = 0; by < bh; ++by) {
        switch (format) {
        case CAMFX_EFFECT_I420: {
            block_row<LUMA_BLOCKS>(src, dst, BLOCK * by * (int64_t)width, width, bw);
            // Each block's 4x4 chroma samples in each plane, U before V;
            // the planes are apart, so U may be done for the whole row of
            // blocks before V.
            const int64_t chroma_stride = width / 2;
            const int64_t chroma = 4 * by * chroma_stride;
            block_row<CHROMA_BLOCKS>(src, dst, i420_u_offset(width, height) + chroma, chroma_stride, bw);
            block_row<CHROMA_BLOCKS>(src, dst, i420_v_offset(width, height) + chroma, chroma_stride, bw);
            break;
        }
        }
    }
    return 0;
}
