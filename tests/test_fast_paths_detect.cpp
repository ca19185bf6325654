// The detector's kernels on every level against the plain ones: each
// level's window kernels against bind_cascade and classify_window at every
// window of several scales, the integral images and the luma halving, and
// detect_faces and FaceTrackDLL on every code path, with the built-in tables
// and with random tables of the same shape, on the bundled portrait and on
// random pictures of random sizes.
#include <gtest/gtest.h>

#include <algorithm>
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
#include "facedetect/core/integral.h"
#include "facedetect/detect.h"
#include "facedetect/face_track.h"
#include "facedetect/luma.h"
#include "facedetect_fixtures.h"
#include "platform/cpu.h"
#include "support/detect_support.h"
#include "support/fast_paths.h"
#include "stream/tracker.h"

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
            case 0: break; // all zero
            case 1: rect(uniform(1, 3), tree, 2); break;
            case 2:
                rect(uniform(-2, 3), tree, 2);
                tree.rect[2][2] = 0; // a weight over no area
                break;
            default:
                rect(0, tree, 2); // an area with no weight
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

// The window results of one set of kernels at every window of a scale
// that fits the picture, for start stage 0 with every stage, and for the
// stages of a coarse first pass and the rest: one window at a time, and
// again through runs (each row in one run, then every window of the scale
// in one run in a shuffled order, or a start stage past the last stage).
std::vector<int32_t> window_results(const WindowKernels &kernels, Cascade *cascade, const Picture &p, int32_t scale)
{
    const int32_t window = q13_mul(CASCADE_WINDOW_SIZE, scale);
    const int32_t all = cascade->stage_count;
    std::vector<int32_t> results;
    std::vector<WindowAt> every;
    for (int32_t y = 0; y + window < p.rows; ++y)
        for (int32_t x = 0; x + window < p.cols; ++x)
            every.push_back({x, y});
    std::vector<WindowAt> shuffled = every;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937((uint32_t)scale));
    std::vector<int32_t> out(every.size()), work(window_run_work_words((int32_t)every.size()));
    auto run = [&](const WindowAt *at, size_t count, int32_t start) {
        kernels.classify_run(cascade, at, (int32_t)count, start, out.data(), work.data());
        results.insert(results.end(), out.begin(), out.begin() + (std::ptrdiff_t)count);
    };
    for (int32_t pass = 0; pass < 4; ++pass) {
        const int32_t start = pass == 2 ? SPLIT_STAGE : pass == 3 ? all : 0;
        kernels.bind(cascade, p.sum, p.sqsum, scale);
        cascade->compiled->stage_count = pass == 1 ? SPLIT_STAGE : all;
        for (const WindowAt &at : every)
            results.push_back(kernels.classify(cascade, at.x, at.y, start));
        kernels.bind(cascade, p.sum, p.sqsum, scale);
        const size_t row = (size_t)(p.cols - window);
        for (size_t first = 0; first < every.size(); first += row)
            run(every.data() + first, row, start);
        run(shuffled.data(), shuffled.size(), start);
        cascade->compiled->stage_count = all;
    }
    return results;
}

// Every vector level's window kernels, where they take the cascade, give
// the plain kernels' results at every window of every scale.
void expect_same_windows(Cascade *cascade, const Picture &p, std::initializer_list<int32_t> scales)
{
    ASSERT_TRUE(cascade->compiled || compile_cascade(cascade));
    const WindowKernels &plain = window_kernels_at(CPU_PLAIN);
    int32_t levels = 0;
    for (const CodePath &path : vector_paths()) {
        const WindowKernels &kernels = window_kernels_at(path.level);
        if (!kernels.takes(cascade, p.sum, p.sqsum))
            continue;
        ++levels;
        for (int32_t scale : scales) {
            const std::vector<int32_t> expected = window_results(plain, cascade, p, scale);
            const std::vector<int32_t> got = window_results(kernels, cascade, p, scale);
            ASSERT_EQ(expected.size(), got.size());
            int32_t differing = 0;
            for (size_t i = 0; i < expected.size(); ++i)
                differing += expected[i] != got[i];
            EXPECT_EQ(differing, 0) << path.name << " at scale " << scale;
        }
    }
    if (levels == 0)
        GTEST_SKIP() << "no vector window kernels in this build";
}

