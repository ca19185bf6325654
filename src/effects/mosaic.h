// Mosaic: the plain loops that define it (mosaic.cpp) and fixed-size
// block loops (mosaic_fast.cpp, x86 builds), which return the same bytes.
// FxVideoMosaic checks the format and the size and calls the kernel of the
// processor's level through mosaic_kernels() (see platform/dispatch.h).
#ifndef CAMFX_EFFECTS_MOSAIC_H
#define CAMFX_EFFECTS_MOSAIC_H

#include <stdint.h>

#include "platform/simd.h"

// Side of the square blocks, in pixels.
constexpr int32_t MOSAIC_BLOCK = 8;

// The kernel of one level: a known effect format and sides above 0;
// false when it leaves the call to the plain kernel.
struct MosaicKernels {
    bool (*mosaic)(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
};

const MosaicKernels &mosaic_kernels();

// Takes every call.
bool fx_video_mosaic_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

#ifdef CAMFX_X86_KERNELS
// Buffers that overlap without being the same are left to the plain kernel.
bool fx_video_mosaic_fast(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
bool fx_video_mosaic_avx2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
#endif

#endif
