// The neighbourhood filters: the plain loops that define them
// (neighbourhood.cpp) and the row kernels (neighbourhood_fast.cpp, x86
// builds), which return exactly the same bytes. The exports call the
// kernel of the processor's level through neighbourhood_kernels() (see
// platform/dispatch.h).
#ifndef CAMFX_EFFECTS_NEIGHBOURHOOD_H
#define CAMFX_EFFECTS_NEIGHBOURHOOD_H

#include <stdint.h>

#include "frame/frame.h"
#include "platform/simd.h"

// The contour of RGB24 pixel `here` of a frame of n pixels: per channel
// 255 minus the last neighbour, columns outer and rows inner, that exceeds
// the centre (not the largest). The linear index runs across row ends and
// is only kept inside the frame.
inline void contour_pixel(const uint8_t *src, uint8_t *dst, int64_t here, int32_t width, int32_t n)
{
    for (int32_t c = 0; c < 3; ++c) {
        const uint8_t v = src[3 * here + c];
        uint8_t m = 0;
        for (int32_t dx = -1; dx <= 1; ++dx)
            for (int32_t dy = -1; dy <= 1; ++dy) {
                const uint8_t s = src[3 * clamp_int64(here + (int64_t)dy * width + dx, 0, n - 1) + c];
                if (s > v)
                    m = s;
            }
        dst[3 * here + c] = (uint8_t)(255 - m);
    }
}

// The kernels of one level: any size, RGB24 for the blur and the contour,
// a known effect format for the edge filter; false when a kernel leaves
// the call to the plain one.
struct NeighbourhoodKernels {
    bool (*gauss)(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
    bool (*contour)(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
    bool (*edge)(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
};

const NeighbourhoodKernels &neighbourhood_kernels();

// The plain kernels take every call.
bool fx_video_gauss_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
bool fx_video_contour_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
bool fx_video_edge_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

#ifdef CAMFX_X86_KERNELS
// Overlapping buffers are left to the plain kernels.
bool fx_video_gauss_sse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
bool fx_video_contour_sse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
bool fx_video_edge_sse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
bool fx_video_gauss_avx2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
bool fx_video_contour_avx2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
bool fx_video_edge_avx2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
#endif

#endif
