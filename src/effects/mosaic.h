// Mosaic in two versions: the plain loops that define it (mosaic.cpp) and
// fixed-size block loops (mosaic_fast.cpp). Both return the same bytes.
#ifndef CAMFX_EFFECTS_MOSAIC_H
#define CAMFX_EFFECTS_MOSAIC_H

#include <stdint.h>

int32_t fx_video_mosaic_plain(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
int32_t fx_video_mosaic_fast(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

#endif
