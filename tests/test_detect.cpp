// The multi-scale scan and the grouping: the worked scale plan, the column
// steps of the first pass, similar_face_rects, averaging, inside removal,
// large images and exhaustion at every allocation.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "camfx/platform.h"
#include "facedetect/compile.h"
#include "facedetect/detect.h"
#include "facedetect_fixtures.h"
#include "platform/pool.h"

using namespace camfx_test;

// Comparisons for the expectations (FaceGroup lives in the global namespace).
bool operator==(const FaceGroup &a, const FaceGroup &b)
{
    return a.rect.x == b.rect.x && a.rect.y == b.rect.y && a.rect.width == b.rect.width &&
           a.rect.height == b.rect.height && a.neighbours == b.neighbours;
}

std::ostream &operator<<(std::ostream &os, const FaceGroup &g)
{
    return os << "(" << g.rect.x << "," << g.rect.y << "," << g.rect.width << "," << g.rect.height << " n"
              << g.neighbours << ")";
}

namespace {

constexpr int32_t PASS_ALL = 104;
constexpr int32_t ACCEPT = 1048576;

// Three stages that accept every window: a two-pass scan that marks every
// window it examines.
TableSet accept_all_set()
{
    return TableSet({{PASS_ALL, {TREE_0}}, {PASS_ALL, {TREE_1}}, {PASS_ALL, {TREE_2}}});
}

// Passes windows whose left half is at least as bright as the right half.
StageRow left_not_darker_stage()
{
    return {ACCEPT + 104, {left_half_tree(0, 0, ACCEPT)}};
}

struct Image {
    int32_t rows, cols;
    std::vector<uint8_t> pixels;
    Matrix header{};
    Image(int32_t r, int32_t c, uint8_t fill = 0) : rows(r), cols(c), pixels((size_t)r * c, fill)
    {
        matrix_init_header(&header, rows, cols, MATRIX_DEPTH_U8, pixels.data(), cols);
    }
    void randomise(uint32_t seed)
    {
        std::mt19937 engine(seed);
        for (auto &p : pixels)
            p = (uint8_t)engine();
    }
};

struct PoolHolder {
    BlockPool *pool = block_pool_create(0);
    ~PoolHolder() { block_pool_release(&pool); }
};

std::vector<FaceGroup> groups_of(const Sequence *seq)
{
    std::vector<FaceGroup> out;
    if (!seq)
        return out;
    for (int32_t i = 0; i < seq->count; ++i)
        out.push_back(*(const FaceGroup *)sequence_get_element(seq, i));
    return out;
}

} // namespace

TEST(SimilarFaceRects, Cases)
{
    struct Case {
        FaceRect a, b;
        int32_t expected;
    };
    const Case cases[] = {
        {{100, 100, 24, 24}, {105, 100, 24, 24}, 1}, // d = 5
        {{100, 100, 24, 24}, {106, 100, 24, 24}, 0},
        {{100, 100, 24, 24}, {95, 100, 24, 24}, 1},
        {{100, 100, 24, 24}, {100, 94, 24, 24}, 0},
        {{0, 0, 20, 20}, {0, 0, 24, 24}, 1}, // 24 <= (120 + 2) / 5
        {{0, 0, 20, 20}, {0, 0, 25, 25}, 0},
        {{0, 0, 24, 24}, {0, 0, 20, 20}, 1}, // (120 + 2) / 5 = 24, not below 24
        {{0, 0, 25, 25}, {0, 0, 20, 20}, 0},
        {{0, 0, 20, 20}, {0, 0, 20, 90}, 1}, // heights are not compared
        // The tolerance comes from a's width only.
        {{0, 0, 20, 20}, {5, 0, 24, 24}, 0}, // d = 4
        {{5, 0, 24, 24}, {0, 0, 20, 20}, 1}, // d = 5
    };
    for (const Case &c : cases)
        EXPECT_EQ(similar_face_rects(&c.a, &c.b, 0), c.expected)
            << c.a.x << "," << c.a.width << " vs " << c.b.x << "," << c.b.width;
}

