// Which vector instruction sets the fast paths may use, found once from the
// processor and the operating system. Builds without CAMFX_SIMD compile no
// vector code and always report CPU_PLAIN.
#ifndef CAMFX_PLATFORM_CPU_H
#define CAMFX_PLATFORM_CPU_H

#include <stdint.h>

// Ordered: a level implies every level below it. Level 1 is that of
// 128-bit vectors: SSE2 on x86, SIMD128 on WebAssembly (CPU_SIMD128 names
// it in code for the latter); WebAssembly has no level above it.
enum CpuLevel : int32_t {
    CPU_PLAIN = 0,          // no vector code: the plain implementations only
    CPU_SSE2 = 1,           // SSE2 (every x86-64 processor; required by i386 builds)
    CPU_SIMD128 = CPU_SSE2, // WebAssembly SIMD128 (modules built with -msimd128)
    CPU_AVX2 = 2,           // AVX2 with the YMM state saved by the operating system
};

// The level the fast paths use: the processor's best, no higher than
// camfx_limit_level allows, or CPU_PLAIN while camfx_force_plain(true) is in
// effect.
int32_t cpu_level();

// The processor's best level, ignoring camfx_force_plain.
int32_t cpu_detected_level();

// True when the library was built with vector code (CAMFX_SIMD).
bool cpu_simd_built();

// Makes every export take its plain path (true) or its fastest (false), so
// that tests can run both on the same input. Not for concurrent use with
// running exports.
void camfx_force_plain(bool plain);

// Caps the level the fast paths use (CPU_AVX2, the default, leaves the
// processor's best), so that tests on a newer processor also run the paths
// written for older ones. Not for concurrent use with running exports.
void camfx_limit_level(int32_t level);

#endif
