// What the face trackers share: the halving of the frame before detection
// and the FaceHit records of the groups found.
#ifndef CAMFX_FACEDETECT_FACE_TRACK_H
#define CAMFX_FACEDETECT_FACE_TRACK_H

#include <stdint.h>

#include "camfx/camfx.h"
#include "facedetect/cascade.h"
#include "facedetect/core/core.h"

// The luma image is halved before detection; results are scaled back.
extern const int32_t face_downscale;

// The FaceHit of a group rectangle of the half-size image, in full-frame
// pixels and the frame's memory row order.
FaceHit face_hit_from_group(const FaceRect &rect, int32_t height, int32_t format);

#endif
