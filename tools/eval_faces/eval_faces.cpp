// eval_faces: measures the face detector on a landmarked image set and on
// face-free images.
//
//   eval_faces [--data DIR | --images DIR --landmarks FILE [--list FILE]]
//              [--negatives DIR] [--negatives-list FILE] [--pool-heldback DIR]
//              [--checkpoint FILE] [--upscale] [--min-face PX] [--small-faces]
//              [--dump FILE] [--dump-track FILE] [--threads N]
//              [--min-neighbours N] [--curve-max N] [--b-raw-hits]
//
// Every picture of --images (or every name of --list, relative to it) is
// scanned; without --images, those of the validation split of the face data
// (--data, else $CAMFX_DATA_DIR, else ../shared/data) are; its faces are the landmark lines naming it, framed into boxes by
// tools/common/face_framing.h. A picture without landmark lines has no
// faces. --negatives names face-free pictures (all JPEGs and PNGs under the
// folder, or the names of --negatives-list relative to it): every detection
// in them is false. --pool-heldback names a second face-free folder (the
// held-back part of the negatives pool), counted on its own. A detection
// finds a face when their boxes overlap with an intersection over union of
// at least 0.5 (each detection finds at most one face).
//
// --checkpoint measures the cascade of a finished train_cascade checkpoint
// instead of the built-in one, at both settings.
//
// Two settings are measured:
//   (a) the photo scan: detect_faces on each whole picture as it is:
//       smallest window 20 (--min-face), scale factor 1.2, at least 2 raw
//       hits per face (--min-neighbours). --upscale scans the picture
//       enlarged twice (bilinear) and maps the faces back, so that faces
//       down to 10 pixels meet the 20-pixel window; it is the default when
//       --min-face is below 20;
//   (b) FaceTrackDLL as a host calls it: for each face, its image scaled so
//       that the face box is a quarter of the frame height and placed with
//       the face at the centre of a 640x480 I420 frame (grey outside the
//       image).
// Setting (a) keeps the raw hits of every picture and groups them for every
// min_neighbours from 1 to --curve-max (8): the curve of recall against
// false detections per megapixel. Recall at both settings is also given by
// the face's box side, contrast (the standard deviation of its box
// resampled to 24x24), blur (the mean absolute Laplacian of that 24x24 box
// over its deviation) and roll (the angle of the eye line). --small-faces
// also scans, for every face whose box is over 40 pixels, its picture
// shrunk so that the box is a seeded 24 to 40 pixels, and counts that face.
// The figures go to standard output; the last line is one JSON object.
// With --min-neighbours 0 setting (a) reports the raw hits themselves, to
// see where faces are lost.
// --dump writes every detection of setting (a) as
// "image x1 y1 x2 y2 neighbours", one per line (x2, y2 exclusive).
// --dump-track writes one line per face of setting (b): "image face
// eye_distance found" and then, for each FaceHit, "cx cy size iou".
// --b-raw-hits also scans the halved luma of every frame of setting (b) as
// FaceTrackDLL does but keeps the raw hits (before grouping), and counts
// the faces with at least two raw hits that each overlap the face by the
// matching rule: the most faces setting (b) can find with these stages,
// whatever the grouping makes of their hits.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "camfx/camfx.h"
#include "common/arg_parser.h"
#include "common/face_framing.h"
#include "common/image_load.h"
#include "eval_faces/checkpoint_tables.h"
#include "eval_faces/eval_support.h"
#include "facedetect/face_track.h"
#include "facedetect/facedetect.h"
#include "facedetect/luma.h"
#include "stream/tracker.h"

namespace fs = std::filesystem;
using camfx_tools::FaceBox;
using camfx_tools::FacePoint;
using namespace camfx_eval;

namespace {

constexpr double MATCH_IOU = 0.5;
constexpr double MIN_EYE_DISTANCE = 10.0;

struct Options {
    std::string images, landmarks, list, negatives, negatives_list, pool, checkpoint, dump, dump_track;
    int threads = 0;
    int32_t min_neighbours = 2;
    int32_t curve_max = 8;
    int32_t min_face = 20;
    bool upscale = false;
    bool small_faces = false;
    bool b_raw_hits = false;
};

struct Face {
    FaceBox box;
    double eye_distance;
    double roll; // degrees, 0 to 90
};

struct Detection {
    double x, y, w, h;
    int32_t neighbours;
};

[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "eval_faces: %s\n", message.c_str());
    std::exit(2);
}

