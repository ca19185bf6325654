// The luma halving kernel for WebAssembly SIMD128, an entry of the luma
// kernel table (luma.h) in builds with wasm kernels.
#ifndef CAMFX_FACEDETECT_LUMA_WASM_H
#define CAMFX_FACEDETECT_LUMA_WASM_H

#include <stdint.h>

// The halving fused with the luma extraction, as half_luma_sse2 (luma_x86.h)
// does it, 16 half pixels at a time with SIMD128. Needs no memory: returns
// true.
bool half_luma_simd128(const uint8_t *frame, int32_t width, int32_t height, int32_t format, uint8_t *half,
                       int32_t half_step);

#endif
