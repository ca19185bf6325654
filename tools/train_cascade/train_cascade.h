// Shared declarations of the cascade trainer: images, the rectangle features,
// the detector's exact window arithmetic, sample sets, boosting and output.
#ifndef CAMFX_TOOLS_TRAIN_CASCADE_H
#define CAMFX_TOOLS_TRAIN_CASCADE_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace train {

// ---------------------------------------------------------------- constants
constexpr int WIN = 20;              // window side
constexpr int II = WIN + 1;          // integral image side of one window
constexpr int II_SIZE = II * II;     // 441
constexpr int32_t WINDOW_AREA = 324; // inner 18x18 window at scale 1.0
constexpr int32_t STAGE_BIAS = 104;  // the detector lowers stage thresholds by this
constexpr int STAGES = 22;
extern const int STAGE_TREES[STAGES];
// Node thresholds stay in this range so that threshold * 255 fits 32 bits.
constexpr int32_t THRESHOLD_LIMIT = 8000000;

// ------------------------------------------------------------------ images
struct Image {
    int w = 0;
    int h = 0;
    std::vector<uint8_t> px;
};
// A JPEG or PNG picture as 8-bit grey.
bool load_grey(const std::string &path, Image &out);
// Area-averaging downscale to (nw, nh).
Image downscale_area(const Image &src, int nw, int nh);
// One 20x20 window of a square box (centre cx, cy, side, edge coordinates)
// turned by angle (radians), optionally mirrored, box-filtered by
// supersampling.
void sample_window(const Image &img, double cx, double cy, double side, double angle, bool mirror,
                   uint8_t out[WIN * WIN]);
// The same cut to n x n pixels.
void sample_patch(const Image &img, double cx, double cy, double side, double angle, bool mirror, int n, uint8_t *out);

// ---------------------------------------------------------------- features
struct Rect {
    int32_t x, y, w, h, weight;
};
struct Feature {
    Rect r[3]; // r[2] all zero when absent
};
// Every upright feature of the halves, middle thirds and diagonal quarters
// inside the window; with wide, also the centred strips, centre-surrounds and
// mirrored box pairs.
std::vector<Feature> enumerate_features(bool wide = false);

// A feature bound at scale 1.0 to integral images of a given row stride
// (elements): corner offsets relative to the window origin and Q20 weights.
struct BoundFeature {
    int32_t c[3][4]; // tl, tr, bl, br
    int32_t wt[3];
    int n; // rectangles summed: 2, or 3 when r[2] is present
};
BoundFeature bind_feature(const Feature &f, int stride);

int32_t isqrt8(int32_t v);

struct Tree {
    Feature f;
    int32_t threshold;
    int32_t leaf0, leaf1;
};
struct StageStats {
    int trees = 0;
    int positives = 0;
    int negatives = 0;
    int calibration = 0;
    double hit_rate = 0;       // on the calibration positives, which set the threshold
    double train_hit_rate = 0; // on the positives trained on
    double false_alarm = 0;
    double val_recall = 0;          // validation face windows accepted by the cascade so far
    double heldout_hits_per_mp = 0; // accepted windows per megapixel of held-out negatives
    long long mined_examined = 0;
    double seconds = 0;
    // Figures of the later trainer; 0 in checkpoints that predate them.
    double face_hit_rate = 0;       // calibration faces kept, when the threshold is set per face
    double pool_hits_per_mp = 0;    // accepted windows per megapixel of the pool's held-back sample
    double pool_accepted_share = 0; // and their share of all windows examined there
};
struct Stage {
    std::vector<Tree> trees;
    int32_t stored_threshold = 0; // the table value: own threshold + STAGE_BIAS
    StageStats stats;
};

