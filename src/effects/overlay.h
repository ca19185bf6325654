// Chroma-key overlay internals: the key tests that every FxVideoFrame
// kernel (and FxVideoAnimate) applies, the plain kernel of FxVideoFrame
// (the definition) and the vector ones (overlay_fast.cpp, x86 builds),
// chosen through overlay_kernels() (see platform/dispatch.h).
#ifndef CAMFX_EFFECTS_OVERLAY_H
#define CAMFX_EFFECTS_OVERLAY_H

#include <stdint.h>

#include "platform/simd.h"

// Key luma of a sprite: a sprite luma byte of exactly this value is transparent.
constexpr uint8_t SPRITE_KEY_LUMA = 105;

// R must exceed 250 while B may equal it.
inline bool is_key_bgr(const uint8_t *pixel)
{
    return pixel[0] >= 250 && pixel[1] <= 7 && pixel[2] >= 251;
}

inline bool is_frame_key_yuv(uint8_t y, uint8_t u, uint8_t v)
{
    return y >= 104 && y <= 106 && u >= 211 && u <= 213 && v >= 231 && v <= 239;
}

inline bool is_sprite_key_chroma(uint8_t u, uint8_t v)
{
    return u >= 209 && u <= 215 && v >= 231 && v <= 239;
}

// The FxVideoFrame kernel of one level: a known effect format and a width
// and height above 0; false when it leaves the call to the plain kernel.
struct OverlayKernels {
    bool (*frame)(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                  int32_t format);
};

const OverlayKernels &overlay_kernels();

// Takes every call.
bool fx_video_frame_plain(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                          int32_t format);

#ifdef CAMFX_X86_KERNELS
// Overlapping buffers and I420 frames of odd size are left to the plain
// kernel.
bool fx_video_frame_sse2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                         int32_t format);
bool fx_video_frame_avx2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                         int32_t format);
#endif

// FxVideoFrame after its checks: the kernel of the level in use, or the
// plain one where that kernel declines.
void fx_video_frame(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                    int32_t format);

#endif
