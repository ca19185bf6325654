// Pictures as the tool holds them: 8-bit R, G, B, rows top to bottom, and
// reading and writing them as PNG or JPEG files.
#ifndef CAMFX_CLI_IMAGE_H
#define CAMFX_CLI_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

#include "common/image_load.h"

namespace camfx_cli {

struct RgbImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels; // R, G, B per pixel, width * 3 bytes per row

    RgbImage() = default;
    RgbImage(int32_t w, int32_t h, uint8_t fill = 0) : width(w), height(h), pixels((size_t)w * (size_t)h * 3, fill) {}
    uint8_t *at(int32_t x, int32_t y) { return &pixels[((size_t)y * (size_t)width + (size_t)x) * 3]; }
    const uint8_t *at(int32_t x, int32_t y) const { return &pixels[((size_t)y * (size_t)width + (size_t)x) * 3]; }
};

// The most pixels the tool accepts in one picture or frame; larger headers
// are reported instead of being trusted with an allocation.
constexpr int64_t MAX_PICTURE_PIXELS = camfx_tools::MAX_IMAGE_PIXELS;

using camfx_tools::ImageKind;

// The kind a file name asks for, from its extension (case-insensitive).
inline ImageKind kind_from_name(const std::string &path)
{
    return camfx_tools::image_kind_from_name(path);
}

// Reads a PNG or JPEG file (told apart by content, not by name), converting
// grey, palette, alpha and 16-bit pictures to 8-bit RGB and turning it
// upright as its EXIF orientation says. Throws CliError naming the file
// for a missing, unreadable, truncated or malformed file.
RgbImage read_image(const std::string &path);

// Writes the picture whole (temporary name, then rename) as PNG or JPEG,
// chosen by the name's extension; CliError for any other extension.
void write_image(const std::string &path, const RgbImage &image);
// The same with the kind given (PNG or JPEG), for "-" or any name.
void write_image(const std::string &path, const RgbImage &image, ImageKind kind);
void write_png(const std::string &path, const RgbImage &image);
void write_jpeg(const std::string &path, const RgbImage &image, int quality = 92);

} // namespace camfx_cli

#endif
