// The grid and row-jitter effects with whole runs copied at once: a YUY2
// grid tile's row is one memcpy (the tile's luma and the chroma of its
// pixel pairs form one run of 72 bytes, starting one byte early when the
// tile begins on an odd pixel), the YUY2 background is written as a
// repeated 4-byte pattern, and a jittered row is one run
// (copied inline with AVX2) plus the few samples that the linear index
// clamps at the frame's ends.
// The numbers are drawn exactly as in tiles.cpp. Both effects read src and
// write dst; buffers that overlap are left to the plain kernels, and so
// are RGB24 and I420 grids, whose plain loops already come down to memset
// and memcpy (this kernel measured no faster for them).
#include "effects/tiles.h"

#ifdef CAMFX_X86_KERNELS

#  include <string.h>

#  include "frame/frame.h"
#  include "platform/random.h"

namespace {

// Tile rows ahead of the one being copied that are asked for in advance.
constexpr int32_t GRID_AHEAD = 4;

// Black pairs Y 0, U 128, Y 0, V 128; an odd frame's last pixel stays all
// zero.
void grid_background_yuy2(uint8_t *dst, int32_t n)
{
    const uint8_t pair[4] = {0, NEUTRAL_CHROMA, 0, NEUTRAL_CHROMA};
    uint32_t word;
    memcpy(&word, pair, 4);
    const int64_t pairs = n / 2;
    for (int64_t i = 0; i < pairs; ++i)
        memcpy(dst + 4 * i, &word, 4);
    if (n & 1)
        memset(dst + 4 * pairs, 0, 2);
}

void grid_copy_tile_yuy2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t x0, int32_t y0)
{
    for (int32_t r = 0; r < GRID_TILE; ++r) {
        const int64_t first = (int64_t)(y0 + r) * width + x0;
        // The tile's rows are a frame row apart, a stride the hardware
        // prefetch does not follow; ask for the row GRID_AHEAD rows on.
        if (r + GRID_AHEAD < GRID_TILE)
            __builtin_prefetch(src + 2 * (first + (int64_t)GRID_AHEAD * width));
        const int64_t at = 2 * first - (first & 1);
        memcpy(dst + at, src + at, 2 * GRID_TILE);
    }
}

// A row's run (a few hundred bytes) 32 bytes at a time, the last 32 moved
// back to end at the run's end: cheaper than a library call per row.
// Written with intrinsics so that the compiler does not turn the loop back
// into that call.
CAMFX_TARGET_AVX2 void copy_run_avx2(uint8_t *dst, const uint8_t *src, int64_t bytes)
{
    int64_t i = 0;
    for (; i + 32 <= bytes; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i)));
    if (i < bytes)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + bytes - 32),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + bytes - 32)));
}

template <bool avx2>
inline void copy_run(uint8_t *dst, const uint8_t *src, int64_t bytes)
{
    if (avx2 && bytes >= 32) {
        copy_run_avx2(dst, src, bytes);
        return;
    }
    memcpy(dst, src, (size_t)bytes);
}

// Element to + k of dst (elements of `size` bytes) becomes element
// clamp(from + k, lo, hi) of src, for k = 0 .. count - 1.
template <bool avx2>
void copy_clamped(const uint8_t *src, uint8_t *dst, int64_t to, int64_t from, int64_t count, int64_t lo, int64_t hi,
                  int32_t size)
{
    const int64_t k_lo = clamp_int64(lo - from, 0, count);
    const int64_t k_hi = clamp_int64(hi + 1 - from, k_lo, count);
    for (int64_t k = 0; k < k_lo; ++k)
        memcpy(dst + size * (to + k), src + size * lo, (size_t)size);
    copy_run<avx2>(dst + size * (to + k_lo), src + size * (from + k_lo), size * (k_hi - k_lo));
    for (int64_t k = k_hi; k < count; ++k)
        memcpy(dst + size * (to + k), src + size * hi, (size_t)size);
}

template <bool avx2>
bool blow(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

} // namespace

// The tile walk is the plain kernel's, written out here again: as a shared
// helper taking the tile copy it made this kernel a fifth slower.
bool sf_grid_fast(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    if (format != CAMFX_EFFECT_YUY2 || frames_overlap(src, dst, frame_bytes(width, height, format)))
        return false;
    grid_background_yuy2(dst, n);
    for (int32_t ty = 0; ty < height / GRID_PITCH; ++ty)
        for (int32_t tx = 0; tx < width / GRID_PITCH; ++tx) {
            const int32_t dy = GRID_TILE_OFFSETS[rand_index(rand_next(rand), 3)];
            const int32_t dx = GRID_TILE_OFFSETS[rand_index(rand_next(rand), 3)];
            grid_copy_tile_yuy2(src, dst, width, GRID_PITCH * tx + GRID_MARGIN + dx,
                                GRID_PITCH * ty + GRID_MARGIN + dy);
        }
    return true;
}

bool sf_blow_fast(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    return blow<false>(rand, src, dst, width, height, format);
}

bool sf_blow_avx2(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    return blow<true>(rand, src, dst, width, height, format);
}

namespace {

template <bool avx2>
bool blow(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    if (frames_overlap(src, dst, frame_bytes(width, height, format)))
        return false;
    const int32_t pixel = luma_step(format);
    const int32_t cw = width / 2, ch = height / 2;
    const int64_t planes[2] = {i420_u_offset(width, height), i420_v_offset(width, height)};
    for (int32_t i = 1; i + 1 < height; ++i) {
        const int32_t o = BLOW_ROW_SHIFTS[rand_index(rand_next(rand), 7)];
        const int64_t first = (int64_t)i * width;
        copy_clamped<avx2>(src, dst, first, first + o, width, 0, n - 1, pixel);
        const int32_t m = i / 2;
        if (format != CAMFX_EFFECT_I420 || (i & 1) || m + 1 >= ch)
            continue;
        for (int64_t plane : planes) {
            const int64_t row = plane + ((int64_t)m * width) / 2;
            copy_clamped<avx2>(src, dst, row, row + o / 2, cw, plane, plane + (int64_t)cw * ch - 1, 1);
        }
    }
    blow_copy_edge_rows(src, dst, width, height, format, pixel);
    return true;
}

} // namespace

#endif
