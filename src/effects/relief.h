// The relief effects: the plain loops that define them (relief.cpp) and the
// row kernels (relief_fast.cpp, x86 builds), which return the same bytes.
// The exports call the kernel of the processor's level through
// relief_kernels() (see platform/dispatch.h).
#ifndef CAMFX_EFFECTS_RELIEF_H
#define CAMFX_EFFECTS_RELIEF_H

#include <stdint.h>

#include "platform/simd.h"

// The kernels of one level: any size; false when a kernel leaves the call
// to the plain one. A frame is one plane of rows `stride` bytes apart in a
// camfx_layout: CAMFX_LAYOUT_BGR, CAMFX_LAYOUT_I420 (the Y plane; its
// chroma planes are the caller's), CAMFX_LAYOUT_YUY2 (the chroma set to
// 128) or a top-down 32-bit layout (fourth bytes kept in place, passed
// from src to dst by Wobble). luma_buffer holds width * height bytes, row
// y at y * width, for the colour layouts.
struct ReliefKernels {
    bool (*relievo)(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                    int32_t layout);
    bool (*engrave)(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                    int32_t layout);
    bool (*wobble)(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, uint8_t *luma_buffer,
                   int32_t width, int32_t height, int32_t layout);
};

const ReliefKernels &relief_kernels();

// The plain kernels take every call.
bool fx_video_relievo_plain(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                            int32_t layout);
bool fx_video_engrave_plain(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                            int32_t layout);
bool fx_video_wobble_plain(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride,
                           uint8_t *luma_buffer, int32_t width, int32_t height, int32_t layout);

#ifdef CAMFX_X86_KERNELS
// Colour frames of 2^32 pixels or more, and the 32-bit layouts, are left to
// the plain kernels.
bool fx_video_relievo_sse2(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                           int32_t layout);
bool fx_video_engrave_sse2(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                           int32_t layout);
bool fx_video_wobble_sse2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride,
                          uint8_t *luma_buffer, int32_t width, int32_t height, int32_t layout);
bool fx_video_relievo_avx2(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                           int32_t layout);
bool fx_video_engrave_avx2(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                           int32_t layout);
bool fx_video_wobble_avx2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride,
                          uint8_t *luma_buffer, int32_t width, int32_t height, int32_t layout);
#endif

#endif
