// Picture files made for the tests of the tools: JPEGs of any colour
// space with an EXIF orientation, and PNG headers of any size.
#ifndef CAMFX_TESTS_PICTURE_FIXTURES_H
#define CAMFX_TESTS_PICTURE_FIXTURES_H

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <vector>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

namespace picture_fixtures {

using Bytes = std::vector<uint8_t>;

struct JpegWriteError {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

inline void on_write_error(j_common_ptr cinfo)
{
    longjmp(((JpegWriteError *)cinfo->err)->jump, 1);
}

// A JPEG of the given components (1 grey, 3 RGB, 4 CMYK) at quality 100,
// with an APP1 segment when app1 is not empty.
inline Bytes encode_jpeg(const Bytes &pixels, int width, int height, int components, const Bytes &app1 = {})
{
    jpeg_compress_struct cinfo;
    JpegWriteError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_write_error;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        ADD_FAILURE() << "libjpeg could not write the test picture";
        return {};
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = (JDIMENSION)width;
    cinfo.image_height = (JDIMENSION)height;
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : components == 3 ? JCS_RGB : JCS_CMYK;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 100, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    if (!app1.empty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, app1.data(), (unsigned)app1.size());
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = (JSAMPROW)&pixels[(size_t)cinfo.next_scanline * width * components];
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

// An EXIF segment holding only the orientation tag, in either byte order.
inline Bytes exif_segment(int orientation, bool big_endian)
{
    auto u16 = [&](Bytes &b, unsigned v) {
        if (big_endian)
            b.insert(b.end(), {(uint8_t)(v >> 8), (uint8_t)v});
        else
            b.insert(b.end(), {(uint8_t)v, (uint8_t)(v >> 8)});
    };
    auto u32 = [&](Bytes &b, uint32_t v) {
        if (big_endian) {
            u16(b, v >> 16);
            u16(b, v & 0xFFFF);
        } else {
            u16(b, v & 0xFFFF);
            u16(b, v >> 16);
        }
    };
    Bytes b = {'E', 'x', 'i', 'f', 0, 0};
    b.insert(b.end(), big_endian ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
    u16(b, 42);
    u32(b, 8);
    u16(b, 1);      // one entry
    u16(b, 0x0112); // Orientation
    u16(b, 3);      // SHORT
    u32(b, 1);      // one value
    u16(b, (unsigned)orientation);
    u16(b, 0);
    u32(b, 0); // no next IFD
    return b;
}

// A PNG file of only a signature and an IHDR chunk of the given size.
inline Bytes png_header_only(uint32_t width, uint32_t height)
{
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (uint32_t v : {width, height})
        b.insert(b.end(), {(uint8_t)(v >> 24), (uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v});
    b.insert(b.end(), {8, 2, 0, 0, 0});
    uLong crc = crc32(0, b.data() + 12, 17);
    b.insert(b.end(), {(uint8_t)(crc >> 24), (uint8_t)(crc >> 16), (uint8_t)(crc >> 8), (uint8_t)crc});
    return b;
}

// A grey 8-bit PNG, with an eXIf chunk when exif is not empty.
inline Bytes encode_png(const Bytes &pixels, int width, int height, const Bytes &exif = {})
{
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        ADD_FAILURE() << "libpng could not write the test picture";
        return {};
    }
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            Bytes *sink = (Bytes *)png_get_io_ptr(p);
            sink->insert(sink->end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
#ifdef PNG_eXIf_SUPPORTED
    if (!exif.empty())
        png_set_eXIf_1(png, info, (png_uint_32)exif.size(), (png_bytep)exif.data());
#endif
    png_write_info(png, info);
    for (int y = 0; y < height; ++y)
        png_write_row(png, (png_const_bytep)&pixels[(size_t)y * width]);
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

} // namespace picture_fixtures

#endif
