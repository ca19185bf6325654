// PNG through libpng and JPEG through libjpeg. Both libraries report errors
// through longjmp from a callback; every object that must be released on
// that path is created before the setjmp point or released by the caller's
// destructors, and nothing with a destructor lives between setjmp and the
// library calls.
#include "image.h"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

#include "cli_error.h"
#include "output_file.h"

namespace camfx_cli {

namespace {

std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return text;
}

// Closes a FILE* when it goes out of scope.
struct FileCloser {
    FILE *file;
    // Runs on every way out of read_image, including the throws, so the decoders leave the file
    // open.
    ~FileCloser()
    {
        if (file)
            std::fclose(file);
    }
};

// The caller owns the returned file and must close it; it is not null, since failure throws.
FILE *open_for_reading(const std::string &path)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        throw CliError(path + ": cannot open: " + std::strerror(errno));
    return file;
}

// The two readers make the same test themselves and call this only once their library state is
// released, so the limits here and there must be changed together.
void check_size(const std::string &path, uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0)
        throw CliError(path + ": malformed picture: size " + std::to_string(width) + "x" +
                       std::to_string(height));
    // The product is taken in 64 bits and may equal the limit: 8192x8192 is exactly 2 to the 26th
    // and passes. The side limit also refuses long thin pictures, such as 70000x10, whose pixel
    // count would be fine.
    if ((int64_t)width * (int64_t)height > MAX_PICTURE_PIXELS || width > 65535 || height > 65535)
        throw CliError(path + ": picture too large: " + std::to_string(width) + "x" +
                       std::to_string(height));
}

// ---- PNG ----

struct PngErrorState {
    jmp_buf jump;
    // The text is copied here so that it can be reported after the jump; a longer message is cut
    // to 199 characters.
    char message[200];
};

// libpng requires its error handler not to return, so this one jumps back to the setjmp of the
// running read or write.
void png_error_callback(png_structp png, png_const_charp message)
{
    PngErrorState *state = (PngErrorState *)png_get_error_ptr(png);
    std::snprintf(state->message, sizeof state->message, "%s", message);
    longjmp(state->jump, 1);
}

void png_warning_callback(png_structp, png_const_charp)
{
    // Warnings (an odd chunk, a colour profile) do not stop the picture.
}

// Reads into image; returns false with state.message set on a libpng error.
bool read_png_file(FILE *file, RgbImage *image, PngErrorState *state, std::vector<uint8_t *> *rows,
                   const std::string &path)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, png_error_callback,
                                             png_warning_callback);
    if (!png) {
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return false;
    }
    // Both pointers are set before this point and not changed until they are released, so they are
    // still valid after a jump. The rows and the image belong to the caller, whose destructors
    // free them.
    if (setjmp(state->jump)) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_init_io(png, file);
    png_read_info(png, info);
    png_uint_32 width = png_get_image_width(png, info);
    png_uint_32 height = png_get_image_height(png, info);
    // Tested before any pixel memory is allocated, and here instead of through check_size alone,
    // because its throw would leave the libpng structures unreleased.
    if (width == 0 || height == 0 || (int64_t)width * height > MAX_PICTURE_PIXELS ||
        width > 65535 || height > 65535) {
        png_destroy_read_struct(&png, &info, nullptr);
        check_size(path, width, height); // throws; nothing of libpng is left
        return false;
    }
    png_set_expand(png);        // palette and low-bit grey to 8-bit, tRNS to alpha
    png_set_strip_16(png);      // 16-bit samples to 8
    png_set_strip_alpha(png);   // the tool works on opaque pictures
    png_set_gray_to_rgb(png);
    // The returned pass count is not needed, since png_read_image runs all the passes of an
    // interlaced picture.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // The row size now reflects the conversions requested above. It must be three bytes per pixel,
    // 300 for a width of 100, or libpng would write past the rows set up below.
    if (png_get_rowbytes(png, info) != (size_t)width * 3) {
        std::snprintf(state->message, sizeof state->message, "unexpected pixel layout");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    image->width = (int32_t)width;
    image->height = (int32_t)height;
    image->pixels.assign((size_t)width * height * 3, 0);
    // The row pointers point into image->pixels, so that vector must not be resized between here
    // and the end of the read.
    rows->resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        (*rows)[y] = &image->pixels[(size_t)y * width * 3];
    png_read_image(png, rows->data());
    // Reading on to the end chunk makes a file that breaks off after its pixels fail as well.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return true;
}

// ---- JPEG ----

struct JpegErrorState {
    // Must stay the first member: libjpeg hands back a pointer to the manager, and jpeg_error_exit
    // casts it to the whole struct.
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr cinfo)
{
    JpegErrorState *state = (JpegErrorState *)cinfo->err;
    (*cinfo->err->format_message)(cinfo, state->message);
    longjmp(state->jump, 1);
}

// libjpeg only warns about a file that ends early and fills the rest with
// grey; a truncated photo is an error here, as is any corrupt-data warning.
void jpeg_emit_message(j_common_ptr cinfo, int level)
{
    // libjpeg passes -1 for a corrupt-data warning and 0 or more for trace messages, which are
    // ignored.
    if (level < 0)
        jpeg_error_exit(cinfo);
}

