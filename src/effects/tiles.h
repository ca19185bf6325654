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

// The frames of one grid or jitter as the kernels see them, for the packed
// exports and for frames with strides alike.
enum TilesKind : int32_t {
    TILES_PIXELS, // pixel_bytes (3 or 4) bytes per pixel, plane 0
    TILES_I420,   // planes Y, U, V
    TILES_YUY2,   // plane 0
};

struct TilesFrames {
    int32_t width;
    int32_t height;
    TilesKind kind;
    int32_t pixel_bytes; // of plane 0: 3 or 4, 1 for I420, 2 for YUY2
    const uint8_t *src[3];
    int64_t src_stride[3];
    uint8_t *dst[3];
    int64_t dst_stride[3];
    // The packed buffer of an export: samples are counted over the whole
    // plane in memory order (the I420 chroma rows start at (m * width) / 2,
    // the YUY2 pairs and the grid's background run across row ends for odd
    // sizes). In a frame with strides, sample L of a plane is column
    // L % columns of row L / columns.
    bool packed;
    // src and dst share bytes (the packed exports allow it).
    bool overlap;
};

TilesFrames tiles_packed_frames(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

// The frames of camfx_grid and camfx_blow, checked: separate, of one size,
// a layout of the effects or a top-down 32-bit one.
struct camfx_frame;
TilesFrames tiles_strided_frames(const camfx_frame &src, const camfx_frame &dst);

// Plane p's row starts, source and output (the packed I420 chroma rows at
// (m * width) / 2).
inline int64_t tiles_row_start(const TilesFrames &f, int32_t p, int32_t row, int64_t stride)
{
    if (f.packed && p != 0)
        return ((int64_t)row * f.width) / 2;
    return (int64_t)row * stride;
}

// Byte offset of sample L (of `size` bytes, `columns` to a row) of plane p
// of the source.
inline int64_t tiles_source_sample(const TilesFrames &f, int32_t p, int64_t l, int32_t columns, int32_t size)
{
    if (f.packed)
        return l * size;
    return (l / columns) * f.src_stride[p] + (l % columns) * size;
}

// The I420 chroma of the grid tile whose top-left pixel is (x0, y0).
inline void grid_copy_tile_chroma(const TilesFrames &f, int32_t x0, int32_t y0)
{
    for (int32_t p = 1; p <= 2; ++p)
        for (int32_t r = 0; r < GRID_TILE / 2; ++r)
            memcpy(f.dst[p] + (int64_t)(y0 / 2 + r) * f.dst_stride[p] + x0 / 2,
                   f.src[p] + (int64_t)(y0 / 2 + r) * f.src_stride[p] + x0 / 2, GRID_TILE / 2);
}

// SFBlow's first and last rows (and I420 chroma rows), copied unchanged.
inline void blow_copy_edge_rows(const TilesFrames &f)
{
    const int32_t rows[2] = {0, f.height - 1};
    for (int32_t row : rows)
        memcpy(f.dst[0] + (int64_t)row * f.dst_stride[0], f.src[0] + (int64_t)row * f.src_stride[0],
               (size_t)f.pixel_bytes * f.width);
    const int32_t cw = f.width / 2, ch = f.height / 2;
    if (f.kind != TILES_I420 || ch <= 0)
        return;
    for (int32_t p = 1; p <= 2; ++p) {
        const int32_t chroma_rows[2] = {0, ch - 1};
        for (int32_t row : chroma_rows)
            memcpy(f.dst[p] + tiles_row_start(f, p, row, f.dst_stride[p]),
                   f.src[p] + tiles_row_start(f, p, row, f.src_stride[p]), (size_t)cw);
    }
}

// The kernels of one level. Each takes a known effect format and a frame
// of at least one pixel, and returns false when it leaves the call to the
// plain kernel, before drawing any number.
struct TilesKernels {
    bool (*grid)(RandStream *rand, const TilesFrames &frames);
    bool (*blow)(RandStream *rand, const TilesFrames &frames);
};

const TilesKernels &tiles_kernels();

// The plain kernels take every call.
// SFGrid and SFBlow themselves, drawing from *rand (src/stream/generator.cpp
// passes the global generator or a stream's).
int32_t sf_grid_run(RandStream *rand, uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
int32_t sf_blow_run(RandStream *rand, uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

// The effects after their checks: the kernel of the level, or the plain
// one where that kernel declines.
void sf_grid(RandStream *rand, const TilesFrames &frames);
void sf_blow(RandStream *rand, const TilesFrames &frames);

bool sf_grid_plain(RandStream *rand, const TilesFrames &frames);
bool sf_blow_plain(RandStream *rand, const TilesFrames &frames);

#ifdef CAMFX_X86_KERNELS
// Whole runs with the library's copies, the grid's background band by band
// of tiles; SFBlow's rows inline with AVX2. Buffers that overlap are left to
// the plain kernels.
bool sf_grid_fast(RandStream *rand, const TilesFrames &frames);
bool sf_blow_fast(RandStream *rand, const TilesFrames &frames);
bool sf_blow_avx2(RandStream *rand, const TilesFrames &frames);
#endif

#endif
