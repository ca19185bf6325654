// State of the FxVideoAuto zoom-and-pan animation. It lives in library
// globals, one animation per loaded library shared by every caller; this
// header lets tests look at it and put it back to its load-time values.
#ifndef CAMFX_EFFECTS_AUTO_ANIMATION_H
#define CAMFX_EFFECTS_AUTO_ANIMATION_H

#include <stdint.h>

extern uint8_t auto_initialised; // 0 until the first call has run
extern uint8_t auto_call_count;  // calls since the last acting call
extern uint8_t auto_percent;     // window size passed to FxVideoResize, 50..100
extern uint8_t auto_phase;       // 0 zooming in and panning, 1 zooming out
extern uint8_t auto_direction;   // while panning: 0 right then down, 1 left then up
extern int32_t auto_left;        // window left column
extern int32_t auto_top;         // window top row
extern uint8_t auto_step;        // pan step in pixels, fixed by the first call

// Restores the values the state has when the library is loaded.
void auto_animation_reset();

#endif
