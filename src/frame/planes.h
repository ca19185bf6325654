// The geometry of a camfx_frame: bytes per pixel and per row of each
// layout's planes, and the check every strided entry makes before it reads
// or writes a byte.
#ifndef CAMFX_FRAME_PLANES_H
#define CAMFX_FRAME_PLANES_H

#include <stdint.h>

#include "camfx/stream.h"
#include "frame/frame.h"

// The layouts of the tracker and the zoom: every layout but the effects'
// top-down BGR.
inline bool is_stream_layout(int32_t layout)
{
    return layout >= CAMFX_LAYOUT_BGRX_BOTTOM_UP && layout <= CAMFX_LAYOUT_RGBA;
}

inline bool is_known_layout(int32_t layout)
{
    return layout >= CAMFX_LAYOUT_BGRX_BOTTOM_UP && layout <= CAMFX_LAYOUT_BGR;
}

// True for the layouts whose first row in memory is the picture's bottom.
inline bool layout_is_bottom_up(int32_t layout)
{
    return layout == CAMFX_LAYOUT_BGRX_BOTTOM_UP || layout == CAMFX_LAYOUT_BGR_BOTTOM_UP;
}

// Bytes per pixel of the single-plane layouts (1 for I420's Y plane).
inline int32_t layout_pixel_bytes(int32_t layout)
{
    switch (layout) {
    case CAMFX_LAYOUT_BGR_BOTTOM_UP:
    case CAMFX_LAYOUT_BGR: return 3;
    case CAMFX_LAYOUT_I420: return 1;
    case CAMFX_LAYOUT_YUY2:
    case CAMFX_LAYOUT_UYVY: return 2;
    default: return 4;
    }
}

inline int32_t layout_plane_count(int32_t layout)
{
    return layout == CAMFX_LAYOUT_I420 ? 3 : 1;
}

// Bytes of one row of plane p, in 64 bits; the chroma planes of I420 are
// width / 2 samples wide.
inline int64_t plane_row_bytes(int32_t layout, int32_t width, int32_t p)
{
    if (layout == CAMFX_LAYOUT_I420)
        return p == 0 ? width : width / 2;
    return (int64_t)width * layout_pixel_bytes(layout);
}

inline int32_t plane_rows(int32_t layout, int32_t height, int32_t p)
{
    return layout == CAMFX_LAYOUT_I420 && p != 0 ? height / 2 : height;
}

// True when the frame's planes are non-null and each stride holds a row.
// The sizes and the layout must have been checked.
inline bool frame_planes_valid(const camfx_frame &frame)
{
    for (int32_t p = 0; p < layout_plane_count(frame.layout); ++p) {
        if (frame.plane[p] == nullptr || frame.stride[p] < plane_row_bytes(frame.layout, frame.width, p))
            return false;
    }
    return true;
}

// The result of the common checks: CAMFX_OK for a frame of positive size
// in a known layout with usable planes.
inline camfx_result check_frame(const camfx_frame *frame)
{
    if (frame == nullptr || frame->width <= 0 || frame->height <= 0 || !is_stream_layout(frame->layout) ||
        !frame_planes_valid(*frame))
        return CAMFX_BAD_ARGUMENT;
    return CAMFX_OK;
}

// The frame of a packed buffer in one of the layouts 0 .. 4 (TrackFormat):
// rows one after the other, the I420 planes at their packed offsets. False
// when a row does not fit a 32-bit stride.
inline bool packed_frame(uint8_t *buffer, int32_t width, int32_t height, int32_t layout, camfx_frame *frame)
{
    frame->width = width;
    frame->height = height;
    frame->layout = layout;
    for (int32_t p = 0; p < CAMFX_MAX_PLANES; ++p) {
        frame->plane[p] = nullptr;
        frame->stride[p] = 0;
    }
    const int64_t row = plane_row_bytes(layout, width, 0);
    if (row > INT32_MAX)
        return false;
    frame->plane[0] = buffer;
    frame->stride[0] = (int32_t)row;
    if (layout == CAMFX_LAYOUT_I420) {
        const int64_t luma = (int64_t)width * height;
        frame->plane[1] = buffer + luma;
        frame->plane[2] = buffer + (5 * luma) / 4;
        frame->stride[1] = frame->stride[2] = width / 2;
    }
    return true;
}

// True when the frame is laid out as packed_frame lays it out.
inline bool frame_is_packed(const camfx_frame &frame)
{
    if (frame.stride[0] != plane_row_bytes(frame.layout, frame.width, 0))
        return false;
    if (frame.layout != CAMFX_LAYOUT_I420)
        return true;
    const int64_t luma = (int64_t)frame.width * frame.height;
    return frame.plane[1] == frame.plane[0] + luma && frame.plane[2] == frame.plane[0] + (5 * luma) / 4 &&
           frame.stride[1] == frame.width / 2 && frame.stride[2] == frame.width / 2;
}

