// The face detector in one include: the cascade and its tables, the
// compiled form, window classification, the scan, the tracking state and
// the luma image it scans.
#ifndef CAMFX_FACEDETECT_FACEDETECT_H
#define CAMFX_FACEDETECT_FACEDETECT_H

#include "facedetect/core/core.h"
#include "facedetect/cascade.h"
#include "facedetect/cascade_tables.h"
#include "facedetect/compile.h"
#include "facedetect/classify.h"
#include "facedetect/detect.h"
#include "facedetect/face_track.h"
#include "facedetect/luma.h"

#endif
