// Gentle boosting of one stage of stumps. Every comparison is the detector's:
// a sample goes to leaf 0 when its 32-bit feature value is below the node
// threshold times its variance_norm. For variance_norm > 0 that is
// floor(v / variance_norm) < threshold, so samples are ordered by that integer
// key; for variance_norm 0 the side is fixed by the sign of v whatever the
// threshold. The search runs on 8-bit quantised keys per feature and is then
// refined on the exact keys of the winning feature.
#include "boost.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace train {

namespace {

// One byte per key. The search tries boundaries q from 1 to 255 with bins below q on the left, so
// bin 0 stays left and bin 255 right in each candidate split.
constexpr int BINS = 256;
constexpr uint8_t BIN_FIXED_LEFT = 0;    // variance_norm 0 and v < 0
constexpr uint8_t BIN_FIXED_RIGHT = 255; // variance_norm 0 and v >= 0

// C++ division truncates towards zero, so a negative inexact quotient is lowered by one. For -7
// and 2 the result is -4: with threshold -3 the detector tests -7 < -6, which is true, and so is
// -4 < -3. The truncated -3 would give the wrong side.
int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

// Samples 0..npos-1 are positives, then nneg negatives, then calibration
// positives that carry no boosting weight.
// Calibration positives are followed by the scan windows of calibration
// faces when the threshold is set per face; neither carries weight.
struct Samples {
    // Counts the scan windows too, which have no count of their own and start at npos + nneg +
    // ncalib. It is also the row length of ii.
    int n = 0;
    int npos = 0;
    int nneg = 0;
    int ncalib = 0;
    // One integral-image corner lies contiguous over the samples, so values() handles a rectangle
    // as a pass over four flat arrays.
    std::vector<int32_t> ii; // element-major: ii[e * n + i]
    std::vector<int32_t> vn;
    std::vector<int8_t> y;
};

// Builds the integral images, norms and labels once per stage. A null scan adds no samples.
Samples prepare(const SampleSet &pos, const SampleSet &neg, const SampleSet &calib, const SampleSet *scan)
{
    Samples s;
    s.npos = pos.count();
    s.nneg = neg.count();
    s.ncalib = calib.count();
    s.n = pos.count() + neg.count() + calib.count() + (scan ? scan->count() : 0);
    s.ii.resize(static_cast<size_t>(II_SIZE) * s.n);
    s.vn.resize(s.n);
    s.y.resize(s.n);
    // Binding no stages gives just the inner window's corner offsets, which is what
    // window_variance_norm reads.
    const BoundCascade inner = bind_cascade({}, 0, II);
    // Each index writes only its own column of ii and its own vn and y, so the workers need no
    // lock.
    parallel_for(
        s.n,
        [&](int64_t i) {
            const int64_t nn = s.npos + s.nneg;
            const int64_t nc = nn + s.ncalib;
            // These tests follow the order described at Samples. The last branch dereferences
            // scan, and is reached only when scan added samples to n.
            const uint8_t *px = i < s.npos ? &pos.px[i * WIN * WIN]
                                : i < nn   ? &neg.px[(i - s.npos) * WIN * WIN]
                                : i < nc   ? &calib.px[(i - nn) * WIN * WIN]
                                           : &scan->px[(i - nc) * WIN * WIN];
            int32_t sum[II_SIZE];
            int64_t sq[II_SIZE];
            window_integrals(px, sum, sq);
            for (int e = 0; e < II_SIZE; ++e) {
                s.ii[static_cast<size_t>(e) * s.n + i] = sum[e];
            }
            s.vn[i] = window_variance_norm(inner, sum, sq);
            s.y[i] = (i < s.npos || i >= nn) ? 1 : -1;
        },
        256);
    return s;
}

// Fills out for all s.n samples, so the buffer must be that long even when the caller needs fewer.
// The sums go through unsigned arithmetic so that overflow wraps.
void values(const Samples &s, const BoundFeature &f, int32_t *out)
{
    const size_t n = s.n;
    for (size_t i = 0; i < n; ++i) {
        out[i] = 0;
    }
    for (int r = 0; r < f.n; ++r) {
        const int32_t *a = &s.ii[f.c[r][0] * n];
        const int32_t *b = &s.ii[f.c[r][1] * n];
        const int32_t *c = &s.ii[f.c[r][2] * n];
        const int32_t *d = &s.ii[f.c[r][3] * n];
        const uint32_t w = static_cast<uint32_t>(f.wt[r]);
        for (size_t i = 0; i < n; ++i) {
            // Corners are top left, top right, bottom left and bottom right, so this is the pixel
            // sum of the rectangle.
            const int32_t rs = d[i] - c[i] - b[i] + a[i];
            out[i] = static_cast<int32_t>(static_cast<uint32_t>(out[i]) + static_cast<uint32_t>(rs) * w);
        }
    }
}

// The detector's decision: leaf 0?
inline bool goes_left(int32_t v, int32_t threshold, int32_t vn)
{
    // The same wrapping product as in cascade_result. With vn 0 it is 0, which leaves the sign of
    // v to decide.
    const int32_t t = static_cast<int32_t>(static_cast<uint32_t>(threshold) * static_cast<uint32_t>(vn));
    return v < t;
}

// Quantised keys, feature-major: bins[f * n + i] orders sample i on feature f
// (bin 0 and 255 for the samples whose side no threshold changes).
// Only the trained samples get keys (the others carry no weight); the bin
// edges come from the trained and the calibration samples.
std::vector<uint8_t> quantise(const Samples &s, const std::vector<BoundFeature> &bound)
{
    // Leaves out the scan windows: they influence neither the keys nor the bin edges.
    const int n = s.npos + s.nneg + s.ncalib;
    const int ntrain = s.npos + s.nneg;
    const int nf = static_cast<int>(bound.size());
    std::vector<uint8_t> bins(static_cast<size_t>(nf) * ntrain);
    parallel_for(
        nf,
        [&](int64_t f) {
            std::vector<int32_t> v(s.n);
            std::vector<int64_t> key(n);
            values(s, bound[f], v.data());
            std::vector<int64_t> probe;
            // Takes an evenly spaced subset to estimate the quantiles. With n = 10000 the step is
            // 4, giving at most 2500 probes; below 4096 samples the step is 1.
            const int step = std::max(1, n / 2048);
            for (int i = 0; i < n; ++i) {
                if (s.vn[i] > 0) {
                    key[i] = floor_div(v[i], s.vn[i]);
                    if (i % step == 0) {
                        probe.push_back(key[i]);
                    }
                }
            }
            std::sort(probe.begin(), probe.end());
            std::vector<int64_t> edges;
            // 253 edges separate 254 bins. With 2540 probes the edges are read at positions 10, 20
            // and so on to 2530.
            const int ne = BINS - 3; // keys take bins 1..254
            for (int k = 0; k < ne && !probe.empty(); ++k) {
                const int64_t e = probe[(static_cast<size_t>(k) + 1) * probe.size() / (ne + 1)];
                // Repeated quantiles are dropped to keep the edges strictly ascending, so a
                // feature with few distinct keys uses fewer bins.
                if (edges.empty() || e > edges.back()) {
                    edges.push_back(e);
                }
            }
            uint8_t *out = &bins[static_cast<size_t>(f) * ntrain];
            for (int i = 0; i < ntrain; ++i) {
                if (s.vn[i] == 0) {
                    out[i] = v[i] < 0 ? BIN_FIXED_LEFT : BIN_FIXED_RIGHT;
                } else {
                    // A key equal to an edge goes into the bin above it, matching the rule that
                    // only keys below the threshold go left. With edges 5 and 9, key 4 gets bin 1,
                    // key 5 bin 2 and key 9 bin 3.
                    out[i] = static_cast<uint8_t>(
                        1 + (std::upper_bound(edges.begin(), edges.end(), key[i]) - edges.begin()));
                }
            }
        },
        16);

    return bins;
}

// Sets the stage threshold so that hit_rate of the calibration positives (of
// the training positives when there are none) pass, and the stage's rates.
void calibrate(Stage &stage, const Samples &s, const std::vector<int32_t> &score, double hit_rate, int64_t shift_total,
               const FaceThreshold &faces)
{
    const int ntrain = s.npos + s.nneg;
    const int n = ntrain + s.ncalib;
    int32_t thr_raw = 0;
    // With scan faces present, the threshold comes from whole faces rather than single windows.
    // The scan scores begin at n, which here excludes them, and must line up with scan->face.
    if (faces.scan && faces.scan->faces > 0) {
        const std::vector<int32_t> scan_scores(score.begin() + n, score.end());
        thr_raw =
            face_threshold(scan_scores, faces.scan->face, faces.needed, faces.hit_rate, &stage.stats.face_hit_rate);
    } else {
        std::vector<int32_t> ps = ntrain < n ? std::vector<int32_t>(score.begin() + ntrain, score.begin() + n)
                                             : std::vector<int32_t>(score.begin(), score.begin() + s.npos);
        std::sort(ps.begin(), ps.end());
        // With hit_rate 0.75 and 200 scores the index is 50, so at most the 50 lowest scores fail.
        // Ties with the chosen score pass as well. The min below covers hit_rate 0, where the
        // index would equal the size.
        const size_t idx = static_cast<size_t>(std::floor((1.0 - hit_rate) * static_cast<double>(ps.size())));
        thr_raw = ps.empty() ? 0 : ps[std::min(idx, ps.size() - 1)];
    }
    int hits = 0, fas = 0, calhits = 0;
    for (int i = 0; i < n; ++i) {
        // Equality passes, as in cascade_result, which rejects only sums below the threshold.
        if (score[i] >= thr_raw) {
            (i < s.npos ? hits : i < ntrain ? fas : calhits) += 1;
        }
    }
    stage.stats.train_hit_rate = s.npos ? hits / static_cast<double>(s.npos) : 0;
    stage.stats.hit_rate = ntrain < n ? calhits / static_cast<double>(n - ntrain) : stage.stats.train_hit_rate;
    stage.stats.false_alarm = s.nneg ? fas / static_cast<double>(s.nneg) : 0;
    // The scores here are raw, while the stored leaves were lifted. A sample meets one leaf of
    // each tree, so its detector sum is higher by exactly shift_total. bind_cascade takes
    // STAGE_BIAS off again.
    stage.stored_threshold = static_cast<int32_t>(thr_raw + shift_total + STAGE_BIAS);
}

} // namespace

