// The cascade record tree: the built-in build against its tables, the
// structural properties the detector relies on, and exhaustion handling.
#include <gtest/gtest.h>

#include "camfx/platform.h"
#include "facedetect/cascade.h"
#include "facedetect/cascade_tables.h"
#include "facedetect_fixtures.h"

using camfx_test::CascadeHolder;
using camfx_test::TableSet;

// Checks the cascade record tree on two levels: the flat tables must have the shapes and weights
// listed here, and the build must copy them into linked stages and trees without losing or
// shifting a row. The full build is compared entry by entry with the tables, while a small
// hand-picked set shows that the links and rows follow the input and not fixed sizes.
// CascadeHolder owns each successful build for the length of its scope, which the allocation test
// depends on when it compares live counts before and after.
TEST(BuildFaceCascade, RecordStagesAndChain)
{
    CascadeHolder cascade(build_face_cascade());
    ASSERT_NE(cascade.get(), nullptr);
    EXPECT_EQ(cascade->signature, 0x42500000u);
    EXPECT_EQ(cascade->stage_count, 22);
    EXPECT_EQ(cascade->window_width, 20);
    EXPECT_EQ(cascade->window_height, 20);
    EXPECT_EQ(cascade->scaled_window_width, 0);
    EXPECT_EQ(cascade->scaled_window_height, 0);
    EXPECT_EQ(cascade->scale, 0);
    EXPECT_EQ(cascade->compiled, nullptr);
    // The stage records sit directly behind the cascade record in the same block, so they add
    // nothing to the allocation count.
    EXPECT_EQ((void *)cascade->stages, (void *)(cascade.get() + 1));

    // Written out a second time so that a changed count table cannot agree with a build made from
    // it. The counts add up to 2135.
    const int32_t counts[22] = {3,   16,  21,  39,  33,  44,  50,  51,  56,  71,  80,
                                103, 111, 102, 135, 137, 140, 160, 177, 182, 211, 213};
    for (int32_t s = 0; s < 22; ++s) {
        const Stage &stage = cascade->stages[s];
        EXPECT_EQ(stage.count, counts[s]) << s;
        EXPECT_EQ(cascade_stage_counts[s], counts[s]) << s;
        EXPECT_EQ(stage.threshold, cascade_stage_records[s][4]) << s;
        // The stages form one chain without siblings. The ends fall out of the same rule: stage 0
        // has parent -1 and stage 21 has child -1.
        EXPECT_EQ(stage.next, -1) << s;
        EXPECT_EQ(stage.child, s == 21 ? -1 : s + 1) << s;
        EXPECT_EQ(stage.parent, s - 1) << s;
    }
}

TEST(BuildFaceCascade, TreesFollowTheTablesInStageOrder)
{
    CascadeHolder cascade(build_face_cascade());
    ASSERT_NE(cascade.get(), nullptr);
    // Runs on across stages because the tree tables are flat. Stage 1 starts at tree 3, and stage
    // 21 at 2135 - 213 = 1922.
    int32_t t = 0;
    for (int32_t s = 0; s < 22; ++s) {
        const Stage &stage = cascade->stages[s];
        if (s == 1) {
            EXPECT_EQ(t, 3);
        }
        if (s == 21) {
            EXPECT_EQ(t, 1922);
        }
        for (int32_t k = 0; k < stage.count; ++k, ++t) {
            const WeakClassifier &c = stage.classifiers[k];
            ASSERT_EQ(c.node_count, 1);
            // Negated, the two links give the leaf indices 0 and 1, the leaves for a value below
            // the threshold and for any other.
            EXPECT_EQ(c.left[0], 0);
            EXPECT_EQ(c.right[0], -1);
            EXPECT_EQ(c.feature->tilted, 0);
            EXPECT_EQ(c.threshold[0], cascade_node_thresholds[t]);
            EXPECT_EQ(c.leaf_values[0], cascade_left_values[t]);
            EXPECT_EQ(c.leaf_values[1], cascade_right_values[t]);
            for (int r = 0; r < 3; ++r) {
                const WeightedRect &rect = c.feature->rect[r];
                // Each tree owns three consecutive rectangle rows, used or not, so tree 3 reads
                // rows 9 to 11.
                EXPECT_EQ(rect.x, cascade_rects[3 * t + r][0]);
                EXPECT_EQ(rect.y, cascade_rects[3 * t + r][1]);
                EXPECT_EQ(rect.width, cascade_rects[3 * t + r][2]);
                EXPECT_EQ(rect.height, cascade_rects[3 * t + r][3]);
                EXPECT_EQ(rect.weight, cascade_rect_weights[3 * t + r]);
            }
            // The five pointers share the tree's one block, in field order.
            EXPECT_LT((void *)c.feature, (void *)c.threshold);
            // The offsets of one hold only because a single node gives each of these arrays one
            // element.
            EXPECT_EQ(c.left, c.threshold + 1);
            EXPECT_EQ(c.right, c.left + 1);
            EXPECT_EQ(c.leaf_values, c.right + 1);
        }
    }
    EXPECT_EQ(t, 2135);
}

