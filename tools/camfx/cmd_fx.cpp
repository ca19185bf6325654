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

const char FX_HELP[] = "usage: camfx fx EFFECT IN OUT [options]\n"
                       "       camfx fx EFFECT --help    (the effect's own options, defaults and ranges)\n"
                       "       camfx fx --list\n"
                       "\n"
                       "IN is a PNG or JPEG photo or a Y4M video, told apart by its bytes; '-' reads\n"
                       "standard input. OUT is .png, .jpg, .jpeg or .y4m, or '-' for standard output\n"
                       "with --to saying which (a video's output is Y4M). An existing OUT is replaced;\n"
                       "OUT may not be IN. A video whose last frame is cut off gives the complete\n"
                       "frames, a warning and exit status 1.\n"
                       "\n"
                       "  --format rgb24|i420|yuy2  the frame layout the effect works on (default: rgb24\n"
                       "                            for photos and RGB-only effects, else i420, or yuy2\n"
                       "                            for 4:2:2 video)\n"
                       "  --chroma 420|422          chroma of a Y4M output (default: that of the input,\n"
                       "                            4:2:0 for 4:4:4 and mono)\n"
                       "  --to png|jpeg|y4m         the kind of OUT (default: from its name)\n"
                       "  --list                    list the effects and their options\n"
                       "  -h, --help                this help, or with EFFECT the effect's\n"
                       "\n"
                       "Every effect option has a range (see camfx fx EFFECT --help); a value outside\n"
                       "it is refused with exit status 2, never clamped.\n";

// Prints one row per table entry. Options appear by name only, as in "--percent --left --top" for
// resize; their ranges are in the output of effect_help.
void print_effect_list()
{
    std::printf("%-10s %-16s %-7s %s\n", "effect", "export", "layouts", "options");
    for (const EffectInfo &effect : effect_table()) {
        std::string options;
        for (const EffectOption &option : effect.options)
            options += (options.empty() ? "--" : " --") + option.name;
        std::printf("%-10s %-16s %-7s %s%s%s\n", effect.name, effect.export_name, effect.rgb_only ? "rgb24" : "all",
                    effect.summary, options.empty() ? "" : "; ", options.c_str());
    }
}

// Matches the exact lower-case names. It does not look at the effect: a layout that an RGB-only
// effect cannot take is refused later, by the EffectRunner constructor.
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

Chroma output_chroma(const std::string &option, Chroma input, const std::string &context)
{
    if (option.empty())
        return input == Chroma::C422 ? Chroma::C422 : Chroma::C420;
    if (option == "420")
        return Chroma::C420;
    if (option == "422")
        return Chroma::C422;
    throw UsageError(context + ": --chroma must be 420 or 422, got '" + option + "'");
}

