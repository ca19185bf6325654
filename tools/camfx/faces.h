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

// The smallest face (side of its box, in pixels) the detector's window
// finds in a picture scanned as it is; scan_for_faces goes down to half of
// it by scanning the picture enlarged twice.
constexpr int32_t WINDOW_FACE_SIDE = 40;
constexpr int32_t SMALLEST_FACE_SIDE = WINDOW_FACE_SIDE / 2;

// Faces of every size from min_face (the side of the box, at least
// SMALLEST_FACE_SIDE) up to the whole picture. FaceTrackDLL finds faces
// from a fifth of its frame's height up, so the picture is handed to it in
// overlapping square tiles, from the whole picture down to tiles five
// times min_face, each tile half a tile from the last. A tile keeps the
// faces from one and a half times its smallest window up (the last tiles
// every face they find), the smaller faces being the next tiles'; a face
// found again
// in another tile (its centre inside a face already kept, of a size within
// a factor of two) counts once. Below WINDOW_FACE_SIDE the picture is
// scanned enlarged twice. The faces are in the picture's pixels, largest
// tiles first.
std::vector<FaceHit> scan_for_faces(const RgbImage &image, int32_t min_face);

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
std::vector<FaceHit> track_and_zoom(std::vector<uint8_t> &frame, int32_t track_format, int32_t width, int32_t height,
                                    int32_t mode, ZoomState *state);

void draw_faces(RgbImage *image, const std::vector<FaceHit> &faces, Colour colour);

} // namespace camfx_cli

#endif
