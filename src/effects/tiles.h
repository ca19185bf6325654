// The grid and row-jitter effects: the plain loops that define them
// (tiles.cpp) and kernels that copy whole runs of bytes (tiles_fast.cpp,
// x86 builds). Both write the same bytes and draw the same numbers. The
// exports check the format and the size and call the kernel of the
// processor's level through tiles_kernels() (see platform/dispatch.h).
#ifndef CAMFX_EFFECTS_TILES_H
#define CAMFX_EFFECTS_TILES_H

#include <stdint.h>
#include <string.h>

#include "frame/frame.h"
#include "platform/random.h"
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

// The I420 chroma of the grid tile whose top-left pixel is (x0, y0).
inline void grid_copy_tile_chroma(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t x0,
                                  int32_t y0)
{
    const int64_t stride = width / 2;
    const int64_t planes[2] = {i420_u_offset(width, height), i420_v_offset(width, height)};
    for (int64_t plane : planes)
        for (int32_t r = 0; r < GRID_TILE / 2; ++r) {
            const int64_t first = plane + (int64_t)(y0 / 2 + r) * stride + x0 / 2;
            memcpy(dst + first, src + first, GRID_TILE / 2);
        }
}

// SFBlow's first and last rows (and I420 chroma rows), copied unchanged;
// `pixel` is the bytes of a pixel in the packed layouts, 1 for I420.
inline void blow_copy_edge_rows(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format,
                                int32_t pixel)
{
    memcpy(dst, src, (size_t)pixel * width);
    const int64_t last_row = (int64_t)pixel * (height - 1) * width;
    memcpy(dst + last_row, src + last_row, (size_t)pixel * width);
    const int32_t cw = width / 2, ch = height / 2;
    if (format != CAMFX_EFFECT_I420 || ch <= 0)
        return;
    const int64_t planes[2] = {i420_u_offset(width, height), i420_v_offset(width, height)};
    for (int64_t plane : planes) {
        const int64_t rows[2] = {plane, plane + ((int64_t)(ch - 1) * width) / 2};
        for (int64_t row : rows)
            memcpy(dst + row, src + row, (size_t)cw);
    }
}

// The kernels of one level. Each takes a known effect format and a frame
// of at least one pixel, and returns false when it leaves the call to the
// plain kernel, before drawing any number.
struct TilesKernels {
    bool (*grid)(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
    bool (*blow)(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
};

const TilesKernels &tiles_kernels();

// The plain kernels take every call.
// SFGrid and SFBlow themselves, drawing from *rand (src/stream/generator.cpp
// passes the global generator or a stream's).
int32_t sf_grid_run(RandStream *rand, uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
int32_t sf_blow_run(RandStream *rand, uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

bool sf_grid_plain(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
bool sf_blow_plain(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

#ifdef CAMFX_X86_KERNELS
// Whole runs with the library's copies; SFBlow's rows inline with AVX2.
// Buffers that overlap, and grids in RGB24 and I420 (whose plain loops are
// as fast), are left to the plain kernels.
bool sf_grid_fast(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
bool sf_blow_fast(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
bool sf_blow_avx2(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
#endif

#endif
