// Crop-and-scale internals: the window positions that both versions of
// FxVideoResize share, the plain version (the definition) and the fast one
// beside it, which must give the same bytes.
#ifndef CAMFX_EFFECTS_CROP_SCALE_H
#define CAMFX_EFFECTS_CROP_SCALE_H

#include <stdint.h>

// A source row or column index with its fraction in hundredths.
struct ResizePosition {
    int32_t index;
    int32_t fraction;
};

// Output position `out` of a window starting at source index `origin`,
// advancing p/100 samples per output sample. A window that leaves the plane
// (p above 100, a corner outside the frame) is held at the plane's edge
// with fraction 0.
inline ResizePosition window_position(int32_t origin, int32_t p, int32_t out, int32_t limit)
{
    const int64_t q = (int64_t)p * out;
    int64_t index = origin + q / 100;
    int32_t fraction = (int32_t)(q % 100);
    if (index > limit - 1) {
        index = limit - 1;
        fraction = 0;
    } else if (index < 0) {
        index = 0;
        fraction = 0;
    }
    return {(int32_t)index, fraction};
}

// The blend's sum s = fy*D + (200 - fx - fy)*P + fx*R lies in 0..200*255,
// where s / 200 equals ((s + 1) * 41943) >> 23: the vector code divides so
// in 16-bit lanes (s + 1 still fits), a high-half multiply and a shift by 7.
constexpr uint32_t RESIZE_SUM_MAX = 200 * 255;
constexpr uint32_t RESIZE_DIV200_PLUS_ONE_MULTIPLIER = 41943;

inline uint32_t resize_divide_by_200(uint32_t sum)
{
    return ((sum + 1) * RESIZE_DIV200_PLUS_ONE_MULTIPLIER) >> 23;
}

// Both take a known effect format, a width and height above 0 and p in
// 0..255 (the percentage's low byte); they write the whole frame.
void fx_video_resize_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p,
                           int32_t left, int32_t top, int32_t format);
void fx_video_resize_fast(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t p,
                          int32_t left, int32_t top, int32_t format);

#endif
