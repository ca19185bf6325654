// Byte-vector helpers for the effect fast paths. The kernels are written
// once as templates over the compiler's generic vector types and
// instantiated for 16-byte registers (SSE2, every x86 build) and, inside
// functions compiled for AVX2, for 32-byte ones. Everything here is inlined
// into its caller, so no vector ever crosses a call boundary; the ABI note
// GCC gives for 32-byte vectors in SSE2 code therefore does not apply.
#ifndef CAMFX_EFFECTS_VECTOR_OPS_H
#define CAMFX_EFFECTS_VECTOR_OPS_H

#include <stdint.h>
#include <string.h>

#include "platform/simd.h"

#ifdef CAMFX_X86_KERNELS

#  pragma GCC diagnostic ignored "-Wpsabi"

#  define CAMFX_INLINE __attribute__((always_inline)) inline

namespace vec {

typedef uint8_t u8x16 __attribute__((vector_size(16)));
typedef uint8_t u8x32 __attribute__((vector_size(32)));

// The vector of 16-bit lanes as wide as V has bytes.
template <typename V>
struct Wide;
template <>
struct Wide<u8x16> {
    typedef uint16_t type __attribute__((vector_size(32)));
};
template <>
struct Wide<u8x32> {
    typedef uint16_t type __attribute__((vector_size(64)));
};

template <typename V>
CAMFX_INLINE V load(const uint8_t *p)
{
    V v;
    memcpy(&v, p, sizeof v);
    return v;
}

template <typename V>
CAMFX_INLINE void store(uint8_t *p, V v)
{
    memcpy(p, &v, sizeof v);
}

template <typename V>
CAMFX_INLINE V splat(uint8_t b)
{
    return V{} + b;
}

template <typename V>
CAMFX_INLINE V max(V a, V b)
{
    return a > b ? a : b;
}

template <typename V>
CAMFX_INLINE V min(V a, V b)
{
    return a < b ? a : b;
}

template <typename V>
CAMFX_INLINE typename Wide<V>::type widen(V v)
{
    return __builtin_convertvector(v, typename Wide<V>::type);
}

// Keeps the low byte of each lane (callers keep the lanes within 0..255).
template <typename V>
CAMFX_INLINE V narrow(typename Wide<V>::type w)
{
    return __builtin_convertvector(w, V);
}

} // namespace vec

#endif

// Sets p[2k + 1] to v for k = 0 .. count - 1 (the chroma bytes of YUY2),
// leaving the even bytes as they are.
inline void set_odd_bytes(uint8_t *p, int64_t count, uint8_t v)
{
    int64_t k = 0;
#ifdef CAMFX_X86_KERNELS
    typedef int8_t s8x16 __attribute__((vector_size(16)));
    const s8x16 odd = {0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1, 0, -1};
    const vec::u8x16 fill = vec::splat<vec::u8x16>(v);
    for (; k + 8 <= count; k += 8) {
        const vec::u8x16 x = vec::load<vec::u8x16>(p + 2 * k);
        vec::store(p + 2 * k, odd ? fill : x);
    }
#endif
    for (; k < count; ++k)
        p[2 * k + 1] = v;
}

#endif
