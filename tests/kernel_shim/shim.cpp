/*
 * Backs the kernel's pool, floating-point, event, fast-mutex and 64-bit division routines with
 * malloc, atomics and x86 instructions. A mutex-guarded map of live blocks decides whether a free
 * is valid, while atomic counters and a per-thread record supply the figures tests read. The
 * address of that per-thread record also identifies the thread as a mutex owner. An event must be
 * initialised before its mutex is acquired, and floating-point restores must mirror the saves in
 * reverse. The signed and unsigned division entries share one unsigned routine and put signs back
 * afterwards.
 */
#include "shim.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/kernel/nt.h"
#include "platform/pool.h"

namespace {

constexpr int32_t NON_PAGED = 0;
constexpr NTSTATUS STATUS_ILLEGAL_FLOATING_POINT_STATE = (NTSTATUS)0xC00002D2u;
constexpr uint32_t EVENT_READY = 0x45564E54u; // written into an initialised event

[[noreturn]] void fail(const char *what)
{
    fprintf(stderr, "kernel shim: %s\n", what);
    fflush(stderr);
    abort();
}

struct Block {
    uint32_t tag;
    size_t bytes;
};

std::mutex blocks_mutex;
// Built on first use, so an allocation made during another file's static initialisation still
// finds a constructed map. Callers hold blocks_mutex for as long as they use the map or an
// iterator into it.
std::unordered_map<void *, Block> &blocks()
{
    static std::unordered_map<void *, Block> map;
    return map;
}

std::atomic<int64_t> pool_allocations{0}, pool_frees{0}, foreign_tags{0}, paged_allocations{0};
std::atomic<int64_t> events_initialised{0}, mutex_acquisitions{0};

// The thread's floating-point saves, innermost last.
struct ThreadFloatingPoint {
    static constexpr int MAX_DEPTH = 16;
    KFLOATING_SAVE *stack[MAX_DEPTH];
    // Both the number of unrestored saves and the index of the next free slot in stack.
    int32_t depth = 0;
    int64_t saves = 0, restores = 0;
    bool refuse = false;
};
thread_local ThreadFloatingPoint thread_fp;

uint32_t current_control_word()
{
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

uint32_t current_mxcsr()
{
    uint32_t word;
    __asm__ volatile("stmxcsr %0" : "=m"(word));
    return word;
}

} // namespace

KernelShimCounts kernel_shim_counts()
{
    // The lock covers only the map's size; the counters are loaded one by one, so the figures
    // agree with each other only while no other thread is inside the shim.
    std::lock_guard<std::mutex> hold(blocks_mutex);
    return {pool_allocations.load(),  pool_frees.load(),         foreign_tags.load(),      paged_allocations.load(),
            (int64_t)blocks().size(), events_initialised.load(), mutex_acquisitions.load()};
}

KernelShimFloatingPoint kernel_shim_floating_point()
{
    return {thread_fp.saves, thread_fp.restores, thread_fp.depth};
}

void kernel_shim_refuse_floating_point(bool refuse)
{
    thread_fp.refuse = refuse;
}

extern "C" {

void *CAMFX_NTAPI ExAllocatePoolWithTag(int32_t pool_type, size_t bytes, uint32_t tag)
{
    if (pool_type != NON_PAGED && pool_type != 1)
        fail("ExAllocatePoolWithTag: unknown pool type");
    if (tag == 0)
        fail("ExAllocatePoolWithTag: a tag of 0");
    // The 32-bit kernel's pool promises 8-byte alignment only; this one
    // gives blocks 8 bytes past a 16-byte boundary, so that the pool layer's
    // own alignment is what the tests see.
    void *raw = malloc(bytes + 32);
    if (raw == nullptr)
        return nullptr;
    // The result lies 16 to 31 bytes past raw, which leaves room for a pointer in front and stays
    // within the 32 spare bytes. With raw at 0x1000, 0x1017 rounds down to 0x1010 and the block
    // starts at 0x1018.
    void *block = (void *)((((uintptr_t)raw + 8 + 15) & ~(uintptr_t)15) + 8);
    // ExFreePoolWithTag reads this pointer back, since free() needs malloc's own address and not
    // the shifted one.
    memcpy((uint8_t *)block - sizeof(void *), &raw, sizeof(void *));
    {
        std::lock_guard<std::mutex> hold(blocks_mutex);
        blocks()[block] = {tag, bytes};
    }
    pool_allocations++;
    if (tag != ALLOC_TAG)
        foreign_tags++;
    if (pool_type != NON_PAGED)
        paged_allocations++;
    return block;
}

void CAMFX_NTAPI ExFreePoolWithTag(void *block, uint32_t tag)
{
    {
        std::lock_guard<std::mutex> hold(blocks_mutex);
        // The lookup comes before any read in front of the block, so an unknown pointer is never
        // dereferenced. The entry is erased before free(): afterwards another thread could be
        // given the same address, and its new entry would be the one erased.
        auto found = blocks().find(block);
        if (found == blocks().end())
            fail("ExFreePoolWithTag: not a live pool block (freed twice, or never allocated)");
        if (found->second.tag != tag)
            fail("ExFreePoolWithTag: the tag differs from the block's");
        blocks().erase(found);
    }
    pool_frees++;
    void *raw;
    memcpy(&raw, (uint8_t *)block - sizeof(void *), sizeof(void *));
    free(raw);
}

NTSTATUS CAMFX_NTAPI KeSaveFloatingPointState(KFLOATING_SAVE *save)
{
    if (thread_fp.refuse)
        return STATUS_ILLEGAL_FLOATING_POINT_STATE;
    if (thread_fp.depth == ThreadFloatingPoint::MAX_DEPTH)
        fail("KeSaveFloatingPointState: saves nested too deep");
    // The control words are what a caller would lose; keep them to put back.
    memset(save, 0, sizeof *save);
    // status_word carries MXCSR here, not the x87 status; the restore reads it back from the same
    // field. Only the pointer to save is stacked, so the caller must keep the structure alive
    // until then.
    save->control_word = current_control_word();
    save->status_word = current_mxcsr();
    thread_fp.stack[thread_fp.depth++] = save;
    thread_fp.saves++;
    return STATUS_SUCCESS;
}

NTSTATUS CAMFX_NTAPI KeRestoreFloatingPointState(KFLOATING_SAVE *save)
{
    if (thread_fp.depth == 0)
        fail("KeRestoreFloatingPointState: no saved state on this thread");
    if (thread_fp.stack[thread_fp.depth - 1] != save)
        fail("KeRestoreFloatingPointState: not the thread's most recent save");
    --thread_fp.depth;
    thread_fp.restores++;
    const uint16_t control = (uint16_t)save->control_word;
    const uint32_t mxcsr = save->status_word;
    __asm__ volatile("fldcw %0" : : "m"(control));
    __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
    return STATUS_SUCCESS;
}

void CAMFX_NTAPI KeInitializeEvent(KEVENT *event, int32_t type, uint8_t signalled)
{
    if (type != SYNCHRONIZATION_EVENT || signalled != 0)
        fail("KeInitializeEvent: a fast mutex wants an unsignalled synchronisation event");
    event->header[0] = (uint32_t)type;
    event->header[1] = 0;
    event->header[2] = 0;
    event->header[3] = EVENT_READY;
    events_initialised++;
}

void CAMFX_FASTCALL ExAcquireFastMutex(FAST_MUTEX *mutex)
{
    if (mutex->event.header[3] != EVENT_READY)
        fail("ExAcquireFastMutex: the mutex was not initialised");
    void *self = &thread_fp; // one address per thread
    // A relaxed load is enough: only this thread ever stores its own address here, so seeing it
    // means this thread is the holder.
    if (__atomic_load_n(&mutex->owner, __ATOMIC_RELAXED) == self)
        fail("ExAcquireFastMutex: the holder takes it again (deadlock)");
    for (;;) {
        // Reset on every pass because a failed exchange overwrites it with the count it saw. Left
        // at 0, the next try would swap 0 for 0 and take a held mutex.
        int32_t free_count = 1;
        if (__atomic_compare_exchange_n(&mutex->count, &free_count, 0, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            break;
        __atomic_add_fetch(&mutex->contention, 1, __ATOMIC_RELAXED);
        std::this_thread::yield();
    }
    __atomic_store_n(&mutex->owner, self, __ATOMIC_RELAXED);
    mutex_acquisitions++;
}

void CAMFX_FASTCALL ExReleaseFastMutex(FAST_MUTEX *mutex)
{
    if (__atomic_load_n(&mutex->owner, __ATOMIC_RELAXED) != (void *)&thread_fp)
        fail("ExReleaseFastMutex: released by a thread that does not hold it");
    // The owner is cleared while the mutex is still held; after the count is released, this store
    // could wipe out the next holder's address.
    __atomic_store_n(&mutex->owner, nullptr, __ATOMIC_RELAXED);
    __atomic_store_n(&mutex->count, 1, __ATOMIC_RELEASE);
}

} // extern "C"

namespace {

// 64-bit division without the compiler's helpers: in these programs those
// are the kernel backend's, which call the routines below.
uint64_t divide(uint64_t dividend, uint64_t divisor, uint64_t *remainder)
{
    if (divisor == 0)
        fail("64-bit division by zero");
    if ((divisor >> 32) == 0) {
        // Two 32-bit divisions of the processor, high word first.
        const uint32_t d = (uint32_t)divisor;
        uint32_t high = (uint32_t)(dividend >> 32), low = (uint32_t)dividend;
        // r_high is below d, so the second quotient fits 32 bits and divl cannot fault. For
        // 0x500000007 / 2, the high word gives 2 remainder 1, then 0x100000007 / 2 gives
        // 0x80000003 remainder 1, making 0x280000003.
        uint32_t q_high = high / d, r_high = high % d, q_low, r;
        __asm__("divl %4" : "=a"(q_low), "=d"(r) : "a"(low), "d"(r_high), "rm"(d) : "cc");
        *remainder = r;
        return ((uint64_t)q_high << 32) | q_low;
    }
    // A divisor of more than 32 bits: the quotient has at most 32 bits.
    uint64_t quotient = 0, rest = 0;
    // Long division, one bit at a time. rest never exceeds the dividend bits taken so far, so the
    // shift loses nothing even for divisors above 2^63.
    for (int bit = 63; bit >= 0; --bit) {
        rest = (rest << 1) | ((dividend >> bit) & 1);
        if (rest >= divisor) {
            rest -= divisor;
            quotient |= (uint64_t)1 << bit;
        }
    }
    *remainder = rest;
    return quotient;
}

// Negates in unsigned arithmetic, so INT64_MIN yields 2^63 without signed overflow.
uint64_t magnitude(int64_t v)
{
    return v < 0 ? 0 - (uint64_t)v : (uint64_t)v;
}

} // namespace

extern "C" {

// Dividing magnitudes truncates towards zero: -7 / 2 becomes 7 / 2 = 3, negated to -3 because the
// signs differ.
int64_t CAMFX_NTAPI _alldiv(int64_t dividend, int64_t divisor)
{
    uint64_t rest;
    const uint64_t q = divide(magnitude(dividend), magnitude(divisor), &rest);
    return (int64_t)(((dividend < 0) != (divisor < 0)) ? 0 - q : q);
}

uint64_t CAMFX_NTAPI _aulldiv(uint64_t dividend, uint64_t divisor)
{
    uint64_t rest;
    return divide(dividend, divisor, &rest);
}

// The remainder takes the dividend's sign alone: -7 % 2 is -1 and 7 % -2 is 1.
int64_t CAMFX_NTAPI _allrem(int64_t dividend, int64_t divisor)
{
    uint64_t rest;
    divide(magnitude(dividend), magnitude(divisor), &rest);
    return (int64_t)(dividend < 0 ? 0 - rest : rest);
}

uint64_t CAMFX_NTAPI _aullrem(uint64_t dividend, uint64_t divisor)
{
    uint64_t rest;
    divide(dividend, divisor, &rest);
    return rest;
}

// The C runtime's sin, reached through its import pointer: in these
// programs the plain name is the kernel backend's sin, which calls _CIsin.
extern double (*const runtime_sin)(double) __asm__("__imp__sin");

// Called from __CIsin below, which spills the x87 argument to the stack as a double and leaves
// this function's result in the x87 register where it was returned.
double camfx_shim_sin(double x)
{
    return runtime_sin(x);
}

} // extern "C"

// _CIsin: the argument on the x87 stack, the result left there.
__asm__(".text\n"
        ".globl __CIsin\n"
        "__CIsin:\n"
        "    subl $8, %esp\n"
        "    fstpl (%esp)\n"
        "    call _camfx_shim_sin\n"
        "    addl $8, %esp\n"
        "    ret\n");
