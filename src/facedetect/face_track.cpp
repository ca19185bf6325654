// FaceTrackDLL: the halved luma image, the detector run and the FaceHit
// records in full-frame pixels.
#include "facedetect/face_track.h"

#include "camfx/camfx.h"
#include "facedetect/detect.h"
#include "facedetect/luma.h"

int32_t face_first_call = 1;
Cascade *face_cascade = nullptr;
BlockPool *face_pool = nullptr;
const int32_t face_downscale = 2;

namespace {

// Scale factor of the scan (1.2 in Q13) and the raw hits a face needs.
constexpr int32_t TRACK_SCALE_FACTOR = 9830;
constexpr int32_t TRACK_MIN_NEIGHBOURS = 2;
// The detector finds nothing in an image of this many rows or columns or
// fewer: the first window plus the scan margin does not fit.
constexpr int32_t TRACK_MIN_SIDE = CASCADE_WINDOW_SIZE + SCAN_MARGIN;
// The integral sums are exact 32-bit values up to this many pixels.
constexpr int64_t TRACK_MAX_HALF_PIXELS = 2147483647 / 255;

// Builds what the first successful call keeps. When a build fails, what
// this call built is released again and the next call starts over.
bool ensure_state()
{
    if (!face_first_call)
        return true;
    const bool built_cascade = face_cascade == nullptr;
    if (built_cascade)
        face_cascade = build_face_cascade();
    if (face_cascade)
        face_pool = block_pool_create(0);
    if (!face_cascade || !face_pool) {
        if (built_cascade)
            cascade_release(&face_cascade);
        return false;
    }
    face_first_call = 0;
    return true;
}

// Runs the detector on the halved luma image and writes the faces; returns
// the count written, 0 when memory ran out (faces untouched).
int32_t track(const uint8_t *frame, FaceHit *faces, int32_t width, int32_t height, int32_t format)
{
    const int32_t half_width = width / face_downscale;
    const int32_t half_height = height / face_downscale;
    if (half_width <= TRACK_MIN_SIDE || half_height <= TRACK_MIN_SIDE ||
        (int64_t)half_width * half_height > TRACK_MAX_HALF_PIXELS)
        return 0;

    ImageHeader *half = image_create(half_width, half_height, IMAGE_DEPTH_8U, 1);
    int32_t count = 0;
    if (half) {
        const bool halved = half_luma(frame, width, height, format, half->image_data, half->row_step);
        Sequence *result = nullptr;
        if (halved)
            result = detect_faces(half, face_cascade, face_pool, TRACK_SCALE_FACTOR,
                                  TRACK_MIN_NEIGHBOURS, height / 10, height / 10);
        if (result) {
            count = result->count < CAMFX_MAX_FACES ? result->count : CAMFX_MAX_FACES;
            SequenceReader reader;
            sequence_reader_start(result, &reader);
            for (int32_t i = 0; i < count; ++i) {
                faces[i] = face_hit_from_group(((const FaceGroup *)reader.read_pos)->rect, height, format);
                sequence_reader_step(&reader);
            }
        }
    }
    image_release(&half);
    return count;
}

} // namespace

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

void face_track_reset()
{
    cascade_release(&face_cascade);
    block_pool_release(&face_pool);
    face_first_call = 1;
}

void face_track_use_cascade(Cascade *cascade)
{
    face_track_reset();
    face_cascade = cascade;
}

extern "C" int32_t FaceTrackDLL(uint8_t *frame, FaceHit *faces, int32_t *face_count, int32_t width,
                                int32_t height, int32_t format)
{
    if (format < CAMFX_TRACK_BGRX_BOTTOM_UP || format > CAMFX_TRACK_UYVY || width <= 0 ||
        height <= 0 || !ensure_state()) {
        *face_count = 0;
        return 0;
    }
    // The previous call's result goes; the pool keeps its blocks.
    block_pool_clear(face_pool);
    *face_count = track(frame, faces, width, height, format);
    return 0;
}
