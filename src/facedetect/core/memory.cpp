#include "facedetect/core/memory.h"

#include <string.h>

const MemoryHooks memory_hooks = {default_allocate, default_free};
const uint32_t hooks_user_data = 0;

void *lib_alloc(uint32_t size)
{
    return memory_hooks.allocate(size, hooks_user_data);
}

void lib_free(void *block)
{
    if (block != nullptr)
        memory_hooks.free(block, hooks_user_data);
}

void *default_allocate(uint32_t size, uint32_t user_data)
{
    (void)user_data;
    const uint32_t extra = size < 4096u ? 36u : 68u;
    // The request is a 32-bit byte count; one that would wrap is refused
    // rather than turned into a tiny block.
    if (size > UINT32_MAX - extra)
        return nullptr;
    uint8_t *raw = static_cast<uint8_t *>(pool_allocate(NON_PAGED_POOL, size + extra, ALLOC_TAG));
    if (raw == nullptr)
        return nullptr;
    // The pool's blocks are at least 8-byte aligned, so start lies 8 to 36
    // bytes past raw: room for the saved address, and start + size stays
    // inside the block.
    uint8_t *start = raw + ((((uintptr_t)raw + 36u) & ~(uintptr_t)31) - (uintptr_t)raw);
    memcpy(start - sizeof(void *), &raw, sizeof(void *));
    return start;
}

int32_t default_free(void *block, uint32_t user_data)
{
    (void)user_data;
    void *raw;
    memcpy(&raw, static_cast<uint8_t *>(block) - sizeof(void *), sizeof(void *));
    pool_free(raw);
    return 0;
}
