// The luma halving kernel for x86 vector units, an entry of the luma
// kernel table (luma.h) in builds with x86 kernels.
#ifndef CAMFX_FACEDETECT_LUMA_X86_H
#define CAMFX_FACEDETECT_LUMA_X86_H

#include <stdint.h>

// The halving fused with the luma extraction, two frame rows in and one half
// row out, with SSE2: every half pixel the mean of its 2 x 2 source block,
// halves rounded up. For frames of at least 4 pixels per side that is
// exactly what the halving by resize_bilinear gives, since its taps then
// fall on the even columns and rows and never reach the last one. Needs no
// memory: returns true.
bool half_luma_sse2(const uint8_t *frame, int32_t width, int32_t height, int32_t format, uint8_t *half,
                    int32_t half_step);

#endif