// Finds the threshold at which about hit_rate of the faces keep at least needed windows. Windows
// of one face must be adjacent, since a group ends where the face number changes.
int32_t face_threshold(const std::vector<int32_t> &window_scores, const std::vector<int> &window_face, int needed,
                       double hit_rate, double *kept_share)
{
    std::vector<int32_t> per_face;
    std::vector<int32_t> group;
    for (size_t i = 0; i < window_scores.size();) {
        size_t j = i;
        group.clear();
        while (j < window_scores.size() && window_face[j] == window_face[i]) {
            group.push_back(window_scores[j++]);
        }
        std::sort(group.begin(), group.end(), std::greater<int32_t>());
        // The needed-th best score is the highest threshold that still leaves the face enough
        // windows: for scores 9, 4, 7 and needed 2 it is 7. A face with fewer windows is
        // represented by its lowest score, and needed below 1 counts as 1.
        per_face.push_back(group[std::min<size_t>(group.size(), std::max(needed, 1)) - 1]);
        i = j;
    }
    if (per_face.empty()) {
        if (kept_share) {
            *kept_share = 0;
        }
        return 0;
    }
    std::sort(per_face.begin(), per_face.end());
    const size_t idx = std::min(
        per_face.size() - 1, static_cast<size_t>(std::floor((1.0 - hit_rate) * static_cast<double>(per_face.size()))));
    const int32_t thr = per_face[idx];
    if (kept_share) {
        // Faces tied with the threshold are kept too, so the share can exceed the target. For 1,
        // 3, 3, 3 and threshold 3 it is 0.75.
        const size_t kept = per_face.end() - std::lower_bound(per_face.begin(), per_face.end(), thr);
        *kept_share = kept / static_cast<double>(per_face.size());
    }
    return thr;
}

