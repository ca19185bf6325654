// The detector's fast paths against the plain ones: the flat form's window
// results against classify_window at every window of several scales, and
// detect_faces and FaceTrackDLL run both ways, with the built-in tables and
// with random tables of the same shape, on the bundled portrait and on
// random pictures of random sizes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "camfx/camfx.h"
#include "facedetect/cascade_tables.h"
#include "facedetect/classify.h"
#include "facedetect/classify_fast.h"
#include "facedetect/compile.h"
#include "facedetect/detect.h"
#include "facedetect/face_track.h"
#include "facedetect/luma.h"
#include "facedetect_fixtures.h"
#include "platform/cpu.h"
#include "support/detect_support.h"

using namespace camfx_test;

namespace {

using Pixels = std::vector<uint8_t>;

struct Grey {
    int32_t cols, rows;
    Pixels pixels;
};

// The bundled pictures cut from the public-domain portrait.
Grey bundled(const char *name, int32_t cols, int32_t rows)
{
    std::ifstream in(std::string(CAMFX_SOURCE_DIR) + "/tests/fuzz/faces/" + name, std::ios::binary);
    Pixels pixels((size_t)cols * rows);
    in.read(reinterpret_cast<char *>(pixels.data()), (std::streamsize)pixels.size());
    EXPECT_TRUE(in.good()) << name;
    return {cols, rows, pixels};
}

// Noise smoothed over a few pixels, with a random gradient: many windows
// get past the first stages, unlike white noise.
Grey smooth_picture(int32_t cols, int32_t rows, uint32_t seed)
{
    std::mt19937 engine(seed);
    Pixels noise((size_t)cols * rows);
    for (auto &p : noise)
        p = (uint8_t)(engine() >> 24);
    const int32_t radius = 1 + (int32_t)(engine() % 4);
    const int32_t gx = (int32_t)(engine() % 5) - 2, gy = (int32_t)(engine() % 5) - 2;
    Pixels out(noise.size());
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < cols; ++x) {
            int32_t s = 0, n = 0;
            for (int32_t dy = -radius; dy <= radius; ++dy) {
                for (int32_t dx = -radius; dx <= radius; ++dx) {
                    const int32_t yy = y + dy, xx = x + dx;
                    if (yy >= 0 && yy < rows && xx >= 0 && xx < cols) {
                        s += noise[(size_t)yy * cols + xx];
                        ++n;
                    }
                }
            }
            const int32_t v = s / n + gx * x / 4 + gy * y / 4;
            out[(size_t)y * cols + x] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return {cols, rows, out};
}

// How the leaves of random tables are drawn: spread out; so wide that the
// stage sums wrap in 32 bits; or 0 and one step, with stage thresholds on
// a multiple of the step, so that many sums equal the threshold (with the
// wide step, also after wrapping).
enum class Leaves { SPREAD, WIDE, TIES, WIDE_TIES };

// Tables of the built-in shape (stage and tree counts) with random
// thresholds, leaves, weights and rectangles inside the 20x20 window. The
// stage thresholds pass most windows, so that every stage is reached; some
// third rectangles are empty, some have a weight but no area, some stages
// have only two-rectangle trees and some pass every window.
TableSet random_tables(uint32_t seed, Leaves leaves = Leaves::SPREAD)
{
    const bool wide_leaves = leaves == Leaves::WIDE || leaves == Leaves::WIDE_TIES;
    const bool ties = leaves == Leaves::TIES || leaves == Leaves::WIDE_TIES;
    const int32_t step = wide_leaves ? 1 << 28 : 1 << 20;
    std::mt19937 engine(seed);
    auto uniform = [&](int32_t lo, int32_t hi) { return lo + (int32_t)(engine() % (uint32_t)(hi - lo + 1)); };
    auto rect = [&](int32_t weight, TreeRow &tree, int r) {
        const int32_t x = uniform(0, 18), y = uniform(0, 18);
        tree.rect[r][0] = x;
        tree.rect[r][1] = y;
        tree.rect[r][2] = uniform(1, 20 - x);
        tree.rect[r][3] = uniform(1, 20 - y);
        tree.rect[r][4] = weight;
    };
    std::vector<StageRow> stages;
    for (int32_t s = 0; s < CASCADE_STAGE_COUNT; ++s) {
        StageRow stage;
        const bool three_rect_stage = uniform(0, 2) != 0;
        int64_t low = 0, spread = 0;
        for (int32_t k = 0; k < cascade_stage_counts[s]; ++k) {
            TreeRow tree{};
            tree.threshold = uniform(-600000, 600000);
            // Wide leaves make the stage sums wrap in 32 bits.
            const int32_t leaf_limit = wide_leaves ? 400000000 : 1000000;
            tree.leaf0 = ties ? step * uniform(0, 1) : uniform(-leaf_limit / 5, leaf_limit);
            tree.leaf1 = ties ? step - tree.leaf0 : uniform(-leaf_limit / 5, leaf_limit);
            rect(uniform(-3, -1), tree, 0);
            rect(uniform(1, 4), tree, 1);
            switch (three_rect_stage ? uniform(0, 3) : 0) {
            case 0:
                break; // all zero
            case 1:
                rect(uniform(1, 3), tree, 2);
                break;
            case 2:
                rect(uniform(-2, 3), tree, 2);
                tree.rect[2][2] = 0; // a weight over no area
                break;
            default:
                rect(0, tree, 2);    // an area with no weight
                break;
            }
            low += std::min(tree.leaf0, tree.leaf1);
            spread += std::abs(tree.leaf0 - tree.leaf1);
            stage.trees.push_back(tree);
        }
        // One stage in four no window can fail.
        int64_t threshold = uniform(0, 3) == 0 ? low : low + spread * uniform(2, 25) / 100;
        if (ties)
            threshold = STAGE_THRESHOLD_BIAS + (int64_t)step * uniform(1, (int32_t)stage.trees.size() / 3 + 1);
        stage.threshold = (int32_t)(uint32_t)(uint64_t)threshold;
        stages.push_back(stage);
    }
    return TableSet(stages);
}

// classify_window and the flat form at every window of a scale that fits
// the picture, for start stage 0 with every stage, and for the stages of a
// coarse first pass and the rest.
void expect_same_windows(Cascade *cascade, const Picture &p, int32_t scale)
{
    const int32_t window = q13_mul(CASCADE_WINDOW_SIZE, scale);
    const int32_t all = cascade->stage_count;
    int32_t differing = 0;
    for (int32_t pass = 0; pass < 3; ++pass) {
        const int32_t start = pass == 2 ? SPLIT_STAGE : 0;
        const int32_t count = pass == 1 ? SPLIT_STAGE : all;
        std::vector<int32_t> plain, fast;
        ASSERT_EQ(bind_cascade(cascade, p.sum, p.sqsum, scale), 0);
        cascade->compiled->stage_count = count;
        for (int32_t y = 0; y + window < p.rows; ++y)
            for (int32_t x = 0; x + window < p.cols; ++x)
                plain.push_back(classify_window(cascade, x, y, start));
        flat_bind(cascade, p.sum, p.sqsum, scale);
        cascade->compiled->stage_count = count;
        for (int32_t y = 0; y + window < p.rows; ++y)
            for (int32_t x = 0; x + window < p.cols; ++x)
                fast.push_back(flat_classify_window(cascade, x, y, start));
        cascade->compiled->stage_count = all;
        ASSERT_EQ(plain.size(), fast.size());
        for (size_t i = 0; i < plain.size(); ++i)
            differing += plain[i] != fast[i];
    }
    EXPECT_EQ(differing, 0) << "scale " << scale;
}

std::vector<FaceGroup> detect(const Grey &g, Cascade *cascade, int32_t min_neighbours, int32_t min_size,
                              bool plain)
{
    return camfx_test::detect_groups(g.pixels.data(), g.rows, g.cols, cascade, min_neighbours, min_size, plain);
}

// Raw hits (min_neighbours 0) and grouped faces, plain and fast, equal.
void expect_same_detections(const Grey &g, Cascade *cascade, int32_t min_size, bool want_hits)
{
    for (int32_t min_neighbours : {0, 2}) {
        const std::vector<FaceGroup> plain = detect(g, cascade, min_neighbours, min_size, true);
        const std::vector<FaceGroup> fast = detect(g, cascade, min_neighbours, min_size, false);
        ASSERT_EQ(plain.size(), fast.size()) << g.cols << "x" << g.rows << " min_neighbours " << min_neighbours;
        for (size_t i = 0; i < plain.size(); ++i) {
            EXPECT_EQ(plain[i].rect.x, fast[i].rect.x);
            EXPECT_EQ(plain[i].rect.y, fast[i].rect.y);
            EXPECT_EQ(plain[i].rect.width, fast[i].rect.width);
            EXPECT_EQ(plain[i].rect.height, fast[i].rect.height);
            EXPECT_EQ(plain[i].neighbours, fast[i].neighbours);
        }
        if (want_hits && min_neighbours == 0) {
            EXPECT_FALSE(plain.empty()) << "no raw hits to compare";
        }
    }
}

// The double forms of the window statistics against the integer ones: the
// root over every variance up to 2^17 (above 65025 both are 255, as both
// are monotonic) and at every integer root's neighbours up to 2^31; the
// quotient at and around multiples of divisors spread over the whole range.
TEST(FastDetect, DoubleWindowStatisticsEqualTheIntegerOnes)
{
    for (int32_t v = 0; v <= (1 << 17); ++v)
        ASSERT_EQ(flat_root(v), (uint32_t)isqrt8(v)) << v;
    for (int64_t r = 256; r * r <= INT32_MAX; r += 97) {
        for (int64_t v = r * r - 1; v <= r * r + 1 && v <= INT32_MAX; ++v)
            ASSERT_EQ(flat_root((int32_t)v), 255u) << v;
    }
    ASSERT_EQ(flat_root(INT32_MAX), 255u);
    std::mt19937_64 engine(3);
    const int32_t divisors[] = {1, 2, 3, 7, 324, 2304, 32041, 65535, 1 << 20, 2147483647};
    for (int32_t d : divisors) {
        for (int i = 0; i < 20000; ++i) {
            const int64_t k = (int64_t)(engine() % (uint64_t)(FLAT_QUOTIENT_LIMIT / d));
            for (int64_t n : {k * d - 1, k * d, k * d + 1, -k * d, -k * d - 1, (int64_t)(engine() % FLAT_QUOTIENT_LIMIT)}) {
                if (n <= -FLAT_QUOTIENT_LIMIT || n >= FLAT_QUOTIENT_LIMIT)
                    continue;
                ASSERT_EQ(flat_quotient(n, d), n / d) << n << " / " << d;
            }
        }
    }
}

bool skip_without_fast_path()
{
    return cpu_level() == CPU_PLAIN;
}

TEST(FastDetect, WindowResultsEqualOnTheBuiltInTablesAtEveryPosition)
{
    if (skip_without_fast_path())
        GTEST_SKIP() << "no fast path in this build";
    CascadeHolder cascade(build_face_cascade());
    ASSERT_NE(cascade.get(), nullptr);
    const Grey portrait = bundled("people-225x240.gray", 225, 240);
    Picture p(portrait.rows, portrait.cols, portrait.pixels);
    for (int32_t scale : {8192, 9830, 20381, 24456, 50704})
        expect_same_windows(cascade.get(), p, scale);
}

TEST(FastDetect, WindowResultsEqualOnRandomTablesAtEveryPosition)
{
    if (skip_without_fast_path())
        GTEST_SKIP() << "no fast path in this build";
    const Leaves kinds[] = {Leaves::SPREAD, Leaves::WIDE, Leaves::TIES, Leaves::WIDE_TIES};
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(seed);
        TableSet set = random_tables(seed, kinds[seed % 4]);
        CascadeHolder cascade(set.build());
        ASSERT_NE(cascade.get(), nullptr);
        const Grey g = smooth_picture(61 + (int32_t)seed * 7, 47 + (int32_t)seed * 5, seed);
        Picture p(g.rows, g.cols, g.pixels);
        for (int32_t scale : {8192, 11796, 16384, 16385})
            expect_same_windows(cascade.get(), p, scale);
    }
}

