// The packed buffer of an effect export (EffectFormat) as a camfx_frame, for
// tests that hand the same pixels to the export and to its form on frames:
// BGR, I420 with its planes at the packed offsets, YUY2; an unknown format
// gives an unknown layout.
#ifndef CAMFX_TESTS_EFFECT_FRAMES_H
#define CAMFX_TESTS_EFFECT_FRAMES_H

#include <cstdint>

#include "camfx/camfx.h"
#include "camfx/stream.h"

namespace camfx_test {

inline camfx_frame effect_frame(uint8_t *buffer, int32_t w, int32_t h, int32_t format)
{
    camfx_frame f = {w, h, 99, {buffer, nullptr, nullptr}, {0, 0, 0}};
    switch (format) {
    case CAMFX_EFFECT_RGB24:
        f.layout = CAMFX_LAYOUT_BGR;
        f.stride[0] = 3 * w;
        break;
    case CAMFX_EFFECT_I420:
        f.layout = CAMFX_LAYOUT_I420;
        f.stride[0] = w;
        f.stride[1] = f.stride[2] = w / 2;
        f.plane[1] = buffer == nullptr ? nullptr : buffer + w * h;
        f.plane[2] = buffer == nullptr ? nullptr : buffer + 5 * w * h / 4;
        break;
    case CAMFX_EFFECT_YUY2:
        f.layout = CAMFX_LAYOUT_YUY2;
        f.stride[0] = 2 * w;
        break;
    }
    return f;
}

// A function on frames called on two packed buffers (a null buffer gives a
// null frame).
template <typename Call>
camfx_result on_effect_frames(uint8_t *src, uint8_t *dst, int32_t w, int32_t h, int32_t format, Call call)
{
    const camfx_frame s = effect_frame(src, w, h, format), d = effect_frame(dst, w, h, format);
    return call(src == nullptr ? nullptr : &s, dst == nullptr ? nullptr : &d);
}

} // namespace camfx_test

#endif
