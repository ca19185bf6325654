// Mosaic: the plain loops that define it (mosaic.cpp) and fixed-size
// block loops (mosaic_fast.cpp, x86 builds), which return the same bytes.
// FxVideoMosaic checks the format and the size and calls the kernel of the
// processor's level through mosaic_kernels() (see platform/dispatch.h).
#ifndef CAMFX_EFFECTS_MOSAIC_H
#define CAMFX_EFFECTS_MOSAIC_H

#include <stdint.h>

#include "frame/planes.h"
#include "platform/simd.h"

// Side of the square blocks, in pixels.
constexpr int32_t MOSAIC_BLOCK = 8;

// The kernel of one level: sides above 0 in a camfx_layout of the effect
// (BGR, I420, YUY2, or a top-down 32-bit one, whose fourth bytes pass from
// src to dst); false when it leaves the call to the plain kernel.
struct MosaicKernels {
    bool (*mosaic)(const EffectPlanes &src, const EffectPlanes &dst, int32_t width, int32_t height, int32_t layout);
};

const MosaicKernels &mosaic_kernels();

// Takes every call.
bool fx_video_mosaic_plain(const EffectPlanes &src, const EffectPlanes &dst, int32_t width, int32_t height,
                           int32_t layout);

#ifdef CAMFX_X86_KERNELS
// Frames that overlap without being the same, and the 32-bit layouts, are
// left to the plain kernel.
bool fx_video_mosaic_fast(const EffectPlanes &src, const EffectPlanes &dst, int32_t width, int32_t height,
                          int32_t layout);
bool fx_video_mosaic_avx2(const EffectPlanes &src, const EffectPlanes &dst, int32_t width, int32_t height,
                          int32_t layout);
#endif

#endif
