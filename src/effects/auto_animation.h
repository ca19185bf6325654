// State of the FxVideoAuto zoom-and-pan animation. The export runs one
// default animation per loaded library (src/stream/animation.cpp), the
// per-stream animations one each; the step takes the state it advances.
// Tests look at the library's animation and put it back to its load-time
// values.
#ifndef CAMFX_EFFECTS_AUTO_ANIMATION_H
#define CAMFX_EFFECTS_AUTO_ANIMATION_H

#include <stdint.h>

struct AutoAnimationState {
    uint8_t initialised; // 0 until the first call has run
    uint8_t call_count;  // calls since the last acting call
    uint8_t percent;     // window size passed to FxVideoResize, 50..100
    uint8_t phase;       // 0 zooming in and panning, 1 zooming out
    uint8_t direction;   // while panning: 0 right then down, 1 left then up
    int32_t left;        // window left column
    int32_t top;         // window top row
    uint8_t step;        // pan step in pixels, fixed by the first call
};

// The values at load.
constexpr AutoAnimationState AUTO_ANIMATION_AT_LOAD = {0, 0, 0, 0, 0, 0, 0, 10};

// The animation FxVideoAuto advances.
extern AutoAnimationState auto_animation;

// What one call writes.
enum AutoAnimationAction : int32_t {
    AUTO_ANIMATION_NOTHING,
    AUTO_ANIMATION_COPY,   // the frame unchanged from src to dst
    AUTO_ANIMATION_RESIZE, // FxVideoResize with the state's percent at (*left, *top)
};

// Advances animation `a` by one FxVideoAuto call on frames of `width` and
// returns what the call writes.
AutoAnimationAction auto_animation_advance(AutoAnimationState &a, int32_t width, int32_t height, int32_t *left,
                                           int32_t *top);

// One FxVideoAuto call on animation `a`, packed buffers.
void auto_animation_step(AutoAnimationState &a, uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                         int32_t format);

// Restores the library's animation to its values at load.
void auto_animation_reset();

#endif
