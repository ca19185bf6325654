// The per-pixel colour effects behind their exports: the plain versions,
// which define the effects, and the vector versions (CAMFX_SIMD builds
// only), which take the same arguments and give the same bytes. The
// exports in colour.cpp choose between them.
#ifndef CAMFX_EFFECTS_COLOUR_H
#define CAMFX_EFFECTS_COLOUR_H

#include <stdint.h>

int32_t fx_video_gray_plain(uint8_t *frame, int32_t width, int32_t height, int32_t format);
int32_t fx_video_negative_plain(uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                                int32_t format);
void fx_video_pseudo_plain(uint8_t *src, uint8_t *dst, int32_t width, int32_t height);

#ifdef CAMFX_SIMD
// For the three known formats only, on any processor level above plain.
int32_t fx_video_gray_simd(uint8_t *frame, int32_t width, int32_t height, int32_t format);
int32_t fx_video_negative_simd(uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                               int32_t format);
void fx_video_pseudo_simd(uint8_t *src, uint8_t *dst, int32_t width, int32_t height);

// luma_bgr of the n pixels of an RGB24 row into luma[0 .. n - 1]; AVX2
// processors only. The RGB24 reliefs build their luma plane with it.
void luma_bgr_row_avx2(const uint8_t *rgb, uint8_t *luma, int32_t n);
#endif

#endif
