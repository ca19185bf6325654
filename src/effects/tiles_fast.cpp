// The grid and row-jitter effects with whole runs copied at once: a YUY2
// grid tile's row is one memcpy (the tile's luma and the chroma of its
// pixel pairs form one run of 72 bytes, starting one byte early when the
// tile begins on an odd pixel), the YUY2 background is written as a
// repeated 4-byte pattern, and a jittered row is one run
// (copied inline with AVX2) plus the few samples that the linear index
// clamps at the frame's ends.
// The grid's background goes band by band of tiles, each band just before
// its tiles, so that the tiles rewrite rows still in the cache.
// The numbers are drawn exactly as in tiles.cpp. Both effects read src and
// write dst; buffers that overlap are left to the plain kernels.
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

void grid_copy_tile_yuy2(const TilesFrames &f, int32_t x0, int32_t y0)
{
    const uint8_t *src = f.src[0];
    uint8_t *dst = f.dst[0];
    const int64_t src_stride = f.src_stride[0], dst_stride = f.dst_stride[0];
    // Pixel x0 is odd in the frame's count for a packed buffer (where an odd
    // width flips it from row to row), in its row otherwise.
    int64_t odd = (f.packed ? (int64_t)y0 * f.width + x0 : x0) & 1;
    const int64_t flip = f.packed ? f.width & 1 : 0;
    const uint8_t *from = src + (int64_t)y0 * src_stride;
    uint8_t *to = dst + (int64_t)y0 * dst_stride;
    for (int32_t r = 0; r < GRID_TILE; ++r, from += src_stride, to += dst_stride, odd ^= flip) {
        // The tile's rows are a frame row apart, a stride the hardware
        // prefetch does not follow; ask for the row GRID_AHEAD rows on.
        if (r + GRID_AHEAD < GRID_TILE)
            __builtin_prefetch(from + GRID_AHEAD * src_stride + 2 * (int64_t)x0);
        // One byte early from an odd pixel.
        const int64_t at = 2 * (int64_t)x0 - odd;
        memcpy(to + at, from + at, 2 * GRID_TILE);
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

// Rows with strides: element to + k of the output row `out` becomes sample
// clamp(from + k, lo, hi) of plane p (`columns` to a row), the run split
// where it crosses the source's row ends.
template <bool avx2>
void copy_clamped_rows(const TilesFrames &f, int32_t p, uint8_t *out, int64_t from, int64_t count, int64_t lo,
                       int64_t hi, int32_t columns, int32_t size)
{
    const uint8_t *src = f.src[p];
    const int64_t k_lo = clamp_int64(lo - from, 0, count);
    const int64_t k_hi = clamp_int64(hi + 1 - from, k_lo, count);
    for (int64_t k = 0; k < k_lo; ++k)
        memcpy(out + size * k, src + tiles_source_sample(f, p, lo, columns, size), (size_t)size);
    for (int64_t k = k_lo; k < k_hi;) {
        const int64_t l = from + k, column = l % columns;
        const int64_t run = columns - column < k_hi - k ? columns - column : k_hi - k;
        copy_run<avx2>(out + size * k, src + (l / columns) * f.src_stride[p] + column * size, size * run);
        k += run;
    }
    for (int64_t k = k_hi; k < count; ++k)
        memcpy(out + size * k, src + tiles_source_sample(f, p, hi, columns, size), (size_t)size);
}

template <bool avx2>
bool blow(RandStream *rand, const TilesFrames &f);

} // namespace

namespace {

// The background of rows y0 .. y1 - 1 (y0 even), and in I420 of chroma rows
// y0 / 2 .. y1 / 2 - 1 unless `chroma` is false. Band by band, each just
// before its tiles are copied over it, the rows are still in the cache when
// the tiles rewrite them; the whole background first, a 4K frame's would
// have left it by then. y0 being even, a packed YUY2 band starts on a pair
// in the frame's count too.
void grid_background_rows(const TilesFrames &f, int32_t y0, int32_t y1, bool chroma)
{
    const int32_t width = f.width;
    if (f.packed && f.kind == TILES_YUY2) {
        grid_background_yuy2(f.dst[0] + 2 * (int64_t)y0 * width, pixel_count(width, y1 - y0));
        return;
    }
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t *row = f.dst[0] + (int64_t)y * f.dst_stride[0];
        if (f.kind == TILES_YUY2)
            grid_background_yuy2(row, width);
        else
            memset(row, 0, (size_t)f.pixel_bytes * width);
    }
    if (f.kind != TILES_I420 || !chroma)
        return;
    for (int32_t p = 1; p <= 2; ++p)
        for (int32_t y = y0 / 2; y < y1 / 2; ++y)
            memset(f.dst[p] + (int64_t)y * f.dst_stride[p], NEUTRAL_CHROMA, (size_t)(width / 2));
}

template <int32_t n>
void grid_copy_rows(const TilesFrames &f, int32_t x0, int32_t y0)
{
    for (int32_t r = 0; r < GRID_TILE; ++r)
        memcpy(f.dst[0] + (int64_t)(y0 + r) * f.dst_stride[0] + n * x0,
               f.src[0] + (int64_t)(y0 + r) * f.src_stride[0] + n * x0, n * GRID_TILE);
}

template <TilesKind kind, int32_t n>
void grid_band(RandStream *rand, const TilesFrames &f, int32_t ty)
{
    for (int32_t tx = 0; tx < f.width / GRID_PITCH; ++tx) {
        const int32_t dy = GRID_TILE_OFFSETS[rand_index(rand_next(rand), 3)];
        const int32_t dx = GRID_TILE_OFFSETS[rand_index(rand_next(rand), 3)];
        const int32_t x0 = GRID_PITCH * tx + GRID_MARGIN + dx, y0 = GRID_PITCH * ty + GRID_MARGIN + dy;
        if (kind == TILES_YUY2) {
            grid_copy_tile_yuy2(f, x0, y0);
        } else {
            grid_copy_rows<n>(f, x0, y0);
            if (kind == TILES_I420)
                grid_copy_tile_chroma(f, x0, y0);
        }
    }
}

template <TilesKind kind, int32_t n>
void grid_walk(RandStream *rand, const TilesFrames &f)
{
    // A packed I420 buffer of odd size has chroma bytes outside its rows:
    // its chroma background goes first, as one run.
    const int64_t pixels = pixel_count(f.width, f.height);
    const bool chroma_rows = !(kind == TILES_I420 && f.packed && (f.width % 2 != 0 || f.height % 2 != 0));
    if (!chroma_rows)
        memset(f.dst[0] + pixels, NEUTRAL_CHROMA, (size_t)(pixels / 2));
    // A tile of band ty covers rows 40 ty + 1 .. 40 ty + 38 (its chroma
    // rows 20 ty .. 20 ty + 18): inside the band, whose background is
    // written before it and never again.
    const int32_t bands = f.height / GRID_PITCH;
    for (int32_t ty = 0; ty < bands; ++ty) {
        grid_background_rows(f, GRID_PITCH * ty, GRID_PITCH * (ty + 1), chroma_rows);
        grid_band<kind, n>(rand, f, ty);
    }
    grid_background_rows(f, GRID_PITCH * bands, f.height, chroma_rows);
}

} // namespace

