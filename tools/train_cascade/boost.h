// Training of one boosted stage (see boost.cpp).
#ifndef CAMFX_TOOLS_TRAIN_BOOST_H
#define CAMFX_TOOLS_TRAIN_BOOST_H

#include "samples.h"

namespace train {

// Trains ntrees stumps on pos and neg and sets the stage threshold so that
// hit_rate of calib (positives not trained on) pass; each round offers a
// seeded share of the features; progress(trees, hit rate on calib,
// false-alarm rate on neg).
Stage train_stage(const std::vector<Feature>& feats, const SampleSet& pos, const SampleSet& neg,
                  const SampleSet& calib, int ntrees, double hit_rate, double feature_share, uint64_t seed,
                  int stage_index, const std::function<void(int, double, double)>& progress);

}  // namespace train

#endif