// Raw hits (min_neighbours 0) and grouped faces, equal on every path; with
// want_hits, the plain scan finds raw hits to compare.
void expect_same_detections(const Grey &g, Cascade *cascade, int32_t min_size, bool want_hits)
{
    for (int32_t min_neighbours : {0, 2}) {
        auto scan = [&](std::vector<FaceGroup> &groups) {
            groups = detect_groups(g.pixels.data(), g.rows, g.cols, cascade, min_neighbours, min_size);
        };
        EXPECT_TRUE(fast_equals_plain(std::vector<FaceGroup>(), scan))
            << g.cols << "x" << g.rows << " min_neighbours " << min_neighbours;
        if (want_hits && min_neighbours == 0) {
            OnPath on(plain_path());
            std::vector<FaceGroup> hits;
            scan(hits);
            EXPECT_FALSE(hits.empty()) << "no raw hits to compare";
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
            for (int64_t n :
                 {k * d - 1, k * d, k * d + 1, -k * d, -k * d - 1, (int64_t)(engine() % FLAT_QUOTIENT_LIMIT)}) {
                if (n <= -FLAT_QUOTIENT_LIMIT || n >= FLAT_QUOTIENT_LIMIT)
                    continue;
                ASSERT_EQ(flat_quotient(n, d), n / d) << n << " / " << d;
            }
        }
    }
}

// The built-in tables on the portrait, and random tables of every leaf
// kind on smooth pictures of several sizes; scales of whole pixels, of
// fractions, and just past a whole number.
TEST(FastDetect, WindowResultsEqualOnEveryLevelAtEveryPosition)
{
    {
        SCOPED_TRACE("built-in tables");
        CascadeHolder cascade(build_face_cascade());
        ASSERT_NE(cascade.get(), nullptr);
        const Grey portrait = bundled("people-225x240.gray", 225, 240);
        Picture p(portrait.rows, portrait.cols, portrait.pixels);
        expect_same_windows(cascade.get(), p, {8192, 9830, 20381, 24456, 50704});
    }
    const Leaves kinds[] = {Leaves::SPREAD, Leaves::WIDE, Leaves::TIES, Leaves::WIDE_TIES};
    for (uint32_t seed = 1; seed <= 8; ++seed) {
        SCOPED_TRACE(testing::Message() << "random tables, seed " << seed);
        TableSet set = random_tables(seed, kinds[seed % 4]);
        CascadeHolder cascade(set.build());
        ASSERT_NE(cascade.get(), nullptr);
        const Grey g = smooth_picture(61 + (int32_t)seed * 7, 47 + (int32_t)seed * 5, seed);
        Picture p(g.rows, g.cols, g.pixels);
        expect_same_windows(cascade.get(), p, {8192, 11796, 16384, 16385});
    }
}

// The bindings the flat form keeps per scale and stride: more scales than
// it keeps, in turn and again, over two pictures whose sum images have
// different strides, each bind then classifying windows that reach every
// stage; every result equals the plain kernels'.
TEST(FastDetect, KeptBindingsFollowTheScaleAndTheStride)
{
    TableSet set = random_tables(31);
    CascadeHolder cascade(set.build());
    ASSERT_TRUE(cascade.get() && compile_cascade(cascade.get()));
    const Grey narrow = smooth_picture(90, 80, 1), wide = smooth_picture(97, 80, 2);
    Picture pictures[2] = {{narrow.rows, narrow.cols, narrow.pixels}, {wide.rows, wide.cols, wide.pixels}};
    const WindowKernels &plain = window_kernels_at(CPU_PLAIN);
    int32_t levels = 0;
    for (const CodePath &path : vector_paths()) {
        const WindowKernels &kernels = window_kernels_at(path.level);
        if (!kernels.takes(cascade.get(), pictures[0].sum, pictures[0].sqsum))
            continue;
        ++levels;
        for (int32_t round = 0; round < 2; ++round) {
            for (int32_t step = 0; step < FLAT_KEPT_SCALES + 4; ++step) {
                const int32_t scale = 8192 + step * 1500;
                const int32_t window = q13_mul(CASCADE_WINDOW_SIZE, scale);
                for (Picture &p : pictures) {
                    std::vector<int32_t> expected, got;
                    for (const WindowKernels *k : {&plain, &kernels}) {
                        std::vector<int32_t> &out = k == &plain ? expected : got;
                        k->bind(cascade.get(), p.sum, p.sqsum, scale);
                        for (int32_t y = 0; y + window < p.rows; y += 3)
                            for (int32_t x = 0; x + window < p.cols; x += 5)
                                out.push_back(k->classify(cascade.get(), x, y, 0));
                    }
                    ASSERT_EQ(expected, got)
                        << path.name << " scale " << scale << " cols " << p.cols << " round " << round;
                }
            }
        }
    }
    if (levels == 0)
        GTEST_SKIP() << "no vector window kernels in this build";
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

// The halving on every path against the luma extraction and
// resize_bilinear, on random frames of random sizes (odd ones included) in
// every layout, the half image written into a larger row step.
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
            const Bytes untouched((size_t)step * hh, 7);
            Bytes expected = untouched;
            Matrix full, half;
            matrix_init_header(&full, h, w, MATRIX_DEPTH_U8, luma.data(), w);
            matrix_init_header(&half, hh, hw, MATRIX_DEPTH_U8, expected.data(), step);
            ASSERT_TRUE(resize_bilinear(&full, &half, 1));
            ASSERT_TRUE(every_path_gives(untouched, expected, [&](Bytes &out) {
                EXPECT_TRUE(half_luma(frame.data(), w, h, format, out.data(), step));
            }));
        }
    }
}

