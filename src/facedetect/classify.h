// Classifying one window at the scale the compiled cascade is bound to.
#ifndef CAMFX_FACEDETECT_CLASSIFY_H
#define CAMFX_FACEDETECT_CLASSIFY_H

#include <stdint.h>

#include "facedetect/cascade.h"

// Runs stages start_stage .. compiled stage_count - 1 on the scaled window
// whose top-left corner is (x, y). Returns 1 when every stage run accepts
// (or none runs), else minus the rejecting stage's number: 0 for stage 0,
// -i for stage i. The cascade must be bound and the window inside the image.
int32_t classify_window(const Cascade *cascade, int32_t x, int32_t y, int32_t start_stage);

#endif
