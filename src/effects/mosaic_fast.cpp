// Mosaic with loops of fixed size: a block's rows are summed channel by
// channel with constant strides, and its output row is built once and
// copied into each of its rows. As in the plain version a block's sums
// are complete before its first write, so dst may be src.
#include <string.h>

#include "effects/effect_common.h"
#include "effects/mosaic.h"

namespace {

constexpr int32_t BLOCK = 8;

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

void mosaic_i420(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t bw, int32_t bh)
{
    const int64_t stride = width, chroma_stride = width / 2;
    const int64_t planes[2] = {i420_u_offset(width, height), i420_v_offset(width, height)};
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx) {
            const int64_t at = BLOCK * by * stride + BLOCK * (int64_t)bx;
            int32_t sum[1];
            block_sums<BLOCK, 1>(src + at, stride, sum);
            uint8_t row[BLOCK];
            memset(row, sum[0] / 64, BLOCK);
            fill_rows(dst + at, stride, row, BLOCK);
            // The block's 4x4 chroma samples in each plane, U before V.
            for (int64_t plane : planes) {
                const int64_t c = plane + 4 * by * chroma_stride + 4 * (int64_t)bx;
                int32_t s = 0;
                for (int32_t r = 0; r < 4; ++r)
                    for (int32_t i = 0; i < 4; ++i)
                        s += src[c + r * chroma_stride + i];
                uint8_t quarter[4];
                memset(quarter, s / 16, 4);
                fill_rows(dst + c, chroma_stride, quarter, 4);
            }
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
    switch (format) {
    case CAMFX_EFFECT_RGB24:
        mosaic_rgb24(src, dst, width, bw, bh);
        break;
    case CAMFX_EFFECT_I420:
        mosaic_i420(src, dst, width, height, bw, bh);
        break;
    case CAMFX_EFFECT_YUY2:
        mosaic_yuy2(src, dst, width, bw, bh);
        break;
    }
    return 0;
}
