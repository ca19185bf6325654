// Crop-and-scale: FxVideoResize scales a window of percent per cent of the
// frame, top-left corner at (left, top), up to the whole frame; FxVideoZoom
// brings the percentage into 50..100 and the corner into the frame first.
//
// Every output byte blends a source sample P with its right neighbour R and
// its lower neighbour D by the position's fractions (in hundredths):
// (fy*D + (200 - fx - fy)*P + fx*R) / 200. A half-way column thus weighs
// 150 : 50, and the diagonal neighbour never takes part.
#include "effects/crop_scale.h"

#include "platform/dispatch.h"
#include "frame/frame.h"

namespace {

// The samples of one plane as the blend reads them: `columns` x `rows`
// samples, `step` bytes apart within a row, row r starting at byte
// (r * row_bytes) / row_divisor after `first` (the I420 chroma rows start
// at (r * width) / 2, which is not a whole stride for odd widths).
struct Plane {
    const uint8_t *first;
    int32_t columns;
    int32_t rows;
    int64_t step;
    int64_t row_bytes;
    int32_t row_divisor;
};

inline int64_t row_start(const Plane &plane, int32_t row)
{
    return ((int64_t)row * plane.row_bytes) / plane.row_divisor;
}

// R is the next sample in memory, which at a row's end is the first sample
// of the next row; D is the sample one row down. A neighbour that would lie
// outside the plane (below its last row, past its last sample) is replaced
// by P itself, which leaves the value of every in-plane blend unchanged
// where its weight is 0.
inline uint8_t blend(const Plane &plane, ResizePosition row, ResizePosition column)
{
    const int64_t at = row_start(plane, row.index) + column.index * plane.step;
    const uint32_t p = plane.first[at];
    const bool last_row = row.index == plane.rows - 1;
    const uint32_t r = last_row && column.index == plane.columns - 1 ? p : plane.first[at + plane.step];
    const uint32_t d = last_row ? p : plane.first[row_start(plane, row.index + 1) + column.index * plane.step];
    const uint32_t fx = (uint32_t)column.fraction, fy = (uint32_t)row.fraction;
    return (uint8_t)((fy * d + (200 - fx - fy) * p + fx * r) / 200);
}

void resize_rgb24(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p, int32_t left, int32_t top)
{
    const int64_t stride = 3 * (int64_t)width;
    for (int32_t i = 0; i < height; ++i) {
        const ResizePosition row = window_position(top, p, i, height);
        for (int32_t x = 0; x < width; ++x) {
            const ResizePosition column = window_position(left, p, x, width);
            for (int32_t b = 0; b < 3; ++b) {
                const Plane channel = {src + b, width, height, 3, stride, 1};
                dst[3 * ((int64_t)i * width + x) + b] = blend(channel, row, column);
            }
        }
    }
}

void resize_i420(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p, int32_t left, int32_t top)
{
    const Plane luma = {src, width, height, 1, width, 1};
    for (int32_t i = 0; i < height; ++i) {
        const ResizePosition row = window_position(top, p, i, height);
        for (int32_t x = 0; x < width; ++x)
            dst[(int64_t)i * width + x] = blend(luma, row, window_position(left, p, x, width));
    }
    // The first plane's output goes right after the luma and the second one
    // right after the first: for even sizes the planes' own offsets.
    const int32_t cw = width / 2, ch = height / 2;
    const Plane source[2] = {{src + i420_u_offset(width, height), cw, ch, 1, width, 2},
                             {src + i420_v_offset(width, height), cw, ch, 1, width, 2}};
    uint8_t *const out[2] = {dst + i420_u_offset(width, height), dst + i420_u_offset(width, height) + (int64_t)ch * cw};
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t j = 0; j < ch; ++j) {
            const ResizePosition row = window_position(top / 2, p, j, ch);
            for (int32_t k = 0; k < cw; ++k)
                out[c][(int64_t)j * cw + k] = blend(source[c], row, window_position(left / 2, p, k, cw));
        }
}

// Chroma moves p/100 pairs per output pair and always reads both chroma
// bytes of one source pair, whatever the parity of `left`.
void resize_yuy2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p, int32_t left, int32_t top)
{
    const int64_t stride = 2 * (int64_t)width;
    const int32_t pairs = width / 2;
    const Plane luma = {src, width, height, 2, stride, 1};
    for (int32_t i = 0; i < height; ++i) {
        const ResizePosition row = window_position(top, p, i, height);
        for (int32_t x = 0; x < width; ++x)
            dst[2 * ((int64_t)i * width + x)] = blend(luma, row, window_position(left, p, x, width));
    }
    for (int32_t c = 0; c < 2; ++c) {
        const Plane chroma = {src + 1 + 2 * c, pairs, height, 4, stride, 1};
        for (int32_t i = 0; i < height; ++i) {
            const ResizePosition row = window_position(top, p, i, height);
            for (int32_t k = 0; k < pairs; ++k)
                dst[4 * ((int64_t)i * pairs + k) + 1 + 2 * c] =
                    blend(chroma, row, window_position(left / 2, p, k, pairs));
        }
    }
}

} // namespace

bool fx_video_resize_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p, int32_t left,
                           int32_t top, int32_t format)
{
    switch (format) {
    case CAMFX_EFFECT_RGB24: resize_rgb24(src, dst, width, height, p, left, top); break;
    case CAMFX_EFFECT_I420: resize_i420(src, dst, width, height, p, left, top); break;
    case CAMFX_EFFECT_YUY2: resize_yuy2(src, dst, width, height, p, left, top); break;
    }
    return true;
}

namespace {

// The row tables replace the plain loops on every level; the plain loops
// stay for the calls the tables decline.
constexpr CropScaleKernels crop_scale_kernels_at(int32_t level)
{
    CropScaleKernels k = {fx_video_resize_rows};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_AVX2)
        k.resize = fx_video_resize_avx2;
#endif
    (void)level;
    return k;
}

} // namespace

const CropScaleKernels &crop_scale_kernels()
{
    return kernels_for_level<CropScaleKernels, crop_scale_kernels_at>();
}

void fx_video_resize(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p, int32_t left,
                     int32_t top, int32_t format)
{
    if (!crop_scale_kernels().resize(src, dst, width, height, p, left, top, format))
        fx_video_resize_plain(src, dst, width, height, p, left, top, format);
}

int32_t fx_video_resize_checked(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t percent,
                                int32_t left, int32_t top, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (width <= 0 || height <= 0)
        return 0;
    fx_video_resize(src, dst, width, height, percent & 0xFF, left, top, format);
    return 0;
}

extern "C" int32_t FxVideoResize(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t percent,
                                 int32_t left, int32_t top, int32_t format)
{
    return fx_video_resize_checked(src, dst, width, height, percent, left, top, format);
}

extern "C" int32_t FxVideoZoom(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t left, int32_t top,
                               int32_t percent, int32_t format)
{
    int32_t p = percent & 0xFF;
    if (p > 100)
        p = 100;
    if (p < 51)
        p = 50;
    // The largest corner keeps a whole window of p per cent inside the frame.
    const int32_t max_left = (int32_t)(width - ((int64_t)p * width) / 100);
    const int32_t max_top = (int32_t)(height - ((int64_t)p * height) / 100);
    left = left < 0 ? 0 : left;
    left = left > max_left ? max_left : left;
    top = top < 0 ? 0 : top;
    top = top > max_top ? max_top : top;
    return fx_video_resize_checked(src, dst, width, height, p, left, top, format);
}
