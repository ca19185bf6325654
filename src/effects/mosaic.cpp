// Mosaic: every whole 8x8 block of pixels takes its average colour, per
// plane and per channel, rounded down. The strips right of and below the
// last whole block are not written.
#include "effects/mosaic.h"

#include "platform/dispatch.h"
#include "frame/frame.h"

namespace {

// Averages a rectangle of `cols` x `rows` samples `step` bytes apart within
// a row, rows `stride` bytes apart, from src into the same place of dst.
// The sum is complete before the first write, so dst may be src.
void average_rect(const uint8_t *src, uint8_t *dst, int64_t start, int32_t cols, int32_t rows, int64_t step,
                  int64_t stride)
{
    int32_t sum = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            sum += src[start + r * stride + c * step];
    const uint8_t mean = (uint8_t)(sum / (cols * rows));
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            dst[start + r * stride + c * step] = mean;
}

} // namespace

bool fx_video_mosaic_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    const int32_t bw = width / MOSAIC_BLOCK, bh = height / MOSAIC_BLOCK;
    const int64_t chroma_stride = width / 2;
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx) {
            const int64_t first_pixel = (int64_t)MOSAIC_BLOCK * by * width + (int64_t)MOSAIC_BLOCK * bx;
            switch (format) {
            case CAMFX_EFFECT_RGB24:
                for (int32_t c = 0; c < 3; ++c)
                    average_rect(src, dst, 3 * first_pixel + c, MOSAIC_BLOCK, MOSAIC_BLOCK, 3, 3 * (int64_t)width);
                break;
            case CAMFX_EFFECT_I420: {
                average_rect(src, dst, first_pixel, MOSAIC_BLOCK, MOSAIC_BLOCK, 1, width);
                // The block's 4x4 chroma samples in each plane.
                const int64_t chroma = 4 * by * chroma_stride + 4 * (int64_t)bx;
                average_rect(src, dst, i420_u_offset(width, height) + chroma, 4, 4, 1, chroma_stride);
                average_rect(src, dst, i420_v_offset(width, height) + chroma, 4, 4, 1, chroma_stride);
                break;
            }
            case CAMFX_EFFECT_YUY2: {
                // Luma at the even bytes; per row four U bytes (1, 5, 9, 13
                // after the block's first byte) and four V bytes (3, 7, 11, 15).
                const int64_t start = 2 * first_pixel;
                const int64_t stride = 2 * (int64_t)width;
                average_rect(src, dst, start, MOSAIC_BLOCK, MOSAIC_BLOCK, 2, stride);
                average_rect(src, dst, start + 1, 4, MOSAIC_BLOCK, 4, stride);
                average_rect(src, dst, start + 3, 4, MOSAIC_BLOCK, 4, stride);
                break;
            }
            }
        }
    return true;
}

namespace {

constexpr MosaicKernels mosaic_kernels_at(int32_t level)
{
    MosaicKernels k = {fx_video_mosaic_plain};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_SSE2)
        k.mosaic = fx_video_mosaic_fast;
    if (level >= CPU_AVX2)
        k.mosaic = fx_video_mosaic_avx2;
#endif
    (void)level;
    return k;
}

} // namespace

const MosaicKernels &mosaic_kernels()
{
    return kernels_for_level<MosaicKernels, mosaic_kernels_at>();
}

extern "C" int32_t FxVideoMosaic(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (width <= 0 || height <= 0)
        return 0;
    if (!mosaic_kernels().mosaic(src, dst, width, height, format))
        fx_video_mosaic_plain(src, dst, width, height, format);
    return 0;
}
