// camfx demo: the library as a webcam host would use it, on the bundled
// photo. A simulated camera drifts and zooms across the photo; every frame
// goes through FaceTrackDLL and auto_zoom; the zoomed clip, a contact sheet
// and a gallery of the nineteen effects are written to the output folder.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#include "cli_error.h"
#include "commands.h"
#include "draw.h"
#include "effects.h"
#include "faces.h"
#include "progress.h"
#include "y4m.h"

namespace camfx_cli {

namespace {

const char DEMO_HELP[] = "usage: camfx demo [--out DIR] [--frames N] [--input IMAGE] [--mode nearest|centroid]\n"
                         "\n"
                         "Films the bundled photo with a simulated 640x480 camera at 30 frames per second\n"
                         "that drifts and zooms slowly, runs every frame through FaceTrackDLL and\n"
                         "auto_zoom, and writes into DIR (default camfx-demo/):\n"
                         "  zoomed.y4m          the zoomed clip\n"
                         "  contact_sheet.png   camera frames with the faces found, next to the zoomed output\n"
                         "  effects_gallery.png the nineteen effects on the photo\n"
                         "and prints a table of faces, zoom state and milliseconds per frame.\n"
                         "\n"
                         "  --out DIR       the output folder (made when missing; its three files are\n"
                         "                  replaced, and a failed run leaves none of them half-written)\n"
                         "  --frames N      frames of the clip, 1..100000 (default 120)\n"
                         "  --input IMAGE   film this PNG or JPEG photo instead of the bundled one\n"
                         "  --mode M        auto_zoom's mode: nearest (the default) or centroid\n"
                         "  -h, --help      this help\n";

constexpr int32_t DEMO_WIDTH = 640;
constexpr int32_t DEMO_HEIGHT = 480;
constexpr double PI = 3.14159265358979323846;

const Colour WHITE{255, 255, 255};
const Colour INK{20, 20, 20};
const Colour PAPER{236, 236, 232};
const Colour FACE_COLOUR{0, 255, 64};

// stat follows symbolic links, so a link to a regular file counts as a file. A folder or a path
// that cannot be reached gives false.
bool file_exists(const std::string &path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The bundled photo: in the source tree the program was built from, where
// it is installed, or beside an installed program (../share/camfx).
std::string find_bundled_photo()
{
    const std::string name = "grace_hopper.jpg";
    std::vector<std::string> places = {std::string(CAMFX_ASSET_DIR) + "/" + name,
                                       std::string(CAMFX_INSTALLED_ASSET_DIR) + "/" + name};
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = 0;
        std::string dir(exe);
        dir = dir.substr(0, dir.find_last_of('/'));
        places.push_back(dir + "/../share/camfx/" + name);
    }
    for (const std::string &place : places)
        if (file_exists(place))
            return place;
    throw CliError(name + ": the bundled photo is missing (looked in " + places[0] + " and " + places[1] +
                   "); pass --input IMAGE");
}

// Where the simulated camera looks in frame i of n: a 4:3 window of the
// photo that zooms in by a quarter and back out once while its centre
// drifts sideways and a little up and down around the upper middle of the
// picture, where a portrait has its face, always inside the photo.
struct CameraWindow {
    double x, y, w, h;
};

CameraWindow camera_window(const RgbImage &photo, int32_t i, int32_t n)
{
    // t runs from 0 to 1 with both ends included, so the first and last frames see the same
    // window. A clip of one frame takes t = 0 instead of dividing by zero.
    const double t = n > 1 ? (double)i / (n - 1) : 0.0;
    // The largest 4:3 window that fits the photo, less two percent. A 600x600 photo gives min(600,
    // 800) * 0.98 = 588 wide and 441 high.
    const double widest = std::min((double)photo.width, photo.height * 4.0 / 3.0) * 0.98;
    // The cosine term rises from 0 to 1 at t = 0.5 and falls back to 0, so the width goes from
    // widest to 0.75 * widest and back.
    const double w = widest * (1.0 - 0.25 * (0.5 - 0.5 * std::cos(2 * PI * t)));
    const double h = w * 3.0 / 4.0;
    // The swing is 60 percent of the free space beside the window, so it can grow as the window
    // narrows. The sine is zero at t = 0, 0.5 and 1, where the window is centred sideways.
    double cx = photo.width / 2.0 + 0.6 * (photo.width - w) / 2.0 * std::sin(2 * PI * t);
    double cy = photo.height * (0.42 + 0.04 * std::sin(4 * PI * t));
    // std::clamp needs its lower bound not above its upper one. That holds because w and h are at
    // most 0.98 of the photo's sides. The clamp matters for landscape photos: there the widest
    // window is 0.98 of the height, so a centre at 0.42 of the height is moved to 0.49.
    cx = std::clamp(cx, w / 2, photo.width - w / 2);
    cy = std::clamp(cy, h / 2, photo.height - h / 2);
    return CameraWindow{cx - w / 2, cy - h / 2, w, h};
}

void label(RgbImage *image, int32_t x, int32_t y, const std::string &text, int32_t scale)
{
    draw_text(image, x, y, text, scale, INK);
}

RgbImage effects_gallery(const RgbImage &source)
{
    // Effects run on the photo at up to 512 pixels wide; the tiles show
    // them at half that.
    RgbImage photo = source;
    if (photo.width > 512)
        photo = scale_image(source, 512, std::max<int32_t>(1, source.height * 512 / source.width));
    const int32_t columns = 5;
    const int32_t tile_w = 256;
    const int32_t tile_h = std::max<int32_t>(1, photo.height * tile_w / photo.width);
    const int32_t label_h = 22, gap = 8;
    const size_t tiles = effect_table().size() + 1;
    const int32_t rows = (int32_t)((tiles + columns - 1) / columns);
    const int32_t title_h = 34;
    RgbImage sheet(gap + columns * (tile_w + gap), title_h + rows * (label_h + tile_h + gap));
    fill_rect(&sheet, 0, 0, sheet.width, sheet.height, PAPER);
    label(&sheet, gap, 10, "camfx: the nineteen effects (RGB24)", 2);

    auto place = [&](size_t index, const RgbImage &picture, const std::string &name) {
        int32_t x = gap + (int32_t)(index % columns) * (tile_w + gap);
        int32_t y = title_h + (int32_t)(index / columns) * (label_h + tile_h + gap);
        label(&sheet, x, y + 4, name, 2);
        paste(&sheet, scale_image(picture, tile_w, tile_h), x, y + label_h);
    };
    place(0, photo, "original");
    const Args no_options({}, {}, "camfx demo");
    std::vector<uint8_t> src = rgb_to_frame(photo, Layout::RGB24);
    for (size_t k = 0; k < effect_table().size(); ++k) {
        const EffectInfo &effect = effect_table()[k];
        EffectRunner runner(effect, no_options, Layout::RGB24, photo.width, photo.height);
        std::vector<uint8_t> frame = src, dst = src;
        for (int32_t call = 0; call < runner.calls_per_picture(); ++call)
            runner.apply(frame, dst);
        place(k + 1, frame_to_rgb(dst, Layout::RGB24, photo.width, photo.height), effect.export_name);
    }
    return sheet;
}

// The output folder: made if missing, and removed again (it is then empty,
// every output being written under a temporary name until the end) unless
// keep() is called.
class FolderMadeHere {
public:
    explicit FolderMadeHere(const std::string &path) : path_(path)
    {
        struct stat info;
        made_ = stat(path.c_str(), &info) != 0;
        ensure_directory(path);
    }
    ~FolderMadeHere()
    {
        if (made_ && !kept_)
            rmdir(path_.c_str());
    }
    void keep() { kept_ = true; }

private:
    std::string path_;
    bool made_ = false;
    bool kept_ = false;
};

} // namespace

int run_demo(const std::vector<std::string> &words)
{
    Args args(words, {{"out", true}, {"frames", true}, {"input", true}, {"mode", true}, {"help", false, 'h'}},
              "camfx demo");
    if (args.has("help")) {
        std::fputs(DEMO_HELP, stdout);
        return 0;
    }
    if (!args.positional().empty())
        throw UsageError("camfx demo: unexpected argument '" + args.positional()[0] + "'");
    const int32_t frames = args.integer("frames", 120);
    if (frames < 1 || frames > 100000)
        throw UsageError("camfx demo: --frames must lie in 1..100000, got " + std::to_string(frames));
    const std::string mode_name = args.text("mode", "nearest");
    if (mode_name != "nearest" && mode_name != "centroid")
        throw UsageError("camfx demo: --mode must be nearest or centroid, got '" + mode_name + "'");
    const int32_t mode = mode_name == "nearest" ? FOLLOW_NEAREST : FOLLOW_CENTROID;
    std::string out_dir = args.text("out", "camfx-demo");
    while (out_dir.size() > 1 && out_dir.back() == '/')
        out_dir.pop_back();
    const std::string input = args.has("input") ? args.text("input", "") : find_bundled_photo();

    const RgbImage photo = read_image(input);
    // Everything that can fail on the photo is done before the folder is
    // touched; the folder, when this run made it, goes again on failure.
    const RgbImage gallery = effects_gallery(photo);
    FolderMadeHere folder(out_dir);

    Y4mHeader header;
    header.width = DEMO_WIDTH;
    header.height = DEMO_HEIGHT;
    header.rate = "30:1";
    header.chroma = Chroma::C420;
    const std::string clip_path = out_dir + "/zoomed.y4m";
    Y4mWriter clip(clip_path, header);

    // The contact sheet shows eight moments of the clip: camera frame with
    // the faces found beside the zoomed output, at half size.
    const int32_t samples = std::min<int32_t>(8, frames);
    const int32_t thumb_w = DEMO_WIDTH / 2, thumb_h = DEMO_HEIGHT / 2;
    const int32_t gap = 8, label_h = 22, title_h = 34;
    RgbImage sheet(gap + 2 * (2 * thumb_w + gap) + gap, title_h + ((samples + 1) / 2) * (label_h + thumb_h + gap));
    fill_rect(&sheet, 0, 0, sheet.width, sheet.height, PAPER);
    label(&sheet, gap, 10, "camfx demo: camera frame and faces found | zoomed output", 2);
    int32_t next_sample = 0;

    std::printf("%5s %5s %8s %8s %10s %6s %8s\n", "frame", "faces", "zoom_cx", "zoom_cy", "zoom_width", "zoom%", "ms");
    ZoomState state = initial_zoom_state(DEMO_WIDTH, DEMO_HEIGHT);
    Progress progress("demo", frames);
    int32_t frames_with_faces = 0;
    double total_ms = 0;
    for (int32_t i = 0; i < frames; ++i) {
        CameraWindow view = camera_window(photo, i, frames);
        RgbImage camera = view_window(photo, view.x, view.y, view.w, view.h, DEMO_WIDTH, DEMO_HEIGHT);
        std::vector<uint8_t> frame = rgb_to_frame(camera, Layout::I420);

        auto start = std::chrono::steady_clock::now();
        std::vector<FaceHit> faces = track_and_zoom(frame, CAMFX_TRACK_I420, DEMO_WIDTH, DEMO_HEIGHT, mode, &state);
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        total_ms += ms;
        frames_with_faces += faces.empty() ? 0 : 1;

        clip.write(frame_to_picture(frame, Layout::I420, DEMO_WIDTH, DEMO_HEIGHT));
        const int32_t percent = state.width < DEMO_WIDTH ? (DEMO_WIDTH * 100) / state.width : 100;
        progress.finish();
        std::printf("%5d %5zu %8d %8d %10d %6d %8.2f\n", i, faces.size(), state.cx, state.cy, state.width, percent, ms);
        std::fflush(stdout);

        // Samples spread evenly over the clip, the last frame included.
        if (next_sample < samples &&
            i == (samples > 1 ? (int32_t)((int64_t)next_sample * (frames - 1) / (samples - 1)) : 0)) {
            RgbImage marked = camera;
            draw_faces(&marked, faces, FACE_COLOUR);
            RgbImage zoomed = frame_to_rgb(frame, Layout::I420, DEMO_WIDTH, DEMO_HEIGHT);
            int32_t x = gap + (next_sample % 2) * (2 * thumb_w + 2 * gap);
            int32_t y = title_h + (next_sample / 2) * (label_h + thumb_h + gap);
            label(&sheet, x, y + 4,
                  "frame " + std::to_string(i) + ": " + std::to_string(faces.size()) +
                      (faces.size() == 1 ? " face" : " faces") + ", zoom " + std::to_string(percent) + "%",
                  2);
            paste(&sheet, scale_image(marked, thumb_w, thumb_h), x, y + label_h);
            paste(&sheet, scale_image(zoomed, thumb_w, thumb_h), x + thumb_w, y + label_h);
            fill_rect(&sheet, x + thumb_w, y + label_h, 1, thumb_h, WHITE);
            ++next_sample;
        }
        progress.frame_done();
    }
    progress.finish();
    const std::string sheet_path = out_dir + "/contact_sheet.png";
    write_png(sheet_path, sheet);
    const std::string gallery_path = out_dir + "/effects_gallery.png";
    write_png(gallery_path, gallery);
    clip.finish();
    folder.keep();

    std::printf("\nfaces found in %d of %d frames, %.2f ms per frame on average\n", frames_with_faces, frames,
                total_ms / frames);
    std::printf("wrote %s (%d frames, %dx%d, 30 fps)\n", clip_path.c_str(), frames, DEMO_WIDTH, DEMO_HEIGHT);
    std::printf("wrote %s\n", sheet_path.c_str());
    std::printf("wrote %s\n", gallery_path.c_str());
    return 0;
}

} // namespace camfx_cli
