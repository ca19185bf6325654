// Training of one boosted stage (see boost.cpp).
#ifndef CAMFX_TOOLS_TRAIN_BOOST_H
#define CAMFX_TOOLS_TRAIN_BOOST_H

#include "samples.h"

namespace train {

// A stage threshold set per face rather than per window: the windows that
// the detector's scan visits around each calibration face (those that reach
// the stage), and how many of them must pass for the face to count as kept.
struct FaceThreshold {
    const FaceWindows *scan = nullptr;
    int needed = 2;
    double hit_rate = 0.998; // of the faces that reach the stage
};

// How boosting weighs and scales: the positives' share of the first
// round's weight, and the factor every leaf is shrunk by (1: none).
struct BoostShape {
    double positive_weight = 0.5;
    double shrinkage = 1.0;
};

// The stage threshold that keeps hit_rate of the faces: the (1 - hit_rate)
// quantile over faces of each face's needed-th highest window score (its
// highest when it has fewer windows). Also returns the share of faces kept.
int32_t face_threshold(const std::vector<int32_t> &window_scores, const std::vector<int> &window_face, int needed,
                       double hit_rate, double *kept_share);

// Trains ntrees stumps on pos and neg and sets the stage threshold so that
// hit_rate of calib (positives not trained on) pass, or, with faces.scan,
// so that faces.hit_rate of the calibration faces keep faces.needed scan
// windows; each round offers a seeded share of the features;
// progress(trees, hit rate on calib, false-alarm rate on neg).
Stage train_stage(const std::vector<Feature> &feats, const SampleSet &pos, const SampleSet &neg, const SampleSet &calib,
                  int ntrees, double hit_rate, double feature_share, uint64_t seed, int stage_index,
                  const std::function<void(int, double, double)> &progress,
                  const FaceThreshold &faces = FaceThreshold{}, const BoostShape &shape = BoostShape{});

} // namespace train

#endif
