// The grid and row-jitter effects: the plain loops that define them
// (tiles.cpp) and kernels that copy whole runs of bytes (tiles_fast.cpp,
// x86 builds). Both write the same bytes and draw the same numbers. The
// exports check the format and the size and call the kernel of the
// processor's level through tiles_kernels() (see dispatch.h).
#ifndef CAMFX_EFFECTS_TILES_H
#define CAMFX_EFFECTS_TILES_H

#include <stdint.h>

#include "platform/simd.h"

// SFGrid: 36x36 windows on a 40-pixel pitch, each nudged by one of
// tile_offsets on both axes.
constexpr int32_t GRID_PITCH = 40;
constexpr int32_t GRID_TILE = 36;
// Unshifted offset of a tile's top-left pixel within its pitch cell.
constexpr int32_t GRID_MARGIN = 2;
constexpr int32_t GRID_TILE_OFFSETS[3] = {-1, 0, 1};
// SFBlow: the sideways shift of an inner row, in pixels.
constexpr int32_t BLOW_ROW_SHIFTS[7] = {-6, -4, -2, 0, 2, 4, 6};

// The kernels of one level. Each takes a known effect format and a frame
// of at least one pixel, and returns false when it leaves the call to the
// plain kernel, before drawing any number.
struct TilesKernels {
    bool (*grid)(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
    bool (*blow)(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
};

const TilesKernels &tiles_kernels();

// The plain kernels take every call.
bool sf_grid_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
bool sf_blow_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

#ifdef CAMFX_X86_KERNELS
// Whole runs with the library's copies; SFBlow's rows inline with AVX2.
// Buffers that overlap are left to the plain kernels.
bool sf_grid_fast(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
bool sf_blow_fast(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
bool sf_blow_avx2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
#endif

#endif
