// camfx autozoom IN.y4m OUT.y4m: the face-following zoom over a video, as a
// host runs it: per frame FaceTrackDLL, then auto_zoom with the zoom state
// carried from frame to frame.
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "cli_error.h"
#include "commands.h"
#include "faces.h"
#include "output_file.h"
#include "progress.h"
#include "y4m.h"

namespace camfx_cli {

namespace {

const char AUTOZOOM_HELP[] =
    "usage: camfx autozoom IN.y4m OUT.y4m [--mode nearest|centroid] [--chroma 420|422]\n"
    "                      [--format i420|yuy2|uyvy|bgr|bgrx] [--log FILE] [--progress]\n"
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
    "                    (3 or 4 bytes per pixel, rows bottom-up)\n"
    "  --log FILE        write one JSON line per frame: the faces found and the zoom\n"
    "                    state after the frame (written whole at the end, like OUT)\n"
    "  --progress        show the progress line on standard error even when it is\n"
    "                    not a terminal\n"
    "  -h, --help        this help\n"
    "\n"
    "To keep the sound, take it from the source file in the second ffmpeg:\n"
    "  ffmpeg -i in.mp4 -f yuv4mpegpipe - | camfx autozoom - - |\n"
    "    ffmpeg -f yuv4mpegpipe -i - -i in.mp4 -map 0:v -map 1:a? -c:a copy out.mp4\n"
    "\n"
    "An existing OUT is replaced; OUT may not be IN. A video whose last frame is cut\n"
    "off gives the complete frames, a warning and exit status 1.\n";

// Compares against layout_name(), so the accepted spellings are the names that messages print.
// Only the layouts listed here are accepted; any other text is a usage error.
Layout parse_track_layout(const std::string &text)
{
    const Layout layouts[] = {Layout::I420, Layout::YUY2, Layout::UYVY, Layout::BGR_BOTTOM_UP, Layout::BGRX_BOTTOM_UP};
    for (Layout layout : layouts)
        if (text == layout_name(layout))
            return layout;
    throw UsageError("camfx autozoom: --format must be i420, yuy2, uyvy, bgr or bgrx, got '" + text + "'");
}

} // namespace

int run_autozoom(const std::vector<std::string> &words)
{
    Args args(
        words,
        {{"mode", true}, {"chroma", true}, {"format", true}, {"log", true}, {"progress", false}, {"help", false, 'h'}},
        "camfx autozoom");
    // Help is answered before the positional count is checked, so -h works without file names.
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
        throw UsageError("camfx autozoom: --mode must be nearest or centroid, got '" + mode_name + "'");
    const std::string &in_path = args.positional()[0];
    const std::string &out_path = args.positional()[1];
    // "-" has no extension to judge by, so the check on the name applies to real paths only.
    if (out_path != "-" && kind_from_name(out_path) != ImageKind::Y4M)
        throw UsageError("camfx autozoom: the output must be a .y4m file or '-', not '" + out_path + "'");

    const std::string log_path = args.text("log", "");
    // Testing has() as well as the text makes "--log=" an error; going by the empty text alone, it
    // would look like no log at all.
    if (args.has("log") && (log_path.empty() || log_path == "-" || log_path == out_path))
        throw UsageError("camfx autozoom: --log needs a file name of its own");
    // Both checks come before the writer and the log are created, while the input is still
    // untouched.
    refuse_same_file(in_path, out_path);
    if (args.has("log"))
        refuse_same_file(in_path, log_path);

    const bool layout_given = args.has("format");
    // An unknown format is reported before the input is opened. The I420 here is only a filler:
    // without --format, the layout is chosen from the video's chroma below.
    const Layout given_layout = layout_given ? parse_track_layout(args.text("format", "")) : Layout::I420;

    Y4mReader reader(in_path);
    const Y4mHeader &in = reader.header();
    // By default the zoom works on 4:2:2 frames when the video has that
    // chroma, and on I420 otherwise.
    const Layout layout = layout_given ? given_layout : in.chroma == Chroma::C422 ? Layout::YUY2 : Layout::I420;
    // An empty string means that the size fits. The 2x2 minimum is added only if the layout has no
    // complaint, so the message names one problem.
    std::string problem = layout_size_problem(layout, in.width, in.height);
    if (problem.empty() && (in.width < 2 || in.height < 2))
        problem = "the zoom needs at least 2x2 pixels";
    if (!problem.empty())
        throw CliError(reader.name() + ": " + std::to_string(in.width) + "x" + std::to_string(in.height) +
                       " does not fit " + layout_name(layout) + " frames: " + problem);
    // The output header starts as a copy of the input's, and only the chroma may change; an empty
    // --chroma text stands for an option that was not given.
    Y4mHeader out = in;
    out.chroma = output_chroma(args.text("chroma", ""), in.chroma, "camfx autozoom");
    // The writer is created after the argument and size checks, so a refused video ends the run
    // before this point.
    Y4mWriter writer(out_path, out);
    std::unique_ptr<OutputFile> log;
    if (args.has("log"))
        log = std::make_unique<OutputFile>(log_path);

    // Lives outside the loop because each call of track_and_zoom continues from the state that the
    // previous frame left.
    ZoomState state = initial_zoom_state(in.width, in.height);
    Progress progress("autozoom", reader.frame_count_hint(), args.has("progress"));
    YuvPicture picture;
    int64_t frames = 0, frames_with_faces = 0;
    while (reader.read(&picture)) {
        // The picture is converted to the chosen layout, track_and_zoom changes that buffer in
        // place, and the same buffer is converted back for the writer. The zoomed frame therefore
        // has to be written after the call.
        std::vector<uint8_t> frame = picture_to_frame(picture, layout);
        std::vector<FaceHit> faces =
            track_and_zoom(frame, track_format_code(layout), in.width, in.height, mode, &state);
        writer.write(frame_to_picture(frame, layout, in.width, in.height));
        if (log) {
            // frames is raised only at the end of the loop body, so the log numbers frames from 0.
            std::string line = "{\"frame\": " + std::to_string(frames) + ", \"faces\": [";
            for (size_t i = 0; i < faces.size(); ++i)
                line += std::string(i ? ", " : "") + "{\"cx\": " + std::to_string(faces[i].cx) +
                        ", \"cy\": " + std::to_string(faces[i].cy) + ", \"size\": " + std::to_string(faces[i].size) +
                        "}";
            // The zoom is the full width over the visible width: 640 wide with a state width of
            // 480 gives 64000 / 480 = 133. A width of zero or less, or one not smaller than the
            // frame, is logged as 100, which also keeps the division away from zero.
            const int32_t percent = state.width > 0 && state.width < in.width ? in.width * 100 / state.width : 100;
            line += "], \"zoom_cx\": " + std::to_string(state.cx) + ", \"zoom_cy\": " + std::to_string(state.cy) +
                    ", \"zoom_width\": " + std::to_string(state.width) +
                    ", \"zoom_percent\": " + std::to_string(percent) + "}\n";
            log->write(line.data(), line.size());
        }
        ++frames;
        frames_with_faces += faces.empty() ? 0 : 1;
        progress.frame_done();
    }
    // The progress display is ended before the summary goes to standard error.
    progress.finish();
    // Reached only when the loop ends normally; an exception from reading, zooming or writing
    // leaves the log uncommitted.
    if (log)
        log->commit();
    // The status comes from finish_video and is returned at the very end, so the summary is
    // printed even when it is not zero.
    const int status = finish_video(reader, writer, frames);
    // The summary goes to standard error because standard output may be carrying the video. It is
    // left out when standard error is not a terminal, unless --progress asks for it.
    if (isatty(STDERR_FILENO) || args.has("progress"))
        std::fprintf(stderr, "autozoom: %lld frames, faces in %lld\n", (long long)frames, (long long)frames_with_faces);
    return status;
}

} // namespace camfx_cli
