// The trainer's sample sets: positive windows cut from the landmarked faces
// in one framing (plus mirrored and jittered copies), validation windows, the
// negative images with their pyramids, and the mining of negative windows
// that pass every stage trained so far.
#include "samples.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "../common/face_framing.h"
#include "../common/image_load.h"
#include "degrade.h"

namespace train {

namespace fs = std::filesystem;
using camfx_tools::face_box_from_landmarks;
using camfx_tools::FaceBox;
using camfx_tools::FacePoint;

namespace {

// A square in image pixels given by its centre and side. It holds face boxes and also the windows
// cut around them, so usable() can test either.
struct BaseFace {
    double cx, cy, side;
};
// One image file with the faces to cut from it. A landmarked photo can list several; a ready-made
// crop gets a single face at a fixed place.
struct Source {
    std::string path;
    std::vector<BaseFace> faces;
};

// Reads p as four x, y pairs, so it must point to at least eight values. The framing helper gives
// a box by its corner; adding half the side turns that into the centre form used here.
BaseFace frame(const double *p)
{
    const FaceBox b = face_box_from_landmarks(FacePoint{p[0], p[1]}, FacePoint{p[2], p[3]}, FacePoint{p[4], p[5]},
                                              FacePoint{p[6], p[7]});
    return BaseFace{b.x + 0.5 * b.side, b.y + 0.5 * b.side, b.side};
}

// Names are split at white space, so one holding a space would become two entries. A file that
// cannot be opened gives an empty set, which load_data() treats as an error.
std::set<std::string> read_names(const std::string &path)
{
    std::set<std::string> out;
    std::ifstream in(path);
    std::string s;
    while (in >> s) {
        out.insert(s);
    }
    return out;
}

// image -> landmark rows, in file order.
std::map<std::string, std::vector<std::vector<double>>> read_landmarks(const std::string &path)
{
    // The map is sorted by image name, and load_data() builds its sources in that order. A
    // source's index seeds its random draws, so adding an image shifts the draws of the images
    // sorted after it.
    std::map<std::string, std::vector<std::vector<double>>> out;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string name;
        std::vector<double> v(8);
        if (!(ls >> name)) {
            continue;
        }
        bool ok = true;
        for (double &d : v) {
            // Once one number fails to parse, ok stays false and the whole row is dropped, so a
            // header or a short row leaves no face behind. Anything after the eighth number is
            // ignored.
            ok = ok && static_cast<bool>(ls >> d);
        }
        if (ok) {
            out[name].push_back(v);
        }
    }
    return out;
}

// The mean landmarks of the ready-made crops, 0-based pixel indices.
const double CROPS36_MEAN[8] = {12.1, 12.2, 22.8, 12.1, 17.45, 19.0, 17.7, 23.5};
const double LFW_MEAN[8] = {48.1, 57.1, 91.9, 56.4, 70.5, 90.0, 70.8, 106.0};

// A face is used when its box is at least min_side pixels and lies inside the
// image but for a small margin (clamped sampling fills the rest).
bool usable(const BaseFace &f, int w, int h, double min_side)
{
    // The box may stick out by 15 % of its own side. For a side of 40 the margin is 6 pixels: a
    // centre at x = 15 puts the left edge at -5 and passes, while x = 13 puts it at -7 and fails.
    const double m = 0.15 * f.side;
    return f.side >= min_side && f.cx - 0.5 * f.side >= -m && f.cy - 0.5 * f.side >= -m &&
           f.cx + 0.5 * f.side <= w + m && f.cy + 0.5 * f.side <= h + m;
}

// Windows around a face whose side is min_scale to max_scale times the face's
// box (1.4 to 2 by default: the face fills 50 to 70 % of them), their centre moved
// from the face's by up to `shift` of its box either way. The detector's scan
// meets a face in such windows two or more scales above its own, and a hit
// there becomes a group that the face's own group lies inside of.
struct OversizeRange {
    double min_scale;
    double max_scale;
    double shift;
};
// The two windows of a face differ in their draws and in that the second one is mirrored.
constexpr int OVERSIZE_PER_FACE = 2;

void cut_oversize(const Image &img, const BaseFace &f, const OversizeRange &range, Rng &rng, std::vector<uint8_t> &out)
{
    for (int v = 0; v < OVERSIZE_PER_FACE; ++v) {
        // The side is drawn evenly on a log scale, so equal ratios are equally likely; both scales
        // must be above zero. With a range of 1.4 to 2, a draw of 0.5 gives exp((ln 1.4 + ln 2) /
        // 2), about 1.67 times the face's box.
        const double side = f.side * std::exp(std::log(range.min_scale) +
                                              rng.uniform() * (std::log(range.max_scale) - std::log(range.min_scale)));
        const double cx = f.cx + (2 * rng.uniform() - 1) * range.shift * f.side;
        const double cy = f.cy + (2 * rng.uniform() - 1) * range.shift * f.side;
        BaseFace big = f;
        big.cx = cx;
        big.cy = cy;
        big.side = side;
        // A minimum side of 0 leaves just the position test, whose margin now grows with the
        // larger window. The three draws are made before this test, so a rejected first window
        // does not change the second.
        if (!usable(big, img.w, img.h, 0.0)) {
            continue;
        }
        uint8_t win[WIN * WIN];
        sample_window(img, cx, cy, side, 0.0, (v & 1) != 0, win);
        out.insert(out.end(), win, win + WIN * WIN);
    }
}

// How far the jittered copies of a face move: up to shift_x and shift_y
// window cells sideways and up or down, and up to roll_degrees either way.
struct JitterRange {
    double roll_degrees;
    double shift_x;
    double shift_y;
};

// What cut_faces writes besides the face windows; null members are skipped.
struct CutExtras {
    int degraded_pairs = 0; // the last 2 * degraded_pairs variants of a face are degraded copies
    std::vector<uint8_t> *oversize = nullptr;
    // Must be set whenever oversize is, since cut_faces() dereferences it without a test.
    const OversizeRange *oversize_range = nullptr;
    std::vector<uint8_t> *placement = nullptr;
    std::vector<uint8_t> *scan = nullptr;    // scan windows of every usable face
    std::vector<int> *scan_counts = nullptr; // and how many each face has
};

// Appends variants_per_face consecutive windows for each usable face, ordered by source and then
// by face. Later code depends on this layout: window i belongs to face i / variants_per_face.
// Skipped faces leave no gap, so face numbers count usable faces only. count is the number of
// windows in out afterwards, including those it held before the call.
void cut_faces(const std::vector<Source> &sources, int variants_per_face, uint64_t seed, const JitterRange *jitter,
               double min_side, std::vector<uint8_t> &out, int &count, const CutExtras &extras = CutExtras{})
{
    // Decoding decides which faces are usable, so every source reports its
    // windows and they are gathered in source order.
    std::vector<std::vector<uint8_t>> per(sources.size());
    // Each source fills its own element of these vectors, so the threads share no buffer and the
    // joined result does not depend on which one finishes first.
    std::vector<std::vector<uint8_t>> per_oversize(sources.size());
    std::vector<std::vector<uint8_t>> per_placement(sources.size());
    std::vector<std::vector<uint8_t>> per_scan(sources.size());
    std::vector<std::vector<int>> per_scan_counts(sources.size());
    // With 3 jittered and 2 degraded pairs, load_data() asks for 2 * (1 + 3 + 2) = 12 variants.
    // The first degraded one is then 12 - 4 = 8: variants 0 and 1 are the plain face and its
    // mirror image, 2 to 7 are jittered, 8 to 11 degraded.
    const int first_degraded = variants_per_face - 2 * extras.degraded_pairs;
    parallel_for(
        static_cast<int64_t>(sources.size()),
        [&](int64_t si) {
            Image img;
            // An unreadable image is reported and adds no faces, and the run goes on with the
            // others.
            if (!load_grey(sources[si].path, img)) {
                std::fprintf(stderr, "train_cascade: cannot read %s\n", sources[si].path.c_str());
                return;
            }
            for (size_t fi = 0; fi < sources[si].faces.size(); ++fi) {
                const BaseFace &f = sources[si].faces[fi];
                if (!usable(f, img.w, img.h, min_side)) {
                    continue;
                }
                // The generator depends on the seed, the source and the face's place in it, not on
                // the thread or on other faces. The extras below use generators with other salts,
                // so switching one of them on leaves the face windows as they were.
                Rng rng(hash_of(seed, 77, static_cast<uint64_t>(si), fi));
                for (int v = 0; v < variants_per_face; ++v) {
                    const bool mirror = (v & 1) != 0;
                    double cx = f.cx, cy = f.cy, side = f.side, angle = 0;
                    // The first two variants stay exactly on the face. Without a jitter range, as
                    // for the validation faces, no variant is moved.
                    if (jitter && v >= 2) {
                        const double cell = f.side / WIN;
                        cx += (2 * rng.uniform() - 1) * jitter->shift_x * cell;
                        cy += (2 * rng.uniform() - 1) * jitter->shift_y * cell;
                        // The side changes by a factor between 1 / 1.1 and 1.1, again evenly on a
                        // log scale, so that growing and shrinking are equally likely.
                        side *= std::exp((2 * rng.uniform() - 1) * std::log(1.1));
                        angle = (2 * rng.uniform() - 1) * jitter->roll_degrees * 3.14159265358979 / 180;
                    }
                    uint8_t win[WIN * WIN];
                    // Testing v >= 2 as well keeps the plain pair undegraded even if the degraded
                    // pairs would cover all the variants. Degraded copies have already been
                    // jittered above when a range is given.
                    if (v >= first_degraded && v >= 2) {
                        uint8_t big[DEGRADE_SIDE * DEGRADE_SIDE];
                        // The patch has DEGRADE_SIDE cells a side instead of WIN, and the sampled
                        // side is scaled by the same ratio. A cell thus covers as many source
                        // pixels as in a plain window, and the patch differs in how much
                        // surroundings it takes in.
                        sample_patch(img, cx, cy, side * DEGRADE_SIDE / WIN, angle, mirror, DEGRADE_SIDE, big);
                        const FaceDegradation d = draw_face_degradation(rng);
                        degrade_face_window(big, d, rng, win);
                    } else {
                        sample_window(img, cx, cy, side, angle, mirror, win);
                    }
                    per[si].insert(per[si].end(), win, win + WIN * WIN);
                }
                if (extras.oversize) {
                    Rng big_rng(hash_of(seed, 79, static_cast<uint64_t>(si), fi));
                    cut_oversize(img, f, *extras.oversize_range, big_rng, per_oversize[si]);
                }
                if (extras.placement) {
                    Rng place_rng(hash_of(seed, 89, static_cast<uint64_t>(si), fi));
                    cut_placement(img, f.cx, f.cy, f.side, place_rng, per_placement[si]);
                }
                if (extras.scan) {
                    Rng scan_rng(hash_of(seed, 83, static_cast<uint64_t>(si), fi));
                    const size_t before = per_scan[si].size();
                    cut_scan_windows(img, f.cx, f.cy, f.side, scan_rng, per_scan[si]);
                    // One count is stored per usable face, in the order of the face windows, so
                    // entry f describes face f. load_data() needs this to find the scan windows of
                    // a given face.
                    per_scan_counts[si].push_back(static_cast<int>((per_scan[si].size() - before) / (WIN * WIN)));
                }
            }
        },
        8);
    for (auto &p : per) {
        out.insert(out.end(), p.begin(), p.end());
    }
    // Joins the parts in source order. A null target means that the extra was not asked for, and
    // its parts are empty.
    auto gather = [](std::vector<std::vector<uint8_t>> &parts, std::vector<uint8_t> *into) {
        if (into) {
            for (auto &p : parts) {
                into->insert(into->end(), p.begin(), p.end());
            }
        }
    };
    gather(per_oversize, extras.oversize);
    gather(per_placement, extras.placement);
    gather(per_scan, extras.scan);
    if (extras.scan_counts) {
        for (auto &c : per_scan_counts) {
            extras.scan_counts->insert(extras.scan_counts->end(), c.begin(), c.end());
        }
    }
    count = static_cast<int>(out.size() / (WIN * WIN));
}

} // namespace

