// The neighbourhood filters: the plain loops that define them
// (neighbourhood.cpp) and the row kernels (neighbourhood_fast.cpp, x86
// builds), which return exactly the same bytes. The exports call the
// kernel of the processor's level through neighbourhood_kernels() (see
// dispatch.h).
#ifndef CAMFX_EFFECTS_NEIGHBOURHOOD_H
#define CAMFX_EFFECTS_NEIGHBOURHOOD_H

#include <stdint.h>

#include "platform/simd.h"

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
