// How an effect family chooses its kernels. Each family describes its
// kernels in a small struct of function pointers and keeps one such table
// per processor level (CPU_PLAIN, CPU_SSE2, CPU_AVX2), filled by the
// compiler: every entry starts as the plain kernel and the vector kernels
// of that level, and of the levels below it, replace it. Constant tables
// need no first-use initialisation, so threads never race on them, and
// indexing them with cpu_level() follows camfx_force_plain and
// camfx_limit_level at once.
//
// A kernel takes the arguments its export has already checked and returns
// false when it leaves the call to the plain kernel (overlapping buffers,
// sizes its tables do not cover); the export then runs the plain kernel,
// which takes every call. Vector kernels never call plain kernels or
// exports themselves.
#ifndef CAMFX_EFFECTS_DISPATCH_H
#define CAMFX_EFFECTS_DISPATCH_H

#include <stdint.h>

#include "platform/cpu.h"

constexpr int32_t CPU_LEVELS = CPU_AVX2 + 1;

// The table of the level in use.
template <typename Kernels> inline const Kernels &kernels_for_level(const Kernels (&tables)[CPU_LEVELS])
{
    return tables[cpu_level()];
}

#endif
