// The unload entry of the driver model: it releases FaceTrackDLL's default
// tracker and the shared built-in cascade when no tracker of the host still
// uses it. FaceTrackDLL builds them again on its next call.
#include "camfx/camfx.h"
#include "stream/tracker.h"

extern "C" int32_t DllUnload(void)
{
    face_track_unload();
    return 0;
}
