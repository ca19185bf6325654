// 3x3 neighbourhood filters from src to dst: binomial blur, pencil contour
// and edge (255 minus the local range). Every channel is filtered alone.
#include <string.h>

#include "effects/neighbourhood.h"

#include "platform/dispatch.h"
#include "frame/frame.h"

namespace {

// Binomial kernel 1 2 1 / 2 4 2 / 1 2 1, indexed [dy + 1][dx + 1].
constexpr int32_t GAUSS_KERNEL[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};

// 255 - (max - min) of the samples at stride `step` (bytes between
// neighbouring pixels) around `centre`, rows `row` bytes apart.
inline uint8_t edge_value(const uint8_t *centre, int64_t step, int64_t row)
{
    int32_t hi = 0, lo = 255;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t v = centre[dy * row + dx * step];
            if (v > hi)
                hi = v;
            if (v < lo)
                lo = v;
        }
    return (uint8_t)(255 - (hi - lo));
}

} // namespace

bool fx_video_gauss_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    if (width <= 2 || height <= 2)
        return true;
    const int64_t row = 3 * (int64_t)width;
    for (int32_t x = 1; x + 1 < width; ++x)
        for (int32_t y = 1; y + 1 < height; ++y) {
            const int64_t at = 3 * ((int64_t)y * width + x);
            for (int32_t c = 0; c < 3; ++c) {
                int32_t s = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        s += GAUSS_KERNEL[dy + 1][dx + 1] * src[at + dy * row + 3 * dx + c];
                dst[at + c] = (uint8_t)(s / 16);
            }
        }
    return true;
}

bool fx_video_contour_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            contour_pixel(src, dst, (int64_t)y * width + x, width, n);
    return true;
}

bool fx_video_edge_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    // Bytes from one pixel's sample to the next pixel's same sample.
    const int64_t step = luma_step(format);
    const int32_t channels = format == CAMFX_EFFECT_RGB24 ? 3 : 1;
    const int64_t row = step * width;
    for (int32_t y = 1; y + 1 < height; ++y)
        for (int32_t x = 1; x + 1 < width; ++x) {
            const int64_t at = step * ((int64_t)y * width + x);
            for (int32_t c = 0; c < channels; ++c)
                dst[at + c] = edge_value(src + at + c, step, row);
        }
    // The chroma fill happens even when the frame has no interior.
    if (format == CAMFX_EFFECT_I420)
        memset(dst + n, NEUTRAL_CHROMA, (size_t)(n / 2));
    else if (format == CAMFX_EFFECT_YUY2)
        yuy2_fill_pair_chroma(dst, n, NEUTRAL_CHROMA);
    return true;
}

namespace {

constexpr NeighbourhoodKernels neighbourhood_kernels_at(int32_t level)
{
    NeighbourhoodKernels k = {fx_video_gauss_plain, fx_video_contour_plain, fx_video_edge_plain};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_SSE2)
        k = {fx_video_gauss_sse2, fx_video_contour_sse2, fx_video_edge_sse2};
    if (level >= CPU_AVX2)
        k = {fx_video_gauss_avx2, fx_video_contour_avx2, fx_video_edge_avx2};
#endif
    (void)level;
    return k;
}

} // namespace

const NeighbourhoodKernels &neighbourhood_kernels()
{
    return kernels_for_level<NeighbourhoodKernels, neighbourhood_kernels_at>();
}

extern "C" void FxVideoGauss(uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    if (!neighbourhood_kernels().gauss(src, dst, width, height))
        fx_video_gauss_plain(src, dst, width, height);
}

extern "C" void FxVideoContour(uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    if (!neighbourhood_kernels().contour(src, dst, width, height))
        fx_video_contour_plain(src, dst, width, height);
}

extern "C" int32_t FxVideoEdge(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (!neighbourhood_kernels().edge(src, dst, width, height, format))
        fx_video_edge_plain(src, dst, width, height, format);
    return 0;
}
