// zoom()'s kernel for WebAssembly SIMD128, an entry of the zoom kernel table
// (facezoom.h) in builds with wasm kernels.
#ifndef CAMFX_FACEZOOM_ZOOM_WASM_H
#define CAMFX_FACEZOOM_ZOOM_WASM_H

#include <stdint.h>

#include "facezoom/facezoom.h"

// The zoomed picture over `frame` with SIMD128, as zoom_fill_plain writes
// it: each plane into `work`, then over the frame's plane. False, having
// written nothing, where zoom_planes has no plan (magnifications whose
// reduced weights do not fit 16 bits, frames of 2^31 bytes or more).
bool zoom_fill_simd128(uint8_t *frame, uint8_t *work, int32_t width, int32_t height, int32_t format,
                       const ZoomTables &tables, int32_t percent);

#endif
