// Window classification against a direct-pixel reference of the bind and
// the stage chain, and the result codes worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "facedetect/classify.h"
#include "facedetect/compile.h"
#include "facedetect_fixtures.h"

using namespace camfx_test;

namespace {

// Blocky noise: random levels on a coarse grid, each cell `cell` pixels,
// plus fine noise, so windows see both smooth areas and edges.
std::vector<uint8_t> blocky_noise(int32_t rows, int32_t cols, int32_t cell, uint32_t seed)
{
    std::mt19937 engine(seed);
    std::vector<uint8_t> coarse((size_t)(rows / cell + 1) * (cols / cell + 1));
    for (auto &v : coarse)
        v = (uint8_t)(engine() & 0xFF);
    std::vector<uint8_t> out((size_t)rows * cols);
    for (int32_t r = 0; r < rows; ++r)
        for (int32_t c = 0; c < cols; ++c) {
            int v = coarse[(size_t)(r / cell) * (cols / cell + 1) + c / cell] + (int)(engine() % 21) - 10;
            out[(size_t)r * cols + c] = (uint8_t)std::clamp(v, 0, 255);
        }
    return out;
}

int32_t round_scale(int32_t v, int32_t scale)
{
    return (int32_t)(((int64_t)v * scale + 4096) >> 13);
}

// The bind and classification written out on raw pixels with 64-bit
// arithmetic: pixel sums by direct loops over the picture, the weights from
// their defining formula.
int32_t reference_classify(const Cascade *cascade, const Picture &p, int32_t x, int32_t y, int32_t scale,
                           int32_t start_stage)
{
    auto box = [&](int32_t bx, int32_t by, int32_t w, int32_t h, bool squares) {
        int64_t total = 0;
        for (int32_t r = by; r < by + h; ++r)
            for (int32_t c = bx; c < bx + w; ++c) {
                const int64_t v = p.at(r, c);
                total += squares ? v * v : v;
            }
        return total;
    };
    const int32_t m = (scale + 4096) / 8192;
    const int32_t u = round_scale(18, scale), v = round_scale(18, scale);
    const int64_t area = (int64_t)u * v;
    const int64_t mean = box(x + m, y + m, u, v, false) / area;
    const int64_t variance = box(x + m, y + m, u, v, true) / area - mean * mean;
    int64_t norm = variance < 0 ? 1 : (int64_t)std::floor(std::sqrt((double)variance));
    if (norm > 255)
        norm = 255;
    if (start_stage >= cascade->stage_count)
        return 1;
    for (int32_t s = start_stage; s < cascade->stage_count; ++s) {
        const Stage &stage = cascade->stages[s];
        int64_t sum = 0;
        for (int32_t k = 0; k < stage.count; ++k) {
            const WeakClassifier &c = stage.classifiers[k];
            int64_t weight[3], w[3], h[3], pixels[3];
            for (int r = 0; r < 3; ++r) {
                const WeightedRect &rect = c.feature->rect[r];
                w[r] = round_scale(rect.width, scale);
                h[r] = round_scale(rect.height, scale);
                pixels[r] = box(x + round_scale(rect.x, scale), y + round_scale(rect.y, scale), (int32_t)w[r],
                                (int32_t)h[r], false);
                weight[r] = (int64_t)rect.weight * 1048576 / area;
            }
            weight[0] = -((weight[1] * h[1] * w[1] + weight[2] * h[2] * w[2]) / (h[0] * w[0]));
            const int64_t value = pixels[0] * weight[0] + pixels[1] * weight[1] + pixels[2] * weight[2];
            sum += c.leaf_values[value < (int64_t)c.threshold[0] * norm ? 0 : 1];
        }
        if (sum < (int64_t)stage.threshold - 104)
            return -s;
    }
    return 1;
}

void compare_with_reference(Cascade *cascade, const Picture &p, const std::vector<int32_t> &starts, int *deepest)
{
    for (int32_t scale : {8192, 9830, 11796, 16985, 24456}) {
        ASSERT_EQ(bind_cascade(cascade, p.sum, p.sqsum, scale), 0);
        const int32_t side = cascade->scaled_window_width;
        for (int32_t y = 0; y + side < p.rows; y += 3)
            for (int32_t x = 0; x + side < p.cols; x += 2)
                for (int32_t start : starts) {
                    const int32_t got = classify_window(cascade, x, y, start);
                    ASSERT_EQ(got, reference_classify(cascade, p, x, y, scale, start))
                        << "scale " << scale << " at " << x << "," << y << " from " << start;
                    if (start == 0 && got <= 0)
                        *deepest = std::max(*deepest, -got);
                }
    }
}

// Stage thresholds that let every window pass (compiled threshold 0 under
// non-negative leaves) or none.
constexpr int32_t PASS_ALL = 104;
constexpr int32_t PASS_NONE = 1 << 30;

} // namespace

