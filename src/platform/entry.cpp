// Load and unload entries of the driver model, the same in user mode and in
// the kernel-mode image (where DriverEntry is the image's entry point and 0
// is STATUS_SUCCESS). Loading builds nothing (the face detector initialises
// itself on its first call) and unloading releases nothing (the detector's
// cascade and pool live as long as the library).
#include "camfx/camfx.h"

extern "C" int32_t CAMFX_ENTRY DriverEntry(void *driver_object, void *registry_path)
{
    (void)driver_object;
    (void)registry_path;
    return 0;
}

extern "C" int32_t CAMFX_ENTRY DllUnload(void)
{
    return 0;
}
