// The generated cascade tables run through the library's own bind and window
// classification give exactly the decisions the trainer made: on the
// trainer's fixture of synthetic windows (recorded results), and against the
// trainer's evaluator on random windows at any position of a picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "facedetect/cascade.h"
#include "facedetect/cascade_tables.h"
#include "facedetect/classify.h"
#include "facedetect/compile.h"
#include "facedetect/core/integral.h"
#include "facedetect/core/matrix.h"
#include "facedetect_fixtures.h"

// The trainer's evaluator itself, compiled into this test, so that the
// comparison is with the code that made every training decision.
#include "../tools/train_cascade/arithmetic.cpp"
#include "../tools/train_cascade/builtin_stages.h"

using namespace camfx_test;

namespace {

// The trainer's result for the window at (x, y) of a picture.
int32_t trainer_result(const train::BoundCascade &bc, const Picture &p, int32_t x, int32_t y)
{
    const int32_t *sum = reinterpret_cast<const int32_t *>(p.sum->data) + (size_t)y * (p.cols + 1) + x;
    const int64_t *sq = reinterpret_cast<const int64_t *>(p.sqsum->data) + (size_t)y * (p.cols + 1) + x;
    return train::cascade_result(bc, sum, sq, nullptr);
}

struct FixtureWindow {
    int32_t result;
    std::vector<uint8_t> px;
};

std::vector<FixtureWindow> read_fixture()
{
    std::vector<FixtureWindow> out;
    std::ifstream in(std::string(CAMFX_SOURCE_DIR) + "/tools/train_cascade/fixture.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream ls(line);
        FixtureWindow w;
        std::string hex;
        ls >> w.result >> hex;
        if (hex.size() != 800)
            continue;
        for (size_t i = 0; i < 800; i += 2)
            w.px.push_back((uint8_t)std::stoi(hex.substr(i, 2), nullptr, 16));
        out.push_back(std::move(w));
    }
    return out;
}

} // namespace

TEST(TrainedCascade, TablesAreTheTrainedOnes)
{
    EXPECT_EQ(cascade_is_placeholder, 0);
}

TEST(TrainedCascade, LibraryReproducesTheTrainersResultOnEveryFixtureWindow)
{
    const std::vector<FixtureWindow> fixture = read_fixture();
    ASSERT_GE(fixture.size(), 40u);
    CascadeHolder cascade(build_face_cascade());
    ASSERT_NE(cascade.get(), nullptr);
    // Each window sits at an odd offset in a noisy frame, so that the
    // classification reads through the picture's row step.
    std::mt19937 engine(7);
    int accepted = 0, deep = 0;
    for (size_t k = 0; k < fixture.size(); ++k) {
        const int32_t rows = 27, cols = 33, x0 = 5, y0 = 3;
        std::vector<uint8_t> px((size_t)rows * cols);
        for (auto &v : px)
            v = (uint8_t)(engine() & 0xFF);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                px[(size_t)(y0 + y) * cols + x0 + x] = fixture[k].px[(size_t)y * 20 + x];
        Picture p(rows, cols, px);
        ASSERT_EQ(bind_cascade(cascade.get(), p.sum, p.sqsum, 8192), 0);
        EXPECT_EQ(classify_window(cascade.get(), x0, y0, 0), fixture[k].result) << "fixture window " << k;
        accepted += fixture[k].result > 0;
        deep += fixture[k].result < -1;
    }
    // The fixture covers acceptance and rejection by later stages.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(deep, 0);
}

TEST(TrainedCascade, LibraryMatchesTheTrainersEvaluatorAtEveryPosition)
{
    CascadeHolder cascade(build_face_cascade());
    ASSERT_NE(cascade.get(), nullptr);
    const std::vector<train::Stage> stages = train::builtin_stages();
    struct Case {
        int32_t rows, cols, cell;
        uint32_t seed;
    };
    // Blocky and fine noise, and a picture with flat areas (variance_norm 0).
    for (const Case c : {Case{41, 57, 3, 1}, Case{30, 30, 1, 2}, Case{64, 37, 8, 3}}) {
        std::mt19937 engine(c.seed);
        std::vector<uint8_t> coarse((size_t)(c.rows / c.cell + 1) * (c.cols / c.cell + 1));
        for (auto &v : coarse)
            v = (uint8_t)(engine() & 0xFF);
        std::vector<uint8_t> px((size_t)c.rows * c.cols);
        for (int32_t r = 0; r < c.rows; ++r)
            for (int32_t col = 0; col < c.cols; ++col)
                px[(size_t)r * c.cols + col] = coarse[(size_t)(r / c.cell) * (c.cols / c.cell + 1) + col / c.cell];
        Picture p(c.rows, c.cols, px);
        ASSERT_EQ(bind_cascade(cascade.get(), p.sum, p.sqsum, 8192), 0);
        const train::BoundCascade bc = train::bind_cascade(stages, CASCADE_STAGE_COUNT, c.cols + 1);
        for (int32_t y = 0; y + 20 <= c.rows; ++y)
            for (int32_t x = 0; x + 20 <= c.cols; ++x)
                ASSERT_EQ(classify_window(cascade.get(), x, y, 0), trainer_result(bc, p, x, y))
                    << "case seed " << c.seed << " window " << x << "," << y;
    }
}
