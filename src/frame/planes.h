// The geometry of a camfx_frame: bytes per pixel and per row of each
// layout's planes, and the check every strided entry makes before it reads
// or writes a byte.
#ifndef CAMFX_FRAME_PLANES_H
#define CAMFX_FRAME_PLANES_H

#include <stdint.h>

#include "camfx/stream.h"

inline bool is_stream_layout(int32_t layout)
{
    return layout >= CAMFX_LAYOUT_BGRX_BOTTOM_UP && layout <= CAMFX_LAYOUT_RGBA;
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
    case CAMFX_LAYOUT_BGR_BOTTOM_UP: return 3;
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

#endif