Options parse_arguments(int argc, char **argv)
{
    static const std::vector<camfx_tools::OptionSpec> specs = {
        {"data", true},        {"images", true},         {"landmarks", true},     {"list", true},
        {"negatives", true},   {"negatives-list", true}, {"pool-heldback", true}, {"checkpoint", true},
        {"dump", true},        {"dump-track", true},     {"threads", true},       {"min-neighbours", true},
        {"curve-max", true},   {"min-face", true},       {"upscale", false},      {"small-faces", false},
        {"b-raw-hits", false},
    };
    Options o;
    try {
        const camfx_tools::Args args(argc, argv, specs, "eval_faces");
        if (!args.positional().empty())
            throw camfx_tools::ArgError("eval_faces: unexpected argument " + args.positional()[0]);
        // Without --images, the validation split of the face data.
        const char *env = std::getenv("CAMFX_DATA_DIR");
        const std::string data = args.text("data", env && *env ? env : "../shared/data");
        const bool split = !args.has("images");
        o.images = args.text("images", data + "/faces/caltech/images");
        o.landmarks = args.text("landmarks", split ? data + "/faces/caltech/landmarks.txt" : "");
        o.list = args.text("list", split ? data + "/faces/caltech/splits/val_images.txt" : "");
        o.negatives = args.text("negatives", "");
        o.negatives_list = args.text("negatives-list", "");
        o.pool = args.text("pool-heldback", "");
        o.checkpoint = args.text("checkpoint", "");
        o.dump = args.text("dump", "");
        o.dump_track = args.text("dump-track", "");
        o.threads = args.integer_in("threads", 0, 0, 256);
        o.min_neighbours = args.integer_in("min-neighbours", 2, 0, 1000);
        o.curve_max = args.integer_in("curve-max", 8, 1, 100);
        o.min_face = args.integer_in("min-face", 20, 10, 100000);
        o.upscale = args.has("upscale") || o.min_face < 20;
        o.small_faces = args.has("small-faces");
        o.b_raw_hits = args.has("b-raw-hits");
    } catch (const camfx_tools::ArgError &e) {
        std::fprintf(stderr,
                     "%s\n(usage: [--data DIR | --images DIR --landmarks FILE [--list FILE]] [--negatives DIR]"
                     " [--negatives-list FILE] [--pool-heldback DIR] [--checkpoint FILE] [--upscale]"
                     " [--min-face PX] [--small-faces] [--dump FILE] [--dump-track FILE] [--threads N]"
                     " [--min-neighbours N] [--curve-max N] [--b-raw-hits])\n",
                     e.what());
        std::exit(2);
    }
    if (o.images.empty() || o.landmarks.empty())
        fail("--images DIR and --landmarks FILE are required");
    if (!fs::is_directory(o.images))
        fail("not a folder: " + o.images);
    for (const std::string *dir : {&o.negatives, &o.pool})
        if (!dir->empty() && !fs::is_directory(*dir))
            fail("not a folder: " + *dir);
    if (o.threads <= 0)
        o.threads = (int)std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
    return o;
}

std::vector<std::string> read_lines(const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        fail("cannot read " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' '))
            line.pop_back();
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// Names (relative to dir) of every JPEG and PNG below it, sorted.
std::vector<std::string> pictures_under(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        const camfx_tools::ImageKind kind = camfx_tools::image_kind_from_name(entry.path().string());
        if (kind == camfx_tools::ImageKind::JPEG || kind == camfx_tools::ImageKind::PNG)
            names.push_back(fs::relative(entry.path(), dir).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The picture as 8-bit luma, as it is stored (tools/common's stored grey).
bool load_grey(const std::string &path, GreyImage &image)
{
    const camfx_tools::LoadOptions options = camfx_tools::stored_grey_options();
    camfx_tools::Image loaded;
    std::string error;
    if (!camfx_tools::load_image(path, options, &loaded, &error))
        return false;
    image.width = loaded.width;
    image.height = loaded.height;
    image.pixels = std::move(loaded.pixels);
    return true;
}

std::map<std::string, std::vector<Face>> read_landmarks(const std::string &path)
{
    std::map<std::string, std::vector<Face>> faces;
    int line_number = 0;
    for (const std::string &line : read_lines(path)) {
        ++line_number;
        std::istringstream fields(line);
        std::string name;
        FacePoint p[4];
        if (!(fields >> name >> p[0].x >> p[0].y >> p[1].x >> p[1].y >> p[2].x >> p[2].y >> p[3].x >> p[3].y))
            fail(path + ":" + std::to_string(line_number) + ": expected an image name and 8 numbers");
        const double eye = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
        double roll = std::fabs(std::atan2(p[1].y - p[0].y, p[1].x - p[0].x)) * 180.0 / 3.14159265358979;
        if (roll > 90)
            roll = 180 - roll;
        faces[name].push_back({camfx_tools::face_box_from_landmarks(p[0], p[1], p[2], p[3]), eye, roll});
    }
    return faces;
}

double iou(const FaceBox &box, const Detection &d)
{
    return camfx_tools::face_box_iou(box, d.x, d.y, d.w, d.h);
}

// One-to-one matching, best overlaps first; returns which faces were found
// and how many detections matched none.
int32_t match(const std::vector<Face> &faces, const std::vector<Detection> &detections, std::vector<bool> &found)
{
    struct Pair {
        double overlap;
        size_t face, detection;
    };
    std::vector<Pair> pairs;
    for (size_t f = 0; f < faces.size(); ++f)
        for (size_t d = 0; d < detections.size(); ++d) {
            const double o = iou(faces[f].box, detections[d]);
            if (o >= MATCH_IOU)
                pairs.push_back({o, f, d});
        }
    std::sort(pairs.begin(), pairs.end(), [](const Pair &a, const Pair &b) {
        return a.overlap != b.overlap ? a.overlap > b.overlap
                                      : (a.face != b.face ? a.face < b.face : a.detection < b.detection);
    });
    found.assign(faces.size(), false);
    std::vector<bool> used(detections.size(), false);
    int32_t matched = 0;
    for (const Pair &p : pairs) {
        if (found[p.face] || used[p.detection])
            continue;
        found[p.face] = true;
        used[p.detection] = true;
        ++matched;
    }
    return (int32_t)detections.size() - matched;
}

// The box cut to 24x24 by area averaging (clamped at the picture's edges),
// its standard deviation and its mean absolute Laplacian over that.
void contrast_and_blur(const GreyImage &image, const FaceBox &box, double &deviation, double &blur)
{
    constexpr int N = 24;
    double px[N][N];
    const int k = 4; // samples per cell and axis
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) {
            double a = 0;
            for (int sj = 0; sj < k; ++sj)
                for (int si = 0; si < k; ++si) {
                    const double x = box.x + (i + (si + 0.5) / k) * box.side / N;
                    const double y = box.y + (j + (sj + 0.5) / k) * box.side / N;
                    const int32_t xi = std::clamp((int32_t)std::floor(x), 0, image.width - 1);
                    const int32_t yi = std::clamp((int32_t)std::floor(y), 0, image.height - 1);
                    a += image.pixels[(size_t)yi * image.width + xi];
                }
            px[j][i] = a / (k * k);
        }
    double mean = 0, sq = 0;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i)
            mean += px[j][i];
    mean /= N * N;
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i)
            sq += (px[j][i] - mean) * (px[j][i] - mean);
    deviation = std::sqrt(sq / (N * N));
    double lap = 0;
    for (int j = 1; j + 1 < N; ++j)
        for (int i = 1; i + 1 < N; ++i)
            lap += std::fabs(4 * px[j][i] - px[j - 1][i] - px[j + 1][i] - px[j][i - 1] - px[j][i + 1]);
    lap /= (N - 2) * (N - 2);
    blur = deviation > 0 ? lap / deviation : 0;
}

