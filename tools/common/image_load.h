// Reading PNG and JPEG pictures for every tool, from a file or from bytes
// in memory (standard input), as 8-bit grey or 8-bit R, G, B.
//
// The kind is told from the bytes, never from the name. Grey, palette,
// alpha and 16-bit PNGs, and grey, YCbCr, RGB, CMYK and YCCK JPEGs are
// read; the EXIF orientation of either (a JPEG's APP1 segment, a PNG's
// eXIf chunk) is applied unless turned off, so that a phone's portrait
// photo comes out upright.
//
// Grey is the decoder's own luminance where the file has one (the Y of a
// YCbCr JPEG, the samples of a grey file) and otherwise the BT.601 luma
// of the colour, (299 R + 587 G + 114 B + 500) / 1000.
//
// Nothing here is global: loads may run on several threads at once. Errors
// come back as text without the file name ("cannot open: No such file or
// directory", "malformed or truncated JPEG: ..."), for the caller to
// prefix with the name it shows.
#ifndef CAMFX_TOOLS_IMAGE_LOAD_H
#define CAMFX_TOOLS_IMAGE_LOAD_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace camfx_tools {

// The most pixels a picture may have (64 megapixels); larger headers are
// reported instead of being trusted with an allocation.
constexpr int64_t MAX_IMAGE_PIXELS = (int64_t)1 << 26;
// The longest side a picture may have.
constexpr int32_t MAX_IMAGE_SIDE = 65535;

enum class ImageKind { PNG, JPEG, Y4M, UNKNOWN };

// The kind the first bytes of a file announce (8 bytes are enough).
ImageKind sniff_image_kind(const uint8_t *bytes, size_t size);
// The kind a file name asks for, from its extension (case-insensitive).
ImageKind image_kind_from_name(const std::string &path);

enum class PixelFormat { GREY, RGB };

struct Image {
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;        // 1 for grey, 3 for R, G, B
    std::vector<uint8_t> pixels; // rows top to bottom, width * channels bytes each
};

struct LoadOptions {
    PixelFormat format = PixelFormat::RGB;
    // Turn the picture as its EXIF orientation says.
    bool apply_orientation = true;
    // A JPEG whose data is corrupt or cut short is an error; when false it
    // is read as the decoder recovers it (the missing part grey), with no
    // error.
    bool strict = true;
    int64_t max_pixels = MAX_IMAGE_PIXELS;
};

// The picture as it is stored, in 8-bit grey: no EXIF turn, and a damaged
// JPEG read as the decoder recovers it. What the trainer and the evaluator
// measure on.
inline LoadOptions stored_grey_options()
{
    LoadOptions options;
    options.format = PixelFormat::GREY;
    options.apply_orientation = false;
    options.strict = false;
    return options;
}

// Reads a picture; false with *error set (and *image left empty) when the
// file cannot be read, is empty, is not a PNG or JPEG, is malformed,
// truncated (strict), or larger than max_pixels.
bool load_image(const std::string &path, const LoadOptions &options, Image *image, std::string *error);
bool load_image_from_memory(const uint8_t *data, size_t size, const LoadOptions &options, Image *image,
                            std::string *error);

// The EXIF orientation (1..8) in an EXIF block (starting with the TIFF
// header, "II*\0" or "MM\0*"), 1 when absent or unreadable.
int exif_orientation(const uint8_t *tiff, size_t size);
// Turns the picture as orientation 1..8 says (2: mirrored, 3: upside down,
// 6: turned a quarter clockwise, 8: a quarter anticlockwise, 5 and 7 the
// two transposes).
void apply_orientation(Image *image, int orientation);

} // namespace camfx_tools

#endif
