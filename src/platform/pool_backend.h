// Where the pool layer gets its memory: the C runtime's heap in user mode,
// the kernel's pool in a kernel-mode image. One backend is compiled in,
// chosen by the build (src/platform/user/ or src/platform/kernel/).
#ifndef CAMFX_PLATFORM_POOL_BACKEND_H
#define CAMFX_PLATFORM_POOL_BACKEND_H

#include <stddef.h>
#include <stdint.h>

// `bytes` bytes of pool `pool_type` under `tag`, at least 8-byte aligned,
// or null.
void *pool_backend_allocate(int32_t pool_type, size_t bytes, uint32_t tag);

// Returns a block of pool_backend_allocate; `tag` is the one it was
// allocated with.
void pool_backend_free(void *raw, uint32_t tag);

#endif
