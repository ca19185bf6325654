// The relief effects in two versions: the plain loops that define them
// (relief.cpp) and the row-kernel versions (relief_fast.cpp) that the
// exports take when the fast paths are enabled. Both return the same bytes.
#ifndef CAMFX_EFFECTS_RELIEF_H
#define CAMFX_EFFECTS_RELIEF_H

#include <stdint.h>

int32_t fx_video_relievo_plain(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
int32_t fx_video_engrave_plain(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
void fx_video_wobble_plain(const uint8_t *src, uint8_t *dst, uint8_t *luma_buffer, int32_t width, int32_t height);

int32_t fx_video_relievo_fast(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
int32_t fx_video_engrave_fast(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
void fx_video_wobble_fast(const uint8_t *src, uint8_t *dst, uint8_t *luma_buffer, int32_t width, int32_t height);

#endif
