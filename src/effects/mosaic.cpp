// Mosaic: every whole 8x8 block of pixels takes its average colour, per
// plane and per channel, rounded down. The strips right of and below the
// last whole block are not written.
#include "effects/mosaic.h"

#include "platform/dispatch.h"
#include "frame/frame.h"

namespace {

// Averages a rectangle of `cols` x `rows` samples `step` bytes apart within
// a row, rows `src_stride` and `dst_stride` bytes apart, from s into the
// same place d of dst. The sum is complete before the first write, so dst
// may be src.
void average_rect(const uint8_t *s, int64_t src_stride, uint8_t *d, int64_t dst_stride, int32_t cols, int32_t rows,
                  int64_t step)
{
    int32_t sum = 0;
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            sum += s[r * src_stride + c * step];
    const uint8_t mean = (uint8_t)(sum / (cols * rows));
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c)
            d[r * dst_stride + c * step] = mean;
}

// The block whose first sample is `at_src` bytes into src's plane p and
// `at_dst` into dst's.
struct BlockAt {
    const uint8_t *s;
    uint8_t *d;
};

BlockAt block_at(const EffectPlanes &src, const EffectPlanes &dst, int32_t p, int64_t row, int64_t column_bytes)
{
    return {src.plane[p] + row * src.stride[p] + column_bytes, dst.plane[p] + row * dst.stride[p] + column_bytes};
}

} // namespace

bool fx_video_mosaic_plain(const EffectPlanes &src, const EffectPlanes &dst, int32_t width, int32_t height,
                           int32_t layout)
{
    const int32_t bw = width / MOSAIC_BLOCK, bh = height / MOSAIC_BLOCK;
    const int64_t ss = src.stride[0], ds = dst.stride[0];
    for (int32_t by = 0; by < bh; ++by)
        for (int32_t bx = 0; bx < bw; ++bx) {
            const int64_t row = (int64_t)MOSAIC_BLOCK * by, column = (int64_t)MOSAIC_BLOCK * bx;
            switch (layout) {
            case CAMFX_LAYOUT_I420: {
                const BlockAt y = block_at(src, dst, 0, row, column);
                average_rect(y.s, ss, y.d, ds, MOSAIC_BLOCK, MOSAIC_BLOCK, 1);
                // The block's 4x4 chroma samples in each plane.
                for (int32_t p = 1; p < 3; ++p) {
                    const BlockAt c = block_at(src, dst, p, row / 2, column / 2);
                    average_rect(c.s, src.stride[p], c.d, dst.stride[p], 4, 4, 1);
                }
                break;
            }
            case CAMFX_LAYOUT_YUY2: {
                // Luma at the even bytes; per row four U bytes (1, 5, 9, 13
                // after the block's first byte) and four V bytes (3, 7, 11, 15).
                const BlockAt b = block_at(src, dst, 0, row, 2 * column);
                average_rect(b.s, ss, b.d, ds, MOSAIC_BLOCK, MOSAIC_BLOCK, 2);
                average_rect(b.s + 1, ss, b.d + 1, ds, 4, MOSAIC_BLOCK, 4);
                average_rect(b.s + 3, ss, b.d + 3, ds, 4, MOSAIC_BLOCK, 4);
                break;
            }
            default: {
                // B, G and R of 3- or 4-byte pixels; the fourth byte of a
                // 32-bit pixel passes from src to dst.
                const int32_t step = layout_pixel_bytes(layout);
                const BlockAt b = block_at(src, dst, 0, row, step * column);
                for (int32_t c = 0; c < 3; ++c)
                    average_rect(b.s + c, ss, b.d + c, ds, MOSAIC_BLOCK, MOSAIC_BLOCK, step);
                if (step == 4)
                    for (int32_t r = 0; r < MOSAIC_BLOCK; ++r)
                        for (int32_t x = 0; x < MOSAIC_BLOCK; ++x)
                            b.d[r * ds + 4 * x + 3] = b.s[r * ss + 4 * x + 3];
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

namespace {

void mosaic(const EffectPlanes &src, const EffectPlanes &dst, int32_t width, int32_t height, int32_t layout)
{
    if (!mosaic_kernels().mosaic(src, dst, width, height, layout))
        fx_video_mosaic_plain(src, dst, width, height, layout);
}

constexpr uint32_t MOSAIC_LAYOUTS = EFFECT_LAYOUTS | QUAD_LAYOUTS;

} // namespace

extern "C" int32_t FxVideoMosaic(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (width <= 0 || height <= 0)
        return 0;
    mosaic(packed_planes(src, width, height, format), packed_planes(dst, width, height, format), width, height,
           layout_of_format(format));
    return 0;
}

extern "C" camfx_result camfx_mosaic(const camfx_frame *src, const camfx_frame *dst)
{
    if (check_effect_frames(src, dst, MOSAIC_LAYOUTS, FrameSharing::IN_PLACE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    mosaic(effect_planes(*src), effect_planes(*dst), src->width, src->height, src->layout);
    return CAMFX_OK;
}
