// The window classifier's kernels for x86 vector units, entries of the
// window kernel table (classify.h) in builds with x86 kernels.
#ifndef CAMFX_FACEDETECT_CLASSIFY_X86_H
#define CAMFX_FACEDETECT_CLASSIFY_X86_H

#include <stdint.h>

#include "facedetect/classify.h"

// classify_run over the flat form with AVX2, eight windows at a time, one
// stage after the other: each stage runs on the windows the stages before
// it kept, packed eight to a vector, and a stage with early exits stops at
// the first of its looks at the bounds (every few trees) that finds every
// lane decided. The window statistics are those of flat_classify_window.
void flat_classify_run_avx2(const Cascade *cascade, const WindowAt *windows, int32_t count, int32_t start_stage,
                            int32_t *results, int32_t *work);

#endif
