// The trainer's own pieces: the feature pool against the properties the
// detector's trees must hold, per-face thresholds, position sampling, window
// cuts in the four orientations, the degradations and the checkpoint format.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "boost.h"
#include "degrade.h"
#include "records.h"
#include "run.h"
#include "samples.h"

namespace {

using namespace train;

bool contains(const Rect &outer, const Rect &inner)
{
    return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

TEST(TrainerFeatures, EveryFeatureOfTheWidePoolHoldsTheTreeProperties)
{
    const std::vector<Feature> basic = enumerate_features(false);
    const std::vector<Feature> wide = enumerate_features(true);
    ASSERT_GT(wide.size(), basic.size());
    std::set<std::tuple<int, int, int, int, int, int, int, int, int, int, int, int>> seen;
    int pairs = 0, surrounds = 0;
    for (size_t i = 0; i < wide.size(); ++i) {
        const Rect *r = wide[i].r;
        SCOPED_TRACE(testing::Message() << "feature " << i << ": " << r[0].x << "," << r[0].y << " " << r[0].w << "x"
                                        << r[0].h);
        ASSERT_EQ(r[0].weight, -1);
        ASSERT_TRUE(r[0].w >= 1 && r[0].h >= 1);
        ASSERT_TRUE(r[1].weight == 2 || r[1].weight == 3);
        ASSERT_TRUE(r[1].w >= 1 && r[1].h >= 1);
        const bool third = r[2].weight != 0;
        if (third) {
            ASSERT_EQ(r[2].weight, 2);
            ASSERT_TRUE(r[2].w >= 1 && r[2].h >= 1);
            ASSERT_TRUE(contains(r[0], r[2]));
        } else {
            ASSERT_TRUE(r[2].x == 0 && r[2].y == 0 && r[2].w == 0 && r[2].h == 0);
        }
        ASSERT_TRUE(contains(r[0], r[1]));
        ASSERT_EQ(-r[0].w * r[0].h + r[1].weight * r[1].w * r[1].h + r[2].weight * r[2].w * r[2].h, 0);
        ASSERT_TRUE(r[0].x >= 0 && r[0].y >= 0 && r[0].x + r[0].w <= WIN && r[0].y + r[0].h <= WIN);
        // No feature twice: a duplicate only costs training time, but it
        // shows a family overlapping another.
        ASSERT_TRUE(seen.insert({r[0].x, r[0].y, r[0].w, r[0].h, r[1].x, r[1].y, r[1].w, r[1].h, r[2].x, r[2].y, r[2].w,
                                 r[2].h})
                        .second);
        if (i < basic.size()) {
            // The basic pool comes first, unchanged, so that runs without
            // the wide pool train what they always did.
            ASSERT_EQ(std::memcmp(&wide[i], &basic[i], sizeof(Feature)), 0);
        } else if (third) {
            // A pair: two boxes mirrored about a centre line of rectangle 0, apart.
            const bool across = r[1].y == r[2].y;
            if (across) {
                ASSERT_EQ(r[1].x - r[0].x, r[0].x + r[0].w - (r[2].x + r[2].w));
                ASSERT_LT(r[1].x + r[1].w, r[2].x);
            } else {
                ASSERT_EQ(r[1].x, r[2].x);
                ASSERT_EQ(r[1].y - r[0].y, r[0].y + r[0].h - (r[2].y + r[2].h));
                ASSERT_LT(r[1].y + r[1].h, r[2].y);
            }
            ++pairs;
        } else if (r[1].weight == 3) {
            // A centre-surround: margins on all four sides, equal on each axis.
            ASSERT_GT(r[1].x, r[0].x);
            ASSERT_GT(r[1].y, r[0].y);
            ASSERT_EQ(r[1].x - r[0].x, r[0].x + r[0].w - (r[1].x + r[1].w));
            ASSERT_EQ(r[1].y - r[0].y, r[0].y + r[0].h - (r[1].y + r[1].h));
            ++surrounds;
        }
    }
    EXPECT_GT(pairs, 0);
    EXPECT_GT(surrounds, 0);
}

TEST(TrainerFeatures, StageSubsetsAreSeededDistinctAndInPoolOrder)
{
    const std::vector<Feature> pool = enumerate_features(true);
    const std::vector<Feature> a = stage_features(pool, 1000, 1, 3);
    const std::vector<Feature> again = stage_features(pool, 1000, 1, 3);
    const std::vector<Feature> other = stage_features(pool, 1000, 1, 4);
    ASSERT_EQ(a.size(), 1000u);
    EXPECT_EQ(std::memcmp(a.data(), again.data(), a.size() * sizeof(Feature)), 0);
    EXPECT_NE(std::memcmp(a.data(), other.data(), a.size() * sizeof(Feature)), 0);
    // In pool order: each feature of the subset lies after the one before it.
    size_t at = 0;
    for (const Feature &f : a) {
        while (at < pool.size() && std::memcmp(&pool[at], &f, sizeof(Feature)) != 0)
            ++at;
        ASSERT_LT(at, pool.size());
        ++at;
    }
    EXPECT_EQ(stage_features(pool, 0, 1, 3).size(), pool.size());
    EXPECT_EQ(stage_features(pool, static_cast<int>(pool.size()) + 5, 1, 3).size(), pool.size());
}

// Worked by hand: the score of a face is its needed-th best window, and the
// threshold the (1 - rate) quantile of those scores over faces.
TEST(TrainerFaceThreshold, QuantileOverFacesOfTheNeededBestWindow)
{
    struct Case {
        std::vector<int32_t> scores;
        std::vector<int> faces;
        int needed;
        double rate;
        int32_t threshold;
        double kept;
    };
    const Case cases[] = {
        // Faces 0, 1, 2 with best windows 9, 5, 7: keep all three at rate 1.
        {{1, 9, 5, 3, 7}, {0, 0, 1, 2, 2}, 1, 1.0, 5, 1.0},
        // Second best: 1, (5: only one window), 3; rate 2/3 drops the lowest.
        {{1, 9, 5, 3, 7}, {0, 0, 1, 2, 2}, 2, 2.0 / 3.0, 3, 2.0 / 3.0},
        // Ties at the threshold are all kept.
        {{4, 4, 4, 8}, {0, 1, 2, 3}, 1, 0.5, 4, 1.0},
        {{}, {}, 1, 0.99, 0, 0.0},
    };
    for (const Case &c : cases) {
        double kept = -1;
        EXPECT_EQ(face_threshold(c.scores, c.faces, c.needed, c.rate, &kept), c.threshold);
        EXPECT_DOUBLE_EQ(kept, c.kept);
    }
}

TEST(TrainerMining, PositionSamplingIsSeededOrderedAndAtItsRate)
{
    for (const double q : {0.0, 1e-4, 0.01, 0.3, 1.0}) {
        Rng a(7), b(7);
        const std::vector<int64_t> picks = sample_positions(200000, q, a);
        EXPECT_EQ(picks, sample_positions(200000, q, b));
        for (size_t i = 0; i < picks.size(); ++i) {
            ASSERT_TRUE(picks[i] >= 0 && picks[i] < 200000);
            if (i) {
                ASSERT_LT(picks[i - 1], picks[i]);
            }
        }
        const double expected = 200000 * q;
        EXPECT_NEAR(static_cast<double>(picks.size()), expected, 5 * std::sqrt(expected + 1)) << "q " << q;
    }
}

// A window cut straight from an image in each orientation is the window of
// the turned image at the same place, so the cascade decides the same way as
// when it scans the turned image's integrals.
TEST(TrainerMining, OrientedWindowsMatchTheTurnedImage)
{
    Image img;
    img.w = 37;
    img.h = 29;
    img.px.resize(static_cast<size_t>(img.w) * img.h);
    for (size_t i = 0; i < img.px.size(); ++i)
        img.px[i] = static_cast<uint8_t>((i * 37 + (i / img.w) * 11) & 255);
    for (int orient = 0; orient < 4; ++orient) {
        for (const auto &[x, y] : {std::pair{0, 0}, std::pair{17, 9}, std::pair{5, 3}}) {
            uint8_t win[WIN * WIN];
            oriented_window(img, orient, x, y, win);
            for (int r = 0; r < WIN; ++r)
                for (int c = 0; c < WIN; ++c) {
                    const int sx = (orient & 1) ? img.w - 1 - (x + c) : x + c;
                    const int sy = (orient & 2) ? img.h - 1 - (y + r) : y + r;
                    ASSERT_EQ(win[r * WIN + c], img.px[static_cast<size_t>(sy) * img.w + sx])
                        << "orient " << orient << " at " << x << "," << y;
                }
        }
    }
}

Image textured(int w, int h, uint64_t seed)
{
    Image img;
    img.w = w;
    img.h = h;
    img.px.resize(static_cast<size_t>(w) * h);
    Rng rng(seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.px[static_cast<size_t>(y) * w + x] =
                static_cast<uint8_t>(128 + 60 * std::sin(x * 0.7) * std::cos(y * 0.4) + 20 * (rng.uniform() - 0.5));
    return img;
}

double mean_of(const std::vector<uint8_t> &px)
{
    double m = 0;
    for (uint8_t v : px)
        m += v;
    return m / static_cast<double>(px.size());
}

double deviation_of(const std::vector<uint8_t> &px)
{
    const double m = mean_of(px);
    double q = 0;
    for (uint8_t v : px)
        q += (v - m) * (v - m);
    return std::sqrt(q / static_cast<double>(px.size()));
}

TEST(TrainerDegradations, EachKeepsTheMeanAndChangesWhatItShould)
{
    const Image src = textured(64, 48, 3);
    const double mean = mean_of(src.px), deviation = deviation_of(src.px);

    Image blurred = src;
    blur_gaussian(blurred.px.data(), blurred.w, blurred.h, 1.2);
    EXPECT_NEAR(mean_of(blurred.px), mean, 1.0);
    EXPECT_LT(deviation_of(blurred.px), 0.8 * deviation);

    Image flat;
    flat.w = flat.h = 32;
    flat.px.assign(32 * 32, 90);
    Image noisy = flat;
    Rng rng(5);
    add_noise(noisy.px.data(), noisy.w, noisy.h, 4.0, rng);
    EXPECT_NEAR(mean_of(noisy.px), 90, 0.6);
    EXPECT_NEAR(deviation_of(noisy.px), 4.0, 0.4);
    blur_gaussian(flat.px.data(), flat.w, flat.h, 1.0);
    EXPECT_EQ(flat.px, std::vector<uint8_t>(32 * 32, 90));

    Image compressed = src;
    ASSERT_TRUE(jpeg_round_trip(compressed.px.data(), compressed.w, compressed.h, 20));
    EXPECT_NE(compressed.px, src.px);
    EXPECT_NEAR(mean_of(compressed.px), mean, 2.0);

    Image low = src;
    scale_contrast(low.px.data(), low.w, low.h, 0.5);
    EXPECT_NEAR(mean_of(low.px), mean, 0.6);
    EXPECT_NEAR(deviation_of(low.px), 0.5 * deviation, 0.6);

    uint8_t ends[3] = {0, 128, 255};
    apply_gamma(ends, 3, 1, 1.5);
    EXPECT_EQ(ends[0], 0);
    EXPECT_EQ(ends[1], static_cast<uint8_t>(std::lround(255 * std::pow(128 / 255.0, 1.5))));
    EXPECT_EQ(ends[2], 255);

    // A screen reproduces each flat grey by the share of its dots.
    for (const int grey : {40, 128, 210}) {
        Image screen;
        screen.w = screen.h = 48;
        screen.px.assign(48 * 48, static_cast<uint8_t>(grey));
        halftone(screen.px.data(), screen.w, screen.h, 4);
        EXPECT_NEAR(mean_of(screen.px), grey, 30) << "grey " << grey;
        EXPECT_GT(deviation_of(screen.px), 5) << "grey " << grey;
    }
}

TEST(TrainerDegradations, FaceWindowIsTheCentreOfItsMarginAndDegradesOnlyWhenAsked)
{
    uint8_t big[DEGRADE_SIDE * DEGRADE_SIDE];
    for (int i = 0; i < DEGRADE_SIDE * DEGRADE_SIDE; ++i)
        big[i] = static_cast<uint8_t>((i * 29) & 255);
    Rng rng(1);
    uint8_t out[WIN * WIN];
    degrade_face_window(big, FaceDegradation{}, rng, out);
    for (int y = 0; y < WIN; ++y)
        for (int x = 0; x < WIN; ++x)
            ASSERT_EQ(out[y * WIN + x], big[(y + DEGRADE_MARGIN) * DEGRADE_SIDE + x + DEGRADE_MARGIN]);
    FaceDegradation low;
    low.low_res = 10;
    uint8_t degraded[WIN * WIN];
    degrade_face_window(big, low, rng, degraded);
    EXPECT_NE(std::memcmp(out, degraded, sizeof out), 0);
    // Every drawn degradation does something, within the ranges asked for.
    Rng draws(9);
    for (int i = 0; i < 200; ++i) {
        const FaceDegradation d = draw_face_degradation(draws);
        EXPECT_TRUE(d.low_res || d.blur > 0 || d.contrast != 1 || d.gamma != 1 || d.noise > 0 || d.jpeg_quality);
        EXPECT_TRUE(d.low_res == 0 || (d.low_res >= 10 && d.low_res <= 14));
        EXPECT_TRUE(d.blur == 0 || (d.blur >= 0.3 && d.blur <= 1.2));
        EXPECT_TRUE(d.contrast >= 0.4 && d.contrast <= 1);
        EXPECT_TRUE(d.gamma >= 0.6 - 1e-9 && d.gamma <= 1.6 + 1e-9);
        EXPECT_TRUE(d.noise == 0 || (d.noise >= 2 && d.noise <= 6));
        EXPECT_TRUE(d.jpeg_quality == 0 || (d.jpeg_quality >= 20 && d.jpeg_quality <= 60));
    }
}

// Every option a run records comes back when it resumes, with the figures of
// its stages.
TEST(TrainerCheckpoint, ConfigurationAndFiguresSurviveTheRoundTrip)
{
    Config cfg;
    cfg.checkpoint = (std::filesystem::temp_directory_path() / "camfx_trainer_checkpoint_test.txt").string();
    cfg.name = "round";
    cfg.seed = 42;
    cfg.degraded = 2;
    cfg.placement_share = 0.15;
    cfg.placement_from = 3;
    cfg.negatives_pool = "/some/pool";
    cfg.heldback_share = 0.5;
    cfg.degrade_negatives = true;
    cfg.wide_features = true;
    cfg.stage_features = 60000;
    cfg.early_stages = 2;
    cfg.face_hit_rate = 0.9975;
    cfg.face_windows = 3;
    cfg.early_positive_weight = 0.7;
    cfg.shrinkage = 0.5;
    cfg.oversize_share = 0.1;
    cfg.extra_negatives = {"/more"};
    std::vector<Stage> stages(1);
    for (int t = 0; t < STAGE_TREES[0]; ++t)
        stages[0].trees.push_back(Tree{Feature{{{0, 0, 4, 2, -1}, {0, 1, 4, 1, 2}, {0, 0, 0, 0, 0}}}, t, 5, 7});
    stages[0].stored_threshold = 1234;
    stages[0].stats.face_hit_rate = 0.998;
    stages[0].stats.pool_hits_per_mp = 321.5;
    stages[0].stats.pool_accepted_share = 0.25;
    stages[0].stats.hit_rate = 0.99;
    stages[0].stats.false_alarm = 1.0 / 3.0; // no six-decimal text gives it back
    ASSERT_TRUE(write_checkpoint(cfg, stages));

    Config back;
    back.checkpoint = cfg.checkpoint;
    std::vector<Stage> read;
    ASSERT_TRUE(read_checkpoint(back, read));
    std::remove(cfg.checkpoint.c_str());
    EXPECT_EQ(back.name, "round");
    EXPECT_EQ(back.seed, 42u);
    EXPECT_EQ(back.degraded, 2);
    EXPECT_DOUBLE_EQ(back.placement_share, 0.15);
    EXPECT_EQ(back.placement_from, 3);
    EXPECT_EQ(back.negatives_pool, "/some/pool");
    EXPECT_DOUBLE_EQ(back.heldback_share, 0.5);
    EXPECT_TRUE(back.degrade_negatives);
    EXPECT_TRUE(back.wide_features);
    EXPECT_EQ(back.stage_features, 60000);
    EXPECT_EQ(back.early_stages, 2);
    EXPECT_DOUBLE_EQ(back.face_hit_rate, 0.9975);
    EXPECT_EQ(back.face_windows, 3);
    EXPECT_DOUBLE_EQ(back.early_positive_weight, 0.7);
    EXPECT_DOUBLE_EQ(back.shrinkage, 0.5);
    EXPECT_DOUBLE_EQ(back.oversize_share, 0.1);
    EXPECT_EQ(back.extra_negatives, cfg.extra_negatives);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].stored_threshold, 1234);
    ASSERT_EQ(read[0].trees.size(), static_cast<size_t>(STAGE_TREES[0]));
    EXPECT_EQ(read[0].trees[2].threshold, 2);
    EXPECT_EQ(read[0].trees[2].f.r[1].weight, 2);
    EXPECT_DOUBLE_EQ(read[0].stats.face_hit_rate, 0.998);
    EXPECT_DOUBLE_EQ(read[0].stats.pool_hits_per_mp, 321.5);
    EXPECT_DOUBLE_EQ(read[0].stats.pool_accepted_share, 0.25);
    EXPECT_DOUBLE_EQ(read[0].stats.hit_rate, 0.99);
    // Exactly: later stages' mining rates come from it.
    EXPECT_EQ(read[0].stats.false_alarm, 1.0 / 3.0);
}

} // namespace

