// camfx detect IMAGE...: faces in photos, as text or JSON, optionally drawn.
#include <algorithm>
#include <cstdio>

#include "cli_error.h"
#include "commands.h"
#include "faces.h"
#include "yuv.h"

namespace camfx_cli {

namespace {

const char DETECT_HELP[] =
    "usage: camfx detect IMAGE... [--draw OUT.png] [--json]\n"
    "\n"
    "Finds faces in PNG or JPEG photos with FaceTrackDLL and prints, per face, its\n"
    "centre and size as the library reports them and the box they make.\n"
    "\n"
    "  --draw OUT   write the photo with the face boxes drawn (one IMAGE only)\n"
    "  --json       print the results as JSON\n";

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

struct Result {
    std::string path;
    int32_t width, height;
    std::vector<FaceHit> faces;
};

} // namespace

int run_detect(const std::vector<std::string> &words)
{
    Args args(words, {{"draw", true}, {"json", false}, {"help", false}}, "camfx detect");
    if (args.has("help")) {
        std::fputs(DETECT_HELP, stdout);
        return 0;
    }
    const std::vector<std::string> &paths = args.positional();
    if (paths.empty())
        throw UsageError("camfx detect: expected at least one IMAGE");
    if (args.has("draw") && paths.size() != 1)
        throw UsageError("camfx detect: --draw takes exactly one IMAGE");
    if (args.has("draw") && kind_from_name(args.text("draw", "")) != ImageKind::PNG &&
        kind_from_name(args.text("draw", "")) != ImageKind::JPEG)
        throw UsageError("camfx detect: --draw needs a .png, .jpg or .jpeg name");

    // Everything is read and detected before anything is printed, so that a
    // bad file gives its error line and no half-written report.
    std::vector<Result> results;
    RgbImage drawn;
    for (const std::string &path : paths) {
        RgbImage image = read_image(path);
        Result result{path, image.width, image.height, detect_faces_in(image)};
        if (args.has("draw")) {
            drawn = image;
            draw_faces(&drawn, result.faces, Colour{0, 255, 64});
        }
        results.push_back(std::move(result));
    }
    if (args.has("draw"))
        write_image(args.text("draw", ""), drawn);

    if (args.has("json")) {
        std::printf("[");
        for (size_t i = 0; i < results.size(); ++i) {
            const Result &r = results[i];
            std::printf("%s\n  {\"file\": %s, \"width\": %d, \"height\": %d, \"faces\": [",
                        i ? "," : "", json_string(r.path).c_str(), r.width, r.height);
            for (size_t k = 0; k < r.faces.size(); ++k) {
                const FaceHit &f = r.faces[k];
                FaceBox b = face_box(f);
                std::printf("%s\n    {\"cx\": %d, \"cy\": %d, \"size\": %d, \"box\": {\"x\": %d, "
                            "\"y\": %d, \"width\": %d, \"height\": %d}}",
                            k ? "," : "", f.cx, f.cy, f.size, b.x0, b.y0, b.x1 - b.x0 + 1,
                            b.y1 - b.y0 + 1);
            }
            std::printf("%s]}", r.faces.empty() ? "" : "\n  ");
        }
        std::printf("\n]\n");
    } else {
        for (const Result &r : results) {
            std::printf("%s: %dx%d, %zu face%s\n", r.path.c_str(), r.width, r.height,
                        r.faces.size(), r.faces.size() == 1 ? "" : "s");
            for (size_t k = 0; k < r.faces.size(); ++k) {
                const FaceHit &f = r.faces[k];
                FaceBox b = face_box(f);
                std::printf("  face %zu: centre (%d, %d) size %d, box x %d..%d, y %d..%d\n", k + 1,
                            f.cx, f.cy, f.size, b.x0, b.x1, b.y0, b.y1);
            }
        }
    }
    if (std::fflush(stdout) != 0)
        throw CliError("standard output: write failed");
    return 0;
}

} // namespace camfx_cli
