// The halved luma image of a tracking frame in one pass, the fast form of
// the luma extraction followed by the bilinear halving.
#ifndef CAMFX_FACEDETECT_FACE_TRACK_FAST_H
#define CAMFX_FACEDETECT_FACE_TRACK_FAST_H

#include <stdint.h>

// Writes the width / 2 x height / 2 luma image of a frame (rows in picture
// order, the bottom-up layouts turned upright), half_step bytes per row:
// every pixel the mean of its 2 x 2 source block, halves rounded up. For
// frames of at least 4 pixels per side that is exactly what the halving by
// resize_bilinear gives, since its taps then fall on the even columns and
// rows and never reach the last one.
void half_luma(const uint8_t *frame, int32_t width, int32_t height, int32_t format, uint8_t *half,
               int32_t half_step);

#endif
