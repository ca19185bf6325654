// How a family of kernels (an effect family, the detector's integral images,
// luma halving and window classifier, the zoom) chooses its kernels. Each
// family describes its
// kernels in a small struct of function pointers and keeps one such table
// per processor level (CPU_PLAIN, CPU_SSE2, CPU_AVX2), filled by the
// compiler: every entry starts as the plain kernel and the vector kernels
// of that level, and of the levels below it, replace it. (Crop-and-scale
// and the wave start from portable table kernels instead, which stand in
// for their plain loops on every level.) Constant tables need no first-use
// initialisation, so threads never race on them, and indexing them with
// cpu_level() follows camfx_force_plain and camfx_limit_level at once.
//
// A kernel takes the arguments its export has already checked and returns
// false when it leaves the call to the plain kernel (overlapping buffers,
// sizes its tables do not cover); the family's one dispatch point (the
// export, or the function behind it, such as fx_video_resize or
// detect_faces's choice of classifier) then runs the plain kernel, which
// takes every call. No other kernel calls a plain kernel or an export.
#ifndef CAMFX_PLATFORM_DISPATCH_H
#define CAMFX_PLATFORM_DISPATCH_H

#include <stdint.h>

#include "platform/cpu.h"

// The tables of a family, one per level, each from fill(level).
template <typename Kernels, Kernels (*fill)(int32_t)>
inline constexpr Kernels KERNELS_BY_LEVEL[CPU_AVX2 + 1] = {fill(CPU_PLAIN), fill(CPU_SSE2), fill(CPU_AVX2)};

// The table of the level in use.
template <typename Kernels, Kernels (*fill)(int32_t)>
inline const Kernels &kernels_for_level()
{
    return KERNELS_BY_LEVEL<Kernels, fill>[cpu_level()];
}

// The table of one level, for the tests that walk every level.
template <typename Kernels, Kernels (*fill)(int32_t)>
inline const Kernels &kernels_of_level(int32_t level)
{
    return KERNELS_BY_LEVEL<Kernels, fill>[level];
}

#endif