// The folder is searched with its subfolders, and files are chosen by name without being opened.
// The paths are sorted because directory order is unspecified while negative_split() and the image
// seeds depend on list positions. A missing folder gives an empty list.
std::vector<std::string> pictures_under(const std::string &dir)
{
    std::vector<std::string> out;
    if (!fs::exists(dir)) {
        return out;
    }
    for (const auto &e : fs::recursive_directory_iterator(dir)) {
        if (e.is_regular_file()) {
            const camfx_tools::ImageKind kind = camfx_tools::image_kind_from_name(e.path().string());
            if (kind == camfx_tools::ImageKind::JPEG || kind == camfx_tools::ImageKind::PNG) {
                out.push_back(e.path().string());
            }
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

namespace {

// Each level is scaled from the full image, not from the level before it. The factor must be above
// 1 or the loop would not end. With a window of 20, a 100 x 60 image at factor 1.2 gives 100 x 60,
// 83 x 50, 69 x 41, 57 x 34, 48 x 28, 40 x 24 and 33 x 20; 27 x 16 is too small. The full image is
// stored without a size test, so callers check that first.
std::vector<Image> pyramid(const Image &img, double factor)
{
    std::vector<Image> levels;
    levels.push_back(img);
    for (int l = 1;; ++l) {
        const double s = std::pow(factor, l);
        const int w = static_cast<int>(img.w / s);
        const int h = static_cast<int>(img.h / s);
        if (w < WIN || h < WIN) {
            break;
        }
        levels.push_back(downscale_area(img, w, h));
    }
    return levels;
}

// A level image seen mirrored (orient bit 0) and/or upside down (bit 1).
void oriented(const Image &src, int orient, std::vector<uint8_t> &out)
{
    out.resize(src.px.size());
    for (int y = 0; y < src.h; ++y) {
        // The vertical flip picks the source row and the horizontal one reverses the copy within
        // it, so orient 3 is a half turn. The size stays the same.
        const int sy = (orient & 2) ? src.h - 1 - y : y;
        const uint8_t *row = src.px.data() + static_cast<size_t>(sy) * src.w;
        uint8_t *dst = out.data() + static_cast<size_t>(y) * src.w;
        if (orient & 1) {
            for (int x = 0; x < src.w; ++x) {
                dst[x] = row[src.w - 1 - x];
            }
        } else {
            std::copy(row, row + src.w, dst);
        }
    }
}

// Counts the levels of a w x h image with the same rounding as pyramid(), but gives 0 if the image
// itself is smaller than a window. The mining of pool images uses it to know their levels before
// building them, so the size formulas must stay alike.
int level_count(int w, int h, double factor)
{
    int n = 0;
    for (int l = 0;; ++l) {
        const double sc = std::pow(factor, l);
        if (static_cast<int>(w / sc) < WIN || static_cast<int>(h / sc) < WIN) {
            return n;
        }
        ++n;
    }
}

} // namespace

// The window at (x, y) of the image seen in one orientation (as oriented()).
void oriented_window(const Image &src, int orient, int x, int y, uint8_t out[WIN * WIN])
{
    // Reads the window straight from the unflipped image, which spares flipping a whole level for
    // a few windows. x and y are positions in the flipped view: with a width of 100 and orient 1,
    // column 0 of a window at x = 0 comes from source column 99. The window must lie inside the
    // image.
    for (int r = 0; r < WIN; ++r) {
        const int sy = (orient & 2) ? src.h - 1 - (y + r) : y + r;
        const uint8_t *row = src.px.data() + static_cast<size_t>(sy) * src.w;
        for (int c = 0; c < WIN; ++c) {
            out[r * WIN + c] = row[(orient & 1) ? src.w - 1 - (x + c) : x + c];
        }
    }
}

// The positions of [0, n) that a Bernoulli(q) draw keeps, in order, drawn
// as geometric gaps.
std::vector<int64_t> sample_positions(int64_t n, double q, Rng &rng)
{
    std::vector<int64_t> out;
    if (q <= 0 || n <= 0) {
        return out;
    }
    if (q >= 1) {
        out.resize(static_cast<size_t>(n));
        for (int64_t i = 0; i < n; ++i) {
            out[static_cast<size_t>(i)] = i;
        }
        return out;
    }
    // The log of the chance that a position is skipped. log1p keeps its precision when q is tiny,
    // where 1 - q would round.
    const double log_miss = std::log1p(-q);
    for (int64_t at = -1;;) {
        const double u = 1.0 - rng.uniform(); // (0, 1]
        // The number of positions skipped before the next kept one. For q = 0.25 and u = 0.3 it is
        // floor(-1.204 / -0.288) = 4, so the first position kept is 4. The cost grows with the
        // positions kept, not with n.
        const double gap = std::floor(std::log(u) / log_miss);
        // The gap is compared as a double before it is converted, because a small q can give one
        // too large for an integer. With n = 5 at the start, a gap of 4 still reaches the last
        // position and a gap of 5 ends the draw.
        if (gap >= static_cast<double>(n - at - 1)) {
            return out;
        }
        at += 1 + static_cast<int64_t>(gap);
        out.push_back(at);
    }
}

// Windows lie back to back in px, WIN * WIN bytes each, so window i starts at i * WIN * WIN. Code
// that appends to px must add whole windows.
int SampleSet::count() const
{
    return static_cast<int>(px.size() / (WIN * WIN));
}

// Fills files and a flag for each in held. The files are ranked by a hash of their list position,
// and the first tenth, rounded down, is held out: 57 files give 5, fewer than 10 give none. Since
// positions are hashed, adding a picture or reordering the extra folders can change the split even
// under the same seed.
void negative_split(const Config &cfg, std::vector<std::string> &files, std::vector<bool> &held)
{
    files = pictures_under(cfg.data + "/negatives");
    for (const std::string &extra : cfg.extra_negatives) {
        const auto more = pictures_under(extra);
        files.insert(files.end(), more.begin(), more.end());
    }
    std::vector<size_t> order(files.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return hash_of(cfg.seed, 91, a) < hash_of(cfg.seed, 91, b); });
    held.assign(files.size(), false);
    for (size_t k = 0; k < files.size() / 10; ++k) {
        held[order[k]] = true;
    }
}

// Cuts the windows that a detector scan would place near the face. It imagines the face 24 to 100
// pixels wide, works out the scan's scale and grid step for that size, and samples the matching
// windows from the real image, whatever the face's size there. Positions are not tested against
// the image border.
void cut_scan_windows(const Image &img, double cx, double cy, double side, Rng &rng, std::vector<uint8_t> &out)
{
    const double imagined = std::exp(std::log(24.0) + rng.uniform() * (std::log(100.0) - std::log(24.0)));
    const double phase = rng.uniform();
    // The two passes are neighbouring scales a factor of 1.2 apart: the first has a ratio from
    // 0.83 up to 1, the second from 1 up to 1.2.
    for (int m = -1; m <= 0; ++m) {
        const double ratio = std::pow(1.2, phase + m);    // window side over face box: 0.83 to 1.2
        const double scale = ratio * imagined / WIN;      // the detector's scale there
        // In the image the scan moves at least 2 pixels. For an imagined face of 24, a ratio of 1
        // and a window of 20, the scale is 1.2 and the step 2 / 1.2 = 1.67 window pixels; for a
        // face of 100 the scale is 5 and the step is 1.
        const double step = std::max(2.0, scale) / scale; // its grid step in window pixels
        const double cell = ratio * side / WIN;           // a window pixel in the source
        // The grid is shifted by up to half a step either way, so the face can lie anywhere
        // between its points.
        const double ox = (rng.uniform() - 0.5) * step;
        const double oy = (rng.uniform() - 0.5) * step;
        // Offsets of more than 2 window pixels are dropped below. The step is at least 1 and the
        // shift at most half of it, so index 4 already lies 3.5 or more away and the loop misses
        // none. A step of 1 with no shift keeps 5 x 5 windows, a step of 1.67 keeps 3 x 3.
        for (int j = -4; j <= 4; ++j) {
            const double dy = oy + j * step;
            if (std::fabs(dy) > 2.0) {
                continue;
            }
            for (int i = -4; i <= 4; ++i) {
                const double dx = ox + i * step;
                if (std::fabs(dx) > 2.0) {
                    continue;
                }
                uint8_t win[WIN * WIN];
                sample_window(img, cx + dx * cell, cy + dy * cell, ratio * side, 0.0, false, win);
                out.insert(out.end(), win, win + WIN * WIN);
            }
        }
    }
}

// Cuts up to two badly placed windows. One is too small, at 0.6 to 0.75 of the box and nearly
// centred; the other has about the right size but is moved by 0.25 to 0.4 of the box in a random
// direction. For a box of 40 that means a side of 24 to 30, and a move of 10 to 16 pixels. The
// random numbers are drawn before either window is tested, so dropping one leaves the other
// unchanged.
void cut_placement(const Image &img, double cx, double cy, double side, Rng &rng, std::vector<uint8_t> &out)
{
    const double small = side * (0.6 + 0.15 * rng.uniform());
    const double sx = cx + (2 * rng.uniform() - 1) * 0.1 * side;
    const double sy = cy + (2 * rng.uniform() - 1) * 0.1 * side;
    const double turn = 6.283185307179586 * rng.uniform();
    const double off = side * (0.25 + 0.15 * rng.uniform());
    const double moved = side * std::exp((2 * rng.uniform() - 1) * std::log(1.1));
    const BaseFace cuts[2] = {{sx, sy, small}, {cx + off * std::cos(turn), cy + off * std::sin(turn), moved}};
    for (int k = 0; k < 2; ++k) {
        // The scan never sees a window under 20 image pixels.
        if (cuts[k].side < WIN || !usable(cuts[k], img.w, img.h, 0.0)) {
            // Small faces lose the first cut this way: a box of 30 at 0.6 gives a side of 18.
            continue;
        }
        uint8_t win[WIN * WIN];
        sample_window(img, cuts[k].cx, cuts[k].cy, cuts[k].side, 0.0, k == 1, win);
        out.insert(out.end(), win, win + WIN * WIN);
    }
}

namespace {

// The pool's held-back images measured after every stage: a seeded share.
std::vector<std::string> pool_heldback_sample(const Config &cfg)
{
    std::vector<std::string> out;
    for (const std::string &f : pictures_under(cfg.negatives_pool + "/heldback")) {
        // The top 53 bits of the hash become a number in [0, 1) that is compared with the share,
        // so 0 picks no file and 1 picks them all. The key is the path below the pool folder:
        // moving the pool or adding files does not change the choice for a file. std::hash can
        // differ between standard libraries, and the sample with it.
        if ((hash_of(cfg.seed, 97, std::hash<std::string>{}(f.substr(cfg.negatives_pool.size()))) >> 11) *
                (1.0 / 9007199254740992.0) <
            cfg.heldback_share) {
            out.push_back(f);
        }
    }
    return out;
}

} // namespace

// Fills data in an order that matters: Caltech faces, crops, scan windows, validation faces,
// negatives, then the pool. It returns false when landmarks or splits are missing or the pool has
// no training pictures; by the latter point data is already partly filled.
bool load_data(const Config &cfg, Data &data)
{
    const std::string faces = cfg.data + "/faces";
    // These settings are copied because is_calibration_face() and mine_negatives() get data but
    // not the configuration. The first is called further down in this function, so its flag has to
    // be set by then.
    data.calibrate_on_caltech = cfg.calibrate_on_caltech;
    data.pyramid = cfg.pyramid;
    data.seed = cfg.seed;
    const auto train_names = read_names(faces + "/caltech/splits/train_images.txt");
    const auto val_names = read_names(faces + "/caltech/splits/val_images.txt");
    const auto marks = read_landmarks(faces + "/caltech/landmarks.txt");
    if (train_names.empty() || val_names.empty() || marks.empty()) {
        std::fprintf(stderr, "train_cascade: no landmarks or splits under %s\n", faces.c_str());
        return false;
    }
    std::vector<Source> train_src, val_src, crop_src;
    for (const auto &[name, rows] : marks) {
        Source s{faces + "/caltech/images/" + name, {}};
        for (const auto &r : rows) {
            s.faces.push_back(frame(r.data()));
        }
        // An image named in both lists counts as a training image, and one named in neither is
        // left out.
        if (train_names.count(name)) {
            train_src.push_back(s);
        } else if (val_names.count(name)) {
            val_src.push_back(s);
        }
    }
    if (cfg.use_crops36) {
        for (const std::string &p : pictures_under(faces + "/crops36/images")) {
            crop_src.push_back(Source{p, {frame(CROPS36_MEAN)}});
        }
    }
    if (cfg.use_lfw) {
        for (const std::string &p : pictures_under(faces + "/lfw")) {
            crop_src.push_back(Source{p, {frame(LFW_MEAN)}});
        }
    }
    const int variants = 2 * (1 + cfg.jitters + cfg.degraded);
    // The Caltech faces come first, so that calibration faces can be drawn
    // from them alone.
    const JitterRange jitter{cfg.max_roll, cfg.max_shift_x, cfg.max_shift_y};
    const OversizeRange oversize{cfg.oversize_min, cfg.oversize_max, cfg.oversize_shift};
    std::vector<uint8_t> scan;
    std::vector<int> scan_counts;
    CutExtras caltech_extras;
    caltech_extras.degraded_pairs = cfg.degraded;
    // A null target switches an extra off. Oversize and placement windows are cut from the Caltech
    // photos alone; the crops further down get neither.
    caltech_extras.oversize = cfg.oversize_share > 0 ? &data.oversize.px : nullptr;
    caltech_extras.oversize_range = &oversize;
    caltech_extras.placement = cfg.placement_share > 0 ? &data.placement.px : nullptr;
    caltech_extras.scan = cfg.early_stages > 0 ? &scan : nullptr;
    caltech_extras.scan_counts = &scan_counts;
    cut_faces(train_src, variants, cfg.seed, &jitter, 16.0, data.positives.px, data.caltech_faces, caltech_extras);
    // cut_faces() counts windows. Each usable face wrote exactly `variants` of them, so the
    // division leaves no remainder.
    data.caltech_faces /= variants;
    std::vector<uint8_t> crops;
    int ncrops = 0;
    CutExtras crop_extras;
    crop_extras.degraded_pairs = cfg.degraded;
    crop_extras.scan = caltech_extras.scan;
    crop_extras.scan_counts = &scan_counts;
    // The crops add to the same scan buffers as the Caltech faces, in the same order as their
    // windows join the positives, so face numbers agree between the two. The seed differs by one
    // because source numbers start again at 0 and would otherwise repeat the Caltech draws.
    cut_faces(crop_src, variants, cfg.seed + 1, &jitter, 16.0, crops, ncrops, crop_extras);
    data.positives.px.insert(data.positives.px.end(), crops.begin(), crops.end());
    data.positive_faces = data.positives.count() / variants;
    if (cfg.early_stages > 0) {
        // Keep the scan windows of the calibration faces only.
        size_t at = 0;
        // `at` is the first scan window of face f and has to advance past skipped faces too. With
        // counts of 12, 9 and 15, the windows of face 2 start at 21.
        for (int f = 0; f < static_cast<int>(scan_counts.size()); ++f) {
            const size_t n = static_cast<size_t>(scan_counts[f]);
            if (is_calibration_face(data, cfg.seed, f) && n > 0) {
                data.scan.windows.px.insert(data.scan.windows.px.end(), scan.begin() + at * WIN * WIN,
                                            scan.begin() + (at + n) * WIN * WIN);
                // Gives the n windows of this face its new number, then raises the number for the
                // next one. Kept faces are thus numbered from 0 without gaps.
                data.scan.face.insert(data.scan.face.end(), n, data.scan.faces++);
            }
            at += n;
        }
        std::fprintf(stderr, "train_cascade: %d scan windows of %d calibration faces\n", data.scan.windows.count(),
                     data.scan.faces);
    }
    int nval = 0;
    // Validation uses one plain window per face, with no mirroring or jitter, and asks for a
    // larger face than training does: 20 pixels instead of 16.
    cut_faces(val_src, 1, cfg.seed, nullptr, 20.0, data.validation.px, nval);
    std::fprintf(stderr, "train_cascade: %d positive faces (%d Caltech; %d windows), %d validation faces\n",
                 data.positive_faces, data.caltech_faces, data.positives.count(), data.validation.count());
    if (cfg.oversize_share > 0) {
        std::fprintf(stderr, "train_cascade: %d oversize windows around the Caltech faces\n", data.oversize.count());
    }
    if (cfg.placement_share > 0) {
        std::fprintf(stderr, "train_cascade: %d placement windows on the Caltech faces\n", data.placement.count());
    }

    // Negatives: a seeded tenth of the images is held out for measuring.
    std::vector<std::string> neg;
    std::vector<bool> held;
    negative_split(cfg, neg, held);
    std::vector<std::vector<Image>> levels(neg.size());
    parallel_for(static_cast<int64_t>(neg.size()), [&](int64_t i) {
        Image img;
        // An image that cannot be read or cannot hold a window keeps an empty level list, and the
        // loop below skips it.
        if (!load_grey(neg[i], img) || img.w < WIN || img.h < WIN) {
            return;
        }
        // Held-out images have a fixed factor of 1.2, so the levels they are measured on do not
        // change with the mining pyramid in cfg.
        levels[i] = pyramid(img, held[i] ? 1.2 : cfg.pyramid);
    });
    for (size_t i = 0; i < neg.size(); ++i) {
        if (levels[i].empty()) {
            continue;
        }
        NegImage n;
        // Taken from the full-size level alone, and before the levels are moved out of the vector.
        n.megapixels = levels[i][0].w * static_cast<double>(levels[i][0].h) / 1e6;
        n.levels = std::move(levels[i]);
        (held[i] ? data.heldout : data.negatives).push_back(std::move(n));
    }
    for (size_t i = 0; i < data.negatives.size(); ++i) {
        for (size_t l = 0; l < data.negatives[i].levels.size(); ++l) {
            const Image &lv = data.negatives[i].levels[l];
            // The number of places a window fits. With a window of 20, a 100 x 60 level has 81 *
            // 41 = 3321, and its four orientations together 13284. total_windows adds these up and
            // sets the sampling rate in mine_negatives().
            const int64_t positions = static_cast<int64_t>(lv.w - WIN + 1) * (lv.h - WIN + 1);
            for (int o = 0; o < 4; ++o) {
                data.jobs.push_back(MineJob{static_cast<int>(i), static_cast<int>(l), o, positions});
                data.total_windows += positions;
            }
        }
    }
    // Adds a second look, the degraded one, at each level. These jobs go after the plain ones,
    // whose numbers therefore stay the same with the option on or off; mining derives its random
    // keys from job numbers.
    if (cfg.degrade_negatives) {
        for (size_t i = 0; i < data.negatives.size(); ++i) {
            for (size_t l = 0; l < data.negatives[i].levels.size(); ++l) {
                const Image &lv = data.negatives[i].levels[l];
                const int64_t positions = static_cast<int64_t>(lv.w - WIN + 1) * (lv.h - WIN + 1);
                for (int o = 0; o < 4; ++o) {
                    data.jobs.push_back(MineJob{static_cast<int>(i), static_cast<int>(l), o, positions, 1, false});
                    data.total_windows += positions;
                }
            }
        }
    }
    std::fprintf(stderr, "train_cascade: %zu negative images for mining (%lld windows), %zu held out\n",
                 data.negatives.size(), static_cast<long long>(data.total_windows), data.heldout.size());
    if (!cfg.negatives_pool.empty()) {
        const std::vector<std::string> train_files = pictures_under(cfg.negatives_pool + "/train");
        const std::vector<std::string> held_files = pool_heldback_sample(cfg);
        if (train_files.empty()) {
            std::fprintf(stderr, "train_cascade: no JPEG under %s/train\n", cfg.negatives_pool.c_str());
            return false;
        }
        data.pool.resize(train_files.size());
        parallel_for(static_cast<int64_t>(train_files.size()), [&](int64_t i) {
            if (!load_grey(train_files[i], data.pool[i]) || data.pool[i].w < WIN || data.pool[i].h < WIN) {
                // A bad image is emptied but keeps its place, because jobs refer to pool images by
                // index.
                data.pool[i] = Image{};
            }
        });
        std::vector<std::vector<Image>> held_levels(held_files.size());
        parallel_for(static_cast<int64_t>(held_files.size()), [&](int64_t i) {
            Image img;
            if (load_grey(held_files[i], img) && img.w >= WIN && img.h >= WIN) {
                held_levels[i] = pyramid(img, 1.2);
            }
        });
        double held_mp = 0;
        for (auto &lv : held_levels) {
            if (!lv.empty()) {
                NegImage n;
                n.megapixels = lv[0].w * static_cast<double>(lv[0].h) / 1e6;
                held_mp += n.megapixels;
                n.levels = std::move(lv);
                data.pool_heldout.push_back(std::move(n));
            }
        }
        int64_t pool_windows = 0;
        double pool_mp = 0;
        for (size_t i = 0; i < data.pool.size(); ++i) {
            const Image &img = data.pool[i];
            if (img.px.empty()) {
                continue;
            }
            pool_mp += img.w * static_cast<double>(img.h) / 1e6;
            int64_t positions = 0;
            // A pool image is stored at full size only and its levels are built during mining, so
            // their positions are counted from the sizes alone. One job stands for all levels and
            // orientations, hence the factor of 4. The sizes must match those computed in
            // mine_negatives().
            for (int l = 0;; ++l) {
                const double sc = std::pow(cfg.pyramid, l);
                const int w = static_cast<int>(img.w / sc), h = static_cast<int>(img.h / sc);
                if (w < WIN || h < WIN) {
                    break;
                }
                positions += 4 * static_cast<int64_t>(w - WIN + 1) * (h - WIN + 1);
            }
            for (int look = 0; look < (cfg.degrade_negatives ? 2 : 1); ++look) {
                data.jobs.push_back(MineJob{static_cast<int>(i), 0, 0, positions, look, true});
                data.total_windows += positions;
                pool_windows += positions;
            }
        }
        std::fprintf(stderr,
                     "train_cascade: pool: %zu images (%.0f MP, %lld windows) for mining, %zu held-back images "
                     "(%.0f MP) measured\n",
                     data.pool.size(), pool_mp, static_cast<long long>(pool_windows), data.pool_heldout.size(),
                     held_mp);
    }
    return true;
}

// Judges a single window by building its own small integrals. The cascade must be bound with
// stride II, the row length of these tables; one bound for a whole image would read the wrong
// entries.
bool window_accepted(const BoundCascade &bc, const uint8_t *px)
{
    int32_t sum[II_SIZE];
    int64_t sq[II_SIZE];
    window_integrals(px, sum, sq);
    return cascade_accepts(bc, sum, sq);
}

// Decides by hash alone, so that load_data() and select_positives() agree on a face if they pass
// the same seed. It picks about a quarter of the Caltech faces, or about an eighth of all faces.
// The first form relies on Caltech faces being numbered before the crops.
bool is_calibration_face(const Data &data, uint64_t seed, int face)
{
    if (data.calibrate_on_caltech) {
        return face < data.caltech_faces && hash_of(seed, 5, static_cast<uint64_t>(face)) % 4 == 0;
    }
    return hash_of(seed, 5, static_cast<uint64_t>(face)) % 8 == 0;
}

namespace {

// Up to want of the windows of `from` flagged in ok, in the order that the
// key (seed, salt, stage, index) sorts them.
SampleSet take_in_seeded_order(const SampleSet &from, const std::vector<uint8_t> &ok, int want, uint64_t seed,
                               uint64_t salt, int stage)
{
    // ok needs one flag per window of `from`, and want must not be negative. The stage is part of
    // the sort key, so the windows kept when there are too many differ from stage to stage. With
    // fewer than want, all flagged ones are returned.
    std::vector<int> order;
    for (int i = 0; i < static_cast<int>(ok.size()); ++i) {
        if (ok[i]) {
            order.push_back(i);
        }
    }
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return hash_of(seed, salt, stage, a) < hash_of(seed, salt, stage, b); });
    if (static_cast<int>(order.size()) > want) {
        order.resize(want);
    }
    SampleSet s;
    for (int i : order) {
        const uint8_t *p = &from.px[static_cast<size_t>(i) * WIN * WIN];
        s.px.insert(s.px.end(), p, p + WIN * WIN);
    }
    return s;
}

} // namespace

