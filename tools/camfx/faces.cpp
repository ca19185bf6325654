/*
 * Feeds pictures and frames to the library's face detector and turns its fixed-size result array
 * into vectors. detect_faces_in builds a frame from a still picture, while track_and_zoom works on
 * the caller's frame and carries the zoom state from one call to the next. draw_faces outlines the
 * hits through face_box.
 */
#include "faces.h"

#include <algorithm>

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

FaceBox face_box(const FaceHit &face)
{
    // The corners are inclusive, hence the minus one: centre 50 and size 10 give 40 to 59, twenty
    // pixels.
    return FaceBox{face.cx - face.size, face.cy - face.size, face.cx + face.size - 1,
                   face.cy + face.size - 1};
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

std::vector<FaceHit> track_and_zoom(std::vector<uint8_t> &frame, int32_t track_format,
                                    int32_t width, int32_t height, int32_t mode,
                                    ZoomState *state)
{
    FaceHit hits[CAMFX_MAX_FACES];
    int32_t count = 0;
    FaceTrackDLL(frame.data(), hits, &count, width, height, track_format);
    count = std::clamp<int32_t>(count, 0, CAMFX_MAX_FACES);
    // Detection has to come first, because this call rewrites the frame; the hits are therefore
    // positions in the picture before zooming.
    auto_zoom(frame.data(), hits, count, width, height, &state->cx, &state->cy, &state->width,
              track_format, mode);
    return std::vector<FaceHit>(hits, hits + count);
}

} // namespace camfx_cli
