// camfx autozoom IN.y4m OUT.y4m: the face-following zoom over a video, as a
// host runs it: per frame FaceTrackDLL, then auto_zoom with the zoom state
// carried from frame to frame.
#include <cstdio>
#include <unistd.h>

#include "cli_error.h"
#include "commands.h"
#include "faces.h"
#include "progress.h"
#include "y4m.h"

namespace camfx_cli {

namespace {

const char AUTOZOOM_HELP[] =
    "usage: camfx autozoom IN.y4m OUT.y4m [--mode nearest|centroid] [--chroma 420|422]\n"
    "                      [--format i420|yuy2|uyvy|bgr|bgrx]\n"
    "\n"
    "Follows the faces of a Y4M video with FaceTrackDLL and auto_zoom. '-' reads\n"
    "standard input or writes standard output, so it fits between two ffmpeg runs:\n"
    "  ffmpeg -i in.mp4 -f yuv4mpegpipe - | camfx autozoom - - | ffmpeg -f yuv4mpegpipe -i - out.mp4\n"
    "\n"
    "  --mode nearest    follow the face nearest the zoom centre and zoom by its size\n"
    "                    (the default)\n"
    "  --mode centroid   follow the mean centre of all faces\n"
    "  --chroma 420|422  chroma of the output (default: that of the input)\n"
    "  --format F        the frame layout handed to the library: i420 (the default),\n"
    "                    yuy2 (the default for 4:2:2 video), uyvy, or bgr / bgrx\n"
    "                    (3 or 4 bytes per pixel, rows bottom-up)\n";

Layout parse_track_layout(const std::string &text)
{
    const Layout layouts[] = {Layout::I420, Layout::YUY2, Layout::UYVY, Layout::BGR_BOTTOM_UP,
                              Layout::BGRX_BOTTOM_UP};
    for (Layout layout : layouts)
        if (text == layout_name(layout))
            return layout;
    throw UsageError("camfx autozoom: --format must be i420, yuy2, uyvy, bgr or bgrx, got '" +
                     text + "'");
}

} // namespace

int run_autozoom(const std::vector<std::string> &words)
{
    Args args(words, {{"mode", true}, {"chroma", true}, {"format", true}, {"help", false}}, "camfx autozoom");
    if (args.has("help")) {
        std::fputs(AUTOZOOM_HELP, stdout);
        return 0;
    }
    if (args.positional().size() != 2)
        throw UsageError("camfx autozoom: expected IN.y4m OUT.y4m");
    const std::string mode_name = args.text("mode", "nearest");
    int32_t mode;
    if (mode_name == "nearest")
        mode = FOLLOW_NEAREST;
    else if (mode_name == "centroid")
        mode = FOLLOW_CENTROID;
    else
        throw UsageError("camfx autozoom: --mode must be nearest or centroid, got '" + mode_name +
                         "'");
    const std::string &in_path = args.positional()[0];
    const std::string &out_path = args.positional()[1];
    if (out_path != "-" && kind_from_name(out_path) != ImageKind::Y4M)
        throw UsageError("camfx autozoom: the output must be a .y4m file or '-', not '" +
                         out_path + "'");

    const bool layout_given = args.has("format");
    const Layout given_layout =
        layout_given ? parse_track_layout(args.text("format", "")) : Layout::I420;

    Y4mReader reader(in_path);
    const Y4mHeader &in = reader.header();
    // By default the zoom works on 4:2:2 frames when the video has that
    // chroma, and on I420 otherwise.
    const Layout layout = layout_given                  ? given_layout
                          : in.chroma == Chroma::C422 ? Layout::YUY2
                                                      : Layout::I420;
    std::string problem = layout_size_problem(layout, in.width, in.height);
    if (problem.empty() && (in.width < 2 || in.height < 2))
        problem = "the zoom needs at least 2x2 pixels";
    if (!problem.empty())
        throw CliError(reader.name() + ": " + std::to_string(in.width) + "x" +
                       std::to_string(in.height) + " does not fit " + layout_name(layout) +
                       " frames: " + problem);
    Y4mHeader out = in;
    out.chroma = output_chroma(args.text("chroma", ""), in.chroma, "camfx autozoom");
    Y4mWriter writer(out_path, out);

    ZoomState state = initial_zoom_state(in.width, in.height);
    Progress progress("autozoom", reader.frame_count_hint());
    YuvPicture picture;
    int64_t frames = 0, frames_with_faces = 0;
    while (reader.read(&picture)) {
        std::vector<uint8_t> frame = picture_to_frame(picture, layout);
        std::vector<FaceHit> faces =
            track_and_zoom(frame, track_format_code(layout), in.width, in.height, mode, &state);
        writer.write(frame_to_picture(frame, layout, in.width, in.height));
        ++frames;
        frames_with_faces += faces.empty() ? 0 : 1;
        progress.frame_done();
    }
    progress.finish();
    writer.finish();
    if (isatty(STDERR_FILENO))
        std::fprintf(stderr, "autozoom: %lld frames, faces in %lld\n", (long long)frames,
                     (long long)frames_with_faces);
    return 0;
}

} // namespace camfx_cli
