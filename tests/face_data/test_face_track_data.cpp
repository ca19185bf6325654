// FaceTrackDLL finds real faces: validation faces of the data, each placed
// in a 640x480 frame with the face a quarter of its height, in all five
// tracking layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "camfx/camfx.h"
#include "eval_faces/eval_support.h"
#include "facedetect/cascade_tables.h"
#include "facedetect/face_track.h"
#include "support/test_support.h"
#include "stream/tracker.h"

using camfx_eval::FRAME_HEIGHT;
using camfx_eval::FRAME_WIDTH;
using camfx_tools::FaceBox;
using camfx_tools::FacePoint;

namespace {

// Measures how many known faces FaceTrackDLL finds when the same picture is presented in each
// tracking layout. Faces come from the landmark file, filtered by the validation list; each is
// placed in an I420 frame, converted by in_layout, tracked, and compared with its expected box by
// overlap. All calls share the library's default tracker, which is reset before the first layout
// and after the last.
struct ValidationFace {
    std::string image;
    FaceBox box;
};

// The first `want` faces of the validation split whose eyes are at least
// 20 pixels apart, in landmark-file order.
std::vector<ValidationFace> validation_faces(size_t want)
{
    std::ifstream split(camfx_test::data_path("faces/caltech/splits/val_images.txt"));
    std::ifstream landmarks(camfx_test::data_path("faces/caltech/landmarks.txt"));
    std::vector<std::string> val;
    for (std::string name; split >> name;)
        val.push_back(name);
    std::vector<ValidationFace> faces;
    std::string line;
    // The size is tested first, so no further line is read once enough faces are found. Missing
    // files simply give an empty result.
    while (faces.size() < want && std::getline(landmarks, line)) {
        std::istringstream fields(line);
        std::string name;
        FacePoint p[4];
        // Lines without a name and eight numbers are dropped.
        if (!(fields >> name >> p[0].x >> p[0].y >> p[1].x >> p[1].y >> p[2].x >> p[2].y >> p[3].x >> p[3].y))
            continue;
        if (std::find(val.begin(), val.end(), name) == val.end())
            continue;
        // A distance of exactly 20 is kept, for example offsets of 12 and 16.
        if (std::hypot(p[1].x - p[0].x, p[1].y - p[0].y) < 20)
            continue;
        faces.push_back({name, camfx_tools::face_box_from_landmarks(p[0], p[1], p[2], p[3])});
    }
    return faces;
}

// The frame's luma plane (I420 layout, rows top to bottom) in another
// tracking layout, neutral chroma.
std::vector<uint8_t> in_layout(const std::vector<uint8_t> &i420, int32_t format)
{
    const int32_t w = FRAME_WIDTH, h = FRAME_HEIGHT;
    // Filling with 128 first sets the chroma, so the loop below writes only luma or, in the BGR
    // layouts, three equal channels.
    std::vector<uint8_t> frame((size_t)track_frame_bytes(w, h, format), 128);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            const uint8_t v = i420[(size_t)r * w + c];
            // The flipped index puts picture row 0 in the last memory row, 479 when h is 480.
            const size_t p = (size_t)r * w + c, up = (size_t)(h - 1 - r) * w + c;
            switch (format) {
            case CAMFX_TRACK_BGRX_BOTTOM_UP: frame[4 * up] = frame[4 * up + 1] = frame[4 * up + 2] = v; break;
            case CAMFX_TRACK_BGR_BOTTOM_UP: frame[3 * up] = frame[3 * up + 1] = frame[3 * up + 2] = v; break;
            case CAMFX_TRACK_I420: frame[p] = v; break;
            // Each pixel takes two bytes here, with luma in the even one; UYVY has it in the odd
            // one.
            case CAMFX_TRACK_YUY2: frame[2 * p] = v; break;
            case CAMFX_TRACK_UYVY: frame[2 * p + 1] = v; break;
            }
        }
    return frame;
}

} // namespace

TEST(FaceTrackData, FindsValidationFacesInEveryLayout)
{
    if (cascade_is_placeholder)
        GTEST_SKIP() << "the built-in cascade is still the untrained placeholder "
                        "(regenerate src/facedetect/cascade_tables.cpp with tools/train_cascade)";
    const std::vector<ValidationFace> faces = validation_faces(8);
    if (faces.empty())
        GTEST_SKIP() << "no validation data at " << camfx_test::data_path("faces/caltech");
    // No data at all is a skip, but a partial set is a failure, since the pass mark below assumes
    // eight faces.
    ASSERT_EQ(faces.size(), 8u);

    // Drops any tracker or cascade left by earlier tests, so the built-in cascade is the one
    // measured.
    face_track_reset();
    for (int32_t format = 0; format <= 4; ++format) {
        int32_t found = 0;
        for (const ValidationFace &face : faces) {
            camfx_eval::GreyImage image;
            ASSERT_TRUE(camfx_eval::load_grey_jpeg(camfx_test::data_path("faces/caltech/images/" + face.image), image))
                << face.image;
            std::vector<uint8_t> i420;
            FaceBox target = camfx_eval::place_in_frame(image, face.box, i420);
            std::vector<uint8_t> frame = in_layout(i420, format);
            FaceHit hits[CAMFX_MAX_FACES];
            // Starting at -1 exposes a call that never writes the count.
            int32_t count = -1;
            FaceTrackDLL(frame.data(), hits, &count, FRAME_WIDTH, FRAME_HEIGHT, format);
            ASSERT_GE(count, 0);
            // The count must be within the array before the loop reads the hits.
            ASSERT_LE(count, CAMFX_MAX_FACES);
            bool hit = false;
            for (int32_t k = 0; k < count; ++k) {
                // Bottom-up layouts report memory rows: turn them upright.
                const int32_t cy = format <= CAMFX_TRACK_BGR_BOTTOM_UP ? FRAME_HEIGHT - 1 - hits[k].cy : hits[k].cy;
                // A hit is a centre and a half side: cx 320 with size 60 spans 120 pixels from
                // 260.
                const double overlap = camfx_tools::face_box_iou(target, hits[k].cx - hits[k].size, cy - hits[k].size,
                                                                 2.0 * hits[k].size, 2.0 * hits[k].size);
                hit = hit || overlap >= 0.5;
            }
            // Adds at most one per face, however many hits overlap it.
            found += hit;
        }
        std::printf("format %d: %d of %zu faces found\n", format, found, faces.size());
        // One miss in eight is tolerated per layout, and a failure here still lets the remaining
        // layouts run.
        EXPECT_GE(found, 7) << "format " << format << ": " << found << " of " << faces.size() << " faces found";
    }
    face_track_reset();
}