// The effects on frames: which layouts an effect takes, as a set of
// layout_bit()s, and the checks of its frames.
constexpr uint32_t layout_bit(int32_t layout)
{
    return 1u << layout;
}

// The layouts of the effect exports (EffectFormat), top-down.
constexpr uint32_t EFFECT_LAYOUTS =
    layout_bit(CAMFX_LAYOUT_BGR) | layout_bit(CAMFX_LAYOUT_I420) | layout_bit(CAMFX_LAYOUT_YUY2);
// The top-down 32-bit layouts.
constexpr uint32_t QUAD_LAYOUTS = layout_bit(CAMFX_LAYOUT_BGRX) | layout_bit(CAMFX_LAYOUT_RGBX) |
                                  layout_bit(CAMFX_LAYOUT_BGRA) | layout_bit(CAMFX_LAYOUT_RGBA);

inline bool is_quad_layout(int32_t layout)
{
    return layout >= CAMFX_LAYOUT_BGRX && layout <= CAMFX_LAYOUT_RGBA;
}

// Byte offsets of B and R within a pixel of the colour layouts (G is at 1).
inline int32_t blue_offset(int32_t layout)
{
    return layout == CAMFX_LAYOUT_RGBX || layout == CAMFX_LAYOUT_RGBA ? 2 : 0;
}

inline int32_t red_offset(int32_t layout)
{
    return 2 - blue_offset(layout);
}

// The EffectFormat of the packed export that handles a layout of
// EFFECT_LAYOUTS.
inline int32_t effect_format_of(int32_t layout)
{
    return layout == CAMFX_LAYOUT_BGR ? CAMFX_EFFECT_RGB24
                                      : (layout == CAMFX_LAYOUT_I420 ? CAMFX_EFFECT_I420 : CAMFX_EFFECT_YUY2);
}

// The bytes from the first to the last byte of plane p's rows, as
// addresses [*begin, *end).
inline void plane_span(const camfx_frame &frame, int32_t p, uintptr_t *begin, uintptr_t *end)
{
    *begin = (uintptr_t)frame.plane[p];
    *end = *begin + (uintptr_t)((int64_t)(plane_rows(frame.layout, frame.height, p) - 1) * frame.stride[p] +
                                plane_row_bytes(frame.layout, frame.width, p));
}

// True when every plane's last byte has an address: no real frame's rows
// run past the end of the address space, and the span checks below need
// the ends.
inline bool planes_fit(const camfx_frame &frame)
{
    for (int32_t p = 0; p < layout_plane_count(frame.layout); ++p) {
        const int64_t extent = (int64_t)(plane_rows(frame.layout, frame.height, p) - 1) * frame.stride[p] +
                               plane_row_bytes(frame.layout, frame.width, p);
        if ((uint64_t)extent > (uint64_t)(UINTPTR_MAX - (uintptr_t)frame.plane[p]))
            return false;
    }
    return true;
}

// True when no two planes of the frame share an address range.
inline bool planes_apart(const camfx_frame &frame)
{
    for (int32_t p = 0; p < layout_plane_count(frame.layout); ++p)
        for (int32_t q = p + 1; q < layout_plane_count(frame.layout); ++q) {
            uintptr_t a0, a1, b0, b1;
            plane_span(frame, p, &a0, &a1);
            plane_span(frame, q, &b0, &b1);
            if (a0 < b1 && b0 < a1)
                return false;
        }
    return true;
}

// CAMFX_OK for a frame an effect taking `layouts` can work on: positive
// sides, a layout of the set, planes that hold their rows, and the sizes
// whose chroma the planes can describe (I420 an even width and height,
// YUY2 an even width: the packed exports run the chroma of odd sizes
// across row ends), planes that end inside the address space, and I420
// planes apart from each other.
inline camfx_result check_effect_frame(const camfx_frame *frame, uint32_t layouts)
{
    if (frame == nullptr || frame->width <= 0 || frame->height <= 0 || !is_known_layout(frame->layout) ||
        (layouts & layout_bit(frame->layout)) == 0 || !frame_planes_valid(*frame))
        return CAMFX_BAD_ARGUMENT;
    if (frame->layout == CAMFX_LAYOUT_I420 && (frame->width % 2 != 0 || frame->height % 2 != 0))
        return CAMFX_BAD_ARGUMENT;
    if (frame->layout == CAMFX_LAYOUT_YUY2 && frame->width % 2 != 0)
        return CAMFX_BAD_ARGUMENT;
    return planes_fit(*frame) && planes_apart(*frame) ? CAMFX_OK : CAMFX_BAD_ARGUMENT;
}

// True when some plane of a and some plane of b share an address range
// (rows and the padding between them), checked frames only.
inline bool frames_share_memory(const camfx_frame &a, const camfx_frame &b)
{
    for (int32_t p = 0; p < layout_plane_count(a.layout); ++p)
        for (int32_t q = 0; q < layout_plane_count(b.layout); ++q) {
            uintptr_t a0, a1, b0, b1;
            plane_span(a, p, &a0, &a1);
            plane_span(b, q, &b0, &b1);
            if (a0 < b1 && b0 < a1)
                return true;
        }
    return false;
}

