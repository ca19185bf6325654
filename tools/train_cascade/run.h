// What the trainer does once its arguments are read (see run.cpp).
#ifndef CAMFX_TOOLS_TRAIN_RUN_H
#define CAMFX_TOOLS_TRAIN_RUN_H

#include "train_cascade.h"

namespace train {

// Where a run writes besides its checkpoint and report.
struct Outputs {
    std::string fixture;
    std::string out_checkpoint; // a recalibration's result
};

// Trains the stages after those already in `stages` (none, or those of a
// resumed checkpoint), writing the checkpoint and report after each, then
// the tables and the fixture. Returns the exit status.
int run_training(Config &cfg, std::vector<Stage> &stages, const Outputs &outputs);
// Sets the thresholds of stages cfg.recalibrate_from to 21 of a finished
// cascade again at hit rate cfg.recalibrate, writing the result as
// outputs.out_checkpoint with its report, tables and fixture.
int run_recalibration(Config &cfg, std::vector<Stage> &stages, const Outputs &outputs);
// Measures every stage of a checkpoint again (validation recall, held-out
// and pool figures) on this machine's data and writes the report.
int run_measurement(Config &cfg, std::vector<Stage> &stages);
// Writes the tables and the fixture of a finished cascade.
int write_outputs(const Config &cfg, const std::vector<Stage> &stages, const Outputs &outputs);
// Lists the negative images of data/negatives that this seed holds out of
// mining, relative to that folder.
int write_heldout_list(const Config &cfg, const std::string &path);

// The features one stage is trained on: all of pool, or a seeded subset of
// `count` of them (in pool order) when count is positive and smaller.
std::vector<Feature> stage_features(const std::vector<Feature> &pool, int count, uint64_t seed, int stage);

} // namespace train

#endif
