// The neighbourhood filters in two versions: the plain loops that define
// them (neighbourhood.cpp) and the row-kernel versions (neighbourhood_fast.cpp)
// that the exports take when the fast paths are enabled. Both return
// exactly the same bytes.
#ifndef CAMFX_EFFECTS_NEIGHBOURHOOD_H
#define CAMFX_EFFECTS_NEIGHBOURHOOD_H

#include <stdint.h>

void fx_video_gauss_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
void fx_video_contour_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
int32_t fx_video_edge_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

void fx_video_gauss_fast(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
void fx_video_contour_fast(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
int32_t fx_video_edge_fast(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

#endif