TEST(FastDetect, DetectionsEqualOnTheBundledPictures)
{
    CascadeHolder cascade(build_face_cascade());
    ASSERT_NE(cascade.get(), nullptr);
    expect_same_detections(bundled("people-225x240.gray", 225, 240), cascade.get(), 20, true);
    expect_same_detections(bundled("face-140x140.gray", 140, 140), cascade.get(), 20, true);
    expect_same_detections(bundled("people-225x240.gray", 225, 240), cascade.get(), 48, false);
}

TEST(FastDetect, DetectionsEqualOnRandomPicturesOfRandomSizes)
{
    std::mt19937 engine(7);
    CascadeHolder built_in(build_face_cascade());
    for (int i = 0; i < 6; ++i) {
        const int32_t cols = 31 + (int32_t)(engine() % 130), rows = 31 + (int32_t)(engine() % 100);
        SCOPED_TRACE(testing::Message() << cols << "x" << rows);
        const Grey g = smooth_picture(cols, rows, 100 + i);
        expect_same_detections(g, built_in.get(), 20, false);
        TableSet set = random_tables(200 + i, i % 3 == 2 ? Leaves::TIES : Leaves::SPREAD);
        CascadeHolder random_cascade(set.build());
        expect_same_detections(g, random_cascade.get(), 0, true);
    }
}

