// Chroma-key overlay internals: the key tests that both versions of
// FxVideoFrame (and FxVideoAnimate) apply, the plain version of
// FxVideoFrame (the definition) and the fast one beside it.
#ifndef CAMFX_EFFECTS_OVERLAY_H
#define CAMFX_EFFECTS_OVERLAY_H

#include <stdint.h>

// Key luma of a sprite: a sprite luma byte of exactly this value is transparent.
constexpr uint8_t SPRITE_KEY_LUMA = 105;

// R must exceed 250 while B may equal it.
inline bool is_key_bgr(const uint8_t *pixel)
{
    return pixel[0] >= 250 && pixel[1] <= 7 && pixel[2] >= 251;
}

inline bool is_frame_key_yuv(uint8_t y, uint8_t u, uint8_t v)
{
    return y >= 104 && y <= 106 && u >= 211 && u <= 213 && v >= 231 && v <= 239;
}

inline bool is_sprite_key_chroma(uint8_t u, uint8_t v)
{
    return u >= 209 && u <= 215 && v >= 231 && v <= 239;
}

// Both take a known effect format and a width and height above 0.
void fx_video_frame_plain(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                          int32_t format);
void fx_video_frame_fast(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                         int32_t format);

#endif
