// A user-mode stand-in for the kernel routines that the kernel-mode backend
// imports, so that the objects of camfx.sys run under the test suite. It
// enforces the kernel's rules where a real kernel would crash or leak (a
// block freed under another tag or twice, a floating-point restore that is
// not the last save of the thread, a fast mutex released by a thread that
// does not hold it or taken again by its holder, an unknown pool type) by
// printing what went wrong and aborting, and counts what tests inspect.
#ifndef CAMFX_TESTS_KERNEL_SHIM_H
#define CAMFX_TESTS_KERNEL_SHIM_H

#include <stdint.h>

struct KernelShimCounts {
    int64_t pool_allocations;   // ExAllocatePoolWithTag calls that returned a block
    int64_t pool_frees;         // ExFreePoolWithTag calls
    int64_t foreign_tags;       // allocations under another tag than the library's
    int64_t paged_allocations;  // allocations from another pool than the non-paged one
    int64_t live_blocks;        // blocks allocated and not yet freed
    int64_t events_initialised; // KeInitializeEvent calls
    int64_t mutex_acquisitions; // ExAcquireFastMutex calls
};

// Process-wide counts.
KernelShimCounts kernel_shim_counts();

// Floating-point saves and restores made by the calling thread, and how many
// of its saves are not yet restored.
struct KernelShimFloatingPoint {
    int64_t saves;
    int64_t restores;
    int32_t depth;
};
KernelShimFloatingPoint kernel_shim_floating_point();

// From now on KeSaveFloatingPointState fails (as above DISPATCH_LEVEL) on the
// calling thread while `refuse` is true.
void kernel_shim_refuse_floating_point(bool refuse);

#endif
