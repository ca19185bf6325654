// The window classifier's kernel for WebAssembly SIMD128, an entry of the
// window kernel table (classify.h) in builds with wasm kernels.
#ifndef CAMFX_FACEDETECT_CLASSIFY_WASM_H
#define CAMFX_FACEDETECT_CLASSIFY_WASM_H

#include <stdint.h>

#include "facedetect/classify.h"

// classify_run over the flat form with SIMD128, four windows at a time, one
// stage after the other, as flat_classify_run_avx2 (classify_x86.h) does
// it with eight: each stage runs on the windows the stages before it kept,
// packed four to a vector, and a stage with early exits stops once its
// bounds have decided every lane. The window statistics are those of
// flat_classify_window.
void flat_classify_run_simd128(const Cascade *cascade, const WindowAt *windows, int32_t count, int32_t start_stage,
                               int32_t *results, int32_t *work);

#endif
