// The load entry of the driver model. Loading builds nothing: the face
// detector initialises itself on its first call. DllUnload, which releases
// the default face tracker, is in src/stream/unload.cpp.
// The kernel-mode image enters through src/platform/kernel/entry_point.cpp,
// in the system's calling convention; 0 is STATUS_SUCCESS there.
#include "camfx/camfx.h"

extern "C" int32_t DriverEntry(void *driver_object, void *registry_path)
{
    (void)driver_object;
    (void)registry_path;
    return 0;
}
