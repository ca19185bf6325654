// Compiling the cascade and binding it to integral images at a scale: the
// flags and layout of the compiled block, the inner window, the scaled
// rectangles and the rebalanced weights.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "camfx/platform.h"
#include "facedetect/compile.h"
#include "facedetect/cascade_tables.h"
#include "facedetect_fixtures.h"

using namespace camfx_test;

namespace {

// Sum and squared-sum images for a rows x cols picture (contents unused by
// the bind, which only takes addresses).
struct Integrals {
    // The struct owns both matrices and releases them in its destructor, so addresses from sum_at
    // and sqsum_at are good only while it lives.
    Matrix *sum = nullptr;
    Matrix *sqsum = nullptr;
    Integrals(int32_t rows, int32_t cols)
    {
        // An integral image needs one row and one column more than the picture, because element
        // (y, x) stands for the pixels above and to the left of it. A 60 x 70 picture gets 61 x 71
        // elements.
        sum = matrix_create(rows + 1, cols + 1, MATRIX_DEPTH_S32);
        sqsum = matrix_create(rows + 1, cols + 1, MATRIX_DEPTH_S64);
    }
    ~Integrals()
    {
        matrix_release(&sum);
        matrix_release(&sqsum);
    }
    // The step counts bytes, so the row offset is added before the cast to int32_t pointers and
    // the column after it, in elements.
    int32_t *sum_at(int32_t row, int32_t col) const { return (int32_t *)(sum->data + (intptr_t)row * sum->step) + col; }
    int64_t *sqsum_at(int32_t row, int32_t col) const
    {
        return (int64_t *)(sqsum->data + (intptr_t)row * sqsum->step) + col;
    }
};

// Two stages taken from the built-in tables: three trees without a third rectangle, then one tree
// that has one. The second stage therefore sits at index 1 in the compiled form, not at 21.
TableSet telling_set()
{
    return TableSet({{STAGE_0_THRESHOLD, {TREE_0, TREE_1, TREE_2}}, {STAGE_21_THRESHOLD, {TREE_2134}}});
}

// Compares addresses and reads no sums. The rectangle is given in scaled window coordinates, so
// (3, 7, 14, 4) expects the top left corner at row 7, column 3 and the bottom right one at row 11,
// column 17.
void expect_rect(const Integrals &images, const CompiledRect &rect, int32_t x, int32_t y, int32_t w, int32_t h)
{
    EXPECT_EQ(rect.corner[CORNER_TL], images.sum_at(y, x));
    EXPECT_EQ(rect.corner[CORNER_TR], images.sum_at(y, x + w));
    EXPECT_EQ(rect.corner[CORNER_BL], images.sum_at(y + h, x));
    EXPECT_EQ(rect.corner[CORNER_BR], images.sum_at(y + h, x + w));
}

} // namespace

