// The face trackers and FaceTrackDLL's default tracker, with the hooks
// tests and tools use to start the default afresh or run it on another
// cascade.
#ifndef CAMFX_STREAM_TRACKER_H
#define CAMFX_STREAM_TRACKER_H

#include <stdint.h>

#include "camfx/stream.h"
#include "facedetect/cascade.h"

// A tracker over `source` (which must outlive it), not counted among the
// users of the shared built-in cascade; null when memory runs out.
camfx_tracker *tracker_create_over(const Cascade *source);

// True once FaceTrackDLL has built its default tracker.
bool face_track_ready();

// Releases FaceTrackDLL's default tracker (as DllUnload does), a cascade
// given by face_track_use_cascade, and the shared built-in cascade when no
// tracker uses it, so that the library's memory is back to that of a
// library just loaded. Not while another thread uses the library.
void face_track_reset();

// Resets, then makes FaceTrackDLL use `cascade` (which it then owns and a
// later reset releases) instead of the built-in one.
void face_track_use_cascade(Cascade *cascade);

// Releases the default tracker's memory; FaceTrackDLL builds it again on
// its next call.
void face_track_unload();

#endif