// The plain kernel's tile walk, band of tiles by band of tiles, each band's
// background written just before its tiles.
bool sf_grid_fast(RandStream *rand, const TilesFrames &f)
{
    if (f.overlap)
        return false;
    switch (f.kind) {
    case TILES_YUY2: grid_walk<TILES_YUY2, 2>(rand, f); break;
    case TILES_I420: grid_walk<TILES_I420, 1>(rand, f); break;
    case TILES_PIXELS:
        if (f.pixel_bytes == 3)
            grid_walk<TILES_PIXELS, 3>(rand, f);
        else
            grid_walk<TILES_PIXELS, 4>(rand, f);
        break;
    }
    return true;
}

bool sf_blow_fast(RandStream *rand, const TilesFrames &frames)
{
    return blow<false>(rand, frames);
}

bool sf_blow_avx2(RandStream *rand, const TilesFrames &frames)
{
    return blow<true>(rand, frames);
}

namespace {

template <bool avx2>
bool blow(RandStream *rand, const TilesFrames &f)
{
    const int32_t width = f.width, height = f.height, n = pixel_count(width, height);
    if (f.overlap)
        return false;
    const int32_t pixel = f.pixel_bytes;
    const int32_t cw = width / 2, ch = height / 2;
    for (int32_t i = 1; i + 1 < height; ++i) {
        const int32_t o = BLOW_ROW_SHIFTS[rand_index(rand_next(rand), 7)];
        const int64_t first = (int64_t)i * width;
        if (f.packed)
            copy_clamped<avx2>(f.src[0], f.dst[0], first, first + o, width, 0, n - 1, pixel);
        else
            copy_clamped_rows<avx2>(f, 0, f.dst[0] + (int64_t)i * f.dst_stride[0], first + o, width, 0, n - 1, width,
                                    pixel);
        const int32_t m = i / 2;
        if (f.kind != TILES_I420 || (i & 1) || m + 1 >= ch)
            continue;
        for (int32_t p = 1; p <= 2; ++p) {
            const int64_t last = (int64_t)cw * ch - 1;
            if (f.packed) {
                const int64_t row = ((int64_t)m * width) / 2;
                copy_clamped<avx2>(f.src[p], f.dst[p], row, row + o / 2, cw, 0, last, 1);
            } else {
                copy_clamped_rows<avx2>(f, p, f.dst[p] + (int64_t)m * f.dst_stride[p], (int64_t)m * cw + o / 2, cw, 0,
                                        last, cw, 1);
            }
        }
    }
    blow_copy_edge_rows(f);
    return true;
}

} // namespace

#endif
