// Pictures are read by the tools' common loader; they are written here,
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

// ---- PNG ----

struct PngErrorState {
    jmp_buf jump;
    char message[200];
};

// libpng requires its error handler never to return, so this one leaves by longjmp to the setjmp
// in write_png. The text is copied into the state first, cut to 199 characters if longer, because
// the exception is built from it after the jump.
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

// ---- JPEG ----

struct JpegErrorState {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void jpeg_error_exit(j_common_ptr cinfo)
{
    // The cast holds because manager is the first member of JpegErrorState, so the err pointer
    // libjpeg carries is also the address of the whole state. Moving that member would break it.
    JpegErrorState *state = (JpegErrorState *)cinfo->err;
    (*cinfo->err->format_message)(cinfo, state->message);
    longjmp(state->jump, 1);
}

} // namespace

RgbImage read_image(const std::string &path)
{
    camfx_tools::Image loaded;
    std::string error;
    if (!camfx_tools::load_image(path, camfx_tools::LoadOptions(), &loaded, &error))
        throw CliError(path + ": " + error);
    RgbImage image;
    image.width = loaded.width;
    image.height = loaded.height;
    // The pixel buffer is moved rather than copied, which leaves loaded without its pixels.
    image.pixels = std::move(loaded.pixels);
    return image;
}

void write_png(const std::string &path, const RgbImage &image)
{
    OutputFile out(path);
    PngErrorState state{};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, png_error_callback, png_warning_callback);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        // Covers both failures: a null png is ignored, and a png without its info is freed.
        png_destroy_write_struct(&png, nullptr);
        throw CliError(path + ": out of memory");
    }
    // The row table points straight into the picture's pixels, so image must outlive the writing.
    // The cast drops const, but libpng only reads these rows.
    std::vector<png_bytep> rows((size_t)image.height);
    for (int32_t y = 0; y < image.height; ++y)
        rows[(size_t)y] = (png_bytep)image.at(0, y);
    // png and info got their values before this point and do not change after it, so they are
    // still valid when an error jumps back here.
    if (setjmp(state.jump)) {
        png_destroy_write_struct(&png, &info);
        throw CliError(path + ": cannot write PNG: " + state.message);
    }
    png_init_io(png, out.stream());
    png_set_IHDR(png, info, (png_uint_32)image.width, (png_uint_32)image.height, 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Reached only once the encoder has finished; each error path throws before it.
    out.commit();
}

void write_jpeg(const std::string &path, const RgbImage &image, int quality)
{
    OutputFile out(path);
    JpegErrorState state{};
    jpeg_compress_struct cinfo;
    cinfo.err = jpeg_std_error(&state.manager);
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
    // The defaults are derived from in_color_space, so it must be set first. They also reset the
    // quality, which is why jpeg_set_quality follows.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    // libjpeg advances next_scanline itself as rows are accepted; for a height of 480 the rows
    // passed are 0 to 479. jpeg_finish_compress raises an error if fewer were written.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)image.at(0, (int32_t)cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    out.commit();
}

void write_image(const std::string &path, const RgbImage &image, ImageKind kind)
{
    switch (kind) {
    case ImageKind::PNG: write_png(path, image); return;
    case ImageKind::JPEG: write_jpeg(path, image); return;
    // Thrown before a writer is called, so no output file is opened for an unsupported kind.
    default:
        throw CliError(path + ": cannot tell the picture format from the name (use .png, .jpg or "
                              ".jpeg)");
    }
}

void write_image(const std::string &path, const RgbImage &image)
{
    write_image(path, image, kind_from_name(path));
}

} // namespace camfx_cli
