// Running the face detector on pictures and frames as a host does, and the
// boxes the tool draws for what it reports.
#ifndef CAMFX_CLI_FACES_H
#define CAMFX_CLI_FACES_H

#include <cstdint>
#include <vector>

#include "camfx/camfx.h"
#include "draw.h"
#include "image.h"

namespace camfx_cli {

// FaceTrackDLL on the picture, given to it as an I420 frame whose Y plane is
// the picture's BT.601 luma (the detector reads only the Y plane, so odd
// sizes need no padding). Row order is the picture's: top to bottom.
std::vector<FaceHit> detect_faces_in(const RgbImage &image);

// The face's box as the detector reports it: centre plus and minus size.
struct FaceBox {
    int32_t x0, y0, x1, y1; // inclusive corners, possibly outside the picture
};
FaceBox face_box(const FaceHit &face);

// The zoom state a host keeps between frames for auto_zoom; it starts on
// the frame's centre with no zoom.
struct ZoomState {
    int32_t cx, cy, width;
};
ZoomState initial_zoom_state(int32_t width, int32_t height);

enum FollowMode : int32_t { FOLLOW_NEAREST = 1, FOLLOW_CENTROID = 2 };

// One frame as a host drives the library: FaceTrackDLL finds the faces,
// auto_zoom moves the state towards them and zooms the frame in place.
// Returns the faces found (in the frame's memory row order).
std::vector<FaceHit> track_and_zoom(std::vector<uint8_t> &frame, int32_t track_format,
                                    int32_t width, int32_t height, int32_t mode,
                                    ZoomState *state);

void draw_faces(RgbImage *image, const std::vector<FaceHit> &faces, Colour colour);

} // namespace camfx_cli

#endif
