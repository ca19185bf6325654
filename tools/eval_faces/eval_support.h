// Pieces eval_faces shares with the tests that run the detector on the
// data: JPEG loading as 8-bit luma and the placement of a face in a host's
// 640x480 frame.
#ifndef CAMFX_TOOLS_EVAL_SUPPORT_H
#define CAMFX_TOOLS_EVAL_SUPPORT_H

#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/face_framing.h"

namespace camfx_eval {

using camfx_tools::FaceBox;

constexpr int32_t FRAME_WIDTH = 640;
constexpr int32_t FRAME_HEIGHT = 480;

struct GreyImage {
    int32_t width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

struct JpegError {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

inline void on_jpeg_error(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

// The picture as 8-bit luma (colour files are converted by the decoder).
inline bool load_grey_jpeg(const std::string &path, GreyImage &image)
{
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    jpeg_decompress_struct info;
    JpegError error;
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = on_jpeg_error;
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        std::fclose(file);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    image.width = (int32_t)info.output_width;
    image.height = (int32_t)info.output_height;
    image.pixels.assign((size_t)image.width * image.height, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.pixels.data() + (size_t)info.output_scanline * image.width;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(file);
    return true;
}

// The face's picture resampled (bilinear) into a 640x480 I420
// frame so that the face box is FRAME_HEIGHT / 4 high and centred; the
// face's box in frame pixels.
inline FaceBox place_in_frame(const GreyImage &image, const FaceBox &box, std::vector<uint8_t> &frame)
{
    const double side = FRAME_HEIGHT / 4.0;
    const double s = side / box.side;
    const double cx = box.x + box.side / 2, cy = box.y + box.side / 2;
    frame.assign((size_t)FRAME_WIDTH * FRAME_HEIGHT * 3 / 2, 128);
    for (int32_t y = 0; y < FRAME_HEIGHT; ++y) {
        // Pixel centres map to pixel centres: frame (X + 0.5) <-> image (u + 0.5).
        const double v = (y + 0.5 - FRAME_HEIGHT / 2.0) / s + cy - 0.5;
        if (v < -0.5 || v > image.height - 0.5)
            continue;
        const double vc = std::clamp(v, 0.0, image.height - 1.0);
        const int32_t v0 = std::min((int32_t)vc, image.height - 1);
        const int32_t v1 = std::min(v0 + 1, image.height - 1);
        const double fv = vc - v0;
        for (int32_t x = 0; x < FRAME_WIDTH; ++x) {
            const double u = (x + 0.5 - FRAME_WIDTH / 2.0) / s + cx - 0.5;
            if (u < -0.5 || u > image.width - 0.5)
                continue;
            const double uc = std::clamp(u, 0.0, image.width - 1.0);
            const int32_t u0 = std::min((int32_t)uc, image.width - 1);
            const int32_t u1 = std::min(u0 + 1, image.width - 1);
            const double fu = uc - u0;
            auto at = [&](int32_t r, int32_t c) { return (double)image.pixels[(size_t)r * image.width + c]; };
            const double value =
                (1 - fv) * ((1 - fu) * at(v0, u0) + fu * at(v0, u1)) + fv * ((1 - fu) * at(v1, u0) + fu * at(v1, u1));
            frame[(size_t)y * FRAME_WIDTH + x] = (uint8_t)std::lround(std::clamp(value, 0.0, 255.0));
        }
    }
    return FaceBox{FRAME_WIDTH / 2.0 - side / 2, FRAME_HEIGHT / 2.0 - side / 2, side};
}

} // namespace camfx_eval

#endif
