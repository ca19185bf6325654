// The grid and row-jitter effects in two versions: the plain loops that
// define them (tiles.cpp) and versions that copy whole runs of bytes
// (tiles_fast.cpp). Both write the same bytes and draw the same numbers.
#ifndef CAMFX_EFFECTS_TILES_H
#define CAMFX_EFFECTS_TILES_H

#include <stdint.h>

int32_t sf_grid_plain(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
int32_t sf_blow_plain(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

int32_t sf_grid_fast(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
int32_t sf_blow_fast(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

#endif
