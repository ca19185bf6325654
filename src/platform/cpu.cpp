// Processor feature detection with cpuid and xgetbv. The result is cached in
// a constant-initialised word; threads that race on the first call compute
// the same value, and the atomic accesses keep that race well-defined.
#include "platform/cpu.h"

#if defined(CAMFX_SIMD) && (defined(__x86_64__) || defined(__i386__))
#  include <cpuid.h>
#  define CAMFX_CPU_X86 1
#endif

namespace {

constexpr int32_t LEVEL_UNKNOWN = -1;

int32_t g_detected = LEVEL_UNKNOWN;
int32_t g_force_plain = 0;
int32_t g_limit = CPU_AVX2;

#ifdef CAMFX_CPU_X86
// XCR0 bits of the SSE and AVX register state: both must be enabled by the
// operating system before 256-bit registers may be used.
constexpr uint32_t XCR0_SSE_AVX = 0x6;

uint32_t read_xcr0()
{
    uint32_t eax, edx;
    __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
    return eax;
}

int32_t detect()
{
    uint32_t eax, ebx, ecx, edx;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
        return CPU_PLAIN;
    if ((edx & bit_SSE2) == 0)
        return CPU_PLAIN;
    const bool osxsave = (ecx & bit_OSXSAVE) != 0;
    const bool avx = (ecx & bit_AVX) != 0;
    if (!osxsave || !avx || (read_xcr0() & XCR0_SSE_AVX) != XCR0_SSE_AVX)
        return CPU_SSE2;
    if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
        return CPU_SSE2;
    return (ebx & bit_AVX2) != 0 ? CPU_AVX2 : CPU_SSE2;
}
#elif defined(CAMFX_SIMD) && defined(__wasm_simd128__)
// An engine without SIMD128 refuses to load the module at all.
int32_t detect()
{
    return CPU_SIMD128;
}
#else
int32_t detect()
{
    return CPU_PLAIN;
}
#endif

} // namespace

int32_t cpu_detected_level()
{
    int32_t level = __atomic_load_n(&g_detected, __ATOMIC_RELAXED);
    if (level == LEVEL_UNKNOWN) {
        level = detect();
        __atomic_store_n(&g_detected, level, __ATOMIC_RELAXED);
    }
    return level;
}

int32_t cpu_level()
{
    if (__atomic_load_n(&g_force_plain, __ATOMIC_RELAXED) != 0)
        return CPU_PLAIN;
    const int32_t level = cpu_detected_level();
    const int32_t limit = __atomic_load_n(&g_limit, __ATOMIC_RELAXED);
    return level < limit ? level : limit;
}

bool cpu_simd_built()
{
#if defined(CAMFX_CPU_X86) || (defined(CAMFX_SIMD) && defined(__wasm_simd128__))
    return true;
#else
    return false;
#endif
}

void camfx_force_plain(bool plain)
{
    __atomic_store_n(&g_force_plain, plain ? 1 : 0, __ATOMIC_RELAXED);
}

void camfx_limit_level(int32_t level)
{
    __atomic_store_n(&g_limit, level, __ATOMIC_RELAXED);
}
