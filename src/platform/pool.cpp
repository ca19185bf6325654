#include "platform/pool.h"

#include "camfx/platform.h"
#include "platform/pool_backend.h"

namespace {

// Every block starts with this header; the caller's bytes follow it. The
// header is placed so that the caller's bytes are 16-byte aligned whatever
// alignment the backend gives (8 on some 32-bit C runtimes and in the 32-bit
// kernel's pool), and it remembers the address the backend returned.
struct alignas(16) BlockHeader {
    uint32_t guard;
    uint32_t tag;
    uint64_t bytes;
    void *raw;
};

constexpr size_t BLOCK_ALIGN = 16;

constexpr uint32_t BLOCK_GUARD = 0x6C6F6F50u; // "Pool"
constexpr uint32_t FREED_GUARD = 0x65657246u; // "Free"

// Counters are touched with relaxed atomics: stateless exports that allocate
// (zoom) may run on several threads at once.
int32_t live_blocks = 0;
int64_t allocation_count = 0;
int64_t failure_count = 0;
uint64_t last_request_bytes = 0;
// Successful allocations left before failures start; negative means never.
int64_t allocations_until_failure = -1;

bool take_allocation_permit()
{
    int64_t left = __atomic_load_n(&allocations_until_failure, __ATOMIC_RELAXED);
    for (;;) {
        if (left < 0)
            return true;
        if (left == 0)
            return false;
        if (__atomic_compare_exchange_n(&allocations_until_failure, &left, left - 1, false, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED))
            return true;
    }
}

} // namespace

void *pool_allocate(int32_t pool_type, size_t bytes, uint32_t tag)
{
    __atomic_store_n(&last_request_bytes, (uint64_t)bytes, __ATOMIC_RELAXED);
    if (bytes > SIZE_MAX - sizeof(BlockHeader) - BLOCK_ALIGN || !take_allocation_permit()) {
        __atomic_add_fetch(&failure_count, 1, __ATOMIC_RELAXED);
        return nullptr;
    }
    void *raw = pool_backend_allocate(pool_type, sizeof(BlockHeader) + BLOCK_ALIGN + bytes, tag);
    if (raw == nullptr) {
        __atomic_add_fetch(&failure_count, 1, __ATOMIC_RELAXED);
        return nullptr;
    }
    const uintptr_t start = ((uintptr_t)raw + sizeof(BlockHeader) + BLOCK_ALIGN - 1) & ~(uintptr_t)(BLOCK_ALIGN - 1);
    auto *header = reinterpret_cast<BlockHeader *>(start) - 1;
    header->raw = raw;
    header->guard = BLOCK_GUARD;
    header->tag = tag;
    header->bytes = bytes;
    __atomic_add_fetch(&live_blocks, 1, __ATOMIC_RELAXED);
    __atomic_add_fetch(&allocation_count, 1, __ATOMIC_RELAXED);
    return header + 1;
}

void pool_free(void *block)
{
    if (block == nullptr)
        return;
    BlockHeader *header = static_cast<BlockHeader *>(block) - 1;
    if (header->guard != BLOCK_GUARD || header->tag != ALLOC_TAG)
        __builtin_trap();
    header->guard = FREED_GUARD;
    __atomic_sub_fetch(&live_blocks, 1, __ATOMIC_RELAXED);
    pool_backend_free(header->raw, header->tag);
}

PoolStats pool_stats()
{
    PoolStats stats;
    stats.allocations = __atomic_load_n(&allocation_count, __ATOMIC_RELAXED);
    stats.failures = __atomic_load_n(&failure_count, __ATOMIC_RELAXED);
    stats.last_request = (size_t)__atomic_load_n(&last_request_bytes, __ATOMIC_RELAXED);
    stats.live = __atomic_load_n(&live_blocks, __ATOMIC_RELAXED);
    return stats;
}

extern "C" void camfx_fail_allocations_after(int n)
{
    __atomic_store_n(&allocations_until_failure, n < 0 ? (int64_t)-1 : (int64_t)n, __ATOMIC_RELAXED);
}

extern "C" int camfx_live_allocations(void)
{
    return __atomic_load_n(&live_blocks, __ATOMIC_RELAXED);
}
