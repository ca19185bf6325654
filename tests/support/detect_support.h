// Runs the detector over a grey picture and collects what it reports.
#ifndef CAMFX_TESTS_DETECT_SUPPORT_H
#define CAMFX_TESTS_DETECT_SUPPORT_H

#include <cstdint>
#include <vector>

#include "facedetect/detect.h"

namespace camfx_test {

// detect_faces over `rows` by `cols` bytes at `pixels` (rows packed), scale
// factor 1.2 and smallest window min_size, in a pool of its own; the plain
// scan when `plain` is true, else the fastest the processor offers. A failed
// call is a test failure and gives no groups.
std::vector<FaceGroup> detect_groups(const uint8_t *pixels, int32_t rows, int32_t cols, Cascade *cascade,
                                     int32_t min_neighbours, int32_t min_size, bool plain);

} // namespace camfx_test

#endif
