// How a face is framed: from its four landmark points to the square box that
// the cascade is trained on and that a detection reports.
//
// Let E be the midpoint of the two eyes, M the mouth point and d = |M - E|.
// The box is an upright square of side FACE_BOX_SIDE_PER_D * d whose centre
// lies on the eye-to-mouth line, FACE_BOX_CENTRE_ALONG of the way from E to M.
// Side and centre depend only on the eye midpoint and the mouth, so the box is
// the same for a face and its mirror image, and does not change with a small
// roll of the head. The nose point is taken for completeness and not used.
//
// With these constants the eyes sit about 0.34 of the side below the top edge
// and the mouth about 0.74 of it; the square spans roughly eyebrows to chin,
// cheek to cheek. In a 20x20 window that puts the eyes on row ~6.8 and the
// mouth on row ~14.8. The side is tighter than the 3.1 d of the 36x36 crops so
// that the 140x140 aligned crops (d ~ 49 px, 2.5 d ~ 123 px) hold the whole
// box with a margin for the trainer's shifts and scale changes.
//
// Coordinates: landmarks are pixel indices (pixel k has its centre at k); the
// returned box is in pixel-edge coordinates (pixel k spans [k, k + 1)), so a
// box (x, y, side) covers the pixels whose centres lie inside it, and a
// detector rectangle (x, y, w, h) of whole pixels compares to it directly.
#ifndef CAMFX_TOOLS_FACE_FRAMING_H
#define CAMFX_TOOLS_FACE_FRAMING_H

#include <cmath>

namespace camfx_tools {

struct FacePoint {
    double x;
    double y;
};

struct FaceBox {
    double x;    // left edge
    double y;    // top edge
    double side; // width and height
};

constexpr double FACE_BOX_SIDE_PER_D = 2.5;
constexpr double FACE_BOX_CENTRE_ALONG = 0.40;

inline FaceBox face_box_from_landmarks(FacePoint left_eye, FacePoint right_eye, FacePoint nose, FacePoint mouth)
{
    (void)nose;
    const double ex = 0.5 * (left_eye.x + right_eye.x);
    const double ey = 0.5 * (left_eye.y + right_eye.y);
    const double dx = mouth.x - ex;
    const double dy = mouth.y - ey;
    const double d = std::sqrt(dx * dx + dy * dy);
    const double side = FACE_BOX_SIDE_PER_D * d;
    // +0.5 turns pixel indices into edge coordinates.
    const double cx = ex + FACE_BOX_CENTRE_ALONG * dx + 0.5;
    const double cy = ey + FACE_BOX_CENTRE_ALONG * dy + 0.5;
    return FaceBox{cx - 0.5 * side, cy - 0.5 * side, side};
}

// Intersection over union of a box and a detector rectangle (x, y, w, h).
inline double face_box_iou(FaceBox box, double x, double y, double w, double h)
{
    const double ix0 = std::fmax(box.x, x);
    const double iy0 = std::fmax(box.y, y);
    const double ix1 = std::fmin(box.x + box.side, x + w);
    const double iy1 = std::fmin(box.y + box.side, y + h);
    if (ix1 <= ix0 || iy1 <= iy0) {
        return 0.0;
    }
    const double inter = (ix1 - ix0) * (iy1 - iy0);
    return inter / (box.side * box.side + w * h - inter);
}

} // namespace camfx_tools

#endif
