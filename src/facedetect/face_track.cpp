// The FaceHit records of the detector's groups in full-frame pixels.
#include "facedetect/face_track.h"

#include "camfx/camfx.h"

const int32_t face_downscale = 2;

FaceHit face_hit_from_group(const FaceRect &rect, int32_t height, int32_t format)
{
    const int32_t k = face_downscale;
    FaceHit hit;
    hit.cx = k * (rect.x + rect.width / 2);
    hit.cy = k * (rect.y + rect.height / 2);
    // The luma image of the bottom-up layouts is upright; turn the row back
    // into the frame's memory order.
    if (format == CAMFX_TRACK_BGRX_BOTTOM_UP || format == CAMFX_TRACK_BGR_BOTTOM_UP)
        hit.cy = height - 1 - hit.cy;
    hit.size = k * ((rect.width + rect.height) / 4);
    return hit;
}
