// The entry point of the kernel-mode image, exported as DriverEntry. The
// system calls it stdcall (the callee pops the two arguments), where the
// interface's DriverEntry is cdecl like every other export; DllUnload takes
// no argument, so its cdecl form is the system's too and it is exported as
// it is.
#include "camfx/camfx.h"
#include "platform/kernel/nt.h"

extern "C" NTSTATUS CAMFX_NTAPI camfx_driver_entry(void *driver_object, void *registry_path);

extern "C" NTSTATUS CAMFX_NTAPI camfx_driver_entry(void *driver_object, void *registry_path)
{
    return DriverEntry(driver_object, registry_path);
}
