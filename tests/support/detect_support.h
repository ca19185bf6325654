// Runs the detector over a grey picture and collects what it reports.
#ifndef CAMFX_TESTS_DETECT_SUPPORT_H
#define CAMFX_TESTS_DETECT_SUPPORT_H

#include <cstdint>
#include <vector>

#include "facedetect/detect.h"

// Groups are equal when every field is, so that detection results can be
// compared whole (fast_equals_plain).
inline bool operator==(const FaceGroup &a, const FaceGroup &b)
{
    return a.rect.x == b.rect.x && a.rect.y == b.rect.y && a.rect.width == b.rect.width &&
           a.rect.height == b.rect.height && a.neighbours == b.neighbours;
}

namespace camfx_test {

// detect_faces over `rows` by `cols` bytes at `pixels` (rows packed), scale
// factor 1.2 and smallest window min_size, in a pool of its own, on the
// code path in use. A failed call is a test failure and gives no groups.
std::vector<FaceGroup> detect_groups(const uint8_t *pixels, int32_t rows, int32_t cols, Cascade *cascade,
                                     int32_t min_neighbours, int32_t min_size);

} // namespace camfx_test

#endif
