// Diffuse with the built-in generator run inline. The plain version draws
// one number per sample, columns outer; here the number of sample (y, x) is
// made straight from the generator state (see rand_jump), so the frame can
// be walked row by row, which keeps the reads near each other in memory,
// with four independent generator chains per row. Walking by rows gives the
// same bytes in place too: a sample's source lies at or below and at or
// right of it, and row order writes neither of those before reading it.
// The one exception is YUY2 in place, whose chroma read may fall on the
// pixel to the left (already written in both orders, but not the same
// ones); it keeps the plain order. With a host generator installed every
// number has to come from a call, so the plain version runs.
#include <string.h>

#include "effects/diffuse.h"
#include "effects/effect_common.h"
#include "platform/random.h"

namespace {

constexpr int32_t PIXEL_SPREAD = 15;
constexpr int32_t CHROMA_SPREAD = 7;

// Visits rows y_begin .. height - 1 and in each the columns x_begin ..
// width - 1, calling copy(y, x, d) with the offset the plain version draws
// for (y, x) when it starts from generator state `state`. Returns the
// state after all of that version's draws.
template <typename Copy>
uint32_t visit_rows(uint32_t state, int32_t x_begin, int32_t width, int32_t y_begin, int32_t height,
                    int32_t spread, Copy copy)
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
        uint32_t c1 = rand_apply(across, c0), c2 = rand_apply(across, c1), c3 = rand_apply(across, c2);
        int32_t x = x_begin;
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
    return visit_rows(state, 1, width, 1, height, PIXEL_SPREAD, [=](int32_t y, int32_t x, int32_t d) {
        const int64_t from = 3 * source_of(y, x, d, width, height, PIXEL_SPREAD);
        const int64_t to = 3 * ((int64_t)y * width + x);
        uint8_t pixel[3];
        memcpy(pixel, src + from, 3);
        memcpy(dst + to, pixel, 3);
    });
}

uint32_t diffuse_i420(uint32_t state, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    state = visit_rows(state, 0, width, 0, height, PIXEL_SPREAD, [=](int32_t y, int32_t x, int32_t d) {
        dst[(int64_t)y * width + x] = src[source_of(y, x, d, width, height, PIXEL_SPREAD)];
    });
    const int32_t cw = width / 2, ch = height / 2;
    const uint8_t *su = src + i420_u_offset(width, height), *sv = src + i420_v_offset(width, height);
    uint8_t *du = dst + i420_u_offset(width, height), *dv = dst + i420_v_offset(width, height);
    return visit_rows(state, 0, cw, 0, ch, CHROMA_SPREAD, [=](int32_t y, int32_t x, int32_t d) {
        const int64_t from = source_of(y, x, d, cw, ch, CHROMA_SPREAD);
        const int64_t to = (int64_t)y * cw + x;
        du[to] = su[from];
        dv[to] = sv[from];
    });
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
