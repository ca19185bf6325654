// Luma extraction and halving fused: two frame rows in, one half row out.
#include "facedetect/face_track_fast.h"

#include "camfx/camfx.h"

namespace {

// The rounding mean of a 2 x 2 block, from the luma bytes of two rows that
// are `pitch` bytes apart per pixel.
template <int pitch>
void half_row(const uint8_t *upper, const uint8_t *lower, uint8_t *out, int32_t half_width)
{
    for (int32_t x = 0; x < half_width; ++x) {
        const uint32_t s = (uint32_t)upper[2 * pitch * x] + upper[2 * pitch * x + pitch] +
                           lower[2 * pitch * x] + lower[2 * pitch * x + pitch];
        out[x] = (uint8_t)((s + 2) >> 2);
    }
}

} // namespace

void half_luma(const uint8_t *frame, int32_t width, int32_t height, int32_t format, uint8_t *half,
               int32_t half_step)
{
    const int32_t half_width = width / 2;
    const int32_t half_height = height / 2;
    const bool bottom_up = format == CAMFX_TRACK_BGRX_BOTTOM_UP || format == CAMFX_TRACK_BGR_BOTTOM_UP;
    int32_t pixel_bytes = 1, luma_offset = 0;
    switch (format) {
    case CAMFX_TRACK_BGRX_BOTTOM_UP:
        pixel_bytes = 4, luma_offset = 1;
        break;
    case CAMFX_TRACK_BGR_BOTTOM_UP:
        pixel_bytes = 3, luma_offset = 1;
        break;
    case CAMFX_TRACK_YUY2:
        pixel_bytes = 2;
        break;
    case CAMFX_TRACK_UYVY:
        pixel_bytes = 2, luma_offset = 1;
        break;
    default:
        break;
    }
    const intptr_t row_bytes = (intptr_t)width * pixel_bytes;
    for (int32_t r = 0; r < half_height; ++r) {
        // Picture rows 2r and 2r + 1; the bottom-up layouts store them last
        // first.
        const int32_t y0 = bottom_up ? height - 1 - 2 * r : 2 * r;
        const int32_t y1 = bottom_up ? y0 - 1 : y0 + 1;
        const uint8_t *upper = frame + (intptr_t)y0 * row_bytes + luma_offset;
        const uint8_t *lower = frame + (intptr_t)y1 * row_bytes + luma_offset;
        uint8_t *out = half + (intptr_t)r * half_step;
        switch (pixel_bytes) {
        case 4:
            half_row<4>(upper, lower, out, half_width);
            break;
        case 3:
            half_row<3>(upper, lower, out, half_width);
            break;
        case 2:
            half_row<2>(upper, lower, out, half_width);
            break;
        default:
            half_row<1>(upper, lower, out, half_width);
            break;
        }
    }
}