// The picture enlarged twice, bilinear, pixel centres on pixel centres.
GreyImage enlarged_twice(const GreyImage &image)
{
    GreyImage out;
    out.width = 2 * image.width;
    out.height = 2 * image.height;
    out.pixels.resize((size_t)out.width * out.height);
    for (int32_t y = 0; y < out.height; ++y) {
        const double v = std::clamp((y + 0.5) / 2 - 0.5, 0.0, image.height - 1.0);
        const int32_t v0 = (int32_t)v, v1 = std::min(v0 + 1, image.height - 1);
        const double fv = v - v0;
        for (int32_t x = 0; x < out.width; ++x) {
            const double u = std::clamp((x + 0.5) / 2 - 0.5, 0.0, image.width - 1.0);
            const int32_t u0 = (int32_t)u, u1 = std::min(u0 + 1, image.width - 1);
            const double fu = u - u0;
            auto at = [&](int32_t r, int32_t c) { return (double)image.pixels[(size_t)r * image.width + c]; };
            const double value =
                (1 - fv) * ((1 - fu) * at(v0, u0) + fu * at(v0, u1)) + fv * ((1 - fu) * at(v1, u0) + fu * at(v1, u1));
            out.pixels[(size_t)y * out.width + x] = (uint8_t)std::lround(std::clamp(value, 0.0, 255.0));
        }
    }
    return out;
}

// The picture shrunk by area averaging to (width, height).
GreyImage shrunk(const GreyImage &image, int32_t width, int32_t height)
{
    GreyImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize((size_t)width * height);
    const double rx = (double)image.width / width, ry = (double)image.height / height;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            double a = 0, wsum = 0;
            const double x0 = x * rx, x1 = (x + 1) * rx, y0 = y * ry, y1 = (y + 1) * ry;
            for (int32_t sy = (int32_t)y0; sy < std::min((int32_t)std::ceil(y1), image.height); ++sy) {
                const double wy = std::min(y1, sy + 1.0) - std::max(y0, (double)sy);
                for (int32_t sx = (int32_t)x0; sx < std::min((int32_t)std::ceil(x1), image.width); ++sx) {
                    const double wx = std::min(x1, sx + 1.0) - std::max(x0, (double)sx);
                    a += wx * wy * image.pixels[(size_t)sy * image.width + sx];
                    wsum += wx * wy;
                }
            }
            out.pixels[(size_t)y * width + x] = (uint8_t)std::lround(std::clamp(a / wsum, 0.0, 255.0));
        }
    return out;
}

// The photo scan of one picture: its raw hits, in the picture's pixels
// (halved back when the picture was scanned enlarged), and their groups
// for every min_neighbours asked for.
struct PhotoScan {
    std::vector<Detection> raw;
    std::vector<std::vector<Detection>> groups; // groups[m - 1]: at least m raw hits
};

