// Memory pool layer: the library's only source of memory.
//
// It stands where a kernel build has the non-paged pool: every block carries
// the tag it was allocated with, release checks it, live blocks are counted,
// and the host (or a test) can make allocations fail from a chosen point on.
#ifndef CAMFX_PLATFORM_POOL_H
#define CAMFX_PLATFORM_POOL_H

#include <stddef.h>
#include <stdint.h>

// Pool type of every allocation of the library.
constexpr int32_t NON_PAGED_POOL = 0;

// Tag of every allocation of the library: the bytes "Wdm " in memory order.
constexpr uint32_t ALLOC_TAG = 0x206D6457u;

// A block of at least `bytes` bytes, 16-byte aligned, or null when the pool
// is exhausted (or told to fail). `bytes` may be 0.
void *pool_allocate(int32_t pool_type, size_t bytes, uint32_t tag);

// Returns a block obtained from pool_allocate. Traps on a block whose tag
// or guard word is damaged (a wild free or an overwritten header).
void pool_free(void *block);

// Figures for tests and benchmarks; not part of the host interface.
struct PoolStats {
    int64_t allocations; // successful allocations since load
    int64_t failures;    // allocations refused
    size_t last_request; // byte count of the most recent request
    int32_t live;        // blocks currently allocated
};
PoolStats pool_stats();

#endif
