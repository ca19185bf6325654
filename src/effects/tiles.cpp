// Random tiles and row jitter. SFGrid shows the frame through 36x36 windows
// on a 40-pixel pitch, each nudged by up to one pixel, over black. SFBlow
// shifts every inner row sideways by a random even amount of -6..6 pixels.
// Both copy whole samples from src to dst.
#include <string.h>

#include "effects/tiles.h"

#include "frame/frame.h"
#include "frame/planes.h"
#include "platform/dispatch.h"
#include "platform/random.h"

namespace {

void grid_background(const TilesFrames &f)
{
    const int32_t width = f.width, height = f.height, n = pixel_count(width, height);
    if (f.packed) {
        // The chroma of the packed buffers as one run after the luma, or as
        // the pairs counted over the frame.
        uint8_t *dst = f.dst[0];
        switch (f.kind) {
        case TILES_PIXELS: memset(dst, 0, 3 * (size_t)n); break;
        case TILES_I420:
            memset(dst, 0, (size_t)n);
            memset(dst + n, NEUTRAL_CHROMA, (size_t)(n / 2));
            break;
        case TILES_YUY2:
            memset(dst, 0, 2 * (size_t)n);
            yuy2_fill_pair_chroma(dst, n, NEUTRAL_CHROMA);
            break;
        }
        return;
    }
    for (int32_t y = 0; y < height; ++y) {
        uint8_t *row = f.dst[0] + (int64_t)y * f.dst_stride[0];
        memset(row, 0, (size_t)f.pixel_bytes * width);
        if (f.kind == TILES_YUY2)
            yuy2_fill_pair_chroma(row, width, NEUTRAL_CHROMA);
    }
    if (f.kind == TILES_I420)
        for (int32_t p = 1; p <= 2; ++p)
            for (int32_t y = 0; y < height / 2; ++y)
                memset(f.dst[p] + (int64_t)y * f.dst_stride[p], NEUTRAL_CHROMA, (size_t)(width / 2));
}

// A tile's rows of `n` bytes per pixel (the copies of a size known here
// are inlined).
template <int32_t n>
void grid_copy_rows(const TilesFrames &f, int32_t x0, int32_t y0)
{
    for (int32_t r = 0; r < GRID_TILE; ++r)
        memcpy(f.dst[0] + (int64_t)(y0 + r) * f.dst_stride[0] + n * x0,
               f.src[0] + (int64_t)(y0 + r) * f.src_stride[0] + n * x0, n * GRID_TILE);
}

// Copies the tile with top-left pixel (x0, y0); it lies inside the frame.
void grid_copy_tile(const TilesFrames &f, int32_t x0, int32_t y0)
{
    switch (f.kind) {
    case TILES_PIXELS:
        if (f.pixel_bytes == 3)
            grid_copy_rows<3>(f, x0, y0);
        else
            grid_copy_rows<4>(f, x0, y0);
        return;
    case TILES_I420:
        grid_copy_rows<1>(f, x0, y0);
        grid_copy_tile_chroma(f, x0, y0);
        return;
    case TILES_YUY2: break;
    }
    for (int32_t r = 0; r < GRID_TILE; ++r) {
        const uint8_t *from = f.src[0] + (int64_t)(y0 + r) * f.src_stride[0];
        uint8_t *to = f.dst[0] + (int64_t)(y0 + r) * f.dst_stride[0];
        for (int32_t c = 0; c < GRID_TILE; ++c)
            to[2 * (x0 + c)] = from[2 * (x0 + c)];
        // The chroma of the 18 pairs from the one holding pixel x0: with x0
        // odd (in the frame's count for a packed buffer) they start one
        // pixel left of the tile.
        const int64_t odd = f.packed ? ((int64_t)(y0 + r) * f.width + x0) & 1 : x0 & 1;
        const int64_t pair = 2 * (x0 - odd);
        for (int32_t j = 0; j < GRID_TILE / 2; ++j) {
            to[pair + 4 * j + 1] = from[pair + 4 * j + 1];
            to[pair + 4 * j + 3] = from[pair + 4 * j + 3];
        }
    }
}

// Row `row` of plane 0, every output pixel x taken from sample
// row*width + x + shift of the plane, kept inside the plane.
void blow_row(const TilesFrames &f, int32_t row, int32_t shift)
{
    const int32_t width = f.width, n = f.pixel_bytes;
    const int64_t last = (int64_t)width * f.height - 1, first = (int64_t)row * width;
    uint8_t *to = f.dst[0] + (int64_t)row * f.dst_stride[0];
    for (int32_t x = 0; x < width; ++x) {
        const uint8_t *from = f.src[0] + tiles_source_sample(f, 0, clamp_int64(first + x + shift, 0, last), width, n);
        for (int32_t b = 0; b < n; ++b)
            to[(int64_t)n * x + b] = from[b];
    }
}

} // namespace

