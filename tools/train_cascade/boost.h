// Training of one boosted stage (see boost.cpp).
#ifndef CAMFX_TOOLS_TRAIN_BOOST_H
#define CAMFX_TOOLS_TRAIN_BOOST_H

#include "samples.h"

namespace train {

// Trains ntrees stumps on pos and neg and sets the stage threshold so that
// hit_rate of pos pass; progress(trees, hit rate, false-alarm rate).
Stage train_stage(const std::vector<Feature>& feats, const SampleSet& pos, const SampleSet& neg, int ntrees,
                  double hit_rate, const std::function<void(int, double, double)>& progress);

}  // namespace train

#endif
