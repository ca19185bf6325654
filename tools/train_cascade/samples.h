// Sample sets of the trainer (see samples.cpp).
#ifndef CAMFX_TOOLS_TRAIN_SAMPLES_H
#define CAMFX_TOOLS_TRAIN_SAMPLES_H

#include "train_cascade.h"

namespace train {

// 20x20 windows, 400 bytes each, row by row.
struct SampleSet {
    std::vector<uint8_t> px;
    int count() const;
};

struct NegImage {
    std::vector<Image> levels;  // level 0 is the image itself
    double megapixels = 0;
};

// One mining unit: a pyramid level of a negative image in one orientation.
struct MineJob {
    int image, level, orient;
    int64_t positions;
};

struct Data {
    SampleSet positives;   // every face: plain, mirrored, then jittered pairs
    int positive_faces = 0;
    int caltech_faces = 0;  // faces 0..caltech_faces-1 come from the Caltech train split
    bool calibrate_on_caltech = false;
    SampleSet validation;  // validation faces, plain framing
    SampleSet oversize;    // windows centred on training faces, 1.4 to 2 times their box: not faces at this scale
    std::vector<NegImage> negatives;
    std::vector<NegImage> heldout;
    std::vector<MineJob> jobs;
    int64_t total_windows = 0;
};

// Every negative image path in a fixed order, and which are held out.
void negative_split(const Config& cfg, std::vector<std::string>& files, std::vector<bool>& held);
bool load_data(const Config& cfg, Data& data);
bool window_accepted(const BoundCascade& bc, const uint8_t* px);
// Up to want positive windows that pass all given stages, in a seeded order,
// from the training faces or from the calibration faces, never trained on, on
// which stage thresholds are set: a seeded eighth of all faces, or a seeded
// quarter of the Caltech faces.
SampleSet select_positives(const Data& data, const std::vector<Stage>& stages, int want, uint64_t seed, int stage,
                           bool calibration);
double accepted_share(const SampleSet& set, const std::vector<Stage>& stages);
// Up to want negative windows that pass the first `pass` stages.
SampleSet mine_negatives(const Data& data, const std::vector<Stage>& stages, int pass, int want, uint64_t seed,
                         int stage, double fa_estimate, long long& examined);
double heldout_hits_per_megapixel(const Data& data, const std::vector<Stage>& stages);
// Up to want windows of data.oversize that pass all given stages, in a seeded order.
SampleSet select_oversize(const Data& data, const std::vector<Stage>& stages, int want, uint64_t seed, int stage);

}  // namespace train

#endif
