/*
 * The pictures camfxeffect lays over the video: a decoration for the
 * "frame" effect (a gilt band around the picture, magenta inside, which
 * lets the video show) and a sprite for "animate" (a yellow disc on
 * magenta), drawn in the layout of the effect exports.
 */
#ifndef CAMFX_GST_PICTURES_H
#define CAMFX_GST_PICTURES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The sprite's size for frames of width x height: a quarter of each side,
 * even, at least 2 and at most the frame's. */
void camfx_gst_sprite_size(int32_t width, int32_t height, int32_t *sprite_width, int32_t *sprite_height);

/* Draws the decoration of a width x height frame (format an EffectFormat)
 * into picture, frame_bytes() bytes. */
void camfx_gst_draw_decoration(uint8_t *picture, int32_t width, int32_t height, int32_t format);

/* Draws the sprite, of camfx_gst_sprite_size(), into sprite. */
void camfx_gst_draw_sprite(uint8_t *sprite, int32_t width, int32_t height, int32_t format);

#ifdef __cplusplus
}
#endif

#endif /* CAMFX_GST_PICTURES_H */