// Picks from the calibration faces or from the remaining ones, and only windows that the given
// stages accept. The choice is made per face, so the mirrored, jittered and degraded copies of one
// face do not end up on both sides.
SampleSet select_positives(const Data &data, const std::vector<Stage> &stages, int want, uint64_t seed, int stage,
                           bool calibration)
{
    const BoundCascade bc = bind_cascade(stages, static_cast<int>(stages.size()), II);
    const int n = data.positives.count();
    const int variants = data.positive_faces ? n / data.positive_faces : 1;
    // Bytes rather than a vector<bool>, whose packed bits would make threads writing neighbouring
    // flags race.
    std::vector<uint8_t> ok(n, 0);
    parallel_for(
        n,
        [&](int64_t i) {
            if (is_calibration_face(data, seed, static_cast<int>(i / variants)) == calibration) {
                ok[i] = window_accepted(bc, &data.positives.px[i * WIN * WIN]) ? 1 : 0;
            }
        },
        256);
    return take_in_seeded_order(data.positives, ok, want, seed, 13, stage);
}

// As select_positives(), but without a calibration split: the windows around calibration faces are
// candidates too. Its own salt keeps this order unrelated to that of the other sets.
SampleSet select_oversize(const Data &data, const std::vector<Stage> &stages, int want, uint64_t seed, int stage)
{
    const BoundCascade bc = bind_cascade(stages, static_cast<int>(stages.size()), II);
    const int n = data.oversize.count();
    std::vector<uint8_t> ok(n, 0);
    parallel_for(
        n, [&](int64_t i) { ok[i] = window_accepted(bc, &data.oversize.px[i * WIN * WIN]) ? 1 : 0; }, 256);
    return take_in_seeded_order(data.oversize, ok, want, seed, 31, stage);
}

