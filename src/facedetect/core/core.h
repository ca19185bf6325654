// The face detector's internal machinery in one include: fixed point and
// memory hooks, arrays, block pool and sequences, partition, integral images
// and the downscale.
#ifndef CAMFX_FACEDETECT_CORE_CORE_H
#define CAMFX_FACEDETECT_CORE_CORE_H

#include "facedetect/core/fixed_point.h"
#include "facedetect/core/integral.h"
#include "facedetect/core/matrix.h"
#include "facedetect/core/memory.h"
#include "facedetect/core/partition.h"
#include "facedetect/core/resize.h"
#include "facedetect/core/sequence.h"

#endif
