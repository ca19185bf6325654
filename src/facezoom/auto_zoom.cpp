// Zoom target following: moves the host's zoom centre and window width a
// smoothed step towards the faces of a frame and zooms the frame with them.
// All state lives in the host's three integers.
#include <stdint.h>

#include "camfx/camfx.h"
#include "facezoom/facezoom.h"

namespace {

constexpr int32_t FOLLOW_NEAREST = 1;
constexpr int32_t FOLLOW_CENTROID = 2;

// A face this far or farther (squared) from the centre is only taken as the
// default face 0.
constexpr int64_t NEAREST_LIMIT = 1000000;
constexpr int64_t CENTRE_DEAD_BAND = 10;
constexpr int64_t WIDTH_DEAD_BAND = 40;

// The values are worked in 64 bits so that no step can overflow; they are
// brought back to 32 bits where a host state would not fit otherwise.
int64_t saturate32(int64_t v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return v;
}

// 4:1 smoothing of a state value towards its goal.
int64_t smooth(int64_t goal, int64_t current)
{
    return ((goal + 4 * current) * 2) / 10;
}

// The face of `faces` nearest to (x, y), the earlier one on ties, or 0 when
// none is nearer than NEAREST_LIMIT.
int32_t nearest_face(const FaceHit *faces, int32_t face_count, int64_t x, int64_t y)
{
    int32_t chosen = 0;
    int64_t best = NEAREST_LIMIT;
    for (int32_t i = 0; i < face_count; ++i) {
        const int64_t dx = faces[i].cx - x;
        const int64_t dy = faces[i].cy - y;
        // Sides of 1000 or more are past the limit already; skipping them
        // keeps the squares from overflowing for far-off coordinates.
        if (dx <= -1000 || dx >= 1000 || dy <= -1000 || dy >= 1000)
            continue;
        const int64_t dist = dx * dx + dy * dy;
        if (dist < best) {
            best = dist;
            chosen = i;
        }
    }
    return chosen;
}

} // namespace

int32_t auto_zoom_follow(const FaceHit *faces, int32_t face_count, int32_t width, int32_t height, int32_t *zoom_cx,
                         int32_t *zoom_cy, int32_t *zoom_width, int32_t mode)
{
    const int64_t w = width;
    const int64_t h = height;

    if (face_count > 0) {
        // Target and the face whose size sets the zoom.
        int64_t tx = 0, ty = 0;
        int32_t chosen = 0;
        if (mode == FOLLOW_NEAREST) {
            chosen = nearest_face(faces, face_count, *zoom_cx, *zoom_cy);
            tx = faces[chosen].cx;
            ty = faces[chosen].cy;
        } else if (mode == FOLLOW_CENTROID) {
            int64_t sum_x = 0, sum_y = 0;
            for (int32_t i = 0; i < face_count; ++i) {
                sum_x += faces[i].cx;
                sum_y += faces[i].cy;
            }
            tx = sum_x / face_count;
            ty = sum_y / face_count;
        }

        // The goal is pulled a third of the way toward the frame centre; the
        // centre follows it only once it leaves the dead band.
        const int64_t gx = (2 * tx) / 3 + w / 6;
        const int64_t gy = (2 * ty) / 3 + h / 6;
        int64_t x = *zoom_cx;
        int64_t y = *zoom_cy;
        if (gx > x + CENTRE_DEAD_BAND || gx < x - CENTRE_DEAD_BAND || gy > y + CENTRE_DEAD_BAND ||
            gy < y - CENTRE_DEAD_BAND) {
            // (gx + 4x) / 5 lies between two 32-bit values, so it fits.
            x = smooth(gx, x);
            y = smooth(gy, y);
            *zoom_cx = (int32_t)x;
            *zoom_cy = (int32_t)y;
        }

        // Widest window around the centre that stays inside the frame, from
        // the distances to the nearer edges.
        const int64_t dx = x <= w / 2 ? x : w - 1 - x;
        const int64_t dy = y <= h / 2 ? y : h - 1 - y;
        int64_t z;
        // On the first or last row dy is 0: the vertical room is nil, so the
        // window is the one whose height is 2 * dy.
        if (dy != 0 && (dx * h) / dy < w)
            z = 2 * dx;
        else
            z = (dy * w * 2) / h;
        z = saturate32(z - 5);

        if (mode == FOLLOW_NEAREST) {
            // A small, far face gets a threefold zoom; up to a quarter of the
            // frame height the window widens linearly to the one above.
            const int64_t s = faces[chosen].size;
            const int64_t lo = h / 12;
            const int64_t hi = h / 4;
            const int64_t zmin = w / 3;
            if (s < lo)
                z = zmin;
            else if (s <= hi && hi != lo)
                z = ((s - lo) * (z - zmin)) / (hi - lo) + zmin;
        }

        const int64_t zw = *zoom_width;
        if (z < zw - WIDTH_DEAD_BAND || z > zw + WIDTH_DEAD_BAND)
            *zoom_width = (int32_t)smooth(z, zw);
    }

    return auto_zoom_percent(width, *zoom_width);
}

int32_t auto_zoom_percent(int32_t width, int32_t zoom_width)
{
    if (zoom_width >= width || zoom_width < 1)
        return 0;
    return (int32_t)saturate32(((int64_t)width * 100) / zoom_width);
}

extern "C" void auto_zoom(uint8_t *frame, FaceHit *faces, int32_t face_count, int32_t width, int32_t height,
                          int32_t *zoom_cx, int32_t *zoom_cy, int32_t *zoom_width, int32_t format, int32_t mode)
{
    // No picture to follow anything in (and height is a divisor below).
    if (width <= 0 || height <= 0)
        return;
    const int32_t percent = auto_zoom_follow(faces, face_count, width, height, zoom_cx, zoom_cy, zoom_width, mode);
    if (percent != 0)
        zoom_frame(frame, width, height, width / 2, height / 2, *zoom_cx, *zoom_cy, percent, format);
}
