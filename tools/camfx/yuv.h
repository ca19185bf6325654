// YUV pictures and the conversions between them, RGB pictures and the frame
// layouts of the library.
//
// Colour conversion uses the full-range BT.601 formulas (Y, U and V all span
// 0..255, U and V centred on 128), the range the library's key colours and
// neutral chroma are defined in:
//   Y = 0.299 R + 0.587 G + 0.114 B
//   U = 128 - 0.168736 R - 0.331264 G + 0.5 B
//   V = 128 + 0.5 R - 0.418688 G - 0.081312 B
//   R = Y + 1.402 (V - 128)
//   G = Y - 0.344136 (U - 128) - 0.714136 (V - 128)
//   B = Y + 1.772 (U - 128)
// rounded to the nearest integer and limited to 0..255. Subsampled chroma
// is the rounded mean of the full-resolution chroma of the pixels it covers.
#ifndef CAMFX_CLI_YUV_H
#define CAMFX_CLI_YUV_H

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"

namespace camfx_cli {

enum class Chroma { C420, C422, C444, MONO };

const char *chroma_name(Chroma chroma); // "4:2:0", ...

// A planar 8-bit picture. Chroma planes follow the Y4M sizes: for 4:2:0
// ceil(w/2) x ceil(h/2), for 4:2:2 ceil(w/2) x h, for 4:4:4 w x h, and
// none for mono.
struct YuvPicture {
    int32_t width = 0;
    int32_t height = 0;
    Chroma chroma = Chroma::C420;
    std::vector<uint8_t> y, u, v;

    int32_t chroma_width() const;
    int32_t chroma_height() const;
    // Allocates the planes for the size and chroma layout, filled with
    // black (Y 0, U and V 128).
    void reset(int32_t w, int32_t h, Chroma c);
};

struct YuvPixel {
    uint8_t y, u, v;
};

YuvPixel rgb_to_yuv(uint8_t r, uint8_t g, uint8_t b);
void yuv_to_rgb(uint8_t y, uint8_t u, uint8_t v, uint8_t *r, uint8_t *g, uint8_t *b);

YuvPicture rgb_to_picture(const RgbImage &image, Chroma chroma);
RgbImage picture_to_rgb(const YuvPicture &picture);
// The same picture in another chroma layout (means when reducing, copies
// when enlarging; mono chroma is 128).
YuvPicture convert_chroma(const YuvPicture &picture, Chroma chroma);

// The library's frame layouts. An effect or track layout code and the
// tool's name for it.
enum class Layout { RGB24, I420, YUY2, UYVY, BGR_BOTTOM_UP, BGRX_BOTTOM_UP };

const char *layout_name(Layout layout);
int32_t effect_format_code(Layout layout); // -1 for the track-only layouts
int32_t track_format_code(Layout layout);
int64_t layout_frame_bytes(Layout layout, int32_t width, int32_t height);

// Empty when the size suits the layout, else the reason it does not
// ("width and height must be even").
std::string layout_size_problem(Layout layout, int32_t width, int32_t height);

// The picture as a frame of the layout (its size must suit it). I420, YUY2
// and UYVY take the chroma from the picture converted to 4:2:0 or 4:2:2;
// the RGB layouts convert to RGB first.
std::vector<uint8_t> picture_to_frame(const YuvPicture &picture, Layout layout);
std::vector<uint8_t> rgb_to_frame(const RgbImage &image, Layout layout);
// Back from a frame: to a YUV picture (4:2:0 for I420, 4:2:2 for the packed
// YUV layouts, 4:4:4 for the RGB ones) or straight to RGB.
YuvPicture frame_to_picture(const std::vector<uint8_t> &frame, Layout layout, int32_t width, int32_t height);
RgbImage frame_to_rgb(const std::vector<uint8_t> &frame, Layout layout, int32_t width, int32_t height);

} // namespace camfx_cli

#endif