TEST(CompileCascade, BuiltInFlagsThresholdsAndLayout)
{
    CascadeHolder cascade(build_face_cascade());
    ASSERT_NE(cascade.get(), nullptr);
    // The baseline is taken after the cascade exists. The count may rise by exactly one, because
    // header, stages, classifiers, nodes and leaf values all share a single block.
    const int base = camfx_live_allocations();
    CompiledCascade *compiled = compile_cascade(cascade.get());
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(camfx_live_allocations(), base + 1);
    EXPECT_EQ(cascade->compiled, compiled);
    EXPECT_EQ(compiled->stage_count, 22);
    EXPECT_EQ(compiled->stump_based, 1);
    EXPECT_EQ(compiled->has_tilted, 0);
    EXPECT_EQ(compiled->is_tree, 0);
    EXPECT_EQ((void *)compiled->stages, (void *)(compiled + 1));

    // Classifier records follow the stages, stage after stage; each
    // classifier's node comes next with its two leaf values right behind.
    CompiledClassifier *expect_classifier = (CompiledClassifier *)(compiled->stages + 22);
    // Nodes start behind the classifier records of all stages, so the whole tree count is skipped
    // here and not just that of the first stage.
    uint8_t *expect_node = (uint8_t *)(expect_classifier + CASCADE_TREE_COUNT);
    // Runs on across the stages, because the tables list the trees of all stages in one sequence.
    int32_t t = 0;
    for (int32_t s = 0; s < 22; ++s) {
        const CompiledStage &stage = compiled->stages[s];
        EXPECT_EQ(stage.count, cascade_stage_counts[s]);
        // Compiling lowers each stage threshold by 104 against its table record.
        EXPECT_EQ(stage.threshold, cascade_stage_records[s][4] - 104);
        EXPECT_EQ(stage.classifiers, expect_classifier);
        EXPECT_EQ(stage.next, nullptr);
        // Without next links the stages form a plain chain: each one's child is the following
        // stage and its parent the preceding one, with null at both ends.
        EXPECT_EQ(stage.child, s == 21 ? nullptr : &compiled->stages[s + 1]);
        EXPECT_EQ(stage.parent, s == 0 ? nullptr : &compiled->stages[s - 1]);
        int32_t has_third = 0;
        for (int32_t k = 0; k < stage.count; ++k, ++t) {
            const CompiledClassifier &c = stage.classifiers[k];
            EXPECT_EQ(c.node_count, 1);
            EXPECT_EQ((void *)c.nodes, (void *)expect_node);
            EXPECT_EQ((void *)c.leaf_values, (void *)(c.nodes + 1));
            EXPECT_EQ(c.leaf_values[0], cascade_left_values[t]);
            EXPECT_EQ(c.leaf_values[1], cascade_right_values[t]);
            EXPECT_EQ(c.nodes[0].threshold, cascade_node_thresholds[t]);
            EXPECT_EQ(c.nodes[0].left, 0);
            EXPECT_EQ(c.nodes[0].right, -1);
            // The table holds three weights per tree, so 3 * t + 2 is the third rectangle's
            // weight. One nonzero value is enough to clear two_rects for the whole stage.
            if (cascade_rect_weights[3 * t + 2] != 0)
                has_third = 1;
            // The next node begins right after the two leaf values, with no padding between them.
            expect_node = (uint8_t *)(c.leaf_values + 2);
        }
        EXPECT_EQ(stage.two_rects, has_third ? 0 : 1) << s;
        expect_classifier += stage.count;
    }
    EXPECT_EQ(compiled->stages[0].two_rects, 1);
}

TEST(CompileCascade, TellingRowsStageFlagsAndBias)
{
    TableSet set = telling_set();
    CascadeHolder cascade(set.build());
    CompiledCascade *compiled = compile_cascade(cascade.get());
    ASSERT_NE(compiled, nullptr);
    // The literal already has the bias of 104 taken off.
    EXPECT_EQ(compiled->stages[0].threshold, 862548);
    EXPECT_EQ(compiled->stages[1].threshold, STAGE_21_THRESHOLD - 104);
    EXPECT_EQ(compiled->stages[0].two_rects, 1);
    EXPECT_EQ(compiled->stages[1].two_rects, 0);
    // Until a bind, the absent third rectangles stay all zero.
    const CompiledRect &third = compiled->stages[0].classifiers[0].nodes[0].rect[2];
    EXPECT_EQ(third.corner[CORNER_TL], nullptr);
    EXPECT_EQ(third.weight, 0);
}

TEST(CompileCascade, NextLinksAndTiltedFeaturesSetTheirFlags)
{
    TableSet set({{0, {TREE_0}}, {0, {TREE_1}}});
    CascadeHolder cascade(set.build());
    // The link is an index in the cascade and becomes a pointer in the compiled form. One such
    // link is enough to set is_tree.
    cascade->stages[0].next = 1;
    // The flag is set on a single feature of the second stage, yet has_tilted must come out set
    // for the whole cascade.
    cascade->stages[1].classifiers[0].feature->tilted = 1;
    CompiledCascade *compiled = compile_cascade(cascade.get());
    ASSERT_NE(compiled, nullptr);
    EXPECT_EQ(compiled->is_tree, 1);
    EXPECT_EQ(compiled->has_tilted, 1);
    EXPECT_EQ(compiled->stages[0].next, &compiled->stages[1]);
}