// The fused halving against the luma extraction and resize_bilinear, on
// random frames of random sizes (odd ones included) in every layout, the
// half image written into a larger row step.
TEST(FastDetect, HalfLumaEqualsExtractionAndHalving)
{
    std::mt19937 engine(5);
    // Widths whose vector groups end exactly at the row's end, and others.
    const int32_t fixed[][2] = {{32, 4}, {33, 5}, {64, 6}, {65, 7}, {96, 4}, {127, 5}, {4, 4}, {5, 5}};
    for (int i = 0; i < 48; ++i) {
        const int32_t w = i < 8 ? fixed[i][0] : 4 + (int32_t)(engine() % 120);
        const int32_t h = i < 8 ? fixed[i][1] : 4 + (int32_t)(engine() % 70);
        for (int32_t format = CAMFX_TRACK_BGRX_BOTTOM_UP; format <= CAMFX_TRACK_UYVY; ++format) {
            SCOPED_TRACE(testing::Message() << w << "x" << h << " format " << format);
            std::vector<uint8_t> frame((size_t)track_frame_bytes(w, h, format));
            for (auto &b : frame)
                b = (uint8_t)(engine() >> 24);
            std::vector<uint8_t> luma((size_t)w * h);
            extract_luma(frame.data(), luma.data(), w, h, format);
            const int32_t hw = w / 2, hh = h / 2, step = hw + 3;
            std::vector<uint8_t> plain((size_t)step * hh, 7), fast((size_t)step * hh, 7);
            Matrix full, half;
            matrix_init_header(&full, h, w, MATRIX_DEPTH_U8, luma.data(), w);
            matrix_init_header(&half, hh, hw, MATRIX_DEPTH_U8, plain.data(), step);
            ASSERT_TRUE(resize_bilinear(&full, &half, 1));
            half_luma(frame.data(), w, h, format, fast.data(), step);
            ASSERT_EQ(plain, fast);
        }
    }
}

