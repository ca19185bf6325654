// The integral images of an 8-bit image with SSE2, for the detector's fast
// path: the same outputs as integral_images_8u.
#ifndef CAMFX_FACEDETECT_CORE_INTEGRAL_FAST_H
#define CAMFX_FACEDETECT_CORE_INTEGRAL_FAST_H

#include <stdint.h>

// integral_images with the vector kernel where the build has one (and the
// plain kernel otherwise); the same argument checks and outputs.
void integral_images_fast(void *source, void *sum, void *squared_sum);

#endif