// The integral images on every path, on random pictures of random sizes,
// outputs pre-filled and larger than needed: one-row pictures, rows of 255
// as long as the 32-bit squared row sums allow and longer, and calls
// without a squared sum (the vector kernel leaves those and the longer rows
// to the plain one).
TEST(FastDetect, IntegralImagesEqual)
{
    std::mt19937 engine(9);
    struct Size {
        int32_t cols, rows;
        bool bright, squares;
    };
    std::vector<Size> sizes = {{1, 1, false, true},    {3, 2, false, true},    {4, 3, false, true},
                               {5, 1, false, true},    {33024, 2, true, true}, {33025, 2, true, true},
                               {40000, 1, true, true}, {70, 9, false, false},  {1, 1, false, false}};
    for (int i = 0; i < 30; ++i)
        sizes.push_back({1 + (int32_t)(engine() % 130), 1 + (int32_t)(engine() % 40), false, i % 5 != 4});
    // The two output images, row step included, as one comparable state.
    struct Outputs {
        Bytes sum, squares;
        bool operator==(const Outputs &) const = default;
    };
    for (const Size &size : sizes) {
        SCOPED_TRACE(testing::Message() << size.cols << "x" << size.rows << (size.squares ? "" : " no squares"));
        std::vector<uint8_t> pixels((size_t)size.cols * size.rows, 255);
        if (!size.bright) {
            for (auto &p : pixels)
                p = (uint8_t)(engine() >> 24);
        }
        Matrix source;
        matrix_init_header(&source, size.rows, size.cols, MATRIX_DEPTH_U8, pixels.data(), size.cols);
        const int32_t rows = size.rows + 2, cols = size.cols + 3;
        const Outputs filled = {Bytes((size_t)rows * cols * 4, 0x5A), Bytes((size_t)rows * cols * 8, 0x5A)};
        EXPECT_TRUE(fast_equals_plain(filled, [&](Outputs &out) {
            Matrix sum, squares;
            matrix_init_header(&sum, rows, cols, MATRIX_DEPTH_S32, out.sum.data(), cols * 4);
            matrix_init_header(&squares, rows, cols, MATRIX_DEPTH_S64, out.squares.data(), cols * 8);
            integral_images(&source, &sum, size.squares ? &squares : nullptr);
        }));
    }
}

// A 640x480 frame of each tracking layout with the portrait in it, and
// random frames of odd sizes: the same FaceHits on every path.
TEST(FastDetect, FaceTrackEqualInEveryLayout)
{
    const Grey portrait = bundled("people-225x240.gray", 225, 240);
    std::mt19937 engine(11);
    struct Size {
        int32_t w, h;
    };
    // What one call reports: the count and the hits written.
    struct Tracked {
        int32_t count = -1;
        std::vector<int32_t> hits;
        bool operator==(const Tracked &) const = default;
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
                    case CAMFX_TRACK_BGRX_BOTTOM_UP: frame[((size_t)(size.h - 1 - y) * size.w + x) * 4 + 1] = v; break;
                    case CAMFX_TRACK_BGR_BOTTOM_UP: frame[((size_t)(size.h - 1 - y) * size.w + x) * 3 + 1] = v; break;
                    case CAMFX_TRACK_I420: frame[p] = v; break;
                    default: frame[2 * p + (format == CAMFX_TRACK_UYVY ? 1 : 0)] = v; break;
                    }
                }
            }
            auto track = [&](Tracked &out) {
                FaceHit hits[CAMFX_MAX_FACES] = {};
                FaceTrackDLL(frame.data(), hits, &out.count, size.w, size.h, format);
                for (int32_t i = 0; i < out.count; ++i)
                    out.hits.insert(out.hits.end(), {hits[i].cx, hits[i].cy, hits[i].size});
            };
            EXPECT_TRUE(fast_equals_plain(Tracked(), track));
            if (size.w == 640) {
                OnPath on(plain_path());
                Tracked plain;
                track(plain);
                EXPECT_GT(plain.count, 0);
            }
        }
    }
    face_track_reset();
}

} // namespace