// The vector integral images against the plain ones on random pictures of
// random sizes, outputs pre-filled and larger than needed, rows of 255 as
// long as the 32-bit squared row sums allow and longer (the plain way).
TEST(FastDetect, IntegralImagesEqual)
{
    std::mt19937 engine(9);
    struct Size {
        int32_t cols, rows;
        bool bright;
    };
    std::vector<Size> sizes = {{1, 1, false}, {3, 2, false}, {4, 3, false}, {5, 1, false},
                               {33024, 2, true}, {33025, 2, true}, {40000, 1, true}};
    for (int i = 0; i < 30; ++i)
        sizes.push_back({1 + (int32_t)(engine() % 130), 1 + (int32_t)(engine() % 40), false});
    for (const Size &size : sizes) {
        SCOPED_TRACE(testing::Message() << size.cols << "x" << size.rows);
        std::vector<uint8_t> pixels((size_t)size.cols * size.rows, 255);
        if (!size.bright) {
            for (auto &p : pixels)
                p = (uint8_t)(engine() >> 24);
        }
        Matrix source;
        matrix_init_header(&source, size.rows, size.cols, MATRIX_DEPTH_U8, pixels.data(), size.cols);
        Matrix *sums[2], *squares[2];
        for (int k = 0; k < 2; ++k) {
            sums[k] = matrix_create(size.rows + 2, size.cols + 3, MATRIX_DEPTH_S32);
            squares[k] = matrix_create(size.rows + 2, size.cols + 3, MATRIX_DEPTH_S64);
            memset(sums[k]->data, 0x5A, (size_t)sums[k]->step * sums[k]->rows);
            memset(squares[k]->data, 0x5A, (size_t)squares[k]->step * squares[k]->rows);
        }
        camfx_force_plain(true);
        integral_images(&source, sums[0], squares[0]);
        camfx_force_plain(false);
        integral_images(&source, sums[1], squares[1]);
        EXPECT_EQ(memcmp(sums[0]->data, sums[1]->data, (size_t)sums[0]->step * sums[0]->rows), 0);
        EXPECT_EQ(memcmp(squares[0]->data, squares[1]->data, (size_t)squares[0]->step * squares[0]->rows), 0);
        for (int k = 0; k < 2; ++k) {
            matrix_release(&sums[k]);
            matrix_release(&squares[k]);
        }
    }
}

