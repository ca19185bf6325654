// The luma image the detector scans: one byte per pixel of a frame in a
// tracking layout, halved, in picture order.
#ifndef CAMFX_FACEDETECT_LUMA_H
#define CAMFX_FACEDETECT_LUMA_H

#include <stdint.h>

// One luma byte per pixel of a frame in tracking layout `format`, rows in
// picture order (the bottom-up layouts turned upright), width bytes per row.
void extract_luma(const uint8_t *frame, uint8_t *luma, int32_t width, int32_t height, int32_t format);

// The width / 2 x height / 2 luma image of a frame, half_step bytes per
// row, by the kernel of luma_kernels(). Frames have at least 4 pixels per
// side. False when memory runs out (the half image is then incomplete).
bool half_luma(const uint8_t *frame, int32_t width, int32_t height, int32_t format, uint8_t *half, int32_t half_step);

// The plain kernel, the definition: extract_luma into a pool buffer of
// width * height bytes, then the halving by resize_bilinear.
bool half_luma_plain(const uint8_t *frame, int32_t width, int32_t height, int32_t format, uint8_t *half,
                     int32_t half_step);

// The kernels of one CPU level (platform/cpu.h): the plain kernel where the
// level has no faster one. Every entry takes every frame of at least 4
// pixels per side and writes what half_luma_plain writes.
struct LumaKernels {
    bool (*half_luma)(const uint8_t *frame, int32_t width, int32_t height, int32_t format, uint8_t *half,
                      int32_t half_step);
};

// The table of `level` (CPU_PLAIN .. CPU_AVX2), and that of cpu_level().
const LumaKernels &luma_kernels_at(int32_t level);
const LumaKernels &luma_kernels();

#endif
