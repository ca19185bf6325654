// The halved luma image of a tracking frame, declared in facedetect/luma.h;
// this include path stays for the tools that use it.
#ifndef CAMFX_FACEDETECT_FACE_TRACK_FAST_H
#define CAMFX_FACEDETECT_FACE_TRACK_FAST_H

#include "facedetect/luma.h"

#endif
