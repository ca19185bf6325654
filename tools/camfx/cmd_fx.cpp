// camfx fx EFFECT IN OUT: one effect over a photo or every frame of a video.
#include <cstdio>
#include <cstring>

#include "cli_error.h"
#include "commands.h"
#include "effects.h"
#include "progress.h"
#include "y4m.h"

namespace camfx_cli {

namespace {

const char FX_HELP[] =
    "usage: camfx fx EFFECT IN OUT [options]\n"
    "\n"
    "IN is a PNG or JPEG photo or a Y4M video ('-' reads a video from standard\n"
    "input); OUT is .png, .jpg or .y4m ('-' writes a video to standard output).\n"
    "\n"
    "  --format rgb24|i420|yuy2  the frame layout the effect works on (default: rgb24\n"
    "                            for photos and RGB-only effects, else i420, or yuy2\n"
    "                            for 4:2:2 video)\n"
    "  --chroma 420|422          chroma of a Y4M output (default: that of the input,\n"
    "                            4:2:0 for 4:4:4 and mono)\n"
    "  --list                    list the effects and their options\n";

// The comparison is case-sensitive. The length test comes first because text.size() - n would wrap
// around to a huge position for a text shorter than the suffix.
bool ends_with(const std::string &text, const char *suffix)
{
    size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

void print_effect_list()
{
    std::printf("%-10s %-16s %-7s %s\n", "effect", "export", "layouts", "options");
    for (const EffectInfo &effect : effect_table()) {
        std::string options;
        // Joins the option names as "--a --b", with a space before each one but the first. An
        // effect without options leaves the text empty, and the line below then drops the "; " as
        // well.
        for (const std::string &option : effect.options)
            options += (options.empty() ? "--" : " --") + option;
        std::printf("%-10s %-16s %-7s %s%s%s\n", effect.name, effect.export_name,
                    effect.rgb_only ? "rgb24" : "all", effect.summary,
                    options.empty() ? "" : "; ", options.c_str());
    }
}

Layout parse_effect_layout(const std::string &text)
{
    if (text == "rgb24")
        return Layout::RGB24;
    if (text == "i420")
        return Layout::I420;
    if (text == "yuy2")
        return Layout::YUY2;
    throw UsageError("camfx fx: --format must be rgb24, i420 or yuy2, got '" + text + "'");
}

} // namespace

bool looks_like_y4m(const std::string &path)
{
    if (path == "-")
        return true;
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return ends_with(path, ".y4m"); // the reader reports why it cannot open
    // Exactly the nine bytes of the signature. No closing zero is needed since they are compared
    // with memcmp.
    char magic[9] = {0};
    size_t got = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    // An empty file has no signature to go by, so its name decides. A file of one to eight bytes
    // falls through to the test below and does not count as Y4M.
    if (got == 0)
        return ends_with(path, ".y4m");
    return got == sizeof magic && std::memcmp(magic, "YUV4MPEG2", sizeof magic) == 0;
}

Chroma output_chroma(const std::string &option, Chroma input, const std::string &context)
{
    // 4:2:2 is kept, and every other input chroma becomes 4:2:0.
    if (option.empty())
        return input == Chroma::C422 ? Chroma::C422 : Chroma::C420;
    if (option == "420")
        return Chroma::C420;
    if (option == "422")
        return Chroma::C422;
    throw UsageError(context + ": --chroma must be 420 or 422, got '" + option + "'");
}

int run_fx(const std::vector<std::string> &words)
{
    std::vector<OptionSpec> specs = {{"format", true}, {"chroma", true}, {"list", false},
                                     {"help", false}};
    // The words are parsed before the effect is known, so the options of all effects have to be
    // accepted here.
    for (const std::string &name : all_effect_options())
        specs.push_back({name, true});
    Args args(words, specs, "camfx fx");
    if (args.has("help")) {
        std::fputs(FX_HELP, stdout);
        return 0;
    }
    if (args.has("list")) {
        print_effect_list();
        return 0;
    }
    // Comes after --help and --list, which need no EFFECT, IN or OUT.
    if (args.positional().size() != 3)
        throw UsageError("camfx fx: expected EFFECT IN OUT");
    const std::string &effect_name = args.positional()[0];
    const std::string &in_path = args.positional()[1];
    const std::string &out_path = args.positional()[2];
    const EffectInfo *effect = find_effect(effect_name);
    if (!effect)
        throw UsageError("camfx fx: unknown effect '" + effect_name + "' (camfx fx --list)");

    // The input is told apart by its content, the output by its name alone. A '-' output has no
    // ending to look at and means Y4M.
    const bool video_in = looks_like_y4m(in_path);
    const ImageKind out_kind = out_path == "-" ? ImageKind::Y4M : kind_from_name(out_path);
    if (out_kind == ImageKind::UNKNOWN)
        throw UsageError("camfx fx: cannot tell the output format from '" + out_path +
                         "' (use .png, .jpg, .jpeg or .y4m)");
    if (video_in && out_kind != ImageKind::Y4M)
        throw UsageError("camfx fx: a Y4M input needs a .y4m output, not '" + out_path + "'");

    if (!video_in) {
        RgbImage image = read_image(in_path);
        // The runner rejects a YUV layout asked for an RGB-only effect.
        Layout layout = parse_effect_layout(args.text("format", "rgb24"));
        // The size is checked before the runner is built and the photo converted, so a photo that
        // does not fit the layout stops here with the reason.
        std::string problem = layout_size_problem(layout, image.width, image.height);
        if (!problem.empty())
            throw CliError(in_path + ": " + std::to_string(image.width) + "x" +
                           std::to_string(image.height) + " does not fit " + layout_name(layout) +
                           " frames: " + problem);
        EffectRunner runner(*effect, args, layout, image.width, image.height);
        std::vector<uint8_t> src = rgb_to_frame(image, layout);
        // dst starts as the photo, so bytes the effect does not write keep the source picture.
        std::vector<uint8_t> dst = src;
        // An effect may need several calls for one photo. Each gets the same src, while dst
        // carries over, and the picture saved is the one after the last call.
        for (int32_t call = 0; call < runner.calls_per_picture(); ++call)
            runner.apply(src, dst);
        if (out_kind == ImageKind::Y4M) {
            Y4mHeader header;
            header.width = image.width;
            header.height = image.height;
            // A photo has no stored chroma choice to follow, so 4:2:0 is passed as the input's and
            // is used unless --chroma says otherwise.
            header.chroma = output_chroma(args.text("chroma", ""), Chroma::C420, "camfx fx");
            Y4mWriter writer(out_path, header);
            writer.write(frame_to_picture(dst, layout, image.width, image.height));
            writer.finish();
        } else {
            write_image(out_path, frame_to_rgb(dst, layout, image.width, image.height));
        }
        return 0;
    }

    Y4mReader reader(in_path);
    // A reference into the reader, used until the last frame is written, so the reader has to
    // outlive the loop.
    const Y4mHeader &in = reader.header();
    // An explicit --format wins. After that an RGB-only effect forces RGB24, and otherwise the
    // layout follows the input: YUY2 for 4:2:2, since it has the same chroma resolution, and I420
    // for the rest.
    Layout layout;
    if (args.has("format"))
        layout = parse_effect_layout(args.text("format", ""));
    else if (effect->rgb_only)
        layout = Layout::RGB24;
    else
        layout = in.chroma == Chroma::C422 ? Layout::YUY2 : Layout::I420;
    std::string problem = layout_size_problem(layout, in.width, in.height);
    if (!problem.empty())
        throw CliError(reader.name() + ": " + std::to_string(in.width) + "x" +
                       std::to_string(in.height) + " does not fit " + layout_name(layout) +
                       " frames: " + problem);
    // One runner serves the whole video, so whatever it keeps between calls carries on from frame
    // to frame. It gets one call per frame here, not calls_per_picture() as for a photo.
    EffectRunner runner(*effect, args, layout, in.width, in.height);
    // Starts as a copy of the input header, so the size and frame rate carry over and just the
    // chroma is replaced.
    Y4mHeader out = in;
    out.chroma = output_chroma(args.text("chroma", ""), in.chroma, "camfx fx");
    Y4mWriter writer(out_path, out);
    Progress progress(std::string("fx ") + effect->name, reader.frame_count_hint());
    YuvPicture picture;
    // Declared outside the loop so that the previous output is still there on the next frame. It
    // is empty on the first frame alone, which makes even the animation start from a real picture.
    std::vector<uint8_t> dst;
    while (reader.read(&picture)) {
        std::vector<uint8_t> src = picture_to_frame(picture, layout);
        // The animation's idle calls leave dst alone, so it keeps the
        // previous output; every other effect starts from the frame.
        if (effect->id != EffectId::AUTO || dst.empty())
            dst = src;
        runner.apply(src, dst);
        writer.write(frame_to_picture(dst, layout, in.width, in.height));
        progress.frame_done();
    }
    // Also reached when the input holds no frames: the loop body is then skipped and the output is
    // still finished.
    progress.finish();
    writer.finish();
    return 0;
}

} // namespace camfx_cli
