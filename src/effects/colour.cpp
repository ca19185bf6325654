// Per-pixel colour effects: grey, negative and the pseudo-colour ramp.
#include <string.h>

#include "effects/colour.h"
#include "platform/dispatch.h"
#include "frame/frame.h"
#include "frame/planes.h"

bool fx_video_gray_plain(uint8_t *frame, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    switch (format) {
    case CAMFX_EFFECT_RGB24:
        for (int32_t i = 0; i < n; ++i) {
            uint8_t *pixel = frame + 3 * (int64_t)i;
            const uint8_t luma = luma_rbg(pixel[0], pixel[1], pixel[2]);
            pixel[0] = luma;
            pixel[1] = luma;
            pixel[2] = luma;
        }
        break;
    case CAMFX_EFFECT_I420:
        // Luma stays; both chroma planes become neutral.
        memset(frame + n, NEUTRAL_CHROMA, (size_t)(n / 2));
        break;
    case CAMFX_EFFECT_YUY2: yuy2_fill_pair_chroma(frame, n, NEUTRAL_CHROMA); break;
    }
    return true;
}

bool fx_video_negative_plain(const uint8_t *src, uint8_t *dst, int64_t bytes)
{
    // Byte i is read before it is written, so src == dst works.
    for (int64_t i = 0; i < bytes; ++i)
        dst[i] = (uint8_t)(255 - src[i]);
    return true;
}

bool fx_video_pseudo_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    const int32_t n = pixel_count(width, height);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t *in = src + 3 * (int64_t)i;
        pseudo_ramp(luma_bgr(in[0], in[1], in[2]), dst + 3 * (int64_t)i);
    }
    return true;
}

namespace {

constexpr ColourKernels colour_kernels_at(int32_t level)
{
    ColourKernels k = {fx_video_gray_plain, fx_video_negative_plain, fx_video_pseudo_plain};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_SSE2) {
        k.gray = fx_video_gray_sse2;
        k.negative = fx_video_negative_sse2;
    }
    if (level >= CPU_AVX2) {
        k.gray = fx_video_gray_avx2;
        k.negative = fx_video_negative_avx2;
        k.pseudo = fx_video_pseudo_avx2;
    }
#endif
    (void)level;
    return k;
}

} // namespace

const ColourKernels &colour_kernels()
{
    return kernels_for_level<ColourKernels, colour_kernels_at>();
}

// The exports: format checks here, then the kernel of the level in use, or
// the plain one where that kernel leaves the call to it.
namespace {

void gray(uint8_t *frame, int32_t width, int32_t height, int32_t format)
{
    if (!colour_kernels().gray(frame, width, height, format))
        fx_video_gray_plain(frame, width, height, format);
}

void negative(const uint8_t *src, uint8_t *dst, int64_t bytes)
{
    if (!colour_kernels().negative(src, dst, bytes))
        fx_video_negative_plain(src, dst, bytes);
}

void pseudo(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    if (!colour_kernels().pseudo(src, dst, width, height))
        fx_video_pseudo_plain(src, dst, width, height);
}

} // namespace

extern "C" int32_t FxVideoGray(uint8_t *frame, int32_t width, int32_t height, int32_t format)
{
    if (format < CAMFX_EFFECT_RGB24 || format > CAMFX_EFFECT_YUY2)
        return unknown_format_result(format);
    gray(frame, width, height, format);
    return 0;
}

extern "C" int32_t FxVideoNegative(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    if (format < CAMFX_EFFECT_RGB24 || format > CAMFX_EFFECT_YUY2)
        return unknown_format_result(format);
    negative(src, dst, frame_bytes(width, height, format));
    return 0;
}

extern "C" void FxVideoPseudo(uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    pseudo(src, dst, width, height);
}