// True when a buffer of `bytes` bytes shares an address with a plane of
// the frame.
inline bool buffer_meets_frame(const uint8_t *buffer, int64_t bytes, const camfx_frame &frame)
{
    const uintptr_t b0 = (uintptr_t)buffer, b1 = b0 + (uintptr_t)bytes;
    for (int32_t p = 0; p < layout_plane_count(frame.layout); ++p) {
        uintptr_t f0, f1;
        plane_span(frame, p, &f0, &f1);
        if (b0 < f1 && f0 < b1)
            return true;
    }
    return false;
}

// True when a and b are the same pixels: the same planes at the same
// strides.
inline bool same_frame(const camfx_frame &a, const camfx_frame &b)
{
    for (int32_t p = 0; p < layout_plane_count(a.layout); ++p)
        if (a.plane[p] != b.plane[p] || a.stride[p] != b.stride[p])
            return false;
    return true;
}

// How an effect's source and destination may share memory.
enum class FrameSharing {
    SEPARATE, // the destination shares no address range with the source
    IN_PLACE  // separate, or the very same frame
};

// CAMFX_OK for a source and a destination an effect taking `layouts` can
// work on: both valid, of one size and layout, and shared as allowed. Any
// other overlap is refused, since the result would depend on the order in
// which the kernels visit the rows.
inline camfx_result check_effect_frames(const camfx_frame *src, const camfx_frame *dst, uint32_t layouts,
                                        FrameSharing sharing)
{
    if (check_effect_frame(src, layouts) != CAMFX_OK || check_effect_frame(dst, layouts) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    if (src->width != dst->width || src->height != dst->height || src->layout != dst->layout)
        return CAMFX_BAD_ARGUMENT;
    if (sharing == FrameSharing::IN_PLACE && same_frame(*src, *dst))
        return CAMFX_OK;
    return frames_share_memory(*src, *dst) ? CAMFX_BAD_ARGUMENT : CAMFX_OK;
}

// The planes of an effect's frame as its kernels take them: the only
// plane, or I420's Y, U and V, each with the bytes from one row to the
// next. Strides are 64-bit so that the packed exports' frames of any width
// fit.
struct EffectPlanes {
    uint8_t *plane[CAMFX_MAX_PLANES];
    int64_t stride[CAMFX_MAX_PLANES];
};

inline EffectPlanes effect_planes(const camfx_frame &frame)
{
    EffectPlanes e = {};
    for (int32_t p = 0; p < layout_plane_count(frame.layout); ++p) {
        e.plane[p] = frame.plane[p];
        e.stride[p] = frame.stride[p];
    }
    return e;
}

// The planes of a packed effect frame (EffectFormat `format`), the I420
// chroma planes at their packed offsets.
inline EffectPlanes packed_planes(uint8_t *buffer, int32_t width, int32_t height, int32_t format)
{
    EffectPlanes e = {};
    e.plane[0] = buffer;
    e.stride[0] = (int64_t)luma_step(format) * width;
    if (format == CAMFX_EFFECT_I420) {
        e.plane[1] = buffer + i420_u_offset(width, height);
        e.plane[2] = buffer + i420_v_offset(width, height);
        e.stride[1] = e.stride[2] = width / 2;
    }
    return e;
}

// The camfx_layout of an EffectFormat.
inline int32_t layout_of_format(int32_t format)
{
    return format == CAMFX_EFFECT_RGB24 ? CAMFX_LAYOUT_BGR
                                        : (format == CAMFX_EFFECT_I420 ? CAMFX_LAYOUT_I420 : CAMFX_LAYOUT_YUY2);
}

// True when two frames' planes are the very same (in place) or share no
// address; frames that overlap otherwise are left to the plain kernels.
inline bool planes_same_or_apart(const EffectPlanes &a, const EffectPlanes &b, int32_t width, int32_t height,
                                 int32_t layout)
{
    bool same = true;
    for (int32_t p = 0; p < layout_plane_count(layout); ++p)
        same = same && a.plane[p] == b.plane[p] && a.stride[p] == b.stride[p];
    if (same)
        return true;
    for (int32_t p = 0; p < layout_plane_count(layout); ++p)
        for (int32_t q = 0; q < layout_plane_count(layout); ++q) {
            const int64_t row_p = plane_row_bytes(layout, width, p), row_q = plane_row_bytes(layout, width, q);
            const uintptr_t a0 = (uintptr_t)a.plane[p], b0 = (uintptr_t)b.plane[q];
            const uintptr_t a1 = a0 + (uintptr_t)((plane_rows(layout, height, p) - 1) * a.stride[p] + row_p);
            const uintptr_t b1 = b0 + (uintptr_t)((plane_rows(layout, height, q) - 1) * b.stride[q] + row_q);
            if (a0 < b1 && b0 < a1)
                return false;
        }
    return true;
}

#endif
