// eval_faces: measures the face detector on a landmarked image set and on
// face-free images.
//
//   eval_faces --images DIR --landmarks FILE [--list FILE]
//              [--negatives DIR] [--negatives-list FILE]
//              [--dump FILE] [--dump-track FILE] [--threads N]
//              [--min-neighbours N] [--b-raw-hits]
//
// Every JPEG of --images (or every name of --list, relative to it) is
// scanned; its faces are the landmark lines naming it, framed into boxes by
// tools/common/face_framing.h. An image without landmark lines has no
// faces. --negatives names face-free images (all JPEGs under the folder, or
// the names of --negatives-list relative to it): every detection in them is
// false. A detection finds a face when their boxes overlap with an
// intersection over union of at least 0.5 (each detection finds at most one
// face).
//
// Two settings are measured:
//   (a) detect_faces on each whole image as it is: smallest window 20,
//       scale factor 1.2, at least 2 raw hits per face;
//   (b) FaceTrackDLL as a host calls it: for each face, its image scaled so
//       that the face box is a quarter of the frame height and placed with
//       the face at the centre of a 640x480 I420 frame (grey outside the
//       image).
// The figures go to standard output; the last line is one JSON object.
// --min-neighbours changes the raw hits setting (a) asks of a face (2; 0
// reports the raw hits themselves), to see where faces are lost.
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
#include "common/face_framing.h"
#include "eval_faces/eval_support.h"
#include "facedetect/facedetect.h"
#include "facedetect/luma.h"

namespace fs = std::filesystem;
using camfx_tools::FaceBox;
using camfx_tools::FacePoint;
using namespace camfx_eval;

namespace {

constexpr double MATCH_IOU = 0.5;
constexpr double MIN_EYE_DISTANCE = 10.0;

struct Options {
    std::string images, landmarks, list, negatives, negatives_list, dump, dump_track;
    int threads = 0;
    int32_t min_neighbours = 2;
    bool b_raw_hits = false;
};

struct Face {
    FaceBox box;
    double eye_distance;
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
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--images")
            o.images = value();
        else if (arg == "--landmarks")
            o.landmarks = value();
        else if (arg == "--list")
            o.list = value();
        else if (arg == "--negatives")
            o.negatives = value();
        else if (arg == "--negatives-list")
            o.negatives_list = value();
        else if (arg == "--dump")
            o.dump = value();
        else if (arg == "--dump-track")
            o.dump_track = value();
        else if (arg == "--threads")
            o.threads = std::atoi(value().c_str());
        else if (arg == "--min-neighbours")
            o.min_neighbours = std::atoi(value().c_str());
        else if (arg == "--b-raw-hits")
            o.b_raw_hits = true;
        else
            fail("unknown argument " + arg +
                 " (usage: --images DIR --landmarks FILE [--list FILE] [--negatives DIR]"
                 " [--negatives-list FILE] [--dump FILE] [--dump-track FILE] [--threads N]"
                 " [--min-neighbours N] [--b-raw-hits])");
    }
    if (o.images.empty() || o.landmarks.empty())
        fail("--images DIR and --landmarks FILE are required");
    if (!fs::is_directory(o.images))
        fail("not a folder: " + o.images);
    if (!o.negatives.empty() && !fs::is_directory(o.negatives))
        fail("not a folder: " + o.negatives);
    if (o.min_neighbours < 0)
        fail("--min-neighbours must be 0 or more");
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

// Names (relative to dir) of every .jpg / .jpeg below it, sorted.
std::vector<std::string> jpegs_under(const std::string &dir)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file())
            continue;
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (ext == ".jpg" || ext == ".jpeg")
            names.push_back(fs::relative(entry.path(), dir).generic_string());
    }
    std::sort(names.begin(), names.end());
    return names;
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
        if (!(fields >> name >> p[0].x >> p[0].y >> p[1].x >> p[1].y >> p[2].x >> p[2].y >> p[3].x >>
              p[3].y))
            fail(path + ":" + std::to_string(line_number) + ": expected an image name and 8 numbers");
        const double eye = std::hypot(p[1].x - p[0].x, p[1].y - p[0].y);
        faces[name].push_back({camfx_tools::face_box_from_landmarks(p[0], p[1], p[2], p[3]), eye});
    }
    return faces;
}

double iou(const FaceBox &box, const Detection &d)
{
    return camfx_tools::face_box_iou(box, d.x, d.y, d.w, d.h);
}

// One-to-one matching, best overlaps first; returns which faces were found
// and how many detections matched none.
int32_t match(const std::vector<Face> &faces, const std::vector<Detection> &detections,
              std::vector<bool> &found)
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