TilesFrames tiles_packed_frames(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    TilesFrames f = {};
    f.width = width;
    f.height = height;
    f.packed = true;
    f.overlap = frames_overlap(src, dst, frame_bytes(width, height, format));
    f.src[0] = src;
    f.dst[0] = dst;
    f.pixel_bytes = luma_step(format);
    f.src_stride[0] = f.dst_stride[0] = (int64_t)f.pixel_bytes * width;
    switch (format) {
    case CAMFX_EFFECT_I420: {
        const int64_t planes[2] = {i420_u_offset(width, height), i420_v_offset(width, height)};
        f.kind = TILES_I420;
        for (int32_t p = 1; p <= 2; ++p) {
            f.src[p] = src + planes[p - 1];
            f.dst[p] = dst + planes[p - 1];
            f.src_stride[p] = f.dst_stride[p] = width / 2;
        }
        break;
    }
    case CAMFX_EFFECT_YUY2: f.kind = TILES_YUY2; break;
    default: f.kind = TILES_PIXELS; break;
    }
    return f;
}

TilesFrames tiles_strided_frames(const camfx_frame &src, const camfx_frame &dst)
{
    TilesFrames f = {};
    f.width = src.width;
    f.height = src.height;
    f.packed = false;
    f.overlap = false;
    f.kind =
        src.layout == CAMFX_LAYOUT_I420 ? TILES_I420 : (src.layout == CAMFX_LAYOUT_YUY2 ? TILES_YUY2 : TILES_PIXELS);
    f.pixel_bytes = layout_pixel_bytes(src.layout);
    for (int32_t p = 0; p < layout_plane_count(src.layout); ++p) {
        f.src[p] = src.plane[p];
        f.src_stride[p] = src.stride[p];
        f.dst[p] = dst.plane[p];
        f.dst_stride[p] = dst.stride[p];
    }
    return f;
}

bool sf_grid_plain(RandStream *rand, const TilesFrames &f)
{
    grid_background(f);
    for (int32_t ty = 0; ty < f.height / GRID_PITCH; ++ty)
        for (int32_t tx = 0; tx < f.width / GRID_PITCH; ++tx) {
            const int32_t dy = GRID_TILE_OFFSETS[rand_index(rand_next(rand), 3)];
            const int32_t dx = GRID_TILE_OFFSETS[rand_index(rand_next(rand), 3)];
            grid_copy_tile(f, GRID_PITCH * tx + GRID_MARGIN + dx, GRID_PITCH * ty + GRID_MARGIN + dy);
        }
    return true;
}

bool sf_blow_plain(RandStream *rand, const TilesFrames &f)
{
    const int32_t width = f.width, height = f.height;
    const int32_t cw = width / 2, ch = height / 2;
    for (int32_t i = 1; i + 1 < height; ++i) {
        const int32_t o = BLOW_ROW_SHIFTS[rand_index(rand_next(rand), 7)];
        blow_row(f, i, o);
        // Even luma rows also move their chroma row by half the shift; the
        // last chroma row is only copied below.
        const int32_t m = i / 2;
        if (f.kind != TILES_I420 || (i & 1) || m + 1 >= ch)
            continue;
        for (int32_t p = 1; p <= 2; ++p) {
            const int64_t from = tiles_row_start(f, p, m, cw) + o / 2;
            uint8_t *to = f.dst[p] + tiles_row_start(f, p, m, f.dst_stride[p]);
            // Frames narrower than 6 pixels would reach past the plane.
            const int64_t last = (int64_t)cw * ch - 1;
            for (int32_t k = 0; k < cw; ++k)
                to[k] = f.src[p][tiles_source_sample(f, p, clamp_int64(from + k, 0, last), cw, 1)];
        }
    }
    blow_copy_edge_rows(f);
    return true;
}

namespace {

constexpr TilesKernels tiles_kernels_at(int32_t level)
{
    TilesKernels k = {sf_grid_plain, sf_blow_plain};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_SSE2) {
        k.grid = sf_grid_fast;
        k.blow = sf_blow_fast;
    }
    if (level >= CPU_AVX2)
        k.blow = sf_blow_avx2;
#endif
    (void)level;
    return k;
}

} // namespace

const TilesKernels &tiles_kernels()
{
    return kernels_for_level<TilesKernels, tiles_kernels_at>();
}

int32_t sf_grid_run(RandStream *rand, uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (pixel_count(width, height) <= 0)
        return 0;
    sf_grid(rand, tiles_packed_frames(src, dst, width, height, format));
    return 0;
}

int32_t sf_blow_run(RandStream *rand, uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (pixel_count(width, height) <= 0)
        return 0;
    sf_blow(rand, tiles_packed_frames(src, dst, width, height, format));
    return 0;
}

void sf_grid(RandStream *rand, const TilesFrames &frames)
{
    if (!tiles_kernels().grid(rand, frames))
        sf_grid_plain(rand, frames);
}

void sf_blow(RandStream *rand, const TilesFrames &frames)
{
    if (!tiles_kernels().blow(rand, frames))
        sf_blow_plain(rand, frames);
}