// The share of the windows in the set that pass the stages, or 0 for an empty set.
double accepted_share(const SampleSet &set, const std::vector<Stage> &stages)
{
    const BoundCascade bc = bind_cascade(stages, static_cast<int>(stages.size()), II);
    std::atomic<int> hits{0};
    parallel_for(
        set.count(),
        [&](int64_t i) {
            if (window_accepted(bc, &set.px[i * WIN * WIN])) {
                hits.fetch_add(1);
            }
        },
        256);
    return set.count() ? hits.load() / static_cast<double>(set.count()) : 0.0;
}

// Collects up to want negative windows that the cascade, bound with `pass` stages, accepts. It
// samples a small share of the windows first and widens the share round by round until it has
// enough or has reached the full share. examined receives the number of windows tested, which
// gives the caller a false accept rate along with the result.
SampleSet mine_negatives(const Data &data, const std::vector<Stage> &stages, int pass, int want, uint64_t seed,
                         int stage, double fa_estimate, long long &examined)
{
    SampleSet out;
    examined = 0;
    if (data.jobs.empty() || want <= 0) {
        return out;
    }
    std::vector<size_t> order(data.jobs.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    // The jobs are shuffled anew for each stage and pass, since a round can stop before it gets to
    // the last of them.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return hash_of(seed, 29, stage, pass, a) < hash_of(seed, 29, stage, pass, b);
    });
    // Aims at twice the wanted hits if the estimate holds. For want = 5000, 1e9 windows and an
    // estimate of 0.001, p is 10000 / 1e6 = 0.01, and the rounds use 0.01, 0.08, 0.64 and 1. The
    // floor of 1e-12 prevents a division by zero.
    double p = 2.0 * want / (static_cast<double>(data.total_windows) * std::max(fa_estimate, 1e-12));
    p = std::min(1.0, std::max(p, 1e-9));
    double prev = 0;
    std::atomic<long long> seen{0};
    // want is checked between batches. The batch size depends on the thread count, and so can
    // examined, but not the windows returned: they are joined in job order and cut at want.
    const int batch = 4 * thread_count();
    const BoundCascade window_bc = bind_cascade(stages, pass, II);
    for (int round = 0;; ++round) {
        // This round takes the positions whose hash lies from lo up to hi. A share of 1 is handled
        // apart because 1.0 times that constant is 2^64 as a double, which does not fit the
        // integer.
        const uint64_t lo = prev >= 1.0 ? UINT64_MAX : static_cast<uint64_t>(prev * 18446744073709551615.0);
        const uint64_t hi = p >= 1.0 ? UINT64_MAX : static_cast<uint64_t>(p * 18446744073709551615.0);
        // Limits what one job can add in a round, so that a few difficult images do not fill the
        // set: want = 5000 allows 100 per job. In the last round the limit rises to want, as there
        // is no later round to make up for it.
        const int cap = p >= 1.0 ? want : std::max(8, want / 50);
        for (size_t b0 = 0; b0 < order.size() && out.count() < want; b0 += batch) {
            const size_t b1 = std::min(order.size(), b0 + batch);
            std::vector<std::vector<uint8_t>> found(b1 - b0);
            parallel_for(static_cast<int64_t>(b1 - b0), [&](int64_t k) {
                const size_t ji = order[b0 + k];
                const MineJob &job = data.jobs[ji];
                // The round is left out of this key on purpose. A position then has the same hash
                // in each round, and as the bands of the rounds do not overlap, a plain job does
                // not test a window twice.
                const uint64_t key = hash_of(seed, 31, stage, ji);
                long long local = 0;
                int hits = 0;
                // Scans one level image in one orientation at the sampled
                // positions; the position hash runs on over the levels of a
                // pool job (row offset) so that each level samples afresh.
                auto scan_level = [&](const Image &lv, int orient, uint64_t level_key) {
                    std::vector<uint8_t> img;
                    oriented(lv, orient, img);
                    const int stride = lv.w + 1;
                    std::vector<int32_t> sum(static_cast<size_t>(stride) * (lv.h + 1));
                    std::vector<int64_t> sq(sum.size());
                    image_integrals(img.data(), lv.w, lv.h, sum.data(), sq.data());
                    // Bound again for each level because the feature offsets depend on the row
                    // length of its integral tables.
                    const BoundCascade bc = bind_cascade(stages, pass, stride);
                    for (int y = 0; y + WIN <= lv.h && hits < cap; ++y) {
                        for (int x = 0; x + WIN <= lv.w && hits < cap; ++x) {
                            // Row and column give distinct values while the width is below 65536.
                            // With fewer than 65536 rows the sum stays below 2^32, the distance
                            // between the level keys of a pool job.
                            const uint64_t h = mix64(level_key + static_cast<uint64_t>(y) * 65536 + x);
                            if (h < lo || (h >= hi && hi != UINT64_MAX)) {
                                continue;
                            }
                            ++local;
                            const size_t o = static_cast<size_t>(y) * stride + x;
                            if (cascade_accepts(bc, sum.data() + o, sq.data() + o)) {
                                // Copies the pixels from the flipped image, so the stored window
                                // is the one that the cascade judged.
                                for (int r = 0; r < WIN; ++r) {
                                    const uint8_t *row = img.data() + static_cast<size_t>(y + r) * lv.w + x;
                                    found[k].insert(found[k].end(), row, row + WIN);
                                }
                                ++hits;
                            }
                        }
                    }
                };
                if (!job.pool && job.look == 0) {
                    scan_level(data.negatives[job.image].levels[job.level], job.orient, key);
                } else {
                    // The later kinds of job sample each position with the
                    // round's own chance, drawn as gaps between sampled
                    // positions, so that a level nobody samples is never
                    // built and a sparse one is read window by window.
                    const double q = p >= 1.0 ? 1.0 : (p - prev) / (1.0 - prev);
                    const Image *base = job.pool ? &data.pool[job.image] : &data.negatives[job.image].levels[job.level];
                    // A pool job walks through all levels and four orientations itself. A degraded
                    // look at an ordinary negative has a single level and takes its orientation
                    // from the job.
                    const int levels = job.pool ? level_count(base->w, base->h, data.pyramid) : 1;
                    const int orients = job.pool ? 4 : 1;
                    // Above this chance the whole level is scanned by the
                    // position hash, as for the other jobs.
                    const bool dense = q >= 1.0 / 32;
                    std::vector<std::vector<int64_t>> picks(static_cast<size_t>(levels) * orients);
                    // A dense scan makes no picks, so it starts at 1 to get past the test that
                    // skips images without any.
                    size_t picked = dense ? 1 : 0;
                    for (int l = 0; l < levels && !dense; ++l) {
                        // The sizes must be those that the levels get when they are built below,
                        // because a pick is turned into x and y by the level's width.
                        const double sc = std::pow(data.pyramid, l);
                        const int w = l ? static_cast<int>(base->w / sc) : base->w;
                        const int h = l ? static_cast<int>(base->h / sc) : base->h;
                        for (int o = 0; o < orients; ++o) {
                            Rng rng(hash_of(key, 43, round, l, o));
                            picks[l * orients + o] =
                                sample_positions(static_cast<int64_t>(w - WIN + 1) * (h - WIN + 1), q, rng);
                            picked += picks[l * orients + o].size();
                        }
                    }
                    if (picked > 0) {
                        Image level = *base;
                        if (job.look == 1) {
                            // The seed has neither stage, round nor orientation in it, so an image
                            // is degraded the same way each time it is visited. A pool image is
                            // degraded at full size, before its smaller levels are made from it.
                            Rng rng(job.pool ? hash_of(data.seed, 41, job.image)
                                             : hash_of(data.seed, 37, job.image, job.level));
                            degrade_image(level, static_cast<int>(rng.next() & 3), rng);
                        }
                        for (int l = 0; l < levels && hits < cap; ++l) {
                            if (l > 0) {
                                const double sc = std::pow(data.pyramid, l);
                                // Each level is scaled from the one before, which carries the
                                // degradation along, while its size comes from the base image so
                                // that rounding does not build up. Levels without picks are still
                                // built here if a later one may need them.
                                level = downscale_area(level, static_cast<int>(base->w / sc),
                                                       static_cast<int>(base->h / sc));
                            }
                            for (int o = 0; o < orients && hits < cap; ++o) {
                                const int orient = job.pool ? o : job.orient;
                                if (dense) {
                                    scan_level(level, orient, key + static_cast<uint64_t>(4 * l + o) * 0x100000000ull);
                                    continue;
                                }
                                for (const int64_t at : picks[l * orients + o]) {
                                    if (hits >= cap) {
                                        break;
                                    }
                                    const int nx = level.w - WIN + 1;
                                    // Undoes the numbering y * nx + x. With nx = 81, pick 200 is x
                                    // = 38, y = 2.
                                    const int x = static_cast<int>(at % nx), y = static_cast<int>(at / nx);
                                    uint8_t win[WIN * WIN];
                                    oriented_window(level, orient, x, y, win);
                                    ++local;
                                    if (window_accepted(window_bc, win)) {
                                        found[k].insert(found[k].end(), win, win + WIN * WIN);
                                        ++hits;
                                    }
                                }
                            }
                        }
                    }
                }
                seen.fetch_add(local);
            });
            // Joined after the threads are done and in job order, which keeps the result
            // repeatable.
            for (auto &f : found) {
                out.px.insert(out.px.end(), f.begin(), f.end());
            }
        }
        if (out.count() >= want || p >= 1.0) {
            break;
        }
        prev = p;
        p = std::min(1.0, p * 8);
    }
    // The last batch can go past want; the surplus at the end is dropped.
    if (out.count() > want) {
        out.px.resize(static_cast<size_t>(want) * WIN * WIN);
    }
    examined = seen.load();
    return out;
}

