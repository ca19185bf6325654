// PNG through libpng and JPEG through libjpeg, both from memory. The
// libraries report errors through longjmp from a callback: everything that
// must be released on that path is created before the setjmp point or is
// owned by the caller, and nothing with a destructor is created between
// setjmp and the library calls.
#include "common/image_load.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include <jpeglib.h>
#include <png.h>

namespace camfx_tools {

namespace {

// Integer BT.601 luma. The weights add up to 1000 and the added 500 rounds to nearest, so white
// gives (255000 + 500) / 1000 = 255 with no clamp needed, and pure red gives (76245 + 500) / 1000
// = 76.
uint8_t grey_of(const uint8_t *rgb)
{
    return (uint8_t)((299 * rgb[0] + 587 * rgb[1] + 114 * rgb[2] + 500) / 1000);
}

// Converts in place from front to back. Pixel i is written at index i and read from 3 * i, which
// is never behind the write, so no sample is overwritten before it has been read. The caller must
// pass three channels.
void rgb_to_grey(Image *image)
{
    const size_t n = (size_t)image->width * (size_t)image->height;
    for (size_t i = 0; i < n; ++i)
        image->pixels[i] = grey_of(&image->pixels[3 * i]);
    image->pixels.resize(n);
    // Asks to give back the two thirds of the buffer that the grey picture no longer needs.
    image->pixels.shrink_to_fit();
    image->channels = 1;
}

// Returns the reason a size is refused, or an empty string when it is accepted. The order of the
// tests matters: the side limit comes before the product, so width * height is at most 65535 *
// 65535, which fits in 64 bits, signed or unsigned.
std::string size_problem(uint64_t width, uint64_t height, int64_t max_pixels)
{
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    if (width == 0 || height == 0)
        return "malformed picture: size " + size;
    if (width > (uint64_t)MAX_IMAGE_SIDE || height > (uint64_t)MAX_IMAGE_SIDE)
        return "picture too large: " + size + " (at most " + std::to_string(MAX_IMAGE_SIDE) + " pixels a side)";
    // With the default limit of 67108864 pixels, a 10000x8000 picture (80000000 pixels) passes the
    // side test and is refused here.
    if ((int64_t)(width * height) > max_pixels) {
        std::string limit = std::to_string(max_pixels) + " pixels";
        // A limit that is a whole multiple of 2^20 is also shown in megapixels: 67108864 becomes
        // "64 megapixels (67108864 pixels)". Other limits are shown as plain pixels.
        if (max_pixels % (1 << 20) == 0)
            limit = std::to_string(max_pixels >> 20) + " megapixels (" + limit + ")";
        return "picture too large: " + size + " is " + std::to_string(width * height) +
               " pixels, more than the limit of " + limit;
    }
    return "";
}

// Sets *size_error to size_problem's text; true when the size is fine.
// Kept out of line: the decoders that call it hold a setjmp point, and no
// string may live in their frames (a longjmp could leave it half made).
[[gnu::noinline]] bool size_is_fine(uint64_t width, uint64_t height, int64_t max_pixels, std::string *size_error)
{
    *size_error = size_problem(width, height, max_pixels);
    return size_error->empty();
}

// Reads byte by byte, so p needs no alignment and the host's byte order does not matter. The bytes
// 01 12 give 0x0112 when big is set and 0x1201 when it is not. The caller checks that two bytes
// are there.
uint32_t read_u16(const uint8_t *p, bool big)
{
    return big ? (uint32_t)(p[0] << 8 | p[1]) : (uint32_t)(p[1] << 8 | p[0]);
}

uint32_t read_u32(const uint8_t *p, bool big)
{
    // Each byte is widened to unsigned before the shift: as a plain int, a byte of 0x80 or more
    // shifted by 24 would not fit.
    return big ? ((uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3])
               : ((uint32_t)p[3] << 24 | (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0]);
}

// ---- PNG ----

struct PngState {
    // Set by decode_png before it starts reading; png_error_callback jumps back to it.
    jmp_buf jump;
    char message[200];
    const uint8_t *data;
    size_t size;
    // Bytes already handed to libpng. It never exceeds size, which png_read_callback relies on
    // when it subtracts.
    size_t offset;
};

// libpng requires that an error callback does not return, hence the longjmp. The text is copied
// into the caller's state first, cut to fit, because it is reported after the png structures have
// been destroyed.
void png_error_callback(png_structp png, png_const_charp message)
{
    PngState *state = (PngState *)png_get_error_ptr(png);
    std::snprintf(state->message, sizeof state->message, "%s", message);
    longjmp(state->jump, 1);
}

void png_warning_callback(png_structp, png_const_charp)
{
    // Warnings (an odd chunk, a colour profile) do not stop the picture.
}

void png_read_callback(png_structp png, png_bytep out, png_size_t bytes)
{
    PngState *state = (PngState *)png_get_io_ptr(png);
    // Compares with what is left instead of adding to offset, so a huge request cannot wrap
    // around. png_error does not return, so the copy below runs just when all the bytes are there.
    // This makes a cut PNG an error whatever options.strict says.
    if (bytes > state->size - state->offset)
        png_error(png, "file ends early");
    std::memcpy(out, state->data + state->offset, bytes);
    state->offset += bytes;
}

// Gives 1 (as stored) when libpng is built without eXIf support or has not met such a chunk yet.
// decode_png calls it both before and after the trailing chunks are read.
int png_orientation(png_structp png, png_infop info)
{
#ifdef PNG_eXIf_SUPPORTED
    png_uint_32 size = 0;
    png_bytep exif = nullptr;
    if (png_get_eXIf_1(png, info, &size, &exif) != 0 && exif)
        return exif_orientation(exif, size);
#else
    (void)png;
    (void)info;
#endif
    return 1;
}

// Fills image (grey or RGB as asked); false with state->message set. rows
// is the caller's so that it is released on the error path too.
bool decode_png(PngState *state, const LoadOptions &options, Image *image, int *orientation,
                std::vector<png_bytep> *rows, std::string *size_error)
{
    // Passing state as the error pointer is what lets png_error_callback find the message buffer
    // and the jump point.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, png_error_callback, png_warning_callback);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    // Errors in the libpng calls below come back here. png and info get their values before setjmp
    // and are not changed before a jump, so they are still valid for the clean-up. Pixels already
    // written to image are left for load_image_from_memory to discard.
    if (setjmp(state->jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, state, png_read_callback);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    // On refusal state->message stays empty and the reason is in size_error, which the caller
    // prefers when it is set.
    if (!size_is_fine(width, height, options.max_pixels, size_error)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // The colour bit is set for palette pictures too, so a palette of nothing but greys is still
    // decoded as RGB.
    const bool colour = (png_get_color_type(png, info) & PNG_COLOR_MASK_COLOR) != 0;
    // A colour PNG wanted in grey is decoded to three channels here and reduced later by
    // rgb_to_grey. Just a file without colour goes straight to one channel.
    const bool grey_out = options.format == PixelFormat::GREY && !colour;
    png_set_expand(png);      // palette and low-bit grey to 8 bits, tRNS to alpha
    png_set_strip_16(png);    // 16-bit samples to 8
    png_set_strip_alpha(png); // the tools work on opaque pictures
    if (!grey_out)
        png_set_gray_to_rgb(png);
    // Makes png_read_image merge the passes of an interlaced picture. Like the transformations
    // above, it has to be requested before png_read_update_info, which fixes the output layout.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const int channels = grey_out ? 1 : 3;
    // Confirms that the transformations gave the expected row size before libpng writes into a
    // buffer sized from width and channels. An RGB row 100 pixels wide must be 300 bytes.
    if (png_get_rowbytes(png, info) != (size_t)width * channels) {
        std::snprintf(state->message, sizeof state->message, "unexpected pixel layout");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    image->width = (int32_t)width;
    image->height = (int32_t)height;
    image->channels = channels;
    image->pixels.assign((size_t)width * height * channels, 0);
    rows->resize(height);
    // The row pointers point into image->pixels, so they are taken after assign has given the
    // buffer its final size. Resizing it before png_read_image has finished would leave them
    // dangling.
    for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = &image->pixels[(size_t)y * width * channels];
    png_read_image(png, rows->data());
    *orientation = png_orientation(png, info);
    // Reads the chunks after the pixels, so a file that breaks off there fails even though its
    // rows are complete.
    png_read_end(png, info);
    if (*orientation == 1)
        *orientation = png_orientation(png, info); // an eXIf chunk after the pixels
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG ----

struct JpegState {
    // Must stay the first member: the callbacks get a pointer to the manager through cinfo->err
    // and cast it to JpegState.
    jpeg_error_mgr manager;
    jmp_buf jump;
    bool strict;
    // JMSG_LENGTH_MAX is the buffer size that libjpeg's format_message expects.
    char message[JMSG_LENGTH_MAX];
};

// Replaces libjpeg's default handler, which would end the process. It must not return, so it
// formats the text and jumps to the setjmp in decode_jpeg.
void jpeg_error_exit(j_common_ptr cinfo)
{
    JpegState *state = (JpegState *)cinfo->err;
    (*cinfo->err->format_message)(cinfo, state->message);
    longjmp(state->jump, 1);
}

// libjpeg only warns about a file that ends early and fills the rest with
// grey: strict loading makes that, like any corrupt-data warning, an error.
// Otherwise warnings pass in silence.
void jpeg_emit_message(j_common_ptr cinfo, int level)
{
    JpegState *state = (JpegState *)cinfo->err;
    // libjpeg passes a negative level for corrupt-data warnings and zero or more for trace
    // messages, which are dropped here. A strict load handles the first such warning as a fatal
    // error.
    if (level < 0 && state->strict)
        jpeg_error_exit(cinfo);
}

int jpeg_orientation(j_decompress_ptr cinfo)
{
    // The list holds just the segments that jpeg_save_markers asked for. APP1 also carries other
    // data, such as XMP, so the six-byte prefix is checked. It is then skipped because EXIF
    // offsets count from the TIFF header behind it.
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
            return exif_orientation(m->data + 6, m->data_length - 6);
    return 1;
}

bool decode_jpeg(const uint8_t *data, size_t size, JpegState *state, const LoadOptions &options, Image *image,
                 int *orientation, std::string *size_error)
{
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&state->manager);
    state->manager.error_exit = jpeg_error_exit;
    state->manager.emit_message = jpeg_emit_message;
    // Errors in the libjpeg calls below land here with the message already in state. The decoder's
    // pools, including the CMYK row, are released by the destroy call.
    if (setjmp(state->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    // Must come before jpeg_read_header, since libjpeg drops APP1 segments it was not told to
    // keep. The limit of 0xFFFF covers the longest segment possible.
    if (options.apply_orientation)
        jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    if (!size_is_fine(cinfo.image_width, cinfo.image_height, options.max_pixels, size_error)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const J_COLOR_SPACE source = cinfo.jpeg_color_space;
    const bool cmyk = source == JCS_CMYK || source == JCS_YCCK;
    // Asking for grey from YCbCr makes libjpeg deliver the Y samples as they are. Other colour
    // files are decoded to RGB and go through rgb_to_grey later.
    const bool grey_direct = options.format == PixelFormat::GREY && (source == JCS_GRAYSCALE || source == JCS_YCbCr);
    // Has to be set between reading the header and starting to decompress. libjpeg converts YCCK
    // to CMYK but not CMYK to RGB, so that last step is done by hand below.
    cinfo.out_color_space = cmyk ? JCS_CMYK : grey_direct ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&cinfo);
    const int components = cinfo.output_components;
    // The rows are written into memory sized for this many components, so any other count stops
    // the load before the first row.
    if (components != (cmyk ? 4 : grey_direct ? 1 : 3)) {
        std::snprintf(state->message, sizeof state->message, "unsupported colour layout");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const size_t width = cinfo.output_width;
    image->width = (int32_t)cinfo.output_width;
    image->height = (int32_t)cinfo.output_height;
    image->channels = grey_direct ? 1 : 3;
    image->pixels.assign(width * cinfo.output_height * image->channels, 0);
    // A CMYK row is wider than the RGB row it becomes: it is decoded into
    // a row of libjpeg's own pool, released with the decoder.
    JSAMPLE *ink_row =
        cmyk ? (*cinfo.mem->alloc_sarray)((j_common_ptr)&cinfo, JPOOL_IMAGE, (JDIMENSION)(width * 4), 1)[0] : nullptr;
    // jpeg_read_scanlines advances output_scanline, which drives the loop, so y is taken before
    // the call.
    while (cinfo.output_scanline < cinfo.output_height) {
        const size_t y = cinfo.output_scanline;
        if (!cmyk) {
            JSAMPROW row = &image->pixels[y * width * image->channels];
            jpeg_read_scanlines(&cinfo, &row, 1);
            continue;
        }
        jpeg_read_scanlines(&cinfo, &ink_row, 1);
        // Files with an Adobe segment (all that common programs write)
        // store the inks inverted: 255 is no ink.
        const bool inverted = cinfo.saw_Adobe_marker;
        uint8_t *out = &image->pixels[y * width * 3];
        for (size_t x = 0; x < width; ++x) {
            const uint8_t *ink = ink_row + 4 * x;
            // After this step 255 means no ink in either storage form, so the four values act as
            // the share of light let through.
            unsigned c = inverted ? ink[0] : 255u - ink[0];
            unsigned m = inverted ? ink[1] : 255u - ink[1];
            unsigned yl = inverted ? ink[2] : 255u - ink[2];
            unsigned k = inverted ? ink[3] : 255u - ink[3];
            // Multiplies colour by black and rounds to nearest: c = 200 and k = 128 give (25600 +
            // 127) / 255 = 100. Two values of 255 give 255, so the result fits a byte.
            out[3 * x] = (uint8_t)((c * k + 127) / 255);
            out[3 * x + 1] = (uint8_t)((m * k + 127) / 255);
            out[3 * x + 2] = (uint8_t)((yl * k + 127) / 255);
        }
    }
    *orientation = options.apply_orientation ? jpeg_orientation(&cinfo) : 1;
    // The orientation is read before this call because finishing releases the saved markers.
    // Finishing also reads on to the end marker, so a strict load can still fail here with all
    // rows decoded.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

// Each length test comes before its memory access, so short or empty input is never read past its
// end and falls through to UNKNOWN.
ImageKind sniff_image_kind(const uint8_t *bytes, size_t size)
{
    static const uint8_t png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (size >= 8 && std::memcmp(bytes, png_signature, 8) == 0)
        return ImageKind::PNG;
    if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF)
        return ImageKind::JPEG;
    if (size >= 9 && std::memcmp(bytes, "YUV4MPEG2", 9) == 0)
        return ImageKind::Y4M;
    return ImageKind::UNKNOWN;
}

ImageKind image_kind_from_name(const std::string &path)
{
    std::string name = path;
    // Lowers ASCII letters by hand, so the result does not depend on the locale: "PHOTO.JPG"
    // matches ".jpg".
    for (char &c : name)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    auto ends_with = [&](const char *suffix) {
        size_t n = std::strlen(suffix);
        return name.size() >= n && name.compare(name.size() - n, n, suffix) == 0;
    };
    if (ends_with(".png"))
        return ImageKind::PNG;
    if (ends_with(".jpg") || ends_with(".jpeg"))
        return ImageKind::JPEG;
    if (ends_with(".y4m"))
        return ImageKind::Y4M;
    return ImageKind::UNKNOWN;
}

// Walks the first directory of the TIFF structure and gives 1 for anything that does not fit, so
// damaged EXIF data never fails a load. Offsets come from the file and are checked against size
// before use.
int exif_orientation(const uint8_t *tiff, size_t size)
{
    if (size < 8)
        return 1;
    bool big;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        big = false;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        big = true;
    else
        return 1;
    if (read_u16(tiff + 2, big) != 42)
        return 1;
    const uint32_t ifd = read_u32(tiff + 4, big);
    // size is at least 8 here, so the subtraction cannot wrap. It leaves room for the two-byte
    // entry count at ifd.
    if (ifd > size - 2)
        return 1;
    const uint32_t entries = read_u16(tiff + ifd, big);
    for (uint32_t i = 0; i < entries; ++i) {
        // Computed in 64 bits so that a large offset from the file cannot wrap. With ifd = 8 the
        // second entry starts at 8 + 2 + 12 = 22 and needs a block of at least 34 bytes.
        const uint64_t at = (uint64_t)ifd + 2 + 12 * (uint64_t)i;
        if (at + 12 > size)
            return 1;
        const uint8_t *entry = tiff + at;
        // 0x0112 is the TIFF Orientation tag. The first entry carrying it decides the result;
        // later ones are not looked at.
        if (read_u16(entry, big) != 0x0112)
            continue;
        // SHORT, one value, kept in the first two bytes of the value field.
        if (read_u16(entry + 2, big) != 3 || read_u32(entry + 4, big) != 1)
            return 1;
        const uint32_t value = read_u16(entry + 8, big);
        return value >= 1 && value <= 8 ? (int)value : 1;
    }
    return 1;
}

// Goes over the output pixels and works out which stored pixel each one shows. 1 and values
// outside 1 to 8 leave the picture untouched.
void apply_orientation(Image *image, int orientation)
{
    if (orientation < 2 || orientation > 8)
        return;
    const int32_t w = image->width, h = image->height, c = image->channels;
    // Orientations 5 to 8 exchange rows and columns, so the output takes the stored height as its
    // width.
    const bool swap = orientation >= 5;
    const int32_t out_w = swap ? h : w, out_h = swap ? w : h;
    // A second buffer is needed because writing in place would overwrite pixels that are still to
    // be read.
    std::vector<uint8_t> out(image->pixels.size());
    for (int32_t y = 0; y < out_h; ++y)
        for (int32_t x = 0; x < out_w; ++x) {
            int32_t sx = x, sy = y; // the stored pixel shown at (x, y)
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3:
                sx = w - 1 - x;
                sy = h - 1 - y;
                break;
            case 4: sy = h - 1 - y; break;
            case 5:
                sx = y;
                sy = x;
                break;
            // For a stored picture 4 wide and 3 high, output (0, 0) takes sx = 0, sy = 2: the
            // bottom left corner moves to the top left, a quarter turn clockwise.
            case 6:
                sx = y;
                sy = h - 1 - x;
                break;
            case 7:
                sx = w - 1 - y;
                sy = h - 1 - x;
                break;
            // The reverse turn: with the same 4x3 picture, output (0, 0) takes sx = 3, sy = 0, the
            // stored top right corner.
            case 8:
                sx = w - 1 - y;
                sy = x;
                break;
            }
            std::memcpy(&out[((size_t)y * out_w + x) * c], &image->pixels[((size_t)sy * w + sx) * c], (size_t)c);
        }
    image->pixels.swap(out);
    image->width = out_w;
    image->height = out_h;
}

bool load_image_from_memory(const uint8_t *data, size_t size, const LoadOptions &options, Image *image,
                            std::string *error)
{
    *image = Image();
    if (size == 0) {
        *error = "empty file, not a PNG or JPEG picture";
        return false;
    }
    const ImageKind kind = sniff_image_kind(data, size);
    int orientation = 1;
    std::string size_error;
    bool ok = false;
    // In a PNG the 8-byte signature is followed by a 4-byte length and the IHDR type, which puts
    // the big-endian width at 16 and the height at 20, hence the 24 bytes. A file that does not
    // match goes on to libpng, which reports what is wrong.
    if (kind == ImageKind::PNG && size >= 24 && std::memcmp(data + 12, "IHDR", 4) == 0) {
        // The size is judged before libpng reads on past the header.
        size_error = size_problem(read_u32(data + 16, true), read_u32(data + 20, true), options.max_pixels);
        if (!size_error.empty()) {
            *error = size_error;
            return false;
        }
    }
    if (kind == ImageKind::PNG) {
        // Value-initialised, so offset starts at 0 and message is an empty string.
        PngState state{};
        state.data = data;
        state.size = size;
        std::vector<png_bytep> rows;
        ok = decode_png(&state, options, image, &orientation, &rows, &size_error);
        if (!ok)
            *error = size_error.empty() ? std::string("malformed or truncated PNG: ") + state.message : size_error;
    } else if (kind == ImageKind::JPEG) {
        JpegState state{};
        state.strict = options.strict;
        ok = decode_jpeg(data, size, &state, options, image, &orientation, &size_error);
        if (!ok)
            *error = size_error.empty() ? std::string("malformed or truncated JPEG: ") + state.message : size_error;
    } else {
        *error = kind == ImageKind::Y4M ? "a Y4M video, not a PNG or JPEG picture" : "not a PNG or JPEG picture";
        return false;
    }
    // A decoder may have set the size and some rows before it failed; the reset keeps the promise
    // that a failed load leaves the image empty.
    if (!ok) {
        *image = Image();
        return false;
    }
    // Reached with three channels by colour PNGs and by RGB, CMYK and YCCK JPEGs. Reducing first
    // means the turn below moves one byte per pixel instead of three.
    if (options.format == PixelFormat::GREY && image->channels == 3)
        rgb_to_grey(image);
    if (options.apply_orientation)
        apply_orientation(image, orientation);
    return true;
}

bool load_image(const std::string &path, const LoadOptions &options, Image *image, std::string *error)
{
    *image = Image();
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file) {
        *error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    struct stat info;
    if (fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(file);
        *error = "cannot read: is a directory";
        return false;
    }
    std::vector<uint8_t> bytes;
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        bytes.reserve((size_t)info.st_size);
    uint8_t chunk[65536];
    size_t got;
    // Reads until the end instead of relying on the reported size, so pipes and files that grow
    // work too.
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + got);
    const bool failed = std::ferror(file) != 0;
    // Saved before fclose, which may change errno.
    const int why = errno;
    std::fclose(file);
    if (failed) {
        *error = std::string("cannot read: ") + std::strerror(why);
        return false;
    }
    // For an empty file data() may be null; the callee returns on size 0 before it touches the
    // pointer.
    return load_image_from_memory(bytes.data(), bytes.size(), options, image, error);
}

} // namespace camfx_tools
