// The zoom on frames with strides, auto_zoom's state step over them, and
// the mapping of picture points onto the zoomed output.
#include "camfx/stream.h"

#include "facezoom/facezoom.h"
#include "frame/planes.h"

namespace {

// Checks caller frames, passes them to the zoom core as plane pointers and strides, and converts
// source positions to positions in the zoomed output. Both zoom entries go through
// check_zoom_frame before zoom_planes touches a pixel. The state holds the window's centre and
// width between calls: auto zoom advances it, and the mapping functions derive the same kind of
// percentage from its width, so they need the size of the frame that was zoomed.
ZoomPlanes planes_of(const camfx_frame &frame)
{
    ZoomPlanes planes = {{frame.plane[0], nullptr, nullptr}, {frame.stride[0], 0, 0}};
    if (frame.layout == CAMFX_LAYOUT_I420) {
        for (int32_t p = 1; p < 3; ++p) {
            planes.plane[p] = frame.plane[p];
            planes.stride[p] = frame.stride[p];
        }
    }
    return planes;
}

// A frame zoom() can work on.
camfx_result check_zoom_frame(const camfx_frame *frame, int32_t percent)
{
    // The order matters: the frame's fields are read only once check_frame has accepted it.
    if (check_frame(frame) != CAMFX_OK || !zoom_arguments_valid(frame->width, frame->height, percent, frame->layout))
        return CAMFX_BAD_ARGUMENT;
    return CAMFX_OK;
}

camfx_result zoom_planes(const camfx_frame &frame, int32_t out_cx, int32_t out_cy, int32_t src_cx, int32_t src_cy,
                         int32_t percent)
{
    const bool packed = frame_is_packed(frame);
    return zoom_planes_frame(planes_of(frame), frame.width, frame.height, out_cx, out_cy, src_cx, src_cy, percent,
                             frame.layout, packed)
               ? CAMFX_OK
               : CAMFX_OUT_OF_MEMORY;
}

// floor(n / d) for d > 0.
int64_t floor_div(int64_t n, int64_t d)
{
    // Division truncates towards zero, so a negative inexact quotient is one too high: -150 / 100
    // gives -1, and the floor is -2.
    const int64_t q = n / d;
    return (n % d != 0 && n < 0) ? q - 1 : q;
}

int32_t saturate32(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int32_t)v);
}

} // namespace

extern "C" void camfx_zoom_state_init(camfx_zoom_state *state, int32_t width, int32_t height)
{
    if (state == nullptr)
        return;
    // The window starts centred and as wide as the frame.
    state->cx = width / 2;
    state->cy = height / 2;
    state->width = width;
}

extern "C" camfx_result camfx_zoom(const camfx_frame *frame, int32_t out_cx, int32_t out_cy, int32_t src_cx,
                                   int32_t src_cy, int32_t percent)
{
    if (check_zoom_frame(frame, percent) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    return zoom_planes(*frame, out_cx, out_cy, src_cx, src_cy, percent);
}

extern "C" camfx_result camfx_auto_zoom(const camfx_frame *frame, const FaceHit *faces, int32_t face_count,
                                        camfx_zoom_state *state, int32_t mode)
{
    // The percentage is not known yet, so 1 stands in for it while the frame is checked. A null
    // face list is accepted when the count is not positive.
    if (state == nullptr || (face_count > 0 && faces == nullptr) || check_zoom_frame(frame, 1) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    // The step works on a copy, so a failed zoom leaves the caller's state as it was.
    camfx_zoom_state next = *state;
    const int32_t percent =
        auto_zoom_follow(faces, face_count, frame->width, frame->height, &next.cx, &next.cy, &next.width, mode);
    // Zero means there is nothing to zoom: the pixels stay untouched, but the new state is still
    // stored.
    if (percent != 0) {
        const camfx_result r = zoom_planes(*frame, frame->width / 2, frame->height / 2, next.cx, next.cy, percent);
        if (r != CAMFX_OK)
            return r;
    }
    *state = next;
    return CAMFX_OK;
}

extern "C" camfx_result camfx_zoom_map_point(const camfx_zoom_state *state, int32_t width, int32_t height, int32_t x,
                                             int32_t y, int32_t *out_x, int32_t *out_y)
{
    if (state == nullptr || out_x == nullptr || out_y == nullptr || width <= 0 || height <= 0)
        return CAMFX_BAD_ARGUMENT;
    const int32_t percent = auto_zoom_percent(width, state->width);
    if (percent == 0) {
        *out_x = x;
        *out_y = y;
        return CAMFX_OK;
    }
    // Output pixel i shows source position src + (i - out) * 100 / percent:
    // a source point lands at out + (x - src) * percent / 100.
    const int64_t mx = floor_div(((int64_t)x - state->cx) * percent + 50, 100) + width / 2;
    // Adding 50 before the floor rounds to nearest. With cy 100, y 90, 150 percent and height 480,
    // -1450 floors to -15 and gives 225; truncation would give 226.
    const int64_t my = floor_div(((int64_t)y - state->cy) * percent + 50, 100) + height / 2;
    *out_x = saturate32(mx);
    *out_y = saturate32(my);
    return CAMFX_OK;
}

extern "C" camfx_result camfx_zoom_map_face(const camfx_zoom_state *state, int32_t width, int32_t height,
                                            const FaceHit *face, FaceHit *out)
{
    if (face == nullptr || out == nullptr)
        return CAMFX_BAD_ARGUMENT;
    // Filling a local first leaves the output unchanged on failure and lets face and out be the
    // same object.
    FaceHit mapped;
    const camfx_result r = camfx_zoom_map_point(state, width, height, face->cx, face->cy, &mapped.cx, &mapped.cy);
    if (r != CAMFX_OK)
        return r;
    const int32_t percent = auto_zoom_percent(width, state->width);
    mapped.size = percent == 0 ? face->size : saturate32(((int64_t)face->size * percent + 50) / 100);
    *out = mapped;
    return CAMFX_OK;
}
