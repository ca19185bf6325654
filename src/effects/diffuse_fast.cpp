// Diffuse with the built-in generator run inline. The plain version draws
// one number per sample, columns outer; here the number of sample (y, x) is
// made straight from the generator state (see rand_jump), so the frame can
// be walked row by row, which keeps the reads near each other in memory,
// with four independent generator chains per row, and with AVX2 the
// generator states, offsets and source addresses of eight columns at a
// time. Walking by rows gives the same bytes in place too: a sample's
// source lies at or below and at or right of it, and row order writes
// neither of those before reading it. The one exception is YUY2 in place,
// whose chroma read can be the byte of the pixel left of the source, which
// column order may already have rewritten where row order has not; it
// keeps the plain order. With a host generator installed every number has
// to come from a call, so the plain version runs.
#include <string.h>

#include "effects/diffuse.h"
#include "effects/effect_common.h"
#include "effects/vector_ops.h"
#include "platform/cpu.h"
#include "platform/random.h"

#ifdef CAMFX_VECTOR_KERNELS
#include <immintrin.h>
#endif

namespace {

constexpr int32_t PIXEL_SPREAD = 15;
constexpr int32_t CHROMA_SPREAD = 7;

// A vector kernel for whole groups of samples inside the frame (see
// visit_rows); the default has none.
struct NoVector {
    int32_t operator()(int32_t, int32_t x, int32_t, uint32_t *) const
    {
        return x;
    }
};

// Visits rows y_begin .. height - 1 and in each the columns x_begin ..
// width - 1, calling copy(y, x, d) with the offset the plain version draws
// for (y, x) when it starts from generator state `state`. Returns the
// state after all of that version's draws.
template <typename Copy, typename Vector = NoVector>
uint32_t visit_rows(uint32_t state, int32_t x_begin, int32_t width, int32_t y_begin, int32_t height,
                    int32_t spread, Copy copy, Vector vector = Vector())
{
    const int32_t rows = height - y_begin, columns = width - x_begin;
    if (rows <= 0 || columns <= 0)
        return state;
    // Draw (x - x_begin) * rows + (y - y_begin) is sample (y, x): a row's
    // next column is `rows` draws on, its next row one draw on.
    const RandJump one = rand_jump(1), across = rand_jump((uint64_t)rows), across4 = rand_jump(4 * (uint64_t)rows);
    uint32_t row_start = state;
    for (int32_t y = y_begin; y < height; ++y) {
        row_start = rand_apply(one, row_start);
        uint32_t c0 = row_start;
        int32_t x = x_begin;
        // The vector kernel takes the columns whose sources all lie before
        // the plane's last row and column, and returns the first column it
        // left with c0 moved to it.
        if (y + spread < height - 1)
            x = vector(y, x, width - 1 - spread, &c0);
        uint32_t c1 = rand_apply(across, c0), c2 = rand_apply(across, c1), c3 = rand_apply(across, c2);
        for (; x + 4 <= width; x += 4) {
            copy(y, x, diffuse_offset_int(rand_output(c0), spread));
            copy(y, x + 1, diffuse_offset_int(rand_output(c1), spread));
            copy(y, x + 2, diffuse_offset_int(rand_output(c2), spread));
            copy(y, x + 3, diffuse_offset_int(rand_output(c3), spread));
            c0 = rand_apply(across4, c0), c1 = rand_apply(across4, c1);
            c2 = rand_apply(across4, c2), c3 = rand_apply(across4, c3);
        }
        for (; x < width; ++x) {
            copy(y, x, diffuse_offset_int(rand_output(c0), spread));
            c0 = rand_apply(across, c0);
        }
    }
    return rand_apply(rand_jump((uint64_t)rows * (uint64_t)columns), state);
}

// The plain version's order, columns outer, with the generator inline.
template <typename Copy>
uint32_t visit_columns(uint32_t state, int32_t width, int32_t height, int32_t spread, Copy copy)
{
    const RandJump one = rand_jump(1);
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) {
            state = rand_apply(one, state);
            copy(y, x, diffuse_offset_int(rand_output(state), spread));
        }
    return state;
}

