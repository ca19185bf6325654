// Kernel mode: every block comes from the kernel's pool of the requested
// type under the library's tag, and goes back with the same tag.
#include "platform/pool_backend.h"

#include "platform/kernel/nt.h"

void *pool_backend_allocate(int32_t pool_type, size_t bytes, uint32_t tag)
{
    return ExAllocatePoolWithTag(pool_type, bytes, tag);
}

void pool_backend_free(void *raw, uint32_t tag)
{
    ExFreePoolWithTag(raw, tag);
}
