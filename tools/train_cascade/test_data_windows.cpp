// The built-in tables on windows of real pictures: the library's bind and
// window classification give the trainer's result at every examined position
// of a few negative images and on the windows of a few validation faces, cut
// at run time from the face data (skipped when the data is absent).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../common/face_framing.h"
#include "facedetect/cascade.h"
#include "facedetect/cascade_tables.h"
#include "facedetect/classify.h"
#include "facedetect/compile.h"
#include "facedetect/core/integral.h"
#include "facedetect/core/matrix.h"
#include "support/test_support.h"
#include "builtin_stages.h"
#include "train_cascade.h"

namespace {

namespace fs = std::filesystem;

struct Bound {
    Matrix view{};
    Matrix *sum = nullptr;
    Matrix *sqsum = nullptr;
    explicit Bound(train::Image &img)
    {
        matrix_init_header(&view, img.h, img.w, MATRIX_DEPTH_U8, img.px.data(), img.w);
        sum = matrix_create(img.h + 1, img.w + 1, MATRIX_DEPTH_S32);
        sqsum = matrix_create(img.h + 1, img.w + 1, MATRIX_DEPTH_S64);
        integral_images(&view, sum, sqsum);
    }
    ~Bound()
    {
        matrix_release(&sum);
        matrix_release(&sqsum);
    }
};

struct CascadeOwner {
    Cascade *c = build_face_cascade();
    ~CascadeOwner() { cascade_release(&c); }
};

// Library and trainer results at every third position of the image; returns
// the number of positions compared and counts accepted windows.
int compare_image(Cascade *cascade, const std::vector<train::Stage> &stages, train::Image &img, int &accepted)
{
    Bound b(img);
    EXPECT_EQ(bind_cascade(cascade, b.sum, b.sqsum, 8192), 0);
    const int stride = img.w + 1;
    std::vector<int32_t> sum((size_t)stride * (img.h + 1));
    std::vector<int64_t> sq(sum.size());
    train::image_integrals(img.px.data(), img.w, img.h, sum.data(), sq.data());
    const train::BoundCascade bc = train::bind_cascade(stages, CASCADE_STAGE_COUNT, stride);
    int compared = 0;
    for (int y = 0; y + 20 <= img.h; y += 3)
        for (int x = 0; x + 20 <= img.w; x += 3) {
            const size_t o = (size_t)y * stride + x;
            const int32_t want = train::cascade_result(bc, sum.data() + o, sq.data() + o, nullptr);
            const int32_t got = classify_window(cascade, x, y, 0);
            if (got != want) {
                ADD_FAILURE() << "window " << x << "," << y << ": library " << got << ", trainer " << want;
                return compared;
            }
            accepted += want > 0;
            ++compared;
        }
    return compared;
}

} // namespace

TEST(TrainedCascadeOnData, LibraryMatchesTrainerOnNegativeImagesAndValidationFaces)
{
    const std::string data = camfx_test::data_path("");
    if (!fs::exists(data + "/faces/caltech/landmarks.txt"))
        GTEST_SKIP() << "no face data at " << data;
    CascadeOwner cascade;
    ASSERT_NE(cascade.c, nullptr);
    const std::vector<train::Stage> stages = train::builtin_stages();

    // A few negative images, every third position at scale 1.0.
    int accepted = 0, compared = 0;
    for (const char *name : {"negatives/scene15/Coast", "negatives/course", "negatives/wallpapers"}) {
        std::vector<std::string> files;
        for (const auto &e : fs::directory_iterator(data + "/" + name))
            if (e.path().extension() == ".jpg")
                files.push_back(e.path().string());
        std::sort(files.begin(), files.end());
        ASSERT_FALSE(files.empty()) << name;
        train::Image img;
        ASSERT_TRUE(train::load_grey(files.front(), img)) << files.front();
        compared += compare_image(cascade.c, stages, img, accepted);
    }
    EXPECT_GT(compared, 10000);

    // The framed windows of the first validation faces, each alone in a
    // 20x20 picture.
    std::ifstream val(data + "/faces/caltech/splits/val_images.txt");
    std::vector<std::string> names;
    for (std::string s; val >> s && names.size() < 40;)
        names.push_back(s);
    std::ifstream marks(data + "/faces/caltech/landmarks.txt");
    int faces = 0, faces_accepted = 0;
    for (std::string line; std::getline(marks, line);) {
        std::istringstream ls(line);
        std::string name;
        double p[8];
        ls >> name >> p[0] >> p[1] >> p[2] >> p[3] >> p[4] >> p[5] >> p[6] >> p[7];
        if (!ls || std::find(names.begin(), names.end(), name) == names.end())
            continue;
        const camfx_tools::FaceBox box =
            camfx_tools::face_box_from_landmarks({p[0], p[1]}, {p[2], p[3]}, {p[4], p[5]}, {p[6], p[7]});
        if (box.side < 20)
            continue;
        train::Image img;
        ASSERT_TRUE(train::load_grey(data + "/faces/caltech/images/" + name, img));
        train::Image win;
        win.w = win.h = 20;
        win.px.resize(400);
        train::sample_window(img, box.x + box.side / 2, box.y + box.side / 2, box.side, 0, false, win.px.data());
        int one = 0;
        EXPECT_EQ(compare_image(cascade.c, stages, win, one), 1);
        faces_accepted += one;
        ++faces;
    }
    ASSERT_GT(faces, 10);
    // A working face cascade accepts most framed faces; placeholder or
    // misframed tables accept next to none.
    EXPECT_GT(faces_accepted * 2, faces) << faces_accepted << " of " << faces;
}