// Setting (a): one detector per thread, each with its own cascade and pool
// (detect_faces keeps no other state).
class Detector {
public:
    Detector(const CascadeTables *tables)
        : cascade_(tables ? build_cascade(tables) : build_face_cascade()), pool_(block_pool_create(0))
    {
        if (!cascade_ || !pool_)
            fail("out of memory building the cascade");
    }
    ~Detector()
    {
        cascade_release(&cascade_);
        block_pool_release(&pool_);
    }
    PhotoScan photo(const GreyImage &image, const Options &options, int32_t max_neighbours)
    {
        PhotoScan out;
        GreyImage big;
        const GreyImage *scanned = &image;
        double back = 1;
        int32_t min_side = std::max(20, options.min_face);
        if (options.upscale) {
            big = enlarged_twice(image);
            scanned = &big;
            back = 0.5;
            min_side = std::max(20, 2 * options.min_face);
        }
        std::vector<FaceRect> rects = raw_rects(*scanned, min_side);
        for (const FaceRect &r : rects)
            out.raw.push_back({r.x * back, r.y * back, r.width * back, r.height * back, 0});
        for (int32_t m = 1; m <= max_neighbours; ++m) {
            std::vector<Detection> groups;
            for (const FaceGroup &g : group(rects, m))
                groups.push_back(
                    {g.rect.x * back, g.rect.y * back, g.rect.width * back, g.rect.height * back, g.neighbours});
            out.groups.push_back(std::move(groups));
        }
        return out;
    }
    // Every window that passes the cascade, with no grouping.
    std::vector<Detection> raw_hits(uint8_t *pixels, int32_t width, int32_t height, int32_t min_side)
    {
        GreyImage image{width, height, std::vector<uint8_t>(pixels, pixels + (size_t)width * height)};
        std::vector<Detection> out;
        for (const FaceRect &r : raw_rects(image, min_side))
            out.push_back({(double)r.x, (double)r.y, (double)r.width, (double)r.height, 0});
        return out;
    }

private:
    std::vector<FaceRect> raw_rects(const GreyImage &image, int32_t min_side)
    {
        std::vector<FaceRect> out;
        if (image.width <= 0 || image.height <= 0)
            return out;
        Matrix header;
        matrix_init_header(&header, image.height, image.width, MATRIX_DEPTH_U8,
                           const_cast<uint8_t *>(image.pixels.data()), image.width);
        block_pool_clear(pool_);
        Sequence *result = detect_faces(&header, cascade_, pool_, 9830, 0, min_side, min_side);
        if (!result)
            fail("out of memory in detect_faces");
        SequenceReader reader;
        sequence_reader_start(result, &reader);
        for (int32_t i = 0; i < result->count; ++i) {
            out.push_back(((const FaceGroup *)reader.read_pos)->rect);
            sequence_reader_step(&reader);
        }
        return out;
    }
    // What detect_faces reports with min_neighbours m, from its raw hits.
    std::vector<FaceGroup> group(const std::vector<FaceRect> &rects, int32_t m)
    {
        block_pool_clear(pool_);
        Sequence *hits = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceRect), pool_);
        Sequence *groups = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceGroup), pool_);
        Sequence *result = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceGroup), pool_);
        if (!hits || !groups || !result)
            fail("out of memory grouping");
        for (const FaceRect &r : rects)
            if (!sequence_push(hits, &r))
                fail("out of memory grouping");
        if (!group_raw_hits(hits, groups, result, m))
            fail("out of memory grouping");
        std::vector<FaceGroup> out;
        SequenceReader reader;
        sequence_reader_start(result, &reader);
        for (int32_t i = 0; i < result->count; ++i) {
            out.push_back(*(const FaceGroup *)reader.read_pos);
            sequence_reader_step(&reader);
        }
        return out;
    }

    Cascade *cascade_;
    BlockPool *pool_;
};

double ratio(int64_t a, int64_t b)
{
    return b > 0 ? (double)a / (double)b : 0.0;
}

// Faces and found faces per bin of one measure.
struct Breakdown {
    const char *name;
    const char *unit;
    std::vector<double> edges; // bin k holds edges[k] <= value < edges[k + 1]
    std::vector<int64_t> faces, found;
    Breakdown(const char *n, const char *u, std::vector<double> e)
        : name(n), unit(u), edges(std::move(e)), faces(edges.size() - 1, 0), found(edges.size() - 1, 0)
    {
    }
    void add(double value, bool was_found)
    {
        for (size_t k = 0; k + 1 < edges.size(); ++k)
            if (value >= edges[k] && value < edges[k + 1]) {
                faces[k] += 1;
                found[k] += was_found;
                return;
            }
    }
    std::string label(size_t k) const
    {
        char text[64];
        if (edges[k + 1] > 1e8)
            std::snprintf(text, sizeof text, "%g%s and more", edges[k], unit);
        else
            std::snprintf(text, sizeof text, "%g to %g%s", edges[k], edges[k + 1], unit);
        return text;
    }
    void print(const char *setting) const
    {
        std::printf("%s recall by %s:", setting, name);
        for (size_t k = 0; k < faces.size(); ++k)
            std::printf("  %s %.3f (%lld of %lld);", label(k).c_str(), ratio(found[k], faces[k]), (long long)found[k],
                        (long long)faces[k]);
        std::printf("\n");
    }
    std::string json() const
    {
        std::string out = "\"";
        out += name;
        out += "\": [";
        for (size_t k = 0; k < faces.size(); ++k) {
            char text[160];
            std::snprintf(text, sizeof text, "%s{\"from\": %g, \"to\": %g, \"faces\": %lld, \"found\": %lld}",
                          k ? ", " : "", edges[k], edges[k + 1] > 1e8 ? -1.0 : edges[k + 1], (long long)faces[k],
                          (long long)found[k]);
            out += text;
        }
        out += "]";
        return out;
    }
};

