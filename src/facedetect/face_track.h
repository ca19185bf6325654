// The face tracking export's long-lived state, for tests and tools that
// need to start it afresh or run it on another cascade.
#ifndef CAMFX_FACEDETECT_FACE_TRACK_H
#define CAMFX_FACEDETECT_FACE_TRACK_H

#include <stdint.h>

#include "camfx/camfx.h"
#include "facedetect/cascade.h"
#include "facedetect/core/core.h"

// Set until a call has built the cascade and the pool.
extern int32_t face_first_call;
// The built-in cascade, built by the first call and kept.
extern Cascade *face_cascade;
// Holds each call's result and lends blocks to its working pools.
extern BlockPool *face_pool;
// The luma image is halved before detection; results are scaled back.
extern const int32_t face_downscale;

// The FaceHit of a group rectangle of the half-size image, in full-frame
// pixels and the frame's memory row order.
FaceHit face_hit_from_group(const FaceRect &rect, int32_t height, int32_t format);

// Releases the cascade and the pool and sets the state back to that of a
// library just loaded. The library itself never does this.
void face_track_reset();

// Resets, then makes FaceTrackDLL use `cascade` (which it then owns and a
// later reset releases) instead of building the built-in one.
void face_track_use_cascade(Cascade *cascade);

#endif