#ifdef CAMFX_VECTOR_KERNELS

// Eight neighbouring columns of a row at once: lane i holds the generator
// state of column x + i. Valid while no offset of the frame needs more
// than 31 bits.
struct LaneStates {
    __m256i state;
    __m256i mul8, add8; // eight columns on
};

CAMFX_TARGET_AVX2 inline LaneStates lane_states(uint32_t first, int32_t rows)
{
    const RandJump across = rand_jump((uint64_t)rows), across8 = rand_jump(8 * (uint64_t)rows);
    uint32_t lanes[8];
    lanes[0] = first;
    for (int i = 1; i < 8; ++i)
        lanes[i] = rand_apply(across, lanes[i - 1]);
    LaneStates l;
    l.state = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(lanes));
    l.mul8 = _mm256_set1_epi32((int32_t)across8.mul);
    l.add8 = _mm256_set1_epi32((int32_t)across8.add);
    return l;
}

// The offsets of the eight lanes, then the lanes moved eight columns on.
CAMFX_TARGET_AVX2 inline __m256i lane_offsets(LaneStates &l, int32_t spread)
{
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(l.state, 16), _mm256_set1_epi32(0x7FFF));
    const __m256i d = spread == PIXEL_SPREAD
                          ? _mm256_srli_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(DIFFUSE_MAGIC_15)), DIFFUSE_SHIFT_15)
                          : _mm256_srli_epi32(_mm256_mullo_epi32(r, _mm256_set1_epi32(DIFFUSE_MAGIC_7)), DIFFUSE_SHIFT_7);
    l.state = _mm256_add_epi32(_mm256_mullo_epi32(l.state, l.mul8), l.add8);
    return d;
}

CAMFX_TARGET_AVX2 inline uint32_t first_lane(const LaneStates &l)
{
    return (uint32_t)_mm256_cvtsi256_si32(l.state);
}

