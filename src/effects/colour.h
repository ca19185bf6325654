// The per-pixel colour effects behind their exports: the plain kernels,
// which define the effects, and the vector kernels (x86 builds), which
// take the same arguments and give the same bytes. The exports in
// colour.cpp check the format and call the kernel of the processor's level
// through colour_kernels() (see platform/dispatch.h).
#ifndef CAMFX_EFFECTS_COLOUR_H
#define CAMFX_EFFECTS_COLOUR_H

#include <stdint.h>

#include "platform/simd.h"

// The kernels of one level. gray takes a known effect format, negative
// the number of bytes to complement; each returns false when it leaves the
// call to the plain kernel.
struct ColourKernels {
    bool (*gray)(uint8_t *frame, int32_t width, int32_t height, int32_t format);
    bool (*negative)(const uint8_t *src, uint8_t *dst, int64_t bytes);
    bool (*pseudo)(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
};

const ColourKernels &colour_kernels();

// The pseudo-colour ramp of one luma value into out[0..2] (B, G, R): four
// segments, each running 0..252 or 252..0, so the ramp steps by 3 at the
// seams (63 -> (255, 252, 0), 64 -> (252, 255, 0)).
inline void pseudo_ramp(int32_t luma, uint8_t *out)
{
    int32_t b, g, r;
    if (luma < 64) {
        b = 255, g = 4 * luma, r = 0;
    } else if (luma < 128) {
        b = 4 * (127 - luma), g = 255, r = 0;
    } else if (luma < 192) {
        b = 0, g = 255, r = 4 * (luma - 128);
    } else {
        b = 0, g = 4 * (255 - luma), r = 255;
    }
    out[0] = (uint8_t)b;
    out[1] = (uint8_t)g;
    out[2] = (uint8_t)r;
}

// The plain kernels take every call.
bool fx_video_gray_plain(uint8_t *frame, int32_t width, int32_t height, int32_t format);
bool fx_video_negative_plain(const uint8_t *src, uint8_t *dst, int64_t bytes);
bool fx_video_pseudo_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);

#ifdef CAMFX_X86_KERNELS
// SSE2: YUY2 grey and negative. AVX2: every format but I420 grey (which is
// one memset), and pseudo-colour.
bool fx_video_gray_sse2(uint8_t *frame, int32_t width, int32_t height, int32_t format);
bool fx_video_negative_sse2(const uint8_t *src, uint8_t *dst, int64_t bytes);
bool fx_video_gray_avx2(uint8_t *frame, int32_t width, int32_t height, int32_t format);
bool fx_video_negative_avx2(const uint8_t *src, uint8_t *dst, int64_t bytes);
bool fx_video_pseudo_avx2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);

// luma_bgr of the n pixels of an RGB24 row into luma[0 .. n - 1]; AVX2
// processors only. The RGB24 reliefs build their luma plane with it.
void luma_bgr_row_avx2(const uint8_t *rgb, uint8_t *luma, int32_t n);
#endif

#endif