// The plan of a 160 x 120 image (a halved 320 x 240 frame) with a smallest
// window of 24, scanned with a cascade that accepts everything: every scale
// after the first, every row, and every other grid column (an accepted
// window skips the next column), in scan order.
TEST(DetectFaces, WorkedScalePlanOfA160By120Image)
{
    struct Plan {
        int32_t factor, side, grid_step, rows, cols;
    };
    const Plan plan[] = {
        {9830, 24, 16384, 48, 68},  {11796, 29, 16384, 46, 66}, {14155, 35, 16384, 43, 63},
        {16985, 41, 16985, 38, 57}, {20381, 50, 20381, 28, 44}, {24456, 60, 24456, 20, 33},
        {29346, 72, 29346, 13, 25}, {35214, 86, 35214, 8, 17},  {42255, 103, 42255, 3, 11},
    };
    std::vector<FaceGroup> expected;
    for (const Plan &p : plan)
        for (int32_t k = 0; k < p.rows; ++k)
            for (int32_t j = 0; j < p.cols; j += 2)
                expected.push_back(
                    {{(j * p.grid_step + 4096) >> 13, (4096 + k * p.grid_step) >> 13, p.side, p.side}, 0});

    TableSet set = accept_all_set();
    CascadeHolder cascade(set.build());
    Image image(120, 160);
    image.randomise(1);
    PoolHolder pool;
    Sequence *result = detect_faces(&image.header, cascade.get(), pool.pool, 9830, 0, 24, 24);
    ASSERT_NE(result, nullptr);
    const std::vector<FaceGroup> hits = groups_of(result);
    ASSERT_EQ(hits.size(), expected.size());
    EXPECT_EQ(hits, expected);

    std::vector<int32_t> rows_at_20381, rows_at_42255;
    for (const FaceGroup &g : hits) {
        std::vector<int32_t> *rows = g.rect.width == 50    ? &rows_at_20381
                                     : g.rect.width == 103 ? &rows_at_42255
                                                           : nullptr;
        if (rows && (rows->empty() || rows->back() != g.rect.y))
            rows->push_back(g.rect.y);
    }
    EXPECT_EQ(std::vector<int32_t>(rows_at_20381.begin(), rows_at_20381.begin() + 4),
              (std::vector<int32_t>{0, 2, 5, 7}));
    EXPECT_EQ(rows_at_42255, (std::vector<int32_t>{0, 5, 10}));
    // The scan leaves the full stage count and the last scale bound.
    EXPECT_EQ(cascade->compiled->stage_count, 3);
    EXPECT_EQ(cascade->scale, 42255);
}

// A dark picture whose columns from 41 on are bright: windows straddling
// the edge have a darker left half. At scale 1.0 the grid column j is at
// x = 2j. A window rejected after stage 0 moves one column on; a window
// rejected by stage 0, or accepted, two.
TEST(DetectFaces, FirstPassColumnSteps)
{
    Image image(40, 80);
    for (int32_t r = 0; r < 40; ++r)
        for (int32_t c = 41; c < 80; ++c)
            image.pixels[(size_t)r * 80 + c] = 200;
    struct Case {
        const char *name;
        std::vector<StageRow> stages;
        std::vector<int32_t> xs;
    };
    const Case cases[] = {
        {"edge test in stage 1",
         {{PASS_ALL, {TREE_0}}, left_not_darker_stage(), {PASS_ALL, {TREE_2}}},
         {0, 4, 8, 12, 16, 20, 42, 46, 50, 54, 58}},
        {"edge test in stage 0",
         {left_not_darker_stage(), {PASS_ALL, {TREE_1}}, {PASS_ALL, {TREE_2}}},
         {0, 4, 8, 12, 16, 20, 44, 48, 52, 56}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TableSet set(c.stages);
        CascadeHolder cascade(set.build());
        PoolHolder pool;
        Sequence *result = detect_faces(&image.header, cascade.get(), pool.pool, 9830, 0, 0, 0);
        ASSERT_NE(result, nullptr);
        std::vector<FaceGroup> expected;
        for (int32_t k = 0; k < 10; ++k)
            for (int32_t x : c.xs)
                expected.push_back({{x, 2 * k, 20, 20}, 0});
        std::vector<FaceGroup> at_scale_one;
        for (const FaceGroup &g : groups_of(result))
            if (g.rect.width == 20)
                at_scale_one.push_back(g);
        EXPECT_EQ(at_scale_one, expected);
    }
}

TEST(DetectFaces, SmallImagesRunNoScale)
{
    TableSet set = accept_all_set();
    CascadeHolder cascade(set.build());
    struct Case {
        int32_t rows, cols;
        bool hits;
    };
    for (const Case &c : {Case{30, 30, false}, Case{31, 30, false}, Case{30, 31, false}, Case{31, 31, true}}) {
        Image image(c.rows, c.cols, 77);
        PoolHolder pool;
        Sequence *result = detect_faces(&image.header, cascade.get(), pool.pool, 9830, 0, 0, 0);
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->count > 0, c.hits) << c.rows << "x" << c.cols;
    }
}