// What the detector relies on in every tree of the built-in tables.
TEST(CascadeTables, StructuralProperties)
{
    int32_t total = 0;
    for (int32_t s = 0; s < CASCADE_STAGE_COUNT; ++s) {
        EXPECT_EQ(cascade_stage_records[s][0], cascade_stage_counts[s]);
        total += cascade_stage_counts[s];
    }
    EXPECT_EQ(total, CASCADE_TREE_COUNT);
    // Each of these tables has one zero entry past the last tree.
    EXPECT_EQ(cascade_left_values[CASCADE_TREE_COUNT], 0);
    EXPECT_EQ(cascade_right_values[CASCADE_TREE_COUNT], 0);
    EXPECT_EQ(cascade_node_thresholds[CASCADE_TREE_COUNT], 0);

    int32_t stage = 0, stage_end = cascade_stage_counts[0];
    bool stage_has_third[CASCADE_STAGE_COUNT] = {};
    for (int32_t t = 0; t < CASCADE_TREE_COUNT; ++t) {
        // stage_end is the first tree after the current stage: at t = 3 the stage becomes 1 and
        // the end 3 + 16 = 19.
        while (t >= stage_end)
            stage_end += cascade_stage_counts[++stage];
        const int32_t *r0 = cascade_rects[3 * t];
        const int32_t *r1 = cascade_rects[3 * t + 1];
        const int32_t *r2 = cascade_rects[3 * t + 2];
        const int32_t w0 = cascade_rect_weights[3 * t];
        const int32_t w1 = cascade_rect_weights[3 * t + 1];
        const int32_t w2 = cascade_rect_weights[3 * t + 2];
        SCOPED_TRACE(t);
        EXPECT_EQ(w0, -1);
        EXPECT_TRUE(w1 == 2 || w1 == 3);
        EXPECT_GE(r0[2], 1);
        EXPECT_GE(r0[3], 1);
        EXPECT_GE(r1[2], 1);
        EXPECT_GE(r1[3], 1);
        if (w2 == 0) {
            EXPECT_TRUE(r2[0] == 0 && r2[1] == 0 && r2[2] == 0 && r2[3] == 0);
        } else {
            EXPECT_EQ(w2, 2);
            EXPECT_TRUE(r2[2] >= 1 && r2[3] >= 1);
            stage_has_third[stage] = true;
        }
        // The weighted areas cancel, so a uniform picture gives a feature of zero at this size.
        // For example, 14x4 at weight -1 is -56, which 14x2 at weight 2 balances.
        EXPECT_EQ(w0 * r0[2] * r0[3] + w1 * r1[2] * r1[3] + w2 * r2[2] * r2[3], 0);
        for (const int32_t *r : {r0, r1, r2}) {
            EXPECT_GE(r[0], 0);
            EXPECT_GE(r[1], 0);
            EXPECT_LE(r[0] + r[2], 20);
            EXPECT_LE(r[1] + r[3], 20);
        }
        // An absent third rectangle lies at (0, 0), often outside the first one, so the second is
        // checked again in its place.
        for (const int32_t *r : {r1, w2 ? r2 : r1}) {
            EXPECT_GE(r[0], r0[0]);
            EXPECT_GE(r[1], r0[1]);
            EXPECT_LE(r[0] + r[2], r0[0] + r0[2]);
            EXPECT_LE(r[1] + r[3], r0[1] + r0[3]);
        }
        // With no negative leaf, a stage sum can never fall as trees are added.
        EXPECT_GE(cascade_left_values[t], 0);
        EXPECT_GE(cascade_right_values[t], 0);
    }
    EXPECT_FALSE(stage_has_third[0]);
}