namespace {

// Faces as a boosted stage sees them here: a bright left half over noise;
// the others, noise alone.
SampleSet synthetic(int count, bool face, uint64_t seed)
{
    SampleSet set;
    Rng rng(seed);
    for (int n = 0; n < count; ++n)
        for (int y = 0; y < WIN; ++y)
            for (int x = 0; x < WIN; ++x)
                set.px.push_back(static_cast<uint8_t>(60 + 80 * rng.uniform() + (face && x < WIN / 2 ? 90 : 0)));
    return set;
}

TEST(TrainerBoosting, StageKeepsItsHitRateAndShrinkageScalesTheLeaves)
{
    std::vector<Feature> feats;
    for (const Feature &f : enumerate_features(false))
        if (f.r[2].weight == 0 && f.r[0].w == WIN && f.r[0].h == WIN)
            feats.push_back(f);
    ASSERT_FALSE(feats.empty());
    const SampleSet pos = synthetic(300, true, 1), neg = synthetic(300, false, 2), calib = synthetic(200, true, 3);
    const auto spread = [](const Stage &stage) { return stage.trees[0].leaf1 - stage.trees[0].leaf0; };
    const Stage plain = train_stage(feats, pos, neg, calib, 3, 0.99, 1.0, 1, 1, nullptr);
    BoostShape half;
    half.shrinkage = 0.5;
    const Stage shrunk = train_stage(feats, pos, neg, calib, 3, 0.99, 1.0, 1, 1, nullptr, FaceThreshold{}, half);
    EXPECT_GE(plain.stats.hit_rate, 0.99);
    EXPECT_LT(plain.stats.false_alarm, 0.05);
    EXPECT_NEAR(spread(shrunk), spread(plain) / 2.0, 1.0);
    EXPECT_NE(spread(plain), 0);
    // The leaves stay non-negative after the lift.
    for (const Stage *stage : {&plain, &shrunk})
        for (const Tree &tree : stage->trees)
            EXPECT_TRUE(tree.leaf0 >= 0 && tree.leaf1 >= 0);
}

} // namespace