TEST(CompileCascade, AllocationFailureLeavesNoCompiledForm)
{
    TableSet set = telling_set();
    CascadeHolder cascade(set.build());
    Integrals images(40, 40);
    const int base = camfx_live_allocations();
    // Zero makes the very next allocation fail, and -1 further down switches the failures off
    // again.
    camfx_fail_allocations_after(0);
    EXPECT_EQ(compile_cascade(cascade.get()), nullptr);
    EXPECT_EQ(bind_cascade(cascade.get(), images.sum, images.sqsum, 8192), -1);
    camfx_fail_allocations_after(-1);
    EXPECT_EQ(cascade->compiled, nullptr);
    EXPECT_EQ(camfx_live_allocations(), base);
    // The cascade still has no compiled form at this point, so a successful bind must have
    // compiled it itself. That is also why the bind above fails with -1 when memory is refused.
    EXPECT_EQ(bind_cascade(cascade.get(), images.sum, images.sqsum, 8192), 0);
    EXPECT_NE(cascade->compiled, nullptr);
}

// Scale is in Q13, where 8192 means 1.0. The inner window is a square of side u that starts at row
// and column m, area is u * u, and scaled is the side of the full 20 pixel window after rounding.
// For 9830, about 1.2, 18 becomes 21.6 and so 22, the area is 484, and 20 becomes 24.
struct InnerWindowCase {
    int32_t scale, m, u, area, scaled;
};

TEST(BindCascade, InnerWindowAndScaledWindow)
{
    const InnerWindowCase cases[] = {
        {8192, 1, 18, 324, 20},
        {9830, 1, 22, 484, 24},
        {16985, 2, 37, 1369, 41},
    };
    TableSet set = telling_set();
    CascadeHolder cascade(set.build());
    Integrals images(60, 70);
    for (const InnerWindowCase &c : cases) {
        SCOPED_TRACE(c.scale);
        ASSERT_EQ(bind_cascade(cascade.get(), images.sum, images.sqsum, c.scale), 0);
        const CompiledCascade *compiled = cascade->compiled;
        EXPECT_EQ(cascade->scale, c.scale);
        EXPECT_EQ(cascade->scaled_window_width, c.scaled);
        EXPECT_EQ(cascade->scaled_window_height, c.scaled);
        EXPECT_EQ(compiled->window_area, c.area);
        // Corners are listed top left, top right, bottom left, bottom right. At scale 9830 they
        // are (1, 1), (1, 23), (23, 1) and (23, 23).
        const int32_t rows[4] = {c.m, c.m, c.m + c.u, c.m + c.u};
        const int32_t cols[4] = {c.m, c.m + c.u, c.m, c.m + c.u};
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(compiled->sum_corners[k], images.sum_at(rows[k], cols[k]));
            EXPECT_EQ(compiled->sq_corners[k], images.sqsum_at(rows[k], cols[k]));
        }
        // The compiled form keeps its own copy of each matrix header, and the copy must match byte
        // for byte.
        EXPECT_EQ(0, std::memcmp(&compiled->sum, images.sum, sizeof(Matrix)));
        EXPECT_EQ(0, std::memcmp(&compiled->sqsum, images.sqsum, sizeof(Matrix)));
    }
}

TEST(BindCascade, ScaledRectanglesAndRebalancedWeights)
{
    TableSet set = telling_set();
    CascadeHolder cascade(set.build());
    Integrals images(60, 70);

    ASSERT_EQ(bind_cascade(cascade.get(), images.sum, images.sqsum, 8192), 0);
    // These node pointers are used again after the second bind. That works because a rebind
    // updates the compiled block in place instead of building a new one.
    const CompiledNode *tree0 = &cascade->compiled->stages[0].classifiers[0].nodes[0];
    const CompiledNode *tree2134 = &cascade->compiled->stages[1].classifiers[0].nodes[0];
    expect_rect(images, tree0->rect[0], 3, 7, 14, 4);
    expect_rect(images, tree0->rect[1], 3, 9, 14, 2);
    EXPECT_EQ(tree0->rect[1].weight, 6472);
    // The first weight cancels the second over their areas: 6472 * (14 * 2) / (14 * 4) = 3236,
    // with the sign turned.
    EXPECT_EQ(tree0->rect[0].weight, -3236);
    // An absent rectangle lands on element (0, 0) with weight 0.
    expect_rect(images, tree0->rect[2], 0, 0, 0, 0);
    EXPECT_EQ(tree0->rect[2].weight, 0);

    ASSERT_EQ(bind_cascade(cascade.get(), images.sum, images.sqsum, 9830), 0);
    // Each coordinate is scaled by about 1.2 and rounded separately: 3.6 to 4, 8.4 to 8, 16.8 to
    // 17 and 4.8 to 5. The height 2 of the second rectangle becomes 2.4 and so 2, which changes
    // the ratio of the two areas.
    expect_rect(images, tree0->rect[0], 4, 8, 17, 5);
    expect_rect(images, tree0->rect[1], 4, 11, 17, 2);
    EXPECT_EQ(tree0->rect[1].weight, 4332);
    // The weight follows from the rounded areas: 4332 * 34 / 85 = 1732.8, cut to 1732.
    EXPECT_EQ(tree0->rect[0].weight, -1732); // not the plain scaled -2166
    EXPECT_EQ(tree2134->rect[1].weight, 4332);
    EXPECT_EQ(tree2134->rect[2].weight, 4332);
    EXPECT_EQ(tree2134->rect[0].weight, -2475);
    expect_rect(images, tree2134->rect[2], 6, 4, 6, 4);
}