// Counts accepted windows at each position of each level, upright only and without grouping
// neighbours, and divides by the megapixels of the full-size images: 30 hits on 12 megapixels give
// 2.5. accepted_share may be null; otherwise it gets the hits per window tested. Both figures are
// 0 when there are no images.
double hits_per_megapixel(const std::vector<NegImage> &images, const std::vector<Stage> &stages, double *accepted_share)
{
    double mp = 0;
    for (const NegImage &n : images) {
        mp += n.megapixels;
    }
    std::atomic<long long> hits{0};
    std::atomic<long long> windows{0};
    std::vector<std::pair<int, int>> jobs;
    for (size_t i = 0; i < images.size(); ++i) {
        for (size_t l = 0; l < images[i].levels.size(); ++l) {
            jobs.emplace_back(static_cast<int>(i), static_cast<int>(l));
        }
    }
    parallel_for(static_cast<int64_t>(jobs.size()), [&](int64_t k) {
        const Image &lv = images[jobs[k].first].levels[jobs[k].second];
        const int stride = lv.w + 1;
        std::vector<int32_t> sum(static_cast<size_t>(stride) * (lv.h + 1));
        std::vector<int64_t> sq(sum.size());
        image_integrals(lv.px.data(), lv.w, lv.h, sum.data(), sq.data());
        const BoundCascade bc = bind_cascade(stages, static_cast<int>(stages.size()), stride);
        long long local = 0;
        for (int y = 0; y + WIN <= lv.h; ++y) {
            for (int x = 0; x + WIN <= lv.w; ++x) {
                const size_t o = static_cast<size_t>(y) * stride + x;
                local += cascade_accepts(bc, sum.data() + o, sq.data() + o) ? 1 : 0;
            }
        }
        hits.fetch_add(local);
        windows.fetch_add(static_cast<long long>(lv.w - WIN + 1) * (lv.h - WIN + 1));
    });
    if (accepted_share) {
        *accepted_share = windows.load() > 0 ? hits.load() / static_cast<double>(windows.load()) : 0.0;
    }
    return mp > 0 ? hits.load() / mp : 0.0;
}

