// Relief effects: each pixel's luma differenced against one diagonal
// neighbour. Relievo looks one row down and one column left, Engrave one
// row up and one column right, Wobble two rows up and two columns left.
#include <string.h>

#include "effects/relief.h"

#include "platform/dispatch.h"
#include "frame/frame.h"
#include "frame/planes.h"

namespace {

// a - b + 128 limited to a byte.
inline uint8_t relief_value(int32_t a, int32_t b)
{
    return (uint8_t)clamp_int32(a - b + 128, 0, 255);
}

// luma_bgr of every pixel of a colour frame into the packed luma buffer.
void fill_luma_buffer(const uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                      int32_t layout)
{
    const int32_t step = layout_pixel_bytes(layout), b = blue_offset(layout), r = red_offset(layout);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t *pixel = frame + (int64_t)y * stride + (int64_t)step * x;
            luma_buffer[(int64_t)y * width + x] = luma_bgr(pixel[b], pixel[1], pixel[r]);
        }
}

inline void write_grey(uint8_t *p, uint8_t v)
{
    p[0] = v;
    p[1] = v;
    p[2] = v;
}

bool is_colour(int32_t layout)
{
    return layout == CAMFX_LAYOUT_BGR || is_quad_layout(layout);
}

// The difference of every pixel (y, x) with y in y0 .. y1 - 1 and x in
// x0 .. x1 - 1 against its neighbour (y + dy, x + dx), rows in the order
// that leaves every neighbour an input when it is read: with dy > 0 top to
// bottom, with dy < 0 bottom to top. Colour frames read the luma buffer
// (taken first) and write grey pixels; YUV frames rewrite their luma.
void relief_rows(uint8_t *frame, int64_t stride, const uint8_t *luma_buffer, int32_t width, int32_t height,
                 int32_t layout, int32_t dy, int32_t dx)
{
    const int32_t step = layout_pixel_bytes(layout);
    const int32_t y0 = dy > 0 ? 0 : 1, y1 = dy > 0 ? height - 1 : height;
    const int32_t x0 = dx < 0 ? 1 : 0, x1 = dx < 0 ? width : width - 1;
    for (int32_t k = 0; k < y1 - y0; ++k) {
        const int32_t y = dy > 0 ? y0 + k : y1 - 1 - k;
        for (int32_t x = x0; x < x1; ++x) {
            uint8_t *pixel = frame + (int64_t)y * stride + (int64_t)step * x;
            if (is_colour(layout)) {
                const int64_t here = (int64_t)y * width + x;
                write_grey(pixel, relief_value(luma_buffer[here], luma_buffer[here + (int64_t)dy * width + dx]));
            } else {
                *pixel = relief_value(*pixel, pixel[dy * stride + dx * step]);
            }
        }
    }
    if (layout == CAMFX_LAYOUT_YUY2)
        yuy2_fill_rows_chroma_all(frame, stride, width, height, NEUTRAL_CHROMA);
}

} // namespace

bool fx_video_relievo_plain(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                            int32_t layout)
{
    if (pixel_count(width, height) <= 0)
        return true;
    if (is_colour(layout))
        fill_luma_buffer(frame, stride, luma_buffer, width, height, layout);
    relief_rows(frame, stride, luma_buffer, width, height, layout, 1, -1);
    return true;
}

bool fx_video_engrave_plain(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                            int32_t layout)
{
    if (pixel_count(width, height) <= 0)
        return true;
    if (is_colour(layout))
        fill_luma_buffer(frame, stride, luma_buffer, width, height, layout);
    relief_rows(frame, stride, luma_buffer, width, height, layout, -1, 1);
    return true;
}

bool fx_video_wobble_plain(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride,
                           uint8_t *luma_buffer, int32_t width, int32_t height, int32_t layout)
{
    if (pixel_count(width, height) <= 0)
        return true;
    // The whole luma plane is taken before any write, so dst may be src.
    fill_luma_buffer(src, src_stride, luma_buffer, width, height, layout);
    const int32_t step = layout_pixel_bytes(layout);
    for (int32_t y = 2; y < height; ++y)
        for (int32_t x = 2; x < width; ++x) {
            const int64_t here = (int64_t)y * width + x;
            const int32_t d = luma_buffer[here] - luma_buffer[here - 2 * (int64_t)width - 2];
            uint8_t *out = dst + (int64_t)y * dst_stride + (int64_t)step * x;
            write_grey(out, (uint8_t)(d > 0 ? d / 2 : 0));
            if (step == 4)
                out[3] = src[(int64_t)y * src_stride + 4 * (int64_t)x + 3];
        }
    return true;
}

namespace {

constexpr ReliefKernels relief_kernels_at(int32_t level)
{
    ReliefKernels k = {fx_video_relievo_plain, fx_video_engrave_plain, fx_video_wobble_plain};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_SSE2)
        k = {fx_video_relievo_sse2, fx_video_engrave_sse2, fx_video_wobble_sse2};
    if (level >= CPU_AVX2)
        k = {fx_video_relievo_avx2, fx_video_engrave_avx2, fx_video_wobble_avx2};
#endif
    (void)level;
    return k;
}

} // namespace

