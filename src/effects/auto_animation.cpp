// Automatic zoom animation: called once per frame, FxVideoAuto zooms into
// the top-left quarter one per cent at a time, pans the half-size window
// right, down, back left and up, zooms out to the whole picture and starts
// again. Only every second call acts; each acting step is at most one
// FxVideoResize from src into dst.
#include "effects/auto_animation.h"

#include <string.h>

#include "effects/crop_scale.h"
#include "frame/frame.h"

// Constant-initialised: the values at load.
AutoAnimationState auto_animation = AUTO_ANIMATION_AT_LOAD;

void auto_animation_reset()
{
    auto_animation = AUTO_ANIMATION_AT_LOAD;
}

AutoAnimationAction auto_animation_advance(AutoAnimationState &a, int32_t width, int32_t height, int32_t *left,
                                           int32_t *top)
{
    *left = 0;
    *top = 0;
    if (!a.initialised) {
        a.step = width == 320 ? 5 : 10;
        a.call_count = 0;
        a.initialised = 1;
        a.direction = 0;
        a.percent = 100;
        a.phase = 0;
        a.left = 0;
        a.top = 0;
        return AUTO_ANIMATION_COPY;
    }
    a.call_count = (uint8_t)(a.call_count + 1);
    if (a.call_count <= 1)
        return AUTO_ANIMATION_NOTHING;
    a.call_count = 0;

    if (a.phase == 1) {
        if (a.percent >= 100) {
            a.percent = 100;
            a.phase = 0;
            a.left = 0;
            a.top = 0;
            return AUTO_ANIMATION_NOTHING;
        }
        a.percent = (uint8_t)(a.percent + 1);
        return AUTO_ANIMATION_RESIZE;
    }
    if (a.percent >= 51) {
        a.percent = (uint8_t)(a.percent - 1);
        return AUTO_ANIMATION_RESIZE;
    }
    // Panning at 50 per cent. The offsets move in whole steps from 0, so
    // the way out may overshoot the half size by up to a step less one (the
    // resize holds such a window at the frame's edge) and the way back ends
    // exactly at 0.
    if (a.direction == 0) {
        if (a.left < width / 2) {
            a.left += a.step;
            *left = a.left;
            return AUTO_ANIMATION_RESIZE;
        }
        if (a.top < height / 2) {
            a.top += a.step;
            *left = a.left;
            *top = a.top;
            return AUTO_ANIMATION_RESIZE;
        }
        a.direction = 1;
        return AUTO_ANIMATION_NOTHING;
    }
    if (a.left > 0 || a.top > 0) {
        if (a.left > 0)
            a.left -= a.step;
        else
            a.top -= a.step;
        *left = a.left;
        *top = a.top;
        return AUTO_ANIMATION_RESIZE;
    }
    a.direction = 0;
    a.phase = 1;
    a.left = 0;
    a.top = 0;
    return AUTO_ANIMATION_NOTHING;
}

void auto_animation_step(AutoAnimationState &a, uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                         int32_t format)
{
    int32_t left = 0, top = 0;
    switch (auto_animation_advance(a, width, height, &left, &top)) {
    case AUTO_ANIMATION_COPY: {
        // frame_bytes is 0 for a format without a defined size (and for a
        // width or height of 0 or less): nothing is copied then.
        const int64_t bytes = frame_bytes(width, height, format);
        if (bytes > 0)
            memcpy(dst, src, (size_t)bytes);
        break;
    }
    case AUTO_ANIMATION_RESIZE:
        // The resize's result is ignored: an unknown format writes nothing.
        (void)fx_video_resize_checked(src, dst, width, height, a.percent, left, top, format);
        break;
    case AUTO_ANIMATION_NOTHING: break;
    }
}
