// The integral images kernels for x86 vector units, entries of the
// integral images kernel table (integral.h) in builds with x86 kernels.
#ifndef CAMFX_FACEDETECT_CORE_INTEGRAL_X86_H
#define CAMFX_FACEDETECT_CORE_INTEGRAL_X86_H

#include <stdint.h>

// integral_images_8u with SSE2, four pixels at a time. Takes rows of 1 to
// 33024 pixels with a squared sum and whole-element, positive steps; false,
// having written nothing, for any other arguments.
bool integral_images_8u_sse2(const uint8_t *source, int32_t source_step, int32_t *sum, int32_t sum_step,
                             int64_t *squared_sum, int32_t squared_step, int32_t width, int32_t height);

#endif
