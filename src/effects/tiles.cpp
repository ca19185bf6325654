// Random tiles and row jitter. SFGrid shows the frame through 36x36 windows
// on a 40-pixel pitch, each nudged by up to one pixel, over black. SFBlow
// shifts every inner row sideways by a random even amount of -6..6 pixels.
// Both copy whole samples from src to dst.
#include <string.h>

#include "effects/tiles.h"

#include "platform/dispatch.h"
#include "frame/frame.h"
#include "platform/random.h"

namespace {

void grid_background(uint8_t *dst, int32_t n, int32_t format)
{
    switch (format) {
    case CAMFX_EFFECT_RGB24: memset(dst, 0, 3 * (size_t)n); break;
    case CAMFX_EFFECT_I420:
        memset(dst, 0, (size_t)n);
        memset(dst + n, NEUTRAL_CHROMA, (size_t)(n / 2));
        break;
    case CAMFX_EFFECT_YUY2:
        memset(dst, 0, 2 * (size_t)n);
        yuy2_fill_pair_chroma(dst, n, NEUTRAL_CHROMA);
        break;
    }
}

// Copies the tile with top-left pixel (x0, y0); it lies inside the frame.
void grid_copy_tile(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t x0, int32_t y0,
                    int32_t format)
{
    for (int32_t r = 0; r < GRID_TILE; ++r) {
        const int64_t first = (int64_t)(y0 + r) * width + x0;
        switch (format) {
        case CAMFX_EFFECT_RGB24: memcpy(dst + 3 * first, src + 3 * first, 3 * GRID_TILE); break;
        case CAMFX_EFFECT_I420: memcpy(dst + first, src + first, GRID_TILE); break;
        case CAMFX_EFFECT_YUY2: {
            for (int32_t c = 0; c < GRID_TILE; ++c)
                dst[2 * (first + c)] = src[2 * (first + c)];
            // The chroma of the 18 pairs from the one holding pixel x0: with
            // x0 odd they start one pixel left of the tile.
            const int64_t pair = 2 * (first - (first & 1));
            for (int32_t j = 0; j < GRID_TILE / 2; ++j) {
                dst[pair + 4 * j + 1] = src[pair + 4 * j + 1];
                dst[pair + 4 * j + 3] = src[pair + 4 * j + 3];
            }
            break;
        }
        }
    }
    if (format == CAMFX_EFFECT_I420)
        grid_copy_tile_chroma(src, dst, width, height, x0, y0);
}

// Row `row` of a frame of `n` pixels with `pixel` bytes each, every output
// pixel taken from linear index row*width + x + shift, kept inside the frame.
void blow_row(const uint8_t *src, uint8_t *dst, int32_t width, int32_t n, int32_t row, int32_t shift, int32_t pixel)
{
    const int64_t first = (int64_t)row * width;
    for (int32_t x = 0; x < width; ++x) {
        const int64_t from = clamp_int64(first + x + shift, 0, n - 1);
        for (int32_t b = 0; b < pixel; ++b)
            dst[pixel * (first + x) + b] = src[pixel * from + b];
    }
}

} // namespace

bool sf_grid_plain(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    grid_background(dst, n, format);
    for (int32_t ty = 0; ty < height / GRID_PITCH; ++ty)
        for (int32_t tx = 0; tx < width / GRID_PITCH; ++tx) {
            const int32_t dy = GRID_TILE_OFFSETS[rand_index(rand_next(rand), 3)];
            const int32_t dx = GRID_TILE_OFFSETS[rand_index(rand_next(rand), 3)];
            grid_copy_tile(src, dst, width, height, GRID_PITCH * tx + GRID_MARGIN + dx,
                           GRID_PITCH * ty + GRID_MARGIN + dy, format);
        }
    return true;
}

bool sf_blow_plain(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    const int32_t pixel = luma_step(format);
    const int32_t cw = width / 2, ch = height / 2;
    const int64_t planes[2] = {i420_u_offset(width, height), i420_v_offset(width, height)};
    for (int32_t i = 1; i + 1 < height; ++i) {
        const int32_t o = BLOW_ROW_SHIFTS[rand_index(rand_next(rand), 7)];
        blow_row(src, dst, width, n, i, o, pixel);
        // Even luma rows also move their chroma row by half the shift; the
        // last chroma row is only copied below.
        const int32_t m = i / 2;
        if (format != CAMFX_EFFECT_I420 || (i & 1) || m + 1 >= ch)
            continue;
        for (int64_t plane : planes) {
            const int64_t row = plane + ((int64_t)m * width) / 2;
            // Frames narrower than 6 pixels would reach past the plane.
            const int64_t last = plane + (int64_t)cw * ch - 1;
            for (int32_t k = 0; k < cw; ++k)
                dst[row + k] = src[clamp_int64(row + o / 2 + k, plane, last)];
        }
    }
    blow_copy_edge_rows(src, dst, width, height, format, pixel);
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
    if (!tiles_kernels().grid(rand, src, dst, width, height, format))
        sf_grid_plain(rand, src, dst, width, height, format);
    return 0;
}

int32_t sf_blow_run(RandStream *rand, uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (pixel_count(width, height) <= 0)
        return 0;
    if (!tiles_kernels().blow(rand, src, dst, width, height, format))
        sf_blow_plain(rand, src, dst, width, height, format);
    return 0;
}
