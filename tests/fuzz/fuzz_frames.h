// The geometry of the frame descriptors the frame fuzz targets make up:
// bytes per pixel and per row of each layout's planes, and the planes'
// rows, as the library's frame checks count them.
#ifndef CAMFX_FUZZ_FRAMES_H
#define CAMFX_FUZZ_FRAMES_H

#include <cstdint>
#include <cstdlib>

#include "camfx/stream.h"

namespace camfx_fuzz {

inline bool verbose()
{
    static const bool on = std::getenv("CAMFX_FUZZ_VERBOSE") != nullptr;
    return on;
}

inline int32_t pixel_bytes(int32_t layout)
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

inline int planes(const camfx_frame &f)
{
    return f.layout == CAMFX_LAYOUT_I420 ? 3 : 1;
}

inline int64_t row_bytes(const camfx_frame &f, int p)
{
    if (f.layout == CAMFX_LAYOUT_I420)
        return p == 0 ? f.width : f.width / 2;
    return (int64_t)f.width * pixel_bytes(f.layout);
}

inline int32_t rows(const camfx_frame &f, int p)
{
    return f.layout == CAMFX_LAYOUT_I420 && p != 0 ? f.height / 2 : f.height;
}

} // namespace camfx_fuzz

#endif