// Photos and videos part after the common checks. A photo is converted to one frame, goes through
// the runner calls_per_picture() times and is written once; a video is streamed frame by frame
// through one runner. Frame size and effect options can be checked only when the input's size is
// known, but this still happens before the output is opened.
int run_fx(const std::vector<std::string> &words)
{
    std::vector<OptionSpec> specs = {
        {"format", true}, {"chroma", true}, {"to", true}, {"list", false}, {"help", false, 'h'}};
    // The parser accepts the options of all effects, since the effect is not known until the words
    // are parsed; the EffectRunner constructor then refuses those that belong to another effect.
    for (const std::string &name : all_effect_options())
        specs.push_back({name, true});
    Args args(words, specs, "camfx fx");
    if (args.has("help")) {
        if (args.positional().empty()) {
            std::fputs(FX_HELP, stdout);
            return 0;
        }
        const EffectInfo *effect = find_effect(args.positional()[0]);
        if (!effect)
            throw UsageError("camfx fx: unknown effect '" + args.positional()[0] + "'; the effects: camfx fx --list");
        std::fputs(effect_help(*effect).c_str(), stdout);
        return 0;
    }
    if (args.has("list")) {
        print_effect_list();
        return 0;
    }
    if (args.positional().size() != 3)
        throw UsageError("camfx fx: expected EFFECT IN OUT");
    const std::string &effect_name = args.positional()[0];
    const std::string &in_path = args.positional()[1];
    const std::string &out_path = args.positional()[2];
    const EffectInfo *effect = find_effect(effect_name);
    if (!effect)
        throw UsageError("camfx fx: unknown effect '" + effect_name + "'; the effects: camfx fx --list");
    ImageKind out_kind = output_kind(args.text("to", ""), out_path, "camfx fx");
    // An unknown kind is let through for standard output alone, because the input's kind can still
    // settle it below.
    if (out_kind == ImageKind::UNKNOWN && out_path != "-")
        throw UsageError("camfx fx: cannot tell the output format from '" + out_path +
                         "' (use .png, .jpg, .jpeg or .y4m, or --to)");

    refuse_same_file(in_path, out_path);
    const Input input = probe_input(in_path);
    // Any kind other than Y4M, UNKNOWN included, takes the photo path and is left to read_picture.
    const bool video_in = input.kind == ImageKind::Y4M;
    if (out_kind == ImageKind::UNKNOWN) {
        // Standard output without --to: a video stays a video; a picture
        // needs to be told what to become.
        if (!video_in)
            throw UsageError("camfx fx: say which kind of picture to write to standard output "
                             "(--to png, --to jpeg or --to y4m)");
        out_kind = ImageKind::Y4M;
    }
    // Only this direction is refused: a photo may go to Y4M, where it becomes a video of one
    // frame.
    if (video_in && out_kind != ImageKind::Y4M)
        throw UsageError("camfx fx: a Y4M input needs a .y4m output, not '" + out_path + "'");

    if (!video_in) {
        RgbImage image = read_picture(input);
        // The runner rejects a YUV layout asked for an RGB-only effect.
        Layout layout = parse_effect_layout(args.text("format", "rgb24"));
        std::string problem = layout_size_problem(layout, image.width, image.height);
        if (!problem.empty())
            throw CliError(input.name() + ": " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                           " does not fit " + layout_name(layout) + " frames: " + problem);
        // Built before any output is opened, so a refused option or an unreadable sprite leaves an
        // existing OUT as it was.
        EffectRunner runner(*effect, args, layout, image.width, image.height);
        std::vector<uint8_t> src = rgb_to_frame(image, layout);
        // dst starts as the photo because a call may leave it alone, as the idle calls of auto do.
        // It is not reset between calls, so each one finds the result of the call before.
        std::vector<uint8_t> dst = src;
        for (int32_t call = 0; call < runner.calls_per_picture(); ++call)
            runner.apply(src, dst);
        if (out_kind == ImageKind::Y4M) {
            Y4mHeader header;
            header.width = image.width;
            header.height = image.height;
            // A photo has no chroma of its own, so 4:2:0 is passed as the input's and only
            // --chroma 422 changes the outcome.
            header.chroma = output_chroma(args.text("chroma", ""), Chroma::C420, "camfx fx");
            Y4mWriter writer(out_path, header);
            writer.write(frame_to_picture(dst, layout, image.width, image.height));
            writer.finish();
        } else {
            write_image(out_path, frame_to_rgb(dst, layout, image.width, image.height), out_kind);
        }
        return 0;
    }

    // Bytes taken from standard input to tell the kind cannot be read again, so they are handed on
    // in head.
    Y4mReader reader(in_path, input.head);
    const Y4mHeader &in = reader.header();
    Layout layout;
    // An explicit --format wins even for an RGB-only effect, so that a wrong one is refused by the
    // runner and not silently replaced. By default 4:2:2 video gets YUY2, which keeps chroma
    // samples for every row, where I420 would halve them vertically.
    if (args.has("format"))
        layout = parse_effect_layout(args.text("format", ""));
    else if (effect->rgb_only)
        layout = Layout::RGB24;
    else
        layout = in.chroma == Chroma::C422 ? Layout::YUY2 : Layout::I420;
    std::string problem = layout_size_problem(layout, in.width, in.height);
    if (!problem.empty())
        throw CliError(reader.name() + ": " + std::to_string(in.width) + "x" + std::to_string(in.height) +
                       " does not fit " + layout_name(layout) + " frames: " + problem);
    // One runner serves the whole video: the sprite or decoration is loaded once, and --seed is
    // applied once, so the random effects go on along one sequence and are not restarted on each
    // frame.
    EffectRunner runner(*effect, args, layout, in.width, in.height);
    Y4mHeader out = in;
    out.chroma = output_chroma(args.text("chroma", ""), in.chroma, "camfx fx");
    Y4mWriter writer(out_path, out);
    Progress progress(std::string("fx ") + effect->name, reader.frame_count_hint());
    YuvPicture picture;
    // Declared outside the loop so that auto finds its previous output here when the next frame
    // comes.
    std::vector<uint8_t> dst;
    int64_t frames = 0;
    while (reader.read(&picture)) {
        std::vector<uint8_t> src = picture_to_frame(picture, layout);
        // The animation's idle calls leave dst alone, so it keeps the
        // previous output; every other effect starts from the frame.
        if (effect->id != EffectId::AUTO || dst.empty())
            dst = src;
        runner.apply(src, dst);
        writer.write(frame_to_picture(dst, layout, in.width, in.height));
        // Counted after the write, so finish_video is told only of frames handed to the writer.
        ++frames;
        progress.frame_done();
    }
    progress.finish();
    return finish_video(reader, writer, frames);
}

} // namespace camfx_cli
