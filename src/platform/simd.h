// What vector code this build compiles, decided in one place from the build
// option and the target architecture. Vector kernel files include this
// header instead of an intrinsics header and compile their kernels only
// under the matching macro, so every other target (and CAMFX_SIMD=OFF)
// builds the plain kernels alone.
//
//   CAMFX_X86_KERNELS   SSE2 and AVX2 kernels (x86-64 and 32-bit x86)
//   CAMFX_TARGET_AVX2   marks a function compiled for AVX2 in an SSE2 build
//   CAMFX_WASM_KERNELS  SIMD128 kernels (WebAssembly built with -msimd128)
//   CAMFX_VECTOR_LEVELS either of them: the levels above CPU_PLAIN exist
#ifndef CAMFX_PLATFORM_SIMD_H
#define CAMFX_PLATFORM_SIMD_H

#if defined(CAMFX_SIMD) && (defined(__x86_64__) || defined(__i386__))
#  define CAMFX_X86_KERNELS 1
#  include <immintrin.h>
#  define CAMFX_TARGET_AVX2 __attribute__((target("avx2")))
#endif

// A module built with SIMD128 does not load where the engine lacks it, so
// the level is the build's, not found at run time.
#if defined(CAMFX_SIMD) && defined(__wasm_simd128__)
#  define CAMFX_WASM_KERNELS 1
#  include <wasm_simd128.h>
#endif

#if defined(CAMFX_X86_KERNELS) || defined(CAMFX_WASM_KERNELS)
#  define CAMFX_VECTOR_LEVELS 1
#endif

#endif
