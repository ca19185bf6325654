// The fast scan gives the plain scan's raw hits and faces on real pictures:
// the bundled photo, and validation and face-free pictures of the data.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "eval_faces/eval_support.h"
#include "facedetect/facedetect.h"
#include "platform/cpu.h"
#include "support/detect_support.h"
#include "support/fast_paths.h"
#include "support/test_support.h"

namespace {

// Runs the detector over real pictures and requires the fast and plain paths to return equal
// groups. One cascade serves every picture, and each picture is scanned with two grouping
// settings. Pictures that fail to load are passed over, and the test counts as skipped when at
// most one was loaded.
std::vector<FaceGroup> detect(camfx_eval::GreyImage &image, Cascade *cascade, int32_t min_neighbours, int32_t min_size)
{
    return camfx_test::detect_groups(image.pixels.data(), image.height, image.width, cascade, min_neighbours, min_size);
}

// The first `count` names of a list file.
std::vector<std::string> first_names(const std::string &list, size_t count)
{
    // A list that cannot be opened gives no names, as the first read fails.
    std::ifstream in(list);
    std::vector<std::string> names;
    for (std::string name; names.size() < count && in >> name;)
        names.push_back(name);
    return names;
}

TEST(FastDetectData, RawHitsAndFacesEqualOnRealPictures)
{
    // Without a fast path the comparison would set the plain scan against itself.
    if (cpu_level() == CPU_PLAIN)
        GTEST_SKIP() << "no fast path in this build";
    std::vector<std::string> paths = {std::string(CAMFX_SOURCE_DIR) + "/assets/grace_hopper.jpg"};
    for (const std::string &name : first_names(camfx_test::data_path("faces/caltech/splits/val_images.txt"), 10))
        paths.push_back(camfx_test::data_path("faces/caltech/images/" + name));
    for (const std::string &name :
         first_names(std::string(CAMFX_SOURCE_DIR) + "/tools/train_cascade/heldout_negatives.txt", 5))
        paths.push_back(camfx_test::data_path("negatives/" + name));

    Cascade *cascade = build_face_cascade();
    ASSERT_NE(cascade, nullptr);
    int32_t pictures = 0, raw_hits = 0;
    for (const std::string &path : paths) {
        camfx_eval::GreyImage image;
        if (!camfx_eval::load_grey_jpeg(path, image))
            continue;
        SCOPED_TRACE(path);
        ++pictures;
        for (int32_t min_neighbours : {0, 2}) {
            // The lambda replaces the whole result, so nothing from an earlier run can leak into
            // the comparison.
            auto scan = [&](std::vector<FaceGroup> &groups) { groups = detect(image, cascade, min_neighbours, 24); };
            EXPECT_TRUE(camfx_test::fast_equals_plain(std::vector<FaceGroup>(), scan))
                << "min_neighbours " << min_neighbours;
            // Raw hits are counted because two empty results would also compare equal; the total
            // must end above zero.
            if (min_neighbours == 0)
                raw_hits += (int32_t)detect(image, cascade, 0, 24).size();
        }
    }
    cascade_release(&cascade);
    // The bundled photo alone is not enough to count as a run on the data.
    if (pictures <= 1)
        GTEST_SKIP() << "the data pictures are missing";
    EXPECT_GT(raw_hits, 0);
}

} // namespace