const ReliefKernels &relief_kernels()
{
    return kernels_for_level<ReliefKernels, relief_kernels_at>();
}

namespace {

void relievo(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t layout)
{
    if (!relief_kernels().relievo(frame, stride, luma_buffer, width, height, layout))
        fx_video_relievo_plain(frame, stride, luma_buffer, width, height, layout);
}

void engrave(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t layout)
{
    if (!relief_kernels().engrave(frame, stride, luma_buffer, width, height, layout))
        fx_video_engrave_plain(frame, stride, luma_buffer, width, height, layout);
}

void wobble(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, uint8_t *luma_buffer,
            int32_t width, int32_t height, int32_t layout)
{
    if (!relief_kernels().wobble(src, src_stride, dst, dst_stride, luma_buffer, width, height, layout))
        fx_video_wobble_plain(src, src_stride, dst, dst_stride, luma_buffer, width, height, layout);
}

// The packed exports' I420 chroma, both planes after the Y plane.
void neutral_i420_chroma(uint8_t *frame, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    if (format == CAMFX_EFFECT_I420 && n > 0)
        memset(frame + n, NEUTRAL_CHROMA, (size_t)(n / 2));
}

} // namespace

extern "C" int32_t FxVideoRelievo(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    relievo(frame, luma_step(format) * (int64_t)width, luma_buffer, width, height, layout_of_format(format));
    neutral_i420_chroma(frame, width, height, format);
    return 0;
}

extern "C" int32_t FxVideoEngrave(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    engrave(frame, luma_step(format) * (int64_t)width, luma_buffer, width, height, layout_of_format(format));
    neutral_i420_chroma(frame, width, height, format);
    return 0;
}

extern "C" void FxVideoWobble(uint8_t *src, uint8_t *dst, uint8_t *luma_buffer, int32_t width, int32_t height)
{
    const int64_t row = 3 * (int64_t)width;
    wobble(src, row, dst, row, luma_buffer, width, height, CAMFX_LAYOUT_BGR);
}

// The reliefs on frames: the kernels with the frame's strides. The luma
// buffer stays the caller's (width * height bytes, packed rows, as the
// exports take it): it must not overlap a frame, and the YUV layouts do
// not need it.
namespace {

constexpr uint32_t RELIEF_LAYOUTS = EFFECT_LAYOUTS | QUAD_LAYOUTS;
constexpr uint32_t WOBBLE_LAYOUTS = layout_bit(CAMFX_LAYOUT_BGR) | QUAD_LAYOUTS;

bool luma_buffer_usable(const uint8_t *luma_buffer, const camfx_frame &frame)
{
    if (!is_colour(frame.layout))
        return true;
    return luma_buffer != nullptr && !buffer_meets_frame(luma_buffer, (int64_t)frame.width * frame.height, frame);
}

void neutral_chroma_planes(const camfx_frame &f)
{
    if (f.layout != CAMFX_LAYOUT_I420)
        return;
    for (int32_t p = 1; p < 3; ++p)
        for (int32_t y = 0; y < f.height / 2; ++y)
            memset(f.plane[p] + (int64_t)y * f.stride[p], NEUTRAL_CHROMA, (size_t)(f.width / 2));
}

} // namespace

extern "C" camfx_result camfx_relievo(const camfx_frame *frame, uint8_t *luma_buffer)
{
    if (check_effect_frame(frame, RELIEF_LAYOUTS) != CAMFX_OK || !luma_buffer_usable(luma_buffer, *frame))
        return CAMFX_BAD_ARGUMENT;
    relievo(frame->plane[0], frame->stride[0], luma_buffer, frame->width, frame->height, frame->layout);
    neutral_chroma_planes(*frame);
    return CAMFX_OK;
}

extern "C" camfx_result camfx_engrave(const camfx_frame *frame, uint8_t *luma_buffer)
{
    if (check_effect_frame(frame, RELIEF_LAYOUTS) != CAMFX_OK || !luma_buffer_usable(luma_buffer, *frame))
        return CAMFX_BAD_ARGUMENT;
    engrave(frame->plane[0], frame->stride[0], luma_buffer, frame->width, frame->height, frame->layout);
    neutral_chroma_planes(*frame);
    return CAMFX_OK;
}

extern "C" camfx_result camfx_wobble(const camfx_frame *src, const camfx_frame *dst, uint8_t *luma_buffer)
{
    if (check_effect_frames(src, dst, WOBBLE_LAYOUTS, FrameSharing::IN_PLACE) != CAMFX_OK ||
        !luma_buffer_usable(luma_buffer, *src) || !luma_buffer_usable(luma_buffer, *dst))
        return CAMFX_BAD_ARGUMENT;
    wobble(src->plane[0], src->stride[0], dst->plane[0], dst->stride[0], luma_buffer, src->width, src->height,
           src->layout);
    return CAMFX_OK;
}
