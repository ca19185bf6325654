// Crop-and-scale internals: the window positions that every FxVideoResize
// kernel shares, the plain kernel (the definition) and the row-table
// kernels beside it, which must give the same bytes; they are chosen
// through crop_scale_kernels() (see platform/dispatch.h).
#ifndef CAMFX_EFFECTS_CROP_SCALE_H
#define CAMFX_EFFECTS_CROP_SCALE_H

#include <stdint.h>

#include "platform/simd.h"

// A source row or column index with its fraction in hundredths.
struct ResizePosition {
    int32_t index;
    int32_t fraction;
};

// Output position `out` of a window starting at source index `origin`,
// advancing p/100 samples per output sample. A window that leaves the plane
// (p above 100, a corner outside the frame) is held at the plane's edge
// with fraction 0.
inline ResizePosition window_position(int32_t origin, int32_t p, int32_t out, int32_t limit)
{
    const int64_t q = (int64_t)p * out;
    int64_t index = origin + q / 100;
    int32_t fraction = (int32_t)(q % 100);
    if (index > limit - 1) {
        index = limit - 1;
        fraction = 0;
    } else if (index < 0) {
        index = 0;
        fraction = 0;
    }
    return {(int32_t)index, fraction};
}

// The blend's sum s = fy*D + (200 - fx - fy)*P + fx*R lies in 0..200*255,
// where s / 200 equals ((s + 1) * 41943) >> 23: the vector code divides so
// in 16-bit lanes (s + 1 still fits), a high-half multiply and a shift by 7.
constexpr uint32_t RESIZE_SUM_MAX = 200 * 255;
constexpr uint32_t RESIZE_DIV200_PLUS_ONE_MULTIPLIER = 41943;

inline uint32_t resize_divide_by_200(uint32_t sum)
{
    return ((sum + 1) * RESIZE_DIV200_PLUS_ONE_MULTIPLIER) >> 23;
}

// The kernels take a known effect format, a width and height above 0 and
// p in 0..255 (the percentage's low byte); they write the whole frame, or
// return false to leave the call to the plain kernel.
struct CropScaleKernels {
    bool (*resize)(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p, int32_t left,
                   int32_t top, int32_t format);
};

const CropScaleKernels &crop_scale_kernels();

// The definition; takes every call.
bool fx_video_resize_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p, int32_t left,
                           int32_t top, int32_t format);

// The row tables in portable code, the entry of every level without AVX2
// (crop_scale_fast.cpp); it leaves overlapping buffers, odd YUY2 widths and
// rows too long for 32-bit offsets to the plain kernel.
bool fx_video_resize_rows(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p, int32_t left,
                          int32_t top, int32_t format);

#ifdef CAMFX_X86_KERNELS
// The row tables with AVX2 blocks; declines what fx_video_resize_rows does.
bool fx_video_resize_avx2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p, int32_t left,
                          int32_t top, int32_t format);
#endif

// FxVideoResize after its checks: the kernel of the level in use, or the
// plain one where that kernel declines.
void fx_video_resize(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p, int32_t left,
                     int32_t top, int32_t format);

// FxVideoResize itself, checks included, under the name the library's own
// callers use (FxVideoZoom, FxVideoAuto), so that they run this code even
// where a host defines a function named FxVideoResize.
int32_t fx_video_resize_checked(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t percent,
                                int32_t left, int32_t top, int32_t format);

#endif