// Past 648 pixels a side the scale product leaves 32 bits at factor
// 261523; the widened product goes on to 313815, 376563 and 451857.
TEST(DetectFaces, ScansLargeImagesThroughEveryScale)
{
    TableSet set = accept_all_set();
    CascadeHolder cascade(set.build());
    Image image(1300, 1300, 50);
    PoolHolder pool;
    Sequence *result = detect_faces(&image.header, cascade.get(), pool.pool, 9830, 0, 600, 600);
    ASSERT_NE(result, nullptr);
    std::set<int32_t> sides;
    for (const FaceGroup &g : groups_of(result)) {
        sides.insert(g.rect.width);
        EXPECT_LE(g.rect.x + g.rect.width, 1300);
        EXPECT_LE(g.rect.y + g.rect.height, 1300);
    }
    EXPECT_EQ(sides, (std::set<int32_t>{638, 766, 919, 1103}));
}

namespace {

// Raw hits in a pool-backed sequence, grouped with group_raw_hits.
std::vector<FaceGroup> group(const std::vector<FaceRect> &rects, int32_t min_neighbours)
{
    PoolHolder pool;
    BlockPool *work = block_pool_create_child(pool.pool);
    Sequence *hits = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceRect), work);
    Sequence *groups = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceGroup), work);
    Sequence *result = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceGroup), pool.pool);
    for (const FaceRect &r : rects)
        sequence_push(hits, &r);
    EXPECT_TRUE(group_raw_hits(hits, groups, result, min_neighbours));
    std::vector<FaceGroup> out = groups_of(result);
    block_pool_release(&work);
    return out;
}

} // namespace

TEST(GroupRawHits, ClassesNeedMinNeighboursMembers)
{
    // Class 0: three hits; class 1: two hits far away, first seen second.
    const std::vector<FaceRect> hits = {
        {10, 10, 24, 24}, {200, 10, 30, 30}, {11, 10, 24, 24}, {12, 11, 25, 24}, {201, 12, 30, 31},
    };
    EXPECT_EQ(group(hits, 3), (std::vector<FaceGroup>{{{11, 10, 24, 24}, 3}}));
    EXPECT_EQ(group(hits, 2), (std::vector<FaceGroup>{{{11, 10, 24, 24}, 3}, {{201, 11, 30, 31}, 2}}));
    EXPECT_EQ(group(hits, 4), std::vector<FaceGroup>{});
    EXPECT_EQ(group({}, 2), std::vector<FaceGroup>{});
}

TEST(GroupRawHits, MeansRoundHalvesUp)
{
    // x = (2 * 21 + 2) / 4 = 11; height (2 * 49 + 2) / 4 = 25.
    EXPECT_EQ(group({{10, 10, 24, 24}, {11, 10, 24, 25}}, 2), (std::vector<FaceGroup>{{{11, 10, 24, 25}, 2}}));
    EXPECT_EQ(group({{10, 10, 24, 24}, {10, 11, 24, 24}, {10, 11, 24, 24}}, 2),
              (std::vector<FaceGroup>{{{10, 11, 24, 24}, 3}}));
}