// A bind at another scale and back must equal a fresh bind: nothing of the
// intermediate scale survives.
TEST(BindCascade, RebindLeavesNoTraceOfTheEarlierScale)
{
    CascadeHolder fresh(build_face_cascade());
    CascadeHolder rebound(build_face_cascade());
    // Both cascades are bound to the same images, so their corner pointers can be compared
    // directly.
    Integrals images(80, 90);
    ASSERT_EQ(bind_cascade(fresh.get(), images.sum, images.sqsum, 11796), 0);
    ASSERT_EQ(bind_cascade(rebound.get(), images.sum, images.sqsum, 16985), 0);
    ASSERT_EQ(bind_cascade(rebound.get(), images.sum, images.sqsum, 11796), 0);
    const CompiledCascade *a = fresh->compiled;
    const CompiledCascade *b = rebound->compiled;
    EXPECT_EQ(a->window_area, b->window_area);
    for (int32_t s = 0; s < 22; ++s) {
        for (int32_t k = 0; k < a->stages[s].count; ++k) {
            const CompiledNode &na = a->stages[s].classifiers[k].nodes[0];
            const CompiledNode &nb = b->stages[s].classifiers[k].nodes[0];
            for (int r = 0; r < 3; ++r) {
                EXPECT_EQ(na.rect[r].weight, nb.rect[r].weight);
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(na.rect[r].corner[c], nb.rect[r].corner[c]);
            }
        }
    }
}

// The bind's rebalancing keeps every built-in feature of a flat window at 0
// (up to the truncation of one division) at every scale of a scan.
TEST(BindCascade, FirstWeightBalancesTheOthersAtEveryScale)
{
    CascadeHolder cascade(build_face_cascade());
    Integrals images(200, 200);
    // Steps through 8192, 9830, 11796, 14155, 16985 and so on, and stops while the 20 pixel window
    // scaled up is still under 190, so that it fits the 200 x 200 picture.
    for (int32_t scale = 8192; scale * 20 < 190 * 8192; scale = q13_mul(scale, 9830)) {
        ASSERT_EQ(bind_cascade(cascade.get(), images.sum, images.sqsum, scale), 0);
        for (int32_t s = 0; s < 22; ++s) {
            for (int32_t k = 0; k < cascade->compiled->stages[s].count; ++k) {
                const CompiledNode &node = cascade->compiled->stages[s].classifiers[k].nodes[0];
                int64_t total = 0, first_area = 0;
                for (int r = 0; r < 3; ++r) {
                    const CompiledRect &rect = node.rect[r];
                    // Corner pointers give back the scaled width and height.
                    const int64_t w = rect.corner[CORNER_TR] - rect.corner[CORNER_TL];
                    // The pointer difference counts elements, so it is divided by the elements in
                    // a row, which is the byte step over 4. An absent rectangle has four equal
                    // corners and adds 0.
                    const int64_t h = (rect.corner[CORNER_BL] - rect.corner[CORNER_TL]) / (images.sum->step / 4);
                    // In a flat window a rectangle's sum is proportional to its area, so weight
                    // times area, added up over the rectangles, is the feature's response.
                    total += (int64_t)rect.weight * w * h;
                    if (r == 0)
                        first_area = w * h;
                }
                // Cutting the first weight to an integer loses less than 1, hence less than
                // first_area in the total. For TREE_0 at 9830 that is 4332 * 34 - 1732 * 85 = 68,
                // below 85.
                EXPECT_LT(total < 0 ? -total : total, first_area) << scale << " " << s << " " << k;
            }
        }
    }
}