// Held-out images get no mining jobs in load_data(), so this measures the cascade on negatives
// that were not mined.
double heldout_hits_per_megapixel(const Data &data, const std::vector<Stage> &stages)
{
    return hits_per_megapixel(data.heldout, stages);
}

SampleSet select_placement(const Data &data, const std::vector<Stage> &stages, int want, uint64_t seed, int stage)
{
    const BoundCascade bc = bind_cascade(stages, static_cast<int>(stages.size()), II);
    const int n = data.placement.count();
    std::vector<uint8_t> ok(n, 0);
    parallel_for(
        n, [&](int64_t i) { ok[i] = window_accepted(bc, &data.placement.px[i * WIN * WIN]) ? 1 : 0; }, 256);
    return take_in_seeded_order(data.placement, ok, want, seed, 47, stage);
}

// Returns every accepted scan window, without a limit or shuffling, and numbers the faces again. A
// face with no window left drops out of the count: windows of faces 0, 0, 2, 2, 5 come out as 0,
// 0, 1, 1, 2. This needs the windows of a face to be adjacent, as load_data() stores them.
FaceWindows select_scan(const Data &data, const std::vector<Stage> &stages)
{
    const BoundCascade bc = bind_cascade(stages, static_cast<int>(stages.size()), II);
    const int n = data.scan.windows.count();
    std::vector<uint8_t> ok(n, 0);
    parallel_for(
        n, [&](int64_t i) { ok[i] = window_accepted(bc, &data.scan.windows.px[i * WIN * WIN]) ? 1 : 0; }, 256);
    FaceWindows out;
    int last = -1;
    for (int i = 0; i < n; ++i) {
        if (!ok[i]) {
            continue;
        }
        const uint8_t *p = &data.scan.windows.px[static_cast<size_t>(i) * WIN * WIN];
        out.windows.px.insert(out.windows.px.end(), p, p + WIN * WIN);
        if (data.scan.face[i] != last) {
            last = data.scan.face[i];
            ++out.faces;
        }
        out.face.push_back(out.faces - 1);
    }
    return out;
}

} // namespace train
