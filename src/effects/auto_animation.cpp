// Automatic zoom animation: called once per frame, FxVideoAuto zooms into
// the top-left quarter one per cent at a time, pans the half-size window
// right, down, back left and up, zooms out to the whole picture and starts
// again. Only every second call acts; each acting step is at most one
// FxVideoResize from src into dst.
#include "effects/auto_animation.h"

#include <string.h>

#include "frame/frame.h"

// Constant-initialised: the values at load.
uint8_t auto_initialised = 0;
uint8_t auto_call_count = 0;
uint8_t auto_percent = 0;
uint8_t auto_phase = 0;
uint8_t auto_direction = 0;
int32_t auto_left = 0;
int32_t auto_top = 0;
uint8_t auto_step = 10;

void auto_animation_reset()
{
    auto_initialised = 0;
    auto_call_count = 0;
    auto_percent = 0;
    auto_phase = 0;
    auto_direction = 0;
    auto_left = 0;
    auto_top = 0;
    auto_step = 10;
}

namespace {

inline void auto_resize(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t left, int32_t top,
                        int32_t format)
{
    (void)FxVideoResize(src, dst, width, height, auto_percent, left, top, format);
}

} // namespace

extern "C" void FxVideoAuto(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    if (!auto_initialised) {
        auto_step = width == 320 ? 5 : 10;
        // frame_bytes is 0 for a format without a defined size (and for a
        // width or height of 0 or less): nothing is copied then.
        const int64_t bytes = frame_bytes(width, height, format);
        if (bytes > 0)
            memcpy(dst, src, (size_t)bytes);
        auto_call_count = 0;
        auto_initialised = 1;
        auto_direction = 0;
        auto_percent = 100;
        auto_phase = 0;
        auto_left = 0;
        auto_top = 0;
        return;
    }
    auto_call_count = (uint8_t)(auto_call_count + 1);
    if (auto_call_count <= 1)
        return;
    auto_call_count = 0;

    if (auto_phase == 1) {
        if (auto_percent >= 100) {
            auto_percent = 100;
            auto_phase = 0;
            auto_left = 0;
            auto_top = 0;
        } else {
            auto_percent = (uint8_t)(auto_percent + 1);
            auto_resize(src, dst, width, height, 0, 0, format);
        }
        return;
    }
    if (auto_percent >= 51) {
        auto_percent = (uint8_t)(auto_percent - 1);
        auto_resize(src, dst, width, height, 0, 0, format);
        return;
    }
    // Panning at 50 per cent. The offsets move in whole steps from 0, so
    // the way out may overshoot the half size by up to a step less one (the
    // resize holds such a window at the frame's edge) and the way back ends
    // exactly at 0.
    if (auto_direction == 0) {
        if (auto_left < width / 2) {
            auto_left += auto_step;
            auto_resize(src, dst, width, height, auto_left, 0, format);
        } else if (auto_top < height / 2) {
            auto_top += auto_step;
            auto_resize(src, dst, width, height, auto_left, auto_top, format);
        } else {
            auto_direction = 1;
        }
        return;
    }
    if (auto_left > 0) {
        auto_left -= auto_step;
        auto_resize(src, dst, width, height, auto_left, auto_top, format);
    } else if (auto_top > 0) {
        auto_top -= auto_step;
        auto_resize(src, dst, width, height, auto_left, auto_top, format);
    } else {
        auto_direction = 0;
        auto_phase = 1;
        auto_left = 0;
        auto_top = 0;
    }
}