// A cascade bound to one stride, for scanning.
struct BoundCascade {
    struct Node {
        BoundFeature f;
        int32_t threshold, leaf0, leaf1;
    };
    std::vector<Node> nodes;
    std::vector<int> stage_end;     // nodes of stage s end at stage_end[s]
    std::vector<int32_t> stage_thr; // compiled threshold (stored - STAGE_BIAS)
    int stride = 0;
    int32_t inner[4] = {0, 0, 0, 0}; // tl, tr, bl, br of the inner window
};
BoundCascade bind_cascade(const std::vector<Stage> &stages, int count, int stride);
// Window with its integral images at sum/sq (window origin), as the detector
// computes it: variance_norm from the inner window.
int32_t window_variance_norm(const BoundCascade &bc, const int32_t *sum, const int64_t *sq);
// The 32-bit wrapping sum of rectangle sums times Q20 weights.
inline int32_t feature_value(const BoundFeature &f, const int32_t *s)
{
    const int32_t *a = f.c[0];
    const int32_t *b = f.c[1];
    uint32_t v = static_cast<uint32_t>(s[a[3]] - s[a[2]] - s[a[1]] + s[a[0]]) * static_cast<uint32_t>(f.wt[0]) +
                 static_cast<uint32_t>(s[b[3]] - s[b[2]] - s[b[1]] + s[b[0]]) * static_cast<uint32_t>(f.wt[1]);
    if (f.n == 3) {
        const int32_t *c = f.c[2];
        v += static_cast<uint32_t>(s[c[3]] - s[c[2]] - s[c[1]] + s[c[0]]) * static_cast<uint32_t>(f.wt[2]);
    }
    return static_cast<int32_t>(v);
}
// What the detector's window classification returns: 1 when every stage
// accepts, else minus the rejecting stage (0 for stage 0). With last_sum, the
// leaf sum of the last stage run less its threshold.
int32_t cascade_result(const BoundCascade &bc, const int32_t *sum, const int64_t *sq, int32_t *last_sum);
// True when every bound stage accepts the window.
bool cascade_accepts(const BoundCascade &bc, const int32_t *sum, const int64_t *sq);

// Integral images of one 20x20 window (21x21 each).
void window_integrals(const uint8_t px[WIN * WIN], int32_t sum[II_SIZE], int64_t sq[II_SIZE]);
void image_integrals(const uint8_t *px, int w, int h, int32_t *sum, int64_t *sq);

// ---------------------------------------------------------------- threads
int thread_count();
void set_thread_count(int n);
// Calls fn(i) for i in [0, n) on the worker threads, in chunks.
void parallel_for(int64_t n, const std::function<void(int64_t)> &fn, int64_t chunk = 1);

// ---------------------------------------------------------------- helpers
uint64_t mix64(uint64_t x);
uint64_t hash_of(uint64_t a, uint64_t b, uint64_t c = 0, uint64_t d = 0, uint64_t e = 0);
struct Rng {
    uint64_t s;
    explicit Rng(uint64_t seed) : s(seed) {}
    uint64_t next() { return mix64(s += 0x9E3779B97F4A7C15ull); }
    double uniform() { return (next() >> 11) * (1.0 / 9007199254740992.0); }
};
double now_seconds();

// ----------------------------------------------------------------- config
struct Config {
    std::string data;
    std::string out_tables;
    std::string out_report;
    std::string checkpoint;
    uint64_t seed = 1;
    int positives = 4000;
    int negatives = 4000;
    double hit_rate = 0.997;
    double pyramid = 1.25;              // negative mining pyramid factor
    int jitters = 1;                    // jittered copies per face (each also mirrored)
    double max_roll = 4.0;              // jittered copies turn by up to this many degrees
    double max_shift_x = 1.0;           // and move by up to this many window cells sideways
    double max_shift_y = 1.0;           // and up or down
    double feature_share = 1.0;         // share of the features offered to each boosting round
    bool calibrate_on_caltech = false;  // calibration faces from the Caltech split only
    bool use_lfw = true;                // positives from the LFW faces too
    bool use_crops36 = true;            // positives from the 36x36 crops too
    double recalibrate = 0;             // thresholds set again at this hit rate (0: as trained)
    int recalibrate_from = 0;           // from this stage on
    std::string trained_as;             // the name of the run whose trees were recalibrated
    double oversize_share = 0;          // share of each stage's negatives cut around faces, larger than their box
    int oversize_from = 8;              // from this stage on
    double oversize_min = 1.4;          // their side from this many times the face's box
    double oversize_max = 2.0;          // to this many times
    double oversize_shift = 0.1;        // their centre moved by up to this share of the box
    int degraded = 0;                   // degraded jittered pairs per face
    double placement_share = 0;         // share of each stage's negatives cut off-centre or too small on faces
    int placement_from = 4;             // from this stage on
    std::string negatives_pool;         // folder with train/ (mined) and heldback/ (measured only)
    double heldback_share = 0.25;       // seeded share of the held-back pool measured after every stage
    bool degrade_negatives = false;     // mine scan-like degraded copies of every negative image too
    bool wide_features = false;         // centred strips, centre-surrounds and box pairs too
    int stage_features = 0;             // seeded subset of the features quantised per stage (0: all)
    int early_stages = 0;               // stages whose threshold is set per face
    double face_hit_rate = 0.998;       // the share of calibration faces those keep
    int face_windows = 2;               // scan windows a face must keep to count
    double early_positive_weight = 0.5; // the positives' share of the first weight in those stages
    double shrinkage = 1.0;             // every leaf times this
    int threads = 12;
    bool resume = false;
    std::string name = "quick";
    std::vector<std::string> extra_negatives;
};

} // namespace train

#endif