// Integral images and quantised keys are prepared once; each round then picks a feature on the
// coarse keys, finds its exact threshold, sets the leaves, reweights the samples and recalibrates
// the stage.
Stage train_stage(const std::vector<Feature> &feats, const SampleSet &pos, const SampleSet &neg, const SampleSet &calib,
                  int ntrees, double hit_rate, double feature_share, uint64_t seed, int stage_index,
                  const std::function<void(int, double, double)> &progress, const FaceThreshold &faces,
                  const BoostShape &shape)
{
    const Samples s = prepare(pos, neg, calib, faces.scan ? &faces.scan->windows : nullptr);
    const int ntrain = s.npos + s.nneg;
    const int n = s.n;
    const int nf = static_cast<int>(feats.size());
    std::vector<BoundFeature> bound(nf);
    for (int f = 0; f < nf; ++f) {
        bound[f] = bind_feature(feats[f], II);
    }

    const std::vector<uint8_t> bins = quantise(s, bound);

    std::vector<double> w(n), wy(n);
    std::vector<int32_t> score(n, 0); // raw (unshifted) stage sum of each sample
    for (int i = 0; i < n; ++i) {
        // The weights sum to 1 over the two classes. With positive_weight 0.5, 100 positives and
        // 400 negatives, each positive gets 0.005 and each negative 0.00125.
        w[i] = i < s.npos ? shape.positive_weight / s.npos : i < ntrain ? (1.0 - shape.positive_weight) / s.nneg : 0.0;
    }
    Stage stage;
    int64_t shift_total = 0;
    std::vector<int32_t> v(n);
    std::vector<int> order(n);
    for (int t = 0; t < ntrees; ++t) {
        for (int i = 0; i < n; ++i) {
            // Signed weight: its sum over a leaf divided by the plain weight there is the leaf's
            // mean label.
            wy[i] = w[i] * s.y[i];
        }
        // Weight trimming: the search skips the lightest samples that together
        // carry under 1% of the weight; the exact refinement sees them all.
        std::vector<double> sorted_w(w);
        std::sort(sorted_w.begin(), sorted_w.end());
        double cut = 0, acc = 0;
        for (double x : sorted_w) {
            // For ascending weights 0.004, 0.005, 0.006 the third would bring the total to 0.015,
            // so cut becomes 0.006 and two samples are skipped. Samples tied with cut stay in.
            if (acc + x > 0.01) {
                cut = x;
                break;
            }
            acc += x;
        }
        std::vector<int> active;
        active.reserve(n);
        std::vector<float> aw, awy;
        for (int i = 0; i < n; ++i) {
            // The test for positive weight also keeps out calibration and scan samples, which have
            // no column in bins.
            if (w[i] >= cut && w[i] > 0) {
                active.push_back(i);
                aw.push_back(static_cast<float>(w[i]));
                awy.push_back(static_cast<float>(wy[i]));
            }
        }
        const int na = static_cast<int>(active.size());
        // Best split of every feature on the quantised keys.
        std::vector<double> best_score(nf, -1.0);
        parallel_for(
            nf,
            [&](int64_t f) {
                // The top 53 bits of the hash, scaled to [0, 1), decide the draw. It depends on
                // seed, stage, round and feature but not on thread order. Features passed over
                // keep the score -1, below any real one.
                if (feature_share < 1.0 &&
                    (hash_of(seed, 61, stage_index, t, static_cast<uint64_t>(f)) >> 11) * (1.0 / 9007199254740992.0) >=
                        feature_share) {
                    return; // not offered this round
                }
                if (stage_index == 0 && bound[f].n == 3) {
                    return; // the first stage is made of two-rectangle features only
                }
                // Four interleaved histograms keep consecutive updates independent.
                float hw4[4][BINS] = {}, hs4[4][BINS] = {};
                const uint8_t *b = &bins[static_cast<size_t>(f) * ntrain];
                int k = 0;
                for (; k + 4 <= na; k += 4) {
                    for (int u = 0; u < 4; ++u) {
                        const uint8_t q = b[active[k + u]];
                        hw4[u][q] += aw[k + u];
                        hs4[u][q] += awy[k + u];
                    }
                }
                for (; k < na; ++k) {
                    const uint8_t q = b[active[k]];
                    hw4[0][q] += aw[k];
                    hs4[0][q] += awy[k];
                }
                double hw[BINS], hs[BINS];
                double tw = 0, ts = 0;
                for (int q = 0; q < BINS; ++q) {
                    hw[q] = static_cast<double>(hw4[0][q]) + hw4[1][q] + hw4[2][q] + hw4[3][q];
                    hs[q] = static_cast<double>(hs4[0][q]) + hs4[1][q] + hs4[2][q] + hs4[3][q];
                    tw += hw[q];
                    ts += hs[q];
                }
                double lw = 0, ls = 0, best = -1;
                for (int q = 1; q < BINS; ++q) {
                    lw += hw[q - 1];
                    ls += hs[q - 1];
                    const double rw = tw - lw, rs = ts - ls;
                    // Maximising this sum minimises the weighted squared error of the two leaf
                    // means. Two pure sides of weight 0.5 each score 0.25 / 0.5 twice, or 1;
                    // balanced classes left on one side score 0.
                    const double sc = (lw > 0 ? ls * ls / lw : 0) + (rw > 0 ? rs * rs / rw : 0);
                    best = std::max(best, sc);
                }
                best_score[f] = best;
            },
            64);
        int bf = 0;
        for (int f = 1; f < nf; ++f) {
            // A strict comparison lets the lowest index win ties, so the choice does not depend on
            // the workers.
            if (best_score[f] > best_score[bf]) {
                bf = f;
            }
        }
        // Exact threshold for the winning feature.
        values(s, bound[bf], v.data());
        std::vector<int64_t> key(n, 0);
        double fl_w = 0, fl_s = 0, tw = 0, ts = 0;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            tw += w[i];
            ts += wy[i];
            if (s.vn[i] == 0) {
                if (v[i] < 0) {
                    fl_w += w[i];
                    fl_s += wy[i];
                }
            } else {
                key[i] = floor_div(v[i], s.vn[i]);
                order[m++] = i;
            }
        }
        // Breaking ties by index fixes the order in which weights are added, and with it the
        // floating-point rounding.
        std::sort(order.begin(), order.begin() + m,
                  [&](int a, int b) { return key[a] != key[b] ? key[a] < key[b] : a < b; });
        // Samples with vn 0 and negative v are on the left for any threshold, so the sweep starts
        // with their weight already there.
        double lw = fl_w, ls = fl_s, best = -1;
        int64_t best_thr = m > 0 ? key[order[0]] : 0;
        for (int j = 0; j <= m; ++j) {
            if (j > 0) {
                lw += w[order[j - 1]];
                ls += wy[order[j - 1]];
            }
            // No threshold can separate equal keys, so the split is scored only once the whole run
            // has moved left.
            if (j > 0 && j < m && key[order[j - 1]] == key[order[j]]) {
                continue;
            }
            int64_t thr;
            if (m == 0) {
                thr = 0;
            } else if (j == 0) {
                thr = key[order[0]];
            } else if (j == m) {
                thr = key[order[m - 1]] + 1;
            } else {
                const int64_t a = key[order[j - 1]], b = key[order[j]];
                // Rounding the midpoint up keeps a < thr <= b, so a goes left and b right even for
                // neighbours: 3 and 4 give 4, 3 and 8 give 6.
                thr = a + (b - a + 1) / 2;
            }
            if (thr < -THRESHOLD_LIMIT || thr > THRESHOLD_LIMIT) {
                continue;
            }
            const double rw = tw - lw, rs = ts - ls;
            const double sc = (lw > 0 ? ls * ls / lw : 0) + (rw > 0 ? rs * rs / rw : 0);
            if (sc > best) {
                best = sc;
                best_thr = thr;
            }
        }
        // Matters when each candidate was out of range and best_thr still holds the initial
        // smallest key.
        best_thr = std::clamp<int64_t>(best_thr, -THRESHOLD_LIMIT, THRESHOLD_LIMIT);
        const int32_t thr = static_cast<int32_t>(best_thr);
        // Leaves from the partition the detector makes with that threshold.
        double sw[2] = {0, 0}, ss[2] = {0, 0};
        std::vector<uint8_t> side(n);
        for (int i = 0; i < n; ++i) {
            // The sides are recomputed with the detector's own test rather than taken from the
            // sweep, so the leaves also fit a clamped threshold.
            side[i] = goes_left(v[i], thr, s.vn[i]) ? 0 : 1;
            sw[side[i]] += w[i];
            ss[side[i]] += wy[i];
        }
        int32_t leaf[2];
        for (int k = 0; k < 2; ++k) {
            const double f = sw[k] > 0 ? ss[k] / sw[k] : 0.0;
            // The leaf is the mean label in Q20. Weight 0.4 with signed weight 0.3 gives 0.75,
            // stored as 786432 at shrinkage 1. An empty side gets 0.
            leaf[k] = static_cast<int32_t>(std::lround(f * shape.shrinkage * 1048576.0));
        }
        double norm = 0;
        for (int i = 0; i < n; ++i) {
            const int32_t l = leaf[side[i]];
            score[i] += l;
            // Uses the rounded integer leaf, so the weights follow what the detector will really
            // add. Samples whose label agrees with the leaf's sign lose weight; zero weights stay
            // zero.
            w[i] *= std::exp(-s.y[i] * (l / 1048576.0));
            norm += w[i];
        }
        for (int i = 0; i < ntrain; ++i) {
            w[i] /= norm;
        }
        Tree tree{feats[bf], thr, leaf[0], leaf[1]};
        // The smallest shift that makes both leaves non-negative: -300 and 500 become 0 and 800
        // with a lift of 300. Adding it to both leaves changes no decision once the threshold
        // rises equally.
        const int32_t lift = std::max(0, -std::min(leaf[0], leaf[1]));
        tree.leaf0 += lift;
        tree.leaf1 += lift;
        shift_total += lift;
        stage.trees.push_back(tree);

        // Must follow the updates of score and shift_total. Running it each round gives progress
        // current rates, and the last call leaves the final threshold.
        calibrate(stage, s, score, hit_rate, shift_total, faces);
        if (progress) {
            progress(t + 1, stage.stats.hit_rate, stage.stats.false_alarm);
        }
    }
    stage.stats.trees = ntrees;
    stage.stats.positives = s.npos;
    stage.stats.negatives = s.nneg;
    stage.stats.calibration = s.ncalib;
    return stage;
}

} // namespace train
