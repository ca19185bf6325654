#include "faces.h"

#include <algorithm>
#include <cstdlib>

#include "yuv.h"

namespace camfx_cli {

std::vector<FaceHit> detect_faces_in(const RgbImage &image)
{
    const int32_t w = image.width, h = image.height;
    // 128 is neutral chroma; the copy below replaces only the leading luma plane.
    std::vector<uint8_t> frame((size_t)track_frame_bytes(w, h, CAMFX_TRACK_I420), 128);
    YuvPicture luma = rgb_to_picture(image, Chroma::MONO);
    std::copy(luma.y.begin(), luma.y.end(), frame.begin());
    FaceHit hits[CAMFX_MAX_FACES];
    int32_t count = 0;
    FaceTrackDLL(frame.data(), hits, &count, w, h, CAMFX_TRACK_I420);
    // The count is forced into the array's bounds before it is used to form the end pointer.
    count = std::clamp<int32_t>(count, 0, CAMFX_MAX_FACES);
    return std::vector<FaceHit>(hits, hits + count);
}

namespace {

// The picture twice as wide and high, each new sample the mean of its
// nearest originals (bilinear at the centres of the new pixels).
std::vector<uint8_t> enlarged_twice(const std::vector<uint8_t> &luma, int32_t w, int32_t h)
{
    std::vector<uint8_t> out((size_t)w * h * 4);
    auto at = [&](int32_t x, int32_t y) {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return (int32_t)luma[(size_t)y * w + x];
    };
    for (int32_t y = 0; y < 2 * h; ++y)
        for (int32_t x = 0; x < 2 * w; ++x) {
            // Output pixel centre (x + 0.5) / 2 - 0.5 in the source picture: a
            // quarter before or after the source sample.
            const int32_t x0 = (x - 1) >> 1, y0 = (y - 1) >> 1;
            const int32_t wx = (x & 1) ? 1 : 3, wy = (y & 1) ? 1 : 3;
            const int32_t sum = (4 - wx) * (4 - wy) * at(x0, y0) + wx * (4 - wy) * at(x0 + 1, y0) +
                                (4 - wx) * wy * at(x0, y0 + 1) + wx * wy * at(x0 + 1, y0 + 1);
            out[(size_t)y * 2 * w + x] = (uint8_t)((sum + 8) / 16);
        }
    return out;
}

// Where the tiles of one side go along an axis of the given length: every
// half tile, the last one flush with the end.
std::vector<int32_t> tile_starts(int32_t length, int32_t tile)
{
    if (tile >= length)
        return {0};
    std::vector<int32_t> starts;
    for (int32_t at = 0; at + tile < length; at += tile / 2)
        starts.push_back(at);
    starts.push_back(length - tile);
    return starts;
}

bool same_face(const FaceHit &a, const FaceHit &b)
{
    return std::abs(a.cx - b.cx) < b.size && std::abs(a.cy - b.cy) < b.size && a.size <= 2 * b.size &&
           b.size <= 2 * a.size;
}

} // namespace

std::vector<FaceHit> scan_for_faces(const RgbImage &image, int32_t min_face)
{
    std::vector<uint8_t> luma = rgb_to_picture(image, Chroma::MONO).y;
    int32_t w = image.width, h = image.height, scale = 1;
    min_face = std::max(min_face, SMALLEST_FACE_SIDE);
    if (min_face < WINDOW_FACE_SIDE) {
        luma = enlarged_twice(luma, w, h);
        w *= 2;
        h *= 2;
        scale = 2;
        min_face *= 2;
    }
    // Tile sides: the whole picture, then smaller by a factor 1.5 each
    // pass, the last pass at five times the smallest face.
    const int64_t smallest_tile = 5 * (int64_t)min_face;
    std::vector<int32_t> sides;
    for (double side = std::max(w, h); side > smallest_tile; side /= 1.5)
        sides.push_back((int32_t)side);
    if (sides.empty() || sides.back() > smallest_tile)
        sides.push_back((int32_t)std::min<int64_t>(smallest_tile, std::max(w, h)));

    std::vector<FaceHit> kept;
    std::vector<uint8_t> frame;
    for (size_t pass = 0; pass < sides.size(); ++pass) {
        const int32_t side = sides[pass];
        const int32_t tw = std::min(side, w), th = std::min(side, h);
        // A face smaller than the tile's smallest window is still reported
        // by it, at about the window's size. Below one and a half times
        // that size the next, smaller tiles report the face better; only
        // the last pass keeps what it finds at its smallest.
        const int32_t tile_smallest = std::max(WINDOW_FACE_SIDE, th / 5);
        const int32_t smallest_kept = pass + 1 < sides.size() ? tile_smallest * 3 / 2 : 0;
        frame.assign((size_t)track_frame_bytes(tw, th, CAMFX_TRACK_I420), 128);
        for (int32_t top : tile_starts(h, th))
            for (int32_t left : tile_starts(w, tw)) {
                for (int32_t y = 0; y < th; ++y)
                    std::copy_n(&luma[(size_t)(top + y) * w + left], tw, &frame[(size_t)y * tw]);
                FaceHit hits[CAMFX_MAX_FACES];
                int32_t count = 0;
                FaceTrackDLL(frame.data(), hits, &count, tw, th, CAMFX_TRACK_I420);
                count = std::clamp<int32_t>(count, 0, CAMFX_MAX_FACES);
                for (int32_t i = 0; i < count; ++i) {
                    if (2 * hits[i].size < smallest_kept)
                        continue;
                    FaceHit hit{(hits[i].cx + left) / scale, (hits[i].cy + top) / scale, hits[i].size / scale};
                    bool seen = false;
                    for (const FaceHit &other : kept)
                        seen = seen || same_face(hit, other);
                    if (!seen)
                        kept.push_back(hit);
                }
            }
    }
    return kept;
}

FaceBox face_box(const FaceHit &face)
{
    return FaceBox{face.cx - face.size, face.cy - face.size, face.cx + face.size - 1, face.cy + face.size - 1};
}

void draw_faces(RgbImage *image, const std::vector<FaceHit> &faces, Colour colour)
{
    // The line is 2 pixels thick until the smaller side reaches 480, where it becomes 3.
    const int32_t thickness = std::max<int32_t>(2, std::min(image->width, image->height) / 160);
    for (const FaceHit &face : faces) {
        FaceBox box = face_box(face);
        draw_box(image, box.x0, box.y0, box.x1, box.y1, thickness, colour);
    }
}

ZoomState initial_zoom_state(int32_t width, int32_t height)
{
    return ZoomState{width / 2, height / 2, width};
}

std::vector<FaceHit> track_and_zoom(std::vector<uint8_t> &frame, int32_t track_format, int32_t width, int32_t height,
                                    int32_t mode, ZoomState *state)
{
    FaceHit hits[CAMFX_MAX_FACES];
    int32_t count = 0;
    FaceTrackDLL(frame.data(), hits, &count, width, height, track_format);
    count = std::clamp<int32_t>(count, 0, CAMFX_MAX_FACES);
    auto_zoom(frame.data(), hits, count, width, height, &state->cx, &state->cy, &state->width, track_format, mode);
    return std::vector<FaceHit>(hits, hits + count);
}

} // namespace camfx_cli
