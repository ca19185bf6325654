// What the subcommands share about their files: telling an input's kind
// from its bytes, reading a picture from a file or standard input, the
// kind of an output, and ending a video whose last frame was cut off.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cli_error.h"
#include "commands.h"
#include "y4m.h"

namespace camfx_cli {

namespace {

// Bytes enough to tell PNG, JPEG and Y4M apart.
constexpr size_t SNIFF_BYTES = 9;

// Takes the loaded image by rvalue so that the pixel buffer is moved, not copied; the argument's
// pixels must not be used afterwards.
RgbImage to_rgb_image(camfx_tools::Image &&loaded)
{
    RgbImage image;
    image.width = loaded.width;
    image.height = loaded.height;
    image.pixels = std::move(loaded.pixels);
    return image;
}

} // namespace

// Reads up to nine bytes and judges the kind from what arrived; a shorter or empty input simply
// gives a smaller count. A named file is closed again, since it can be reopened from its start.
// Standard input cannot, so its bytes stay in head and must be put in front of whatever is read
// from it next.
Input probe_input(const std::string &path)
{
    Input input;
    input.path = path;
    uint8_t head[SNIFF_BYTES];
    size_t got = 0;
    if (path == "-") {
        got = std::fread(head, 1, sizeof head, stdin);
        input.head.assign((const char *)head, got);
    } else {
        FILE *file = std::fopen(path.c_str(), "rb");
        if (!file)
            throw CliError(path + ": cannot open: " + std::strerror(errno));
        got = std::fread(head, 1, sizeof head, file);
        std::fclose(file);
    }
    input.kind = camfx_tools::sniff_image_kind(head, got);
    // The bytes decide first. Only a Y4M name can rescue a file they do not identify; a .png name
    // on unrecognised bytes still gives UNKNOWN.
    if (input.kind == ImageKind::UNKNOWN && path != "-")
        input.kind = kind_from_name(path) == ImageKind::Y4M ? ImageKind::Y4M : ImageKind::UNKNOWN;
    return input;
}

RgbImage read_picture(const Input &input)
{
    if (input.path != "-")
        return read_image(input.path);
    // Starts with the bytes probe_input took; without them the picture would lack its signature.
    std::string bytes = input.head;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
        bytes.append(chunk, got);
    if (std::ferror(stdin))
        throw CliError(std::string("standard input: cannot read: ") + std::strerror(errno));
    camfx_tools::Image loaded;
    std::string error;
    if (!camfx_tools::load_image_from_memory((const uint8_t *)bytes.data(), bytes.size(), camfx_tools::LoadOptions(),
                                             &loaded, &error))
        throw CliError("standard input: " + error);
    return to_rgb_image(std::move(loaded));
}

// Without --to the name alone decides, and "-" has no name, so the result may be UNKNOWN and the
// caller must handle it. With --to, a recognised name has to agree: "jpg" with "a.png" is a usage
// error, while "jpg" with "-" gives JPEG.
ImageKind output_kind(const std::string &to, const std::string &path, const std::string &context)
{
    const ImageKind named = path == "-" ? ImageKind::UNKNOWN : kind_from_name(path);
    if (to.empty())
        return named;
    ImageKind asked;
    if (to == "png")
        asked = ImageKind::PNG;
    else if (to == "jpeg" || to == "jpg")
        asked = ImageKind::JPEG;
    else if (to == "y4m")
        asked = ImageKind::Y4M;
    else
        throw UsageError(context + ": --to must be png, jpeg or y4m, got '" + to + "'");
    if (named != ImageKind::UNKNOWN && named != asked)
        throw UsageError(context + ": --to " + to + " contradicts the output name '" + path + "'");
    return asked;
}

void warn(const std::string &what)
{
    std::fprintf(stderr, "camfx: warning: %s\n", what.c_str());
}

// Commits before looking at the truncation, so the complete frames are kept even when the input
// was cut off. The return value is an exit status: 1 then means that the output exists but is
// shorter than intended. A failed commit throws instead.
int finish_video(const Y4mReader &reader, Y4mWriter &writer, int64_t frames_written)
{
    writer.finish();
    if (reader.truncation().empty())
        return 0;
    warn(reader.truncation() + "; wrote the " + std::to_string(frames_written) + " complete frame" +
         (frames_written == 1 ? "" : "s"));
    return 1;
}

} // namespace camfx_cli
