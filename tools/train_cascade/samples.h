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

// Windows grouped by face: face[i] is the face of window i, ascending.
struct FaceWindows {
    SampleSet windows;
    std::vector<int> face;
    int faces = 0;
};

struct NegImage {
    std::vector<Image> levels; // level 0 is the image itself
    double megapixels = 0;
};

// One mining unit: a pyramid level of a negative image in one orientation
// (orient 0-3), or, for the images of the pool (pool set), the whole pyramid
// of one image in all four orientations. look 1 scans a degraded copy.
struct MineJob {
    int image, level, orient;
    int64_t positions;
    int look = 0;
    bool pool = false;
};

struct Data {
    SampleSet positives; // every face: plain, mirrored, then jittered pairs
    int positive_faces = 0;
    int caltech_faces = 0; // faces 0..caltech_faces-1 come from the Caltech train split
    bool calibrate_on_caltech = false;
    SampleSet validation; // validation faces, plain framing
    SampleSet oversize;   // windows centred on training faces, 1.4 to 2 times their box: not faces at this scale
    SampleSet placement;  // windows on training faces too small or off-centre to be the face's window
    FaceWindows scan;     // the scan windows of the calibration faces, for per-face thresholds
    std::vector<NegImage> negatives;
    std::vector<NegImage> heldout;
    std::vector<Image> pool;            // the pool's training images (level 0; levels are made when mined)
    std::vector<NegImage> pool_heldout; // the measured sample of the pool's held-back images
    double pyramid = 1.25;
    uint64_t seed = 1;
    std::vector<MineJob> jobs;
    int64_t total_windows = 0;
};

// Every negative image path in a fixed order, and which are held out.
void negative_split(const Config &cfg, std::vector<std::string> &files, std::vector<bool> &held);
bool load_data(const Config &cfg, Data &data);
bool window_accepted(const BoundCascade &bc, const uint8_t *px);
bool is_calibration_face(const Data &data, uint64_t seed, int face);
// Up to want positive windows that pass all given stages, in a seeded order,
// from the training faces or from the calibration faces, never trained on, on
// which stage thresholds are set: a seeded eighth of all faces, or a seeded
// quarter of the Caltech faces.
SampleSet select_positives(const Data &data, const std::vector<Stage> &stages, int want, uint64_t seed, int stage,
                           bool calibration);
double accepted_share(const SampleSet &set, const std::vector<Stage> &stages);
// Up to want negative windows that pass the first `pass` stages.
SampleSet mine_negatives(const Data &data, const std::vector<Stage> &stages, int pass, int want, uint64_t seed,
                         int stage, double fa_estimate, long long &examined);
double heldout_hits_per_megapixel(const Data &data, const std::vector<Stage> &stages);
// The same on a set of images; with accepted_share, also the share of all
// windows examined that pass.
double hits_per_megapixel(const std::vector<NegImage> &images, const std::vector<Stage> &stages,
                          double *accepted_share = nullptr);
// Up to want windows of data.oversize that pass all given stages, in a seeded order.
SampleSet select_oversize(const Data &data, const std::vector<Stage> &stages, int want, uint64_t seed, int stage);
// The same from data.placement.
SampleSet select_placement(const Data &data, const std::vector<Stage> &stages, int want, uint64_t seed, int stage);
// The scan windows of data.scan that pass all given stages, still grouped by face.
FaceWindows select_scan(const Data &data, const std::vector<Stage> &stages);
// The windows the detector's scan visits around a face (centre cx, cy, box
// side): the face imagined at a seeded size of 24 to 100 pixels, the two
// scales of the 1.2 series around its box, and at each the grid positions
// (a step of two image pixels, at least one window pixel) within two window
// pixels of its centre, from a seeded grid phase.
void cut_scan_windows(const Image &img, double cx, double cy, double side, Rng &rng, std::vector<uint8_t> &out);
// Windows that teach placement, two per face: one of 0.6 to 0.75 of the box
// around the face, one of the box's size moved 0.25 to 0.4 of the box off it.
void cut_placement(const Image &img, double cx, double cy, double side, Rng &rng, std::vector<uint8_t> &out);
// The window at (x, y) of src seen mirrored (orient bit 0) and/or upside
// down (bit 1).
void oriented_window(const Image &src, int orient, int x, int y, uint8_t out[WIN * WIN]);
// The positions of [0, n) that a Bernoulli(q) draw keeps, ascending, drawn
// as geometric gaps from rng.
std::vector<int64_t> sample_positions(int64_t n, double q, Rng &rng);
// Every JPEG and PNG under dir, sorted.
std::vector<std::string> pictures_under(const std::string &dir);

} // namespace train

#endif
