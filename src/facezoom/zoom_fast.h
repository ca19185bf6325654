// The zoom plan's reciprocals, declared in facezoom/zoom_plan.h; this
// include path stays for the tests that use it.
#ifndef CAMFX_FACEZOOM_ZOOM_FAST_H
#define CAMFX_FACEZOOM_ZOOM_FAST_H

#include "facezoom/zoom_plan.h"

#endif
