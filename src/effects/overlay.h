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

// One chroma row of an I420 frame: the two luma rows it covers and its U
// and V rows.
struct I420Rows {
    const uint8_t *y0, *y1, *u, *v;
};

struct I420RowsOut {
    uint8_t *y0, *y1, *u, *v;
};

// The FxVideoFrame kernels of one level. frame: a known effect format and
// a width and height above 0; false when it leaves the call to the plain
// kernel. i420_rows: the chroma row of an I420 frame of even width
// (chroma_width samples) and its two luma rows, dst apart from the inputs;
// every level takes every call.
struct OverlayKernels {
    bool (*frame)(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                  int32_t format);
    void (*i420_rows)(const I420Rows &live, const I420RowsOut &dst, const I420Rows &picture, int32_t chroma_width);
};

const OverlayKernels &overlay_kernels();

// Take every call.
void frame_i420_rows_plain(const I420Rows &live, const I420RowsOut &dst, const I420Rows &picture, int32_t chroma_width);
bool fx_video_frame_plain(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                          int32_t format);

#ifdef CAMFX_X86_KERNELS
// Overlapping buffers and I420 frames of odd size are left to the plain
// kernel.
bool fx_video_frame_sse2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                         int32_t format);
bool fx_video_frame_avx2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                         int32_t format);
void frame_i420_rows_sse2(const I420Rows &live, const I420RowsOut &dst, const I420Rows &picture, int32_t chroma_width);
void frame_i420_rows_avx2(const I420Rows &live, const I420RowsOut &dst, const I420Rows &picture, int32_t chroma_width);
#endif

// FxVideoFrame after its checks: the kernel of the level in use, or the
// plain one where that kernel declines.
void fx_video_frame(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                    int32_t format);

#endif