// The four breakdowns of one setting.
struct Breakdowns {
    Breakdown size{"box side", " px", {0, 24, 30, 40, 55, 70, 100, 1e9}};
    Breakdown contrast{"contrast", "", {0, 15, 25, 40, 60, 1e9}};
    Breakdown blur{"blur", "", {0, 0.4, 0.6, 0.8, 1.0, 1e9}};
    Breakdown roll{"roll", " deg", {0, 4, 8, 12, 16, 25, 1e9}};
    void add(const Face &face, double deviation, double sharpness, bool found)
    {
        size.add(face.box.side, found);
        contrast.add(deviation, found);
        blur.add(sharpness, found);
        roll.add(face.roll, found);
    }
    void print(const char *setting) const
    {
        size.print(setting);
        contrast.print(setting);
        blur.print(setting);
        roll.print(setting);
    }
    std::string json() const
    {
        std::string out = "{";
        for (const Breakdown *b : {&size, &contrast, &blur, &roll}) {
            if (out.size() > 1)
                out += ", ";
            out += b->json();
        }
        out += "}";
        return out;
    }
};

struct Tally {
    int64_t faces = 0, found = 0, faces_eyes10 = 0, found_eyes10 = 0;
    int64_t unmatched = 0;
    double seconds = 0;
    int64_t runs = 0;
    void add(const std::vector<Face> &faces_of_image, const std::vector<bool> &found_of_image)
    {
        for (size_t f = 0; f < faces_of_image.size(); ++f) {
            const bool big = faces_of_image[f].eye_distance >= MIN_EYE_DISTANCE;
            faces += 1;
            found += found_of_image[f];
            faces_eyes10 += big;
            found_eyes10 += big && found_of_image[f];
        }
    }
};

// Runs body(index, detector) for every index on `threads` threads.
template <typename Body>
void parallel(size_t count, int threads, const CascadeTables *tables, Body body)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&]() {
            Detector detector(tables);
            for (size_t i = next++; i < count; i = next++)
                body(i, detector);
        });
    for (auto &thread : pool)
        thread.join();
}