// A 640x480 frame of each tracking layout with the portrait in it, and
// random frames of odd sizes: the same FaceHits both ways.
TEST(FastDetect, FaceTrackEqualInEveryLayout)
{
    const Grey portrait = bundled("people-225x240.gray", 225, 240);
    std::mt19937 engine(11);
    struct Size {
        int32_t w, h;
    };
    const Size sizes[] = {{640, 480}, {451, 333}, {127, 95}, {64, 64}, {63, 62}};
    for (const Size &size : sizes) {
        for (int32_t format = CAMFX_TRACK_BGRX_BOTTOM_UP; format <= CAMFX_TRACK_UYVY; ++format) {
            SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " format " << format);
            std::vector<uint8_t> frame((size_t)track_frame_bytes(size.w, size.h, format));
            for (auto &b : frame)
                b = (uint8_t)(engine() >> 24);
            // The portrait, doubled, as the luma of the frame's upper left.
            for (int32_t y = 0; y < size.h && y < 2 * portrait.rows; ++y) {
                for (int32_t x = 0; x < size.w && x < 2 * portrait.cols; ++x) {
                    const uint8_t v = portrait.pixels[(size_t)(y / 2) * portrait.cols + x / 2];
                    const size_t p = (size_t)y * size.w + x;
                    switch (format) {
                    case CAMFX_TRACK_BGRX_BOTTOM_UP:
                        frame[((size_t)(size.h - 1 - y) * size.w + x) * 4 + 1] = v;
                        break;
                    case CAMFX_TRACK_BGR_BOTTOM_UP:
                        frame[((size_t)(size.h - 1 - y) * size.w + x) * 3 + 1] = v;
                        break;
                    case CAMFX_TRACK_I420:
                        frame[p] = v;
                        break;
                    default:
                        frame[2 * p + (format == CAMFX_TRACK_UYVY ? 1 : 0)] = v;
                        break;
                    }
                }
            }
            FaceHit plain_hits[CAMFX_MAX_FACES] = {}, fast_hits[CAMFX_MAX_FACES] = {};
            int32_t plain_count = -1, fast_count = -1;
            camfx_force_plain(true);
            FaceTrackDLL(frame.data(), plain_hits, &plain_count, size.w, size.h, format);
            camfx_force_plain(false);
            FaceTrackDLL(frame.data(), fast_hits, &fast_count, size.w, size.h, format);
            ASSERT_EQ(plain_count, fast_count);
            for (int32_t i = 0; i < plain_count; ++i) {
                EXPECT_EQ(plain_hits[i].cx, fast_hits[i].cx);
                EXPECT_EQ(plain_hits[i].cy, fast_hits[i].cy);
                EXPECT_EQ(plain_hits[i].size, fast_hits[i].size);
            }
            if (size.w == 640) {
                EXPECT_GT(plain_count, 0);
            }
        }
    }
    face_track_reset();
}

} // namespace