// The effects on frames. Packed frames of the export layouts take the
// exports' own path; other frames run the same kernels row by row, since
// every pixel is mapped by itself. The 32-bit layouts map B, G and R as
// the BGR pixels are mapped and pass the fourth byte on.
namespace {

constexpr uint32_t GRAY_LAYOUTS = EFFECT_LAYOUTS | QUAD_LAYOUTS;
constexpr uint32_t NEGATIVE_LAYOUTS = EFFECT_LAYOUTS | QUAD_LAYOUTS;
constexpr uint32_t PSEUDO_LAYOUTS = layout_bit(CAMFX_LAYOUT_BGR) | QUAD_LAYOUTS;

uint8_t *row_of(const camfx_frame &frame, int32_t p, int32_t y)
{
    return frame.plane[p] + (int64_t)y * frame.stride[p];
}

// 32-bit rows run through the BGR kernels a chunk of pixels at a time:
// the chunk's B, G and R gathered into BGR pixels on the stack, the kernel
// run on them in place, and the result put back with the fourth bytes from
// src (in place: where they were).
constexpr int32_t QUAD_CHUNK = 256;

template <typename Kernel>
void quad_row_as_bgr(const uint8_t *src, uint8_t *dst, int32_t width, int32_t layout, Kernel kernel)
{
    const int32_t b = blue_offset(layout), r = red_offset(layout);
    uint8_t bgr[3 * QUAD_CHUNK];
    for (int32_t x0 = 0; x0 < width; x0 += QUAD_CHUNK) {
        const int32_t n = min_int32(QUAD_CHUNK, width - x0);
        const uint8_t *s = src + 4 * (int64_t)x0;
        uint8_t *d = dst + 4 * (int64_t)x0;
        for (int32_t i = 0; i < n; ++i) {
            bgr[3 * i] = s[4 * i + b];
            bgr[3 * i + 1] = s[4 * i + 1];
            bgr[3 * i + 2] = s[4 * i + r];
        }
        kernel(bgr, n);
        for (int32_t i = 0; i < n; ++i) {
            const uint8_t fourth = s[4 * i + 3];
            d[4 * i + b] = bgr[3 * i];
            d[4 * i + 1] = bgr[3 * i + 1];
            d[4 * i + r] = bgr[3 * i + 2];
            d[4 * i + 3] = fourth;
        }
    }
}

// The negative of a 32-bit row: every byte by the kernel, then the fourth
// bytes back (complemented again in place, copied otherwise).
void negative_quad_row(const uint8_t *src, uint8_t *dst, int32_t width)
{
    const int64_t bytes = 4 * (int64_t)width;
    negative(src, dst, bytes);
    if (src == dst) {
        for (int64_t i = 3; i < bytes; i += 4)
            dst[i] = (uint8_t)(255 - dst[i]);
    } else {
        for (int64_t i = 3; i < bytes; i += 4)
            dst[i] = src[i];
    }
}

} // namespace

extern "C" camfx_result camfx_gray(const camfx_frame *frame)
{
    if (check_effect_frame(frame, GRAY_LAYOUTS) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    const camfx_frame &f = *frame;
    if (is_quad_layout(f.layout)) {
        for (int32_t y = 0; y < f.height; ++y)
            quad_row_as_bgr(row_of(f, 0, y), row_of(f, 0, y), f.width, f.layout,
                            [](uint8_t *bgr, int32_t n) { gray(bgr, n, 1, CAMFX_EFFECT_RGB24); });
    } else if (frame_is_packed(f)) {
        gray(f.plane[0], f.width, f.height, effect_format_of(f.layout));
    } else if (f.layout == CAMFX_LAYOUT_I420) {
        for (int32_t p = 1; p < 3; ++p)
            for (int32_t y = 0; y < f.height / 2; ++y)
                memset(row_of(f, p, y), NEUTRAL_CHROMA, (size_t)(f.width / 2));
    } else {
        for (int32_t y = 0; y < f.height; ++y)
            gray(row_of(f, 0, y), f.width, 1, effect_format_of(f.layout));
    }
    return CAMFX_OK;
}

extern "C" camfx_result camfx_negative(const camfx_frame *src, const camfx_frame *dst)
{
    if (check_effect_frames(src, dst, NEGATIVE_LAYOUTS, FrameSharing::IN_PLACE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    const camfx_frame &s = *src, &d = *dst;
    if (is_quad_layout(s.layout)) {
        for (int32_t y = 0; y < s.height; ++y)
            negative_quad_row(row_of(s, 0, y), row_of(d, 0, y), s.width);
        return CAMFX_OK;
    }
    // A plane whose rows follow one another in both frames is one run.
    for (int32_t p = 0; p < layout_plane_count(s.layout); ++p) {
        const int64_t row = plane_row_bytes(s.layout, s.width, p);
        const int32_t rows = plane_rows(s.layout, s.height, p);
        if (s.stride[p] == row && d.stride[p] == row) {
            negative(s.plane[p], d.plane[p], row * rows);
        } else {
            for (int32_t y = 0; y < rows; ++y)
                negative(row_of(s, p, y), row_of(d, p, y), row);
        }
    }
    return CAMFX_OK;
}

extern "C" camfx_result camfx_pseudo(const camfx_frame *src, const camfx_frame *dst)
{
    if (check_effect_frames(src, dst, PSEUDO_LAYOUTS, FrameSharing::IN_PLACE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    const camfx_frame &s = *src, &d = *dst;
    if (is_quad_layout(s.layout)) {
        for (int32_t y = 0; y < s.height; ++y)
            quad_row_as_bgr(row_of(s, 0, y), row_of(d, 0, y), s.width, s.layout,
                            [](uint8_t *bgr, int32_t n) { pseudo(bgr, bgr, n, 1); });
    } else if (frame_is_packed(s) && frame_is_packed(d)) {
        pseudo(s.plane[0], d.plane[0], s.width, s.height);
    } else {
        for (int32_t y = 0; y < s.height; ++y)
            pseudo(row_of(s, 0, y), row_of(d, 0, y), s.width, 1);
    }
    return CAMFX_OK;
}