// Setting (a) over the named pictures of dir on the worker threads: each is
// decoded and scanned, and tally(index, image, scan, seconds) runs under the
// lock. Pictures that do not decode are counted in unreadable.
template <typename TallyBody>
void scan_images(const std::vector<std::string> &names, const std::string &dir, const char *what,
                 const Options &options, const CascadeTables *tables, std::mutex &lock, int64_t &unreadable,
                 TallyBody tally)
{
    std::atomic<size_t> done{0};
    const int32_t max_neighbours = std::max(options.curve_max, options.min_neighbours);
    parallel(names.size(), options.threads, tables, [&](size_t i, Detector &detector) {
        GreyImage image;
        if (!load_grey(dir + "/" + names[i], image)) {
            std::lock_guard<std::mutex> guard(lock);
            ++unreadable;
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const PhotoScan scan = detector.photo(image, options, max_neighbours);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::lock_guard<std::mutex> guard(lock);
        tally(i, image, scan, took.count());
        if (++done % 100 == 0)
            std::fprintf(stderr, "eval_faces: (a) %zu / %zu %s\n", done.load(), names.size(), what);
    });
}

// What setting (a) reports at the chosen min_neighbours (the raw hits at 0).
const std::vector<Detection> &reported(const PhotoScan &scan, int32_t min_neighbours)
{
    return min_neighbours == 0 ? scan.raw : scan.groups[(size_t)min_neighbours - 1];
}

// False detections of a face-free set, per min_neighbours.
struct NegativeTally {
    int64_t images = 0;
    double megapixels = 0, seconds = 0;
    std::vector<int64_t> false_at; // false_at[m]: detections with min_neighbours m (0: raw hits)
    explicit NegativeTally(int32_t max_neighbours) : false_at((size_t)max_neighbours + 1, 0) {}
    void add(const GreyImage &image, const PhotoScan &scan, double took)
    {
        images += 1;
        megapixels += (double)image.width * image.height / 1e6;
        seconds += took;
        false_at[0] += (int64_t)scan.raw.size();
        for (size_t m = 1; m < false_at.size(); ++m)
            false_at[m] += (int64_t)scan.groups[m - 1].size();
    }
    double per_mp(int32_t m) const { return megapixels > 0 ? false_at[(size_t)m] / megapixels : 0.0; }
};

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse_arguments(argc, argv);
    std::optional<CheckpointTables> checkpoint;
    if (!options.checkpoint.empty()) {
        checkpoint.emplace();
        std::string error;
        if (!checkpoint->read(options.checkpoint, &error))
            fail(error);
        Cascade *tracked = build_cascade(checkpoint->tables());
        if (!tracked)
            fail("out of memory building the cascade");
        face_track_use_cascade(tracked);
    }
    const CascadeTables *tables = checkpoint ? checkpoint->tables() : nullptr;
    const auto faces_by_image = read_landmarks(options.landmarks);
    const std::vector<std::string> images =
        options.list.empty() ? pictures_under(options.images) : read_lines(options.list);
    std::vector<std::string> negatives, pool_pictures;
    if (!options.negatives.empty())
        negatives =
            options.negatives_list.empty() ? pictures_under(options.negatives) : read_lines(options.negatives_list);
    if (!options.pool.empty())
        pool_pictures = pictures_under(options.pool);
    const int32_t max_neighbours = std::max(options.curve_max, options.min_neighbours);

    std::mutex lock;
    std::vector<std::string> dump_lines;
    auto record = [&](const std::string &name, const std::vector<Detection> &detections) {
        for (const Detection &d : detections) {
            char line[256];
            std::snprintf(line, sizeof line, " %d %d %d %d %d", (int)d.x, (int)d.y, (int)(d.x + d.w), (int)(d.y + d.h),
                          d.neighbours);
            dump_lines.push_back(name + line);
        }
    };
    const std::vector<Face> no_faces;
    auto faces_of = [&](const std::string &name) -> const std::vector<Face> & {
        auto it = faces_by_image.find(name);
        return it == faces_by_image.end() ? no_faces : it->second;
    };

    // Setting (a) on the landmarked images, at every min_neighbours.
    Tally a;
    Breakdowns a_bins;
    std::vector<int64_t> curve_found((size_t)max_neighbours + 1, 0);
    int64_t unreadable = 0;
    // Contrast and blur of every face, kept for setting (b).
    std::map<std::string, std::vector<std::pair<double, double>>> looks;
    scan_images(images, options.images, "images", options, tables, lock, unreadable,
                [&](size_t i, const GreyImage &image, const PhotoScan &scan, double seconds) {
                    const std::vector<Face> &faces = faces_of(images[i]);
                    std::vector<bool> found;
                    const std::vector<Detection> &detections = reported(scan, options.min_neighbours);
                    a.unmatched += match(faces, detections, found);
                    a.add(faces, found);
                    auto &look = looks[images[i]];
                    for (size_t f = 0; f < faces.size(); ++f) {
                        double deviation = 0, sharpness = 0;
                        contrast_and_blur(image, faces[f].box, deviation, sharpness);
                        look.push_back({deviation, sharpness});
                        if (faces[f].eye_distance >= MIN_EYE_DISTANCE)
                            a_bins.add(faces[f], deviation, sharpness, found[f]);
                    }
                    for (int32_t m = 0; m <= max_neighbours; ++m) {
                        std::vector<bool> at_m;
                        match(faces, reported(scan, m), at_m);
                        for (size_t f = 0; f < faces.size(); ++f)
                            curve_found[(size_t)m] += at_m[f] && faces[f].eye_distance >= MIN_EYE_DISTANCE;
                    }
                    a.seconds += seconds;
                    a.runs += 1;
                    record(images[i], detections);
                });

    // Setting (a) on the face-free images and on the held-back pool.
    NegativeTally neg(max_neighbours), pool(max_neighbours);
    scan_images(negatives, options.negatives, "negatives", options, tables, lock, unreadable,
                [&](size_t i, const GreyImage &image, const PhotoScan &scan, double seconds) {
                    neg.add(image, scan, seconds);
                    record("negatives/" + negatives[i], reported(scan, options.min_neighbours));
                });
    scan_images(pool_pictures, options.pool, "held-back pool pictures", options, tables, lock, unreadable,
                [&](size_t i, const GreyImage &image, const PhotoScan &scan, double seconds) {
                    pool.add(image, scan, seconds);
                    record("pool/" + pool_pictures[i], reported(scan, options.min_neighbours));
                });

    // Setting (a) on faces shrunk to 24-40 px boxes.
    Tally small;
    Breakdown small_bins{"box side", " px", {24, 30, 40}};
    if (options.small_faces) {
        struct Job {
            std::string name;
            size_t face;
        };
        std::vector<Job> jobs;
        for (const std::string &name : images)
            for (size_t f = 0; f < faces_of(name).size(); ++f)
                if (faces_of(name)[f].box.side > 40)
                    jobs.push_back({name, f});
        parallel(jobs.size(), options.threads, tables, [&](size_t j, Detector &detector) {
            GreyImage image;
            if (!load_grey(options.images + "/" + jobs[j].name, image))
                return;
            const Face &face = faces_of(jobs[j].name)[jobs[j].face];
            // A seeded target side from the picture's name and the face.
            const uint64_t h = std::hash<std::string>{}(jobs[j].name) * 1000003u + jobs[j].face;
            const double side = 24.0 + 16.0 * (double)((h >> 11) % 1000003) / 1000003.0;
            const double s = side / face.box.side;
            const int32_t w = std::max(1, (int32_t)std::lround(image.width * s));
            const int32_t ht = std::max(1, (int32_t)std::lround(image.height * s));
            const GreyImage smaller = shrunk(image, w, ht);
            const double sx = (double)w / image.width, sy = (double)ht / image.height;
            const Face target{{face.box.x * sx, face.box.y * sy, face.box.side * std::sqrt(sx * sy)},
                              face.eye_distance * std::sqrt(sx * sy),
                              face.roll};
            const PhotoScan scan = detector.photo(smaller, options, options.min_neighbours);
            std::vector<bool> found;
            match({target}, reported(scan, options.min_neighbours), found);
            std::lock_guard<std::mutex> guard(lock);
            small.add({target}, found);
            small_bins.add(target.box.side, found[0]);
        });
    }

    // Setting (b): FaceTrackDLL keeps global state, so one thread.
    Tally b;
    Breakdowns b_bins;
    std::vector<std::string> track_lines;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> half((size_t)(FRAME_WIDTH / 2) * (FRAME_HEIGHT / 2));
    std::optional<Detector> raw_detector;
    if (options.b_raw_hits)
        raw_detector.emplace(tables);
    int64_t b_raw_covered = 0;
    size_t done = 0;
    for (const std::string &name : images) {
        const std::vector<Face> &faces = faces_of(name);
        if (faces.empty())
            continue;
        GreyImage image;
        if (!load_grey(options.images + "/" + name, image))
            continue;
        for (size_t fi = 0; fi < faces.size(); ++fi) {
            const Face &face = faces[fi];
            const FaceBox target = place_in_frame(image, face.box, frame);
            FaceHit hits[CAMFX_MAX_FACES];
            int32_t count = 0;
            const auto start = std::chrono::steady_clock::now();
            FaceTrackDLL(frame.data(), hits, &count, FRAME_WIDTH, FRAME_HEIGHT, CAMFX_TRACK_I420);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            std::vector<Detection> detections;
            for (int32_t k = 0; k < count; ++k)
                detections.push_back({(double)(hits[k].cx - hits[k].size), (double)(hits[k].cy - hits[k].size),
                                      2.0 * hits[k].size, 2.0 * hits[k].size, 0});
            std::vector<bool> found;
            b.unmatched += match({{target, face.eye_distance, face.roll}}, detections, found);
            b.add({face}, found);
            const auto look = looks.find(name);
            if (look != looks.end() && fi < look->second.size())
                b_bins.add(face, look->second[fi].first, look->second[fi].second, found[0]);
            if (options.b_raw_hits) {
                half_luma(frame.data(), FRAME_WIDTH, FRAME_HEIGHT, CAMFX_TRACK_I420, half.data(), FRAME_WIDTH / 2);
                const FaceBox half_target{target.x / 2, target.y / 2, target.side / 2};
                int32_t near = 0;
                for (const Detection &d :
                     raw_detector->raw_hits(half.data(), FRAME_WIDTH / 2, FRAME_HEIGHT / 2, FRAME_HEIGHT / 10))
                    near += iou(half_target, d) >= MATCH_IOU;
                b_raw_covered += near >= 2;
            }
            if (!options.dump_track.empty()) {
                char line[128];
                std::snprintf(line, sizeof line, " %zu %.1f %d", fi, face.eye_distance, (int)found[0]);
                std::string text = name + line;
                for (int32_t k = 0; k < count; ++k) {
                    std::snprintf(line, sizeof line, " %d %d %d %.3f", hits[k].cx, hits[k].cy, hits[k].size,
                                  iou(target, detections[k]));
                    text += line;
                }
                track_lines.push_back(text);
            }
            b.seconds += took.count();
            b.runs += 1;
        }
        if (++done % 100 == 0)
            std::fprintf(stderr, "eval_faces: (b) %zu images\n", done);
    }

    if (!options.dump_track.empty()) {
        std::ofstream out(options.dump_track);
        if (!out)
            fail("cannot write " + options.dump_track);
        for (const std::string &line : track_lines)
            out << line << "\n";
    }
    if (!options.dump.empty()) {
        std::ofstream out(options.dump);
        if (!out)
            fail("cannot write " + options.dump);
        std::sort(dump_lines.begin(), dump_lines.end());
        for (const std::string &line : dump_lines)
            out << line << "\n";
    }

    const int32_t m0 = options.min_neighbours;
    const double a_ms = a.runs ? 1000.0 * a.seconds / a.runs : 0.0;
    const double neg_ms = neg.images ? 1000.0 * neg.seconds / neg.images : 0.0;
    const double pool_ms = pool.images ? 1000.0 * pool.seconds / pool.images : 0.0;
    const double b_ms = b.runs ? 1000.0 * b.seconds / b.runs : 0.0;
    std::printf("cascade: %s%s\n", options.checkpoint.empty() ? "built-in" : options.checkpoint.c_str(),
                options.upscale ? "; photo scan on the picture enlarged twice" : "");
    std::printf("images %zu (unreadable %lld), faces %lld, faces with eyes >= 10 px apart %lld\n", images.size(),
                (long long)unreadable, (long long)a.faces, (long long)a.faces_eyes10);
    std::printf("(a) detect_faces, whole image: detected %lld, recall %.4f; eyes >= 10 px: detected %lld, "
                "recall %.4f; unmatched detections %lld; %.2f ms per image\n",
                (long long)a.found, ratio(a.found, a.faces), (long long)a.found_eyes10,
                ratio(a.found_eyes10, a.faces_eyes10), (long long)a.unmatched, a_ms);
    std::printf("(a) negatives: %lld images, %.3f megapixels, false detections %lld, %.3f per megapixel, "
                "%.2f ms per image\n",
                (long long)neg.images, neg.megapixels, (long long)neg.false_at[(size_t)m0], neg.per_mp(m0), neg_ms);
    if (pool.images)
        std::printf("(a) held-back pool: %lld images, %.3f megapixels, false detections %lld, %.3f per megapixel, "
                    "%.2f ms per image\n",
                    (long long)pool.images, pool.megapixels, (long long)pool.false_at[(size_t)m0], pool.per_mp(m0),
                    pool_ms);
    std::printf("(a) curve: min_neighbours, recall (eyes >= 10 px), false detections per megapixel (negatives, "
                "held-back pool)\n");
    for (int32_t m = 0; m <= max_neighbours; ++m)
        std::printf("(a)   %2d  %.4f  %.3f  %.3f\n", m, ratio(curve_found[(size_t)m], a.faces_eyes10), neg.per_mp(m),
                    pool.per_mp(m));
    a_bins.print("(a)");
    if (options.small_faces) {
        std::printf("(a) faces shrunk to 24-40 px boxes: detected %lld of %lld, recall %.4f\n", (long long)small.found,
                    (long long)small.faces, ratio(small.found, small.faces));
        small_bins.print("(a) shrunk");
    }
    std::printf("(b) FaceTrackDLL, 640x480 frame, face a quarter of its height: detected %lld of %lld, "
                "recall %.4f; eyes >= 10 px: recall %.4f; other detections %lld; %.2f ms per frame\n",
                (long long)b.found, (long long)b.faces, ratio(b.found, b.faces), ratio(b.found_eyes10, b.faces_eyes10),
                (long long)b.unmatched, b_ms);
    b_bins.print("(b)");
    if (options.b_raw_hits)
        std::printf("(b) faces with two or more matching raw hits: %lld of %lld (%.4f)\n", (long long)b_raw_covered,
                    (long long)b.faces, ratio(b_raw_covered, b.faces));
    char raw_field[64] = "";
    if (options.b_raw_hits)
        std::snprintf(raw_field, sizeof raw_field, ", \"raw_covered\": %lld", (long long)b_raw_covered);
    std::string curve = "[";
    for (int32_t m = 0; m <= max_neighbours; ++m) {
        char point[192];
        std::snprintf(point, sizeof point,
                      "%s{\"min_neighbours\": %d, \"recall_eyes10\": %.6f, \"false_per_megapixel\": %.6f, "
                      "\"pool_false_per_megapixel\": %.6f}",
                      m ? ", " : "", m, ratio(curve_found[(size_t)m], a.faces_eyes10), neg.per_mp(m), pool.per_mp(m));
        curve += point;
    }
    curve += "]";
    std::printf("{\"faces\": %lld, \"faces_eyes10\": %lld, \"images\": %zu, "
                "\"a\": {\"detected\": %lld, \"recall\": %.6f, \"detected_eyes10\": %lld, "
                "\"recall_eyes10\": %.6f, \"unmatched\": %lld, \"ms_per_image\": %.3f, "
                "\"negative_images\": %lld, \"negative_megapixels\": %.4f, \"false_detections\": %lld, "
                "\"false_per_megapixel\": %.6f, \"negative_ms_per_image\": %.3f, "
                "\"pool_images\": %lld, \"pool_megapixels\": %.4f, \"pool_false_detections\": %lld, "
                "\"pool_false_per_megapixel\": %.6f, \"upscaled\": %s, \"curve\": %s, \"bins\": %s, "
                "\"shrunk_faces\": %lld, \"shrunk_found\": %lld}, "
                "\"b\": {\"detected\": %lld, \"recall\": %.6f, \"detected_eyes10\": %lld, "
                "\"recall_eyes10\": %.6f, \"unmatched\": %lld, \"ms_per_frame\": %.3f, \"bins\": %s%s}, "
                "\"placeholder_cascade\": %s}\n",
                (long long)a.faces, (long long)a.faces_eyes10, images.size(), (long long)a.found,
                ratio(a.found, a.faces), (long long)a.found_eyes10, ratio(a.found_eyes10, a.faces_eyes10),
                (long long)a.unmatched, a_ms, (long long)neg.images, neg.megapixels,
                (long long)neg.false_at[(size_t)m0], neg.per_mp(m0), neg_ms, (long long)pool.images, pool.megapixels,
                (long long)pool.false_at[(size_t)m0], pool.per_mp(m0), options.upscale ? "true" : "false",
                curve.c_str(), a_bins.json().c_str(), (long long)small.faces, (long long)small.found,
                (long long)b.found, ratio(b.found, b.faces), (long long)b.found_eyes10,
                ratio(b.found_eyes10, b.faces_eyes10), (long long)b.unmatched, b_ms, b_bins.json().c_str(), raw_field,
                (checkpoint || !cascade_is_placeholder) ? "false" : "true");
    return 0;
}