// Setting (a): one detector run per thread, each with its own cascade and
// pool (detect_faces keeps no other state).
class Detector {
public:
    explicit Detector(int32_t min_neighbours)
        : min_neighbours_(min_neighbours), cascade_(build_face_cascade()), pool_(block_pool_create(0))
    {
        if (!cascade_ || !pool_)
            fail("out of memory building the cascade");
    }
    ~Detector()
    {
        cascade_release(&cascade_);
        block_pool_release(&pool_);
    }
    std::vector<Detection> run(GreyImage &image)
    {
        return scan(image.pixels.data(), image.width, image.height, 20, min_neighbours_);
    }
    // Every window that passes the cascade, with no grouping.
    std::vector<Detection> raw_hits(uint8_t *pixels, int32_t width, int32_t height, int32_t min_side)
    {
        return scan(pixels, width, height, min_side, 0);
    }

private:
    std::vector<Detection> scan(uint8_t *pixels, int32_t width, int32_t height, int32_t min_side,
                                int32_t min_neighbours)
    {
        std::vector<Detection> out;
        if (width <= 0 || height <= 0)
            return out;
        Matrix header;
        matrix_init_header(&header, height, width, MATRIX_DEPTH_U8, pixels, width);
        block_pool_clear(pool_);
        Sequence *result = detect_faces(&header, cascade_, pool_, 9830, min_neighbours, min_side, min_side);
        if (!result)
            fail("out of memory in detect_faces");
        SequenceReader reader;
        sequence_reader_start(result, &reader);
        for (int32_t i = 0; i < result->count; ++i) {
            const FaceGroup &g = *(const FaceGroup *)reader.read_pos;
            out.push_back({(double)g.rect.x, (double)g.rect.y, (double)g.rect.width,
                           (double)g.rect.height, g.neighbours});
            sequence_reader_step(&reader);
        }
        return out;
    }

    int32_t min_neighbours_;
    Cascade *cascade_;
    BlockPool *pool_;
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

double ratio(int64_t a, int64_t b)
{
    return b > 0 ? (double)a / (double)b : 0.0;
}

// Runs body(index, detector) for every index on `threads` threads.
template <typename Body>
void parallel(size_t count, int threads, int32_t min_neighbours, Body body)
{
    std::atomic<size_t> next{0};
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&]() {
            Detector detector(min_neighbours);
            for (size_t i = next++; i < count; i = next++)
                body(i, detector);
        });
    for (auto &thread : pool)
        thread.join();
}

// Setting (a) over the named JPEGs of dir on the worker threads: each image
// is decoded and scanned, and tally(index, image, detections, seconds) runs
// under the lock. Images that do not decode are counted in unreadable.
template <typename TallyBody>
void scan_images(const std::vector<std::string> &names, const std::string &dir, const char *what,
                 const Options &options, std::mutex &lock, int64_t &unreadable, TallyBody tally)
{
    std::atomic<size_t> done{0};
    parallel(names.size(), options.threads, options.min_neighbours, [&](size_t i, Detector &detector) {
        GreyImage image;
        if (!load_grey_jpeg(dir + "/" + names[i], image)) {
            std::lock_guard<std::mutex> guard(lock);
            ++unreadable;
            return;
        }
        const auto start = std::chrono::steady_clock::now();
        const std::vector<Detection> detections = detector.run(image);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        std::lock_guard<std::mutex> guard(lock);
        tally(i, image, detections, took.count());
        if (++done % 100 == 0)
            std::fprintf(stderr, "eval_faces: (a) %zu / %zu %s\n", done.load(), names.size(), what);
    });
}

} // namespace