TEST(GroupRawHits, InsideRemoval)
{
    // A small group inside a large one goes; the large one stays.
    EXPECT_EQ(group({{110, 110, 20, 20}, {100, 100, 60, 60}}, 1), (std::vector<FaceGroup>{{{100, 100, 60, 60}, 1}}));
    // Two groups (not similar: widths 40 and 50) each inside the other
    // within the tolerance are one face found twice: it stays once, as the
    // group with more members, or the first one on a tie. A group
    // elsewhere stays.
    EXPECT_EQ(group({{100, 100, 40, 40}, {95, 95, 50, 50}, {300, 300, 40, 40}}, 1),
              (std::vector<FaceGroup>{{{100, 100, 40, 40}, 1}, {{300, 300, 40, 40}, 1}}));
    EXPECT_EQ(group({{100, 100, 40, 40}, {95, 95, 50, 50}, {96, 95, 50, 50}}, 1),
              (std::vector<FaceGroup>{{{96, 95, 50, 50}, 2}}));
    EXPECT_EQ(group({{100, 100, 40, 40}, {101, 100, 40, 40}, {95, 95, 50, 50}}, 1),
              (std::vector<FaceGroup>{{{101, 100, 40, 40}, 2}}));
    // Three finds of one face at 30, 37 and 45 px, no two similar: 30 and
    // 37, 37 and 45 each inside the other, 30 only inside 45. Only the
    // strongest stays.
    EXPECT_EQ(group({{110, 110, 30, 30},
                     {106, 106, 37, 37},
                     {106, 106, 37, 37},
                     {106, 106, 37, 37},
                     {102, 102, 45, 45},
                     {102, 102, 45, 45}},
                    1),
              (std::vector<FaceGroup>{{{106, 106, 37, 37}, 3}}));
    // A group lying inside a mutual pair's winner still goes.
    EXPECT_EQ(group({{100, 100, 40, 40}, {95, 95, 50, 50}, {110, 110, 20, 20}}, 1),
              (std::vector<FaceGroup>{{{100, 100, 40, 40}, 1}}));
    // A chain a in b in c: a and b both go, though b is itself dropped.
    EXPECT_EQ(group({{120, 120, 10, 10}, {110, 110, 30, 30}, {100, 100, 60, 60}}, 1),
              (std::vector<FaceGroup>{{{100, 100, 60, 60}, 1}}));
}

// Every allocation of a call fails in turn: the call reports null, leaves
// nothing allocated but its pool's blocks, and the next call works.
TEST(DetectFaces, EveryAllocationFailureIsOrderly)
{
    Image image(90, 110);
    image.randomise(3);
    const int base = camfx_live_allocations();
    std::vector<FaceGroup> reference;
    int64_t allocations = 0;
    {
        TableSet set = accept_all_set();
        CascadeHolder cascade(set.build());
        PoolHolder pool;
        const int64_t before = pool_stats().allocations;
        Sequence *result = detect_faces(&image.header, cascade.get(), pool.pool, 9830, 2, 0, 0);
        allocations = pool_stats().allocations - before;
        ASSERT_NE(result, nullptr);
        reference = groups_of(result);
    }
    ASSERT_FALSE(reference.empty());
    ASSERT_EQ(camfx_live_allocations(), base);
    for (int64_t n = 0; n < allocations; ++n) {
        SCOPED_TRACE(n);
        TableSet set = accept_all_set();
        CascadeHolder cascade(set.build());
        PoolHolder pool;
        camfx_fail_allocations_after((int)n);
        Sequence *failed = detect_faces(&image.header, cascade.get(), pool.pool, 9830, 2, 0, 0);
        camfx_fail_allocations_after(-1);
        EXPECT_EQ(failed, nullptr);
        block_pool_clear(pool.pool);
        Sequence *again = detect_faces(&image.header, cascade.get(), pool.pool, 9830, 2, 0, 0);
        ASSERT_NE(again, nullptr);
        EXPECT_EQ(groups_of(again), reference);
    }
    EXPECT_EQ(camfx_live_allocations(), base);
}
