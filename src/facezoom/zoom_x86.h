// zoom()'s kernel for x86 vector units, an entry of the zoom kernel table
// (facezoom.h) in builds with x86 kernels.
#ifndef CAMFX_FACEZOOM_ZOOM_X86_H
#define CAMFX_FACEZOOM_ZOOM_X86_H

#include <stdint.h>

#include "facezoom/facezoom.h"

// The zoomed picture over `frame` with AVX2, as zoom_fill_plain writes it.
// Rows go to `work` first only where the frame row is still to be read;
// the others go straight into the frame. False, having written nothing,
// where zoom_planes has no plan: magnifications whose reduced weights do
// not fit 16 bits (percent / gcd(percent, 100) above 8191) and frames of
// 2^31 bytes or more.
bool zoom_fill_avx2(uint8_t *frame, uint8_t *work, int32_t width, int32_t height, int32_t format,
                    const ZoomTables &tables, int32_t percent);

#endif
