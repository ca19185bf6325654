// The integral images kernel for WebAssembly SIMD128, an entry of the
// integral images kernel table (integral.h) in builds with wasm kernels.
#ifndef CAMFX_FACEDETECT_CORE_INTEGRAL_WASM_H
#define CAMFX_FACEDETECT_CORE_INTEGRAL_WASM_H

#include <stdint.h>

// integral_images_8u with SIMD128, four pixels at a time. Takes what
// integral_images_8u_sse2 takes (integral_x86.h): rows of 1 to 33024 pixels
// with a squared sum and whole-element, positive steps; false, having
// written nothing, for any other arguments.
bool integral_images_8u_simd128(const uint8_t *source, int32_t source_step, int32_t *sum, int32_t sum_step,
                                int64_t *squared_sum, int32_t squared_step, int32_t width, int32_t height);

#endif