int main(int argc, char **argv)
{
    const Options options = parse_arguments(argc, argv);
    const auto faces_by_image = read_landmarks(options.landmarks);
    const std::vector<std::string> images =
        options.list.empty() ? jpegs_under(options.images) : read_lines(options.list);
    std::vector<std::string> negatives;
    if (!options.negatives.empty())
        negatives = options.negatives_list.empty() ? jpegs_under(options.negatives)
                                                   : read_lines(options.negatives_list);

    std::mutex lock;
    std::vector<std::string> dump_lines;
    auto record = [&](const std::string &name, const std::vector<Detection> &detections) {
        for (const Detection &d : detections) {
            char line[256];
            std::snprintf(line, sizeof line, " %d %d %d %d %d", (int)d.x, (int)d.y, (int)(d.x + d.w),
                          (int)(d.y + d.h), d.neighbours);
            dump_lines.push_back(name + line);
        }
    };
    const std::vector<Face> no_faces;
    auto faces_of = [&](const std::string &name) -> const std::vector<Face> & {
        auto it = faces_by_image.find(name);
        return it == faces_by_image.end() ? no_faces : it->second;
    };

    // Setting (a) on the landmarked images.
    Tally a;
    int64_t unreadable = 0;
    scan_images(images, options.images, "images", options, lock, unreadable,
                [&](size_t i, const GreyImage &, const std::vector<Detection> &detections, double seconds) {
                    const std::vector<Face> &faces = faces_of(images[i]);
                    std::vector<bool> found;
                    a.unmatched += match(faces, detections, found);
                    a.add(faces, found);
                    a.seconds += seconds;
                    a.runs += 1;
                    record(images[i], detections);
                });

    // Setting (a) on the face-free images.
    int64_t false_detections = 0;
    double megapixels = 0, negative_seconds = 0;
    int64_t negative_runs = 0;
    scan_images(negatives, options.negatives, "negatives", options, lock, unreadable,
                [&](size_t i, const GreyImage &image, const std::vector<Detection> &detections, double seconds) {
                    false_detections += (int64_t)detections.size();
                    megapixels += (double)image.width * image.height / 1e6;
                    negative_seconds += seconds;
                    negative_runs += 1;
                    record("negatives/" + negatives[i], detections);
                });

    // Setting (b): FaceTrackDLL keeps global state, so one thread.
    Tally b;
    std::vector<std::string> track_lines;
    std::vector<uint8_t> frame;
    std::vector<uint8_t> half((size_t)(FRAME_WIDTH / 2) * (FRAME_HEIGHT / 2));
    std::optional<Detector> raw_detector;
    if (options.b_raw_hits)
        raw_detector.emplace(0);
    int64_t b_raw_covered = 0;
    size_t done = 0;
    for (const std::string &name : images) {
        const std::vector<Face> &faces = faces_of(name);
        if (faces.empty())
            continue;
        GreyImage image;
        if (!load_grey_jpeg(options.images + "/" + name, image))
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
                detections.push_back({(double)(hits[k].cx - hits[k].size),
                                      (double)(hits[k].cy - hits[k].size), 2.0 * hits[k].size,
                                      2.0 * hits[k].size, 0});
            std::vector<bool> found;
            b.unmatched += match({{target, face.eye_distance}}, detections, found);
            b.add({face}, found);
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

    const double false_per_mp = megapixels > 0 ? false_detections / megapixels : 0.0;
    const double a_ms = a.runs ? 1000.0 * a.seconds / a.runs : 0.0;
    const double neg_ms = negative_runs ? 1000.0 * negative_seconds / negative_runs : 0.0;
    const double b_ms = b.runs ? 1000.0 * b.seconds / b.runs : 0.0;
    std::printf("images %zu (unreadable %lld), faces %lld, faces with eyes >= 10 px apart %lld\n",
                images.size(), (long long)unreadable, (long long)a.faces, (long long)a.faces_eyes10);
    std::printf("(a) detect_faces, whole image: detected %lld, recall %.4f; eyes >= 10 px: detected %lld, "
                "recall %.4f; unmatched detections %lld; %.2f ms per image\n",
                (long long)a.found, ratio(a.found, a.faces), (long long)a.found_eyes10,
                ratio(a.found_eyes10, a.faces_eyes10), (long long)a.unmatched, a_ms);
    std::printf("(a) negatives: %lld images, %.3f megapixels, false detections %lld, %.3f per megapixel, "
                "%.2f ms per image\n",
                (long long)negative_runs, megapixels, (long long)false_detections, false_per_mp, neg_ms);
    std::printf("(b) FaceTrackDLL, 640x480 frame, face a quarter of its height: detected %lld of %lld, "
                "recall %.4f; eyes >= 10 px: recall %.4f; other detections %lld; %.2f ms per frame\n",
                (long long)b.found, (long long)b.faces, ratio(b.found, b.faces),
                ratio(b.found_eyes10, b.faces_eyes10), (long long)b.unmatched, b_ms);
    if (options.b_raw_hits)
        std::printf("(b) faces with two or more matching raw hits: %lld of %lld (%.4f)\n",
                    (long long)b_raw_covered, (long long)b.faces, ratio(b_raw_covered, b.faces));
    char raw_field[64] = "";
    if (options.b_raw_hits)
        std::snprintf(raw_field, sizeof raw_field, ", \"raw_covered\": %lld", (long long)b_raw_covered);
    std::printf("{\"faces\": %lld, \"faces_eyes10\": %lld, \"images\": %zu, "
                "\"a\": {\"detected\": %lld, \"recall\": %.6f, \"detected_eyes10\": %lld, "
                "\"recall_eyes10\": %.6f, \"unmatched\": %lld, \"ms_per_image\": %.3f, "
                "\"negative_images\": %lld, \"negative_megapixels\": %.4f, \"false_detections\": %lld, "
                "\"false_per_megapixel\": %.6f, \"negative_ms_per_image\": %.3f}, "
                "\"b\": {\"detected\": %lld, \"recall\": %.6f, \"detected_eyes10\": %lld, "
                "\"recall_eyes10\": %.6f, \"unmatched\": %lld, \"ms_per_frame\": %.3f%s}, "
                "\"placeholder_cascade\": %s}\n",
                (long long)a.faces, (long long)a.faces_eyes10, images.size(), (long long)a.found,
                ratio(a.found, a.faces), (long long)a.found_eyes10, ratio(a.found_eyes10, a.faces_eyes10),
                (long long)a.unmatched, a_ms, (long long)negative_runs, megapixels,
                (long long)false_detections, false_per_mp, neg_ms, (long long)b.found,
                ratio(b.found, b.faces), (long long)b.found_eyes10, ratio(b.found_eyes10, b.faces_eyes10),
                (long long)b.unmatched, b_ms, raw_field, cascade_is_placeholder ? "true" : "false");
    return 0;
}