// Samples of one byte in a plane of `width` columns: lane i of row y,
// column x reads the byte d * (width + 1) further on. The offsets are made
// in vectors and the bytes moved one by one (gathers are slower here).
CAMFX_TARGET_AVX2 int32_t plane_vector(const uint8_t *src, uint8_t *dst, const uint8_t *src2, uint8_t *dst2,
                                       int32_t width, int32_t rows, int32_t spread, int32_t y, int32_t x, int32_t end,
                                       uint32_t *state)
{
    if (x + 8 > end)
        return x;
    LaneStates l = lane_states(*state, rows);
    const __m256i step = _mm256_set1_epi32(width + 1);
    __m256i to = _mm256_add_epi32(_mm256_set1_epi32(y * width + x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (; x + 8 <= end; x += 8) {
        alignas(32) int32_t from[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(from),
                           _mm256_add_epi32(to, _mm256_mullo_epi32(lane_offsets(l, spread), step)));
        const int64_t at = (int64_t)y * width + x;
        for (int i = 0; i < 8; ++i)
            dst[at + i] = src[from[i]];
        if (src2 != nullptr)
            for (int i = 0; i < 8; ++i)
                dst2[at + i] = src2[from[i]];
        to = _mm256_add_epi32(to, _mm256_set1_epi32(8));
    }
    *state = first_lane(l);
    return x;
}

// RGB24 pixels, each moved as 4 bytes: the fourth lands on the next
// pixel's first byte, which the next store (or, after the group, the rest
// of the row: end leaves room) writes again; this is why dst must be
// apart from src. The 4-byte reads stay inside the frame because no source
// is in its last row.
CAMFX_TARGET_AVX2 int32_t rgb24_vector(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t y,
                                       int32_t x, int32_t end, uint32_t *state)
{
    end -= 1;
    if (x + 8 > end)
        return x;
    LaneStates l = lane_states(*state, rows);
    const __m256i step = _mm256_set1_epi32(3 * (width + 1));
    __m256i to = _mm256_add_epi32(_mm256_set1_epi32(3 * (y * width + x)), _mm256_setr_epi32(0, 3, 6, 9, 12, 15, 18, 21));
    for (; x + 8 <= end; x += 8) {
        alignas(32) int32_t from[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(from),
                           _mm256_add_epi32(to, _mm256_mullo_epi32(lane_offsets(l, PIXEL_SPREAD), step)));
        uint8_t *out = dst + 3 * ((int64_t)y * width + x);
        for (int i = 0; i < 8; ++i) {
            uint32_t pixel;
            memcpy(&pixel, src + from[i], 4);
            memcpy(out + 3 * i, &pixel, 4);
        }
        to = _mm256_add_epi32(to, _mm256_set1_epi32(24));
    }
    *state = first_lane(l);
    return x;
}

// YUY2: the luma of the source pixel k and the U (even output pixel) or V
// (odd) of k's pair, interleaved into the group's 16 bytes.
CAMFX_TARGET_AVX2 int32_t yuy2_vector(const uint8_t *src, uint8_t *dst, int32_t width, int32_t rows, int32_t y,
                                      int32_t x, int32_t end, uint32_t *state)
{
    if (x + 8 > end)
        return x;
    LaneStates l = lane_states(*state, rows);
    const __m256i step = _mm256_set1_epi32(width + 1);
    __m256i e = _mm256_add_epi32(_mm256_set1_epi32(y * width + x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    for (; x + 8 <= end; x += 8) {
        const __m256i k = _mm256_add_epi32(e, _mm256_mullo_epi32(lane_offsets(l, PIXEL_SPREAD), step));
        const __m256i pair = _mm256_slli_epi32(_mm256_srli_epi32(k, 1), 2);
        const __m256i chroma = _mm256_add_epi32(
            pair, _mm256_add_epi32(_mm256_set1_epi32(1), _mm256_slli_epi32(_mm256_and_si256(e, _mm256_set1_epi32(1)), 1)));
        alignas(32) int32_t luma[8], uv[8];
        _mm256_store_si256(reinterpret_cast<__m256i *>(luma), _mm256_add_epi32(k, k));
        _mm256_store_si256(reinterpret_cast<__m256i *>(uv), chroma);
        uint8_t *out = dst + 2 * ((int64_t)y * width + x);
        for (int i = 0; i < 8; ++i) {
            out[2 * i] = src[luma[i]];
            out[2 * i + 1] = src[uv[i]];
        }
        e = _mm256_add_epi32(e, _mm256_set1_epi32(8));
    }
    *state = first_lane(l);
    return x;
}

// True when the vector kernels may run: AVX2, buffers apart (the RGB24
// kernel writes ahead of itself) and offsets that fit 31 bits.
bool vectors_usable(const uint8_t *src, const uint8_t *dst, int64_t frame_bytes)
{
    return cpu_level() >= CPU_AVX2 && !frames_overlap(src, dst, frame_bytes) && frame_bytes < ((int64_t)1 << 31);
}

#endif

// The source pixel of (y, x) with offset d (at most `spread`) in a width x
// height plane.
inline int64_t source_of(int32_t y, int32_t x, int32_t d, int32_t width, int32_t height, int32_t spread)
{
    if (x + spread < width && y + spread < height)
        return ((int64_t)y + d) * width + x + d;
    return (int64_t)min_int32(y + d, height - 1) * width + min_int32(x + d, width - 1);
}

uint32_t diffuse_rgb24(uint32_t state, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    auto copy = [=](int32_t y, int32_t x, int32_t d) {
        const int64_t from = 3 * source_of(y, x, d, width, height, PIXEL_SPREAD);
        const int64_t to = 3 * ((int64_t)y * width + x);
        uint8_t pixel[3];
        memcpy(pixel, src + from, 3);
        memcpy(dst + to, pixel, 3);
    };
#ifdef CAMFX_VECTOR_KERNELS
    if (vectors_usable(src, dst, 3 * (int64_t)width * height))
        return visit_rows(state, 1, width, 1, height, PIXEL_SPREAD, copy,
                          [=](int32_t y, int32_t x, int32_t end, uint32_t *lane) {
                              return rgb24_vector(src, dst, width, height - 1, y, x, end, lane);
                          });
#endif
    return visit_rows(state, 1, width, 1, height, PIXEL_SPREAD, copy);
}

uint32_t diffuse_i420(uint32_t state, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    const int32_t cw = width / 2, ch = height / 2;
    const uint8_t *su = src + i420_u_offset(width, height), *sv = src + i420_v_offset(width, height);
    uint8_t *du = dst + i420_u_offset(width, height), *dv = dst + i420_v_offset(width, height);
    auto luma = [=](int32_t y, int32_t x, int32_t d) {
        dst[(int64_t)y * width + x] = src[source_of(y, x, d, width, height, PIXEL_SPREAD)];
    };
    auto chroma = [=](int32_t y, int32_t x, int32_t d) {
        const int64_t from = source_of(y, x, d, cw, ch, CHROMA_SPREAD);
        const int64_t to = (int64_t)y * cw + x;
        du[to] = su[from];
        dv[to] = sv[from];
    };
#ifdef CAMFX_VECTOR_KERNELS
    if (vectors_usable(src, dst, (3 * (int64_t)width * height) / 2)) {
        state = visit_rows(state, 0, width, 0, height, PIXEL_SPREAD, luma,
                           [=](int32_t y, int32_t x, int32_t end, uint32_t *lane) {
                               return plane_vector(src, dst, nullptr, nullptr, width, height, PIXEL_SPREAD, y, x, end,
                                                   lane);
                           });
        return visit_rows(state, 0, cw, 0, ch, CHROMA_SPREAD, chroma,
                          [=](int32_t y, int32_t x, int32_t end, uint32_t *lane) {
                              return plane_vector(su, du, sv, dv, cw, ch, CHROMA_SPREAD, y, x, end, lane);
                          });
    }
#endif
    state = visit_rows(state, 0, width, 0, height, PIXEL_SPREAD, luma);
    return visit_rows(state, 0, cw, 0, ch, CHROMA_SPREAD, chroma);
}

uint32_t diffuse_yuy2(uint32_t state, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, bool in_place)
{
    const int64_t bytes = 2 * (int64_t)width * height;
    auto copy = [=](int32_t y, int32_t x, int32_t d) {
        const int64_t k = source_of(y, x, d, width, height, PIXEL_SPREAD);
        const int64_t e = (int64_t)y * width + x;
        dst[2 * e] = src[2 * k];
        // As in the plain version: the V of the source pair for an odd
        // output pixel, its U for an even one, nothing past the frame.
        const int64_t chroma = 4 * (k / 2) + ((e & 1) ? 3 : 1);
        if (chroma < bytes)
            dst[2 * e + 1] = src[chroma];
    };
    if (in_place)
        return visit_columns(state, width, height, PIXEL_SPREAD, copy);
#ifdef CAMFX_VECTOR_KERNELS
    if (vectors_usable(src, dst, bytes))
        return visit_rows(state, 0, width, 0, height, PIXEL_SPREAD, copy,
                          [=](int32_t y, int32_t x, int32_t end, uint32_t *lane) {
                              return yuy2_vector(src, dst, width, height, y, x, end, lane);
                          });
#endif
    return visit_rows(state, 0, width, 0, height, PIXEL_SPREAD, copy);
}

} // namespace

int32_t fx_video_diffuse_fast(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (width <= 0 || height <= 0)
        return 0;
    uint32_t state;
    if (!platform_rand_state(&state))
        return fx_video_diffuse_plain(src, dst, width, height, format);
    switch (format) {
    case CAMFX_EFFECT_RGB24:
        state = diffuse_rgb24(state, src, dst, width, height);
        break;
    case CAMFX_EFFECT_I420:
        state = diffuse_i420(state, src, dst, width, height);
        break;
    case CAMFX_EFFECT_YUY2: {
        const int64_t bytes = 2 * (int64_t)width * height;
        const uintptr_t s = (uintptr_t)src, d = (uintptr_t)dst;
        state = diffuse_yuy2(state, src, dst, width, height, s < d + (uintptr_t)bytes && d < s + (uintptr_t)bytes);
        break;
    }
    }
    platform_rand_set_state(state);
    return 0;
}