bool read_jpeg_file(FILE *file, RgbImage *image, JpegErrorState *state, const std::string &path)
{
    jpeg_decompress_struct cinfo;
    cinfo.err = jpeg_std_error(&state->manager);
    // Set after jpeg_std_error, which fills in every handler and would overwrite these.
    state->manager.error_exit = jpeg_error_exit;
    state->manager.emit_message = jpeg_emit_message;
    if (setjmp(state->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    if (cinfo.image_width == 0 || cinfo.image_height == 0 ||
        (int64_t)cinfo.image_width * cinfo.image_height > MAX_PICTURE_PIXELS ||
        cinfo.image_width > 65535 || cinfo.image_height > 65535) {
        // The size is copied out before the structure is destroyed, so that check_size can still
        // report it.
        uint32_t w = cinfo.image_width, h = cinfo.image_height;
        jpeg_destroy_decompress(&cinfo);
        check_size(path, w, h);
        return false;
    }
    // Has to follow jpeg_read_header, which picks a default output space, and precede
    // jpeg_start_decompress. Grey and YCbCr files come out as RGB; a conversion libjpeg lacks,
    // such as from CMYK, ends in its error exit.
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    if (cinfo.output_components != 3) {
        std::snprintf(state->message, sizeof state->message, "unsupported colour layout");
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    image->width = (int32_t)cinfo.output_width;
    image->height = (int32_t)cinfo.output_height;
    image->pixels.assign((size_t)cinfo.output_width * cinfo.output_height * 3, 0);
    // libjpeg advances output_scanline itself, so the row address is computed afresh for each
    // line.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = &image->pixels[(size_t)cinfo.output_scanline * cinfo.output_width * 3];
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace

ImageKind kind_from_name(const std::string &path)
{
    std::string name = lower(path);
    auto ends_with = [&](const char *suffix) {
        size_t n = std::strlen(suffix);
        // The length test comes first, because the subtraction would wrap for a name shorter than
        // the suffix.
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

RgbImage read_image(const std::string &path)
{
    FileCloser closer{open_for_reading(path)};
    unsigned char magic[8] = {0};
    size_t got = std::fread(magic, 1, sizeof magic, closer.file);
    if (std::ferror(closer.file))
        throw CliError(path + ": cannot read: " + std::strerror(errno));
    // The decoders expect the file from its first byte, including the signature just read.
    std::rewind(closer.file);

    RgbImage image;
    if (got == 8 && png_sig_cmp(magic, 0, 8) == 0) {
        PngErrorState state{};
        // Declared here and not in read_png_file, so that a longjmp there skips no destructor.
        std::vector<uint8_t *> rows;
        if (!read_png_file(closer.file, &image, &state, &rows, path))
            throw CliError(path + ": malformed or truncated PNG: " + state.message);
        return image;
    }
    // The JPEG start marker FF D8 followed by the FF that opens the next marker.
    if (got >= 3 && magic[0] == 0xFF && magic[1] == 0xD8 && magic[2] == 0xFF) {
        JpegErrorState state{};
        if (!read_jpeg_file(closer.file, &image, &state, path))
            throw CliError(path + ": malformed or truncated JPEG: " + state.message);
        return image;
    }
    if (got == 0)
        throw CliError(path + ": empty file, not a PNG or JPEG picture");
    throw CliError(path + ": not a PNG or JPEG picture");
}

void write_png(const std::string &path, const RgbImage &image)
{
    OutputFile out(path);
    PngErrorState state{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_error_callback,
                                              png_warning_callback);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(&png, nullptr);
        throw CliError(path + ": out of memory");
    }
    // Filled before the jump point, so the vector is complete when an error jumps back and the
    // throw destroys it.
    std::vector<png_bytep> rows((size_t)image.height);
    for (int32_t y = 0; y < image.height; ++y)
        rows[(size_t)y] = (png_bytep)image.at(0, y);
    if (setjmp(state.jump)) {
        png_destroy_write_struct(&png, &info);
        throw CliError(path + ": cannot write PNG: " + state.message);
    }
    png_init_io(png, out.stream());
    png_set_IHDR(png, info, (png_uint_32)image.width, (png_uint_32)image.height, 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Reached only when the whole picture was written; every error path throws before it and
    // leaves the output uncommitted.
    out.commit();
}

void write_jpeg(const std::string &path, const RgbImage &image, int quality)
{
    OutputFile out(path);
    JpegErrorState state{};
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&state.manager);
    // The warning handler is left at libjpeg's default here, so only real errors stop a write.
    state.manager.error_exit = jpeg_error_exit;
    if (setjmp(state.jump)) {
        jpeg_destroy_compress(&cinfo);
        throw CliError(path + ": cannot write JPEG: " + state.message);
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out.stream());
    cinfo.image_width = (JDIMENSION)image.width;
    cinfo.image_height = (JDIMENSION)image.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on the input colour space, which must be set first, and they include a
    // quality, so the wanted one is set afterwards.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)image.at(0, (int32_t)cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    out.commit();
}

void write_image(const std::string &path, const RgbImage &image)
{
    // Y4M is a known extension but not a picture format here, so it falls to the error with the
    // unknown ones. JPEG files get the default quality declared in the header.
    switch (kind_from_name(path)) {
    case ImageKind::PNG:
        write_png(path, image);
        return;
    case ImageKind::JPEG:
        write_jpeg(path, image);
        return;
    default:
        throw CliError(path + ": cannot tell the picture format from the name (use .png, .jpg or "
                              ".jpeg)");
    }
}

} // namespace camfx_cli
