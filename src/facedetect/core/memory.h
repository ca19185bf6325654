// The face detector's memory entry points.
//
// Every allocation of the detector goes through lib_alloc and lib_free,
// which call the two hooks of the constant memory_hooks table. The default
// hooks sit on the pool layer and hand out 32-byte-aligned blocks.
#ifndef CAMFX_FACEDETECT_CORE_MEMORY_H
#define CAMFX_FACEDETECT_CORE_MEMORY_H

#include <stdint.h>

#include "platform/pool.h"

struct MemoryHooks {
    // A block of at least size bytes, or null.
    void *(*allocate)(uint32_t size, uint32_t user_data);
    // Releases a block of allocate; returns 0.
    int32_t (*free)(void *block, uint32_t user_data);
};

// Constant for the life of the library: default_allocate, default_free and 0.
extern const MemoryHooks memory_hooks;
extern const uint32_t hooks_user_data;

// A 32-byte-aligned block of at least size bytes, or null when the pool is
// exhausted. Callers must test the result.
void *lib_alloc(uint32_t size);
// Releases a block of lib_alloc; null does nothing (no hook is called).
void lib_free(void *block);

// Asks the pool for size + 36 bytes (size + 68 from 4096 up), returns the
// first 32-byte boundary at least 5 bytes past the pool's address and keeps
// that address in the pointer-sized word just before the returned start.
// Returns null when the pool fails or size + extra does not fit 32 bits.
void *default_allocate(uint32_t size, uint32_t user_data);
// Releases a block of default_allocate (not null); returns 0.
int32_t default_free(void *block, uint32_t user_data);

#endif
