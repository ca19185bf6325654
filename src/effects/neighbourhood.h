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

// The kernels take a plane of `width` x `height` pixels of `step` bytes,
// rows `src_stride` and `dst_stride` bytes apart: B G R pixels (step 3),
// 32-bit pixels whose first three bytes are filtered (step 4; the fourth
// may be written with anything, the caller puts it back), I420 luma (step
// 1) or YUY2 (step 2: the luma bytes, and the chroma set to 128).

// The contour of pixel (y, x) of a colour plane of width x height pixels:
// per channel 255 minus the last neighbour, columns outer and rows inner,
// that exceeds the centre (not the largest). The neighbours are found by
// their linear index y * width + x, which runs across row ends and is only
// kept inside the frame: a column before the first is the last of the row
// above, one after the last the first of the row below, and what lies
// before the first row or after the last row is the first or last pixel.
inline void contour_pixel(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t step,
                          int32_t width, int32_t height, int32_t y, int32_t x)
{
    const uint8_t *window[9];
    int32_t k = 0;
    for (int32_t dx = -1; dx <= 1; ++dx)
        for (int32_t dy = -1; dy <= 1; ++dy) {
            int32_t r = y + dy, c = x + dx;
            if (c < 0) {
                c += width;
                --r;
            } else if (c >= width) {
                c -= width;
                ++r;
            }
            if (r < 0) {
                r = 0;
                c = 0;
            } else if (r >= height) {
                r = height - 1;
                c = width - 1;
            }
            window[k++] = src + (int64_t)r * src_stride + (int64_t)step * c;
        }
    const uint8_t *centre = src + (int64_t)y * src_stride + (int64_t)step * x;
    uint8_t *out = dst + (int64_t)y * dst_stride + (int64_t)step * x;
    for (int32_t c = 0; c < 3; ++c) {
        const uint8_t v = centre[c];
        uint8_t m = 0;
        for (const uint8_t *s : window)
            if (s[c] > v)
                m = s[c];
        out[c] = (uint8_t)(255 - m);
    }
}

// The kernels of one level: any size; false when a kernel leaves the call
// to the plain one. The I420 chroma planes are the caller's.
struct NeighbourhoodKernels {
    bool (*gauss)(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                  int32_t height, int32_t step);
    bool (*contour)(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                    int32_t height, int32_t step);
    bool (*edge)(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                 int32_t height, int32_t step);
};

const NeighbourhoodKernels &neighbourhood_kernels();

// The plain kernels take every call.
bool fx_video_gauss_plain(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                          int32_t height, int32_t step);
bool fx_video_contour_plain(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                            int32_t height, int32_t step);
bool fx_video_edge_plain(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                         int32_t height, int32_t step);

#ifdef CAMFX_X86_KERNELS
// Overlapping planes, and the blur and the contour of 32-bit pixels, are
// left to the plain kernels.
bool fx_video_gauss_sse2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                         int32_t height, int32_t step);
bool fx_video_contour_sse2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                           int32_t height, int32_t step);
bool fx_video_edge_sse2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                        int32_t height, int32_t step);
bool fx_video_gauss_avx2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                         int32_t height, int32_t step);
bool fx_video_contour_avx2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                           int32_t height, int32_t step);
bool fx_video_edge_avx2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                        int32_t height, int32_t step);
#endif

#endif