TEST(ClassifyWindow, MatchesDirectPixelReferenceOnBuiltInCascade)
{
    CascadeHolder cascade(build_face_cascade());
    ASSERT_NE(cascade.get(), nullptr);
    for (uint32_t seed : {1u, 2u}) {
        Picture p(72, 84, blocky_noise(72, 84, 4 + (int32_t)seed * 3, seed));
        int deepest = 0;
        compare_with_reference(cascade.get(), p, {0, 1, 2, 7, 13, 21, 22}, &deepest);
    }
}

// Stage 1 mixes a three-rectangle tree with two-rectangle ones, whose
// absent third rectangle must add nothing.
TEST(ClassifyWindow, MatchesDirectPixelReferenceOnTellingRows)
{
    TableSet set({{STAGE_0_THRESHOLD, {TREE_0, TREE_1, TREE_2}},
                  {1500000, {TREE_2134, TREE_0, TREE_2}},
                  {900000, {TREE_1, TREE_2134}}});
    CascadeHolder cascade(set.build());
    Picture p(64, 64, blocky_noise(64, 64, 5, 7));
    int deepest = 0;
    compare_with_reference(cascade.get(), p, {0, 1, 2}, &deepest);
    // The fixture reaches every outcome: rejections by stages 0 and 1, and
    // windows passing more.
    EXPECT_GE(deepest, 1);
}

TEST(ClassifyWindow, FlatWindowComparesFeaturesWithZero)
{
    // One stump with a huge threshold: only a zero variance_norm makes the
    // comparison v < 0, which a flat window's zero feature fails.
    TableSet set({{1048576 + 104, {left_half_tree(1048576, 0, 1048576)}}});
    CascadeHolder cascade(set.build());
    Picture flat(40, 40, std::vector<uint8_t>(1600, 90));
    ASSERT_EQ(bind_cascade(cascade.get(), flat.sum, flat.sqsum, 8192), 0);
    EXPECT_EQ(classify_window(cascade.get(), 5, 5, 0), 1);

    std::vector<uint8_t> noisy(1600, 90);
    noisy[(10 * 40) + 10] = 200; // inside the inner window of (5, 5)
    Picture textured(40, 40, noisy);
    ASSERT_EQ(bind_cascade(cascade.get(), textured.sum, textured.sqsum, 8192), 0);
    EXPECT_EQ(classify_window(cascade.get(), 5, 5, 0), 0);
}

struct ResultCase {
    int32_t thresholds[3];
    int32_t start;
    int32_t expected;
};

TEST(ClassifyWindow, ResultNamesTheRejectingStage)
{
    const ResultCase cases[] = {
        {{PASS_NONE, PASS_ALL, PASS_ALL}, 0, 0},   {{PASS_ALL, PASS_NONE, PASS_ALL}, 0, -1},
        {{PASS_ALL, PASS_ALL, PASS_NONE}, 0, -2},  {{PASS_NONE, PASS_NONE, PASS_NONE}, 2, -2},
        {{PASS_ALL, PASS_ALL, PASS_ALL}, 0, 1},    {{PASS_NONE, PASS_NONE, PASS_NONE}, 3, 1},
        {{PASS_NONE, PASS_NONE, PASS_NONE}, 9, 1},
    };
    Picture p(40, 40, blocky_noise(40, 40, 4, 3));
    for (const ResultCase &c : cases) {
        TableSet set({{c.thresholds[0], {TREE_0}}, {c.thresholds[1], {TREE_1}}, {c.thresholds[2], {TREE_2}}});
        CascadeHolder cascade(set.build());
        ASSERT_EQ(bind_cascade(cascade.get(), p.sum, p.sqsum, 8192), 0);
        EXPECT_EQ(classify_window(cascade.get(), 3, 4, c.start), c.expected) << c.start;
    }
}

TEST(ClassifyWindow, LeafSumEqualToTheCompiledThresholdPasses)
{
    Picture p(40, 40, blocky_noise(40, 40, 4, 5));
    for (int32_t extra : {0, 1}) {
        // Both leaves 5000: the sum is 5000 whatever the feature.
        TableSet set({{5000 + 104 + extra, {left_half_tree(0, 5000, 5000)}}});
        CascadeHolder cascade(set.build());
        ASSERT_EQ(bind_cascade(cascade.get(), p.sum, p.sqsum, 8192), 0);
        EXPECT_EQ(classify_window(cascade.get(), 0, 0, 0), extra == 0 ? 1 : 0);
    }
}