TEST(BuildCascade, TellingRowsLandInTheirTrees)
{
    using namespace camfx_test;
    TableSet set({{STAGE_0_THRESHOLD, {TREE_0, TREE_1, TREE_2}}, {STAGE_21_THRESHOLD, {TREE_2134}}});
    CascadeHolder cascade(set.build());
    ASSERT_NE(cascade.get(), nullptr);
    EXPECT_EQ(cascade->stage_count, 2);
    EXPECT_EQ(cascade->stages[0].threshold, 862652);
    // The chain ends at the last stage of this set, not at index 21.
    EXPECT_EQ(cascade->stages[1].child, -1);
    EXPECT_EQ(cascade->stages[1].parent, 0);
    const WeakClassifier &last = cascade->stages[1].classifiers[0];
    const WeightedRect &third = last.feature->rect[2];
    EXPECT_EQ(third.x, 5);
    EXPECT_EQ(third.y, 3);
    EXPECT_EQ(third.width, 5);
    EXPECT_EQ(third.height, 3);
    EXPECT_EQ(third.weight, 2);
    EXPECT_EQ(last.threshold[0], 45259);
    EXPECT_EQ(last.leaf_values[0], 496839);
    EXPECT_EQ(last.leaf_values[1], 683982);
    const WeightedRect &first = cascade->stages[0].classifiers[0].feature->rect[0];
    EXPECT_EQ(first.x, 3);
    EXPECT_EQ(first.y, 7);
    EXPECT_EQ(first.width, 14);
    EXPECT_EQ(first.height, 4);
    EXPECT_EQ(first.weight, -1);
}

// 1 record + 22 stage arrays + 2135 trees; each failure point must leave
// nothing allocated, and the build works again afterwards.
TEST(BuildFaceCascade, EveryAllocationFailureReleasesEverything)
{
    // Counts are compared with this base, since other live allocations may exist already.
    const int base = camfx_live_allocations();
    {
        CascadeHolder cascade(build_face_cascade());
        ASSERT_NE(cascade.get(), nullptr);
        EXPECT_EQ(camfx_live_allocations() - base, 1 + 22 + 2135);
    }
    EXPECT_EQ(camfx_live_allocations(), base);
    // n allocations succeed before one fails, so n = 0 fails the very first and n = 2157 the last
    // tree.
    for (int n = 0; n < 1 + 22 + 2135; ++n) {
        camfx_fail_allocations_after(n);
        Cascade *cascade = build_face_cascade();
        // Switched off before the checks, because a failing ASSERT leaves the test at once and
        // would keep the failure armed for later tests.
        camfx_fail_allocations_after(-1);
        EXPECT_EQ(cascade, nullptr) << n;
        ASSERT_EQ(camfx_live_allocations(), base) << n;
    }
    CascadeHolder again(build_face_cascade());
    EXPECT_NE(again.get(), nullptr);
}
