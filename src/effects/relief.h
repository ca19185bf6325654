// The relief effects: the plain loops that define them (relief.cpp) and the
// row kernels (relief_fast.cpp, x86 builds), which return the same bytes.
// The exports call the kernel of the processor's level through
// relief_kernels() (see platform/dispatch.h).
#ifndef CAMFX_EFFECTS_RELIEF_H
#define CAMFX_EFFECTS_RELIEF_H

#include <stdint.h>

#include "platform/simd.h"

// The kernels of one level: any size, a known effect format for Relievo
// and Engrave; false when a kernel leaves the call to the plain one.
struct ReliefKernels {
    bool (*relievo)(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
    bool (*engrave)(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
    bool (*wobble)(const uint8_t *src, uint8_t *dst, uint8_t *luma_buffer, int32_t width, int32_t height);
};

const ReliefKernels &relief_kernels();

// The plain kernels take every call.
bool fx_video_relievo_plain(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
bool fx_video_engrave_plain(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
bool fx_video_wobble_plain(const uint8_t *src, uint8_t *dst, uint8_t *luma_buffer, int32_t width, int32_t height);

#ifdef CAMFX_X86_KERNELS
// RGB24 frames of 2^32 pixels or more are left to the plain kernels.
bool fx_video_relievo_sse2(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
bool fx_video_engrave_sse2(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
bool fx_video_wobble_sse2(const uint8_t *src, uint8_t *dst, uint8_t *luma_buffer, int32_t width, int32_t height);
bool fx_video_relievo_avx2(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
bool fx_video_engrave_avx2(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
bool fx_video_wobble_avx2(const uint8_t *src, uint8_t *dst, uint8_t *luma_buffer, int32_t width, int32_t height);
#endif

#endif
