// camfx detect IMAGE...: faces in photos, as text or JSON, optionally drawn.
#include <algorithm>
#include <cstdio>

#include "cli_error.h"
#include "commands.h"
#include "faces.h"
#include "output_file.h"
#include "yuv.h"

namespace camfx_cli {

namespace {

// The limits quoted here are typed by hand, while run_detect takes them from WINDOW_FACE_SIDE,
// SMALLEST_FACE_SIDE and 65535, so a change to either constant has to be repeated in this text.
const char DETECT_HELP[] = "usage: camfx detect IMAGE... [--min-face PIXELS | --tracking-frame] [--draw OUT] [--json]\n"
                           "\n"
                           "Finds faces in PNG or JPEG photos ('-' reads one from standard input) with\n"
                           "FaceTrackDLL and prints, per face, its centre and size as the library reports\n"
                           "them and the box they make (centre minus and plus size).\n"
                           "\n"
                           "  --min-face PIXELS  the side of the smallest face box looked for (default 40,\n"
                           "                     the detector's window; 20..65535: below 40 the photo is\n"
                           "                     scanned enlarged twice). The photo is scanned in tiles\n"
                           "                     from the whole picture down to five times this size.\n"
                           "  --tracking-frame   one FaceTrackDLL call on the whole photo, as a camera host\n"
                           "                     makes it: faces from a fifth of the picture's height up\n"
                           "  --draw OUT         write the photo with the face boxes drawn (one IMAGE only;\n"
                           "                     .png or .jpg, replaced when it exists)\n"
                           "  --json             print the results as JSON\n"
                           "  -h, --help         this help\n"
                           "\n"
                           "A file that cannot be read gets its error line (in JSON an entry with\n"
                           "\"error\"); the others are still reported, and the exit status is 1.\n";

std::string json_string(const std::string &text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if ((unsigned char)c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", (unsigned)(unsigned char)c);
            out += buffer;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// One entry per IMAGE, in command-line order. An entry holds either a size and faces with an empty
// error, or an error with zero size and no faces; both report forms test error to tell which.
struct Result {
    std::string path;
    int32_t width, height;
    std::vector<FaceHit> faces;
    std::string error; // the file's problem, when it could not be read
};

} // namespace

// Errors in the words are thrown before any picture is read. After that an unreadable file only
// turns the exit status to 1, while an error in scanning or in writing the drawing leaves by
// exception before the report is printed.
int run_detect(const std::vector<std::string> &words)
{
    Args args(words,
              {{"draw", true}, {"json", false}, {"min-face", true}, {"tracking-frame", false}, {"help", false, 'h'}},
              "camfx detect");
    if (args.has("help")) {
        std::fputs(DETECT_HELP, stdout);
        return 0;
    }
    const std::vector<std::string> &paths = args.positional();
    if (paths.empty())
        throw UsageError("camfx detect: expected at least one IMAGE");
    if (args.has("draw") && paths.size() != 1)
        throw UsageError("camfx detect: --draw takes exactly one IMAGE");
    const std::string draw_path = args.text("draw", "");
    if (args.has("draw") && kind_from_name(draw_path) != ImageKind::PNG && kind_from_name(draw_path) != ImageKind::JPEG)
        throw UsageError("camfx detect: --draw needs a .png, .jpg or .jpeg name");
    if (args.has("min-face") && args.has("tracking-frame"))
        throw UsageError("camfx detect: --min-face and --tracking-frame exclude each other");
    const int32_t min_face = args.integer_in("min-face", WINDOW_FACE_SIDE, SMALLEST_FACE_SIDE, 65535);
    const bool tracking_frame = args.has("tracking-frame");
    // Looking at paths[0] alone is enough, as --draw has been held to one IMAGE above.
    if (args.has("draw"))
        refuse_same_file(paths[0], draw_path);

    // Every file is read and scanned before anything is printed, so that
    // the report comes whole; a file that cannot be read is reported on
    // standard error when its turn comes and in the report, and the others
    // go on.
    std::vector<Result> results;
    RgbImage drawn;
    bool failed = false;
    for (const std::string &path : paths) {
        RgbImage image;
        // Only the reading is guarded here: a CliError from detection or drawing would end the
        // whole command, not just this file.
        try {
            image = read_picture(probe_input(path));
        } catch (const CliError &error) {
            std::fprintf(stderr, "camfx: %s\n", error.what());
            results.push_back(Result{path, 0, 0, {}, error.what()});
            failed = true;
            continue;
        }
        Result result{path, image.width, image.height,
                      tracking_frame ? detect_faces_in(image) : scan_for_faces(image, min_face), ""};
        if (args.has("draw")) {
            drawn = image;
            draw_faces(&drawn, result.faces, Colour{0, 255, 64});
        }
        results.push_back(std::move(result));
    }
    // With a single IMAGE, failed means that drawn was never filled; the test keeps an empty
    // picture from being written to OUT.
    if (args.has("draw") && !failed)
        write_image(draw_path, drawn);

    if (args.has("json")) {
        std::printf("[");
        for (size_t i = 0; i < results.size(); ++i) {
            const Result &r = results[i];
            if (!r.error.empty()) {
                // The comma is printed before each entry but the first, so the early continue
                // cannot leave a missing or trailing one.
                std::printf("%s\n  {\"file\": %s, \"error\": %s}", i ? "," : "", json_string(r.path).c_str(),
                            json_string(r.error).c_str());
                continue;
            }
            std::printf("%s\n  {\"file\": %s, \"width\": %d, \"height\": %d, \"faces\": [", i ? "," : "",
                        json_string(r.path).c_str(), r.width, r.height);
            for (size_t k = 0; k < r.faces.size(); ++k) {
                const FaceHit &f = r.faces[k];
                FaceBox b = face_box(f);
                // Box corners are inclusive, hence the plus one: x0 = 10 and x1 = 49 give a width
                // of 40.
                std::printf("%s\n    {\"cx\": %d, \"cy\": %d, \"size\": %d, \"box\": {\"x\": %d, "
                            "\"y\": %d, \"width\": %d, \"height\": %d}}",
                            k ? "," : "", f.cx, f.cy, f.size, b.x0, b.y0, b.x1 - b.x0 + 1, b.y1 - b.y0 + 1);
            }
            // An empty list closes on the same line as []; otherwise the brackets go on a line of
            // their own.
            std::printf("%s]}", r.faces.empty() ? "" : "\n  ");
        }
        std::printf("\n]\n");
    } else {
        for (const Result &r : results) {
            // These files already had their line on standard error during the reading loop.
            if (!r.error.empty())
                continue;
            std::printf("%s: %dx%d, %zu face%s\n", r.path.c_str(), r.width, r.height, r.faces.size(),
                        r.faces.size() == 1 ? "" : "s");
            for (size_t k = 0; k < r.faces.size(); ++k) {
                const FaceHit &f = r.faces[k];
                FaceBox b = face_box(f);
                std::printf("  face %zu: centre (%d, %d) size %d, box x %d..%d, y %d..%d\n", k + 1, f.cx, f.cy, f.size,
                            b.x0, b.x1, b.y0, b.y1);
            }
        }
    }
    // Output is buffered, so a full disk may show only at the flush; without this test a cut
    // report could still exit with 0.
    if (std::fflush(stdout) != 0)
        throw CliError("standard output: write failed");
    return failed ? 1 : 0;
}

} // namespace camfx_cli
