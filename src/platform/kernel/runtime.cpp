// The C-library and compiler helper functions the library calls that a
// kernel-mode image has to supply itself. ntoskrnl.exe exports memcpy,
// memmove and memset, and 64-bit division under its own names; of the
// floating-point functions it exports only the x87-register forms of sin and
// sqrt, so sqrt is the processor's correctly rounded SSE2 instruction and
// floor is exact integer work on the bits. They run inside the
// floating-point state that the exports save.
#include <stdint.h>
#include <string.h>

#include "platform/kernel/nt.h"

extern "C" {

double sin(double x);
double sqrt(double x);
double floor(double x);
int64_t __divdi3(int64_t a, int64_t b);
uint64_t __udivdi3(uint64_t a, uint64_t b);
int64_t __moddi3(int64_t a, int64_t b);
uint64_t __umoddi3(uint64_t a, uint64_t b);
int64_t __divmoddi4(int64_t a, int64_t b, int64_t *remainder);
uint64_t __udivmoddi4(uint64_t a, uint64_t b, uint64_t *remainder);

// The compiler's names for 64-bit division on 32-bit x86, answered by the
// kernel's. (Multiplication needs no helper: the compiler expands it.)
int64_t __divdi3(int64_t a, int64_t b)
{
    return _alldiv(a, b);
}

uint64_t __udivdi3(uint64_t a, uint64_t b)
{
    return _aulldiv(a, b);
}

int64_t __moddi3(int64_t a, int64_t b)
{
    return _allrem(a, b);
}

uint64_t __umoddi3(uint64_t a, uint64_t b)
{
    return _aullrem(a, b);
}

int64_t __divmoddi4(int64_t a, int64_t b, int64_t *remainder)
{
    const int64_t quotient = _alldiv(a, b);
    *remainder = (int64_t)((uint64_t)a - (uint64_t)quotient * (uint64_t)b);
    return quotient;
}

uint64_t __udivmoddi4(uint64_t a, uint64_t b, uint64_t *remainder)
{
    const uint64_t quotient = _aulldiv(a, b);
    *remainder = a - quotient * b;
    return quotient;
}

double sin(double x)
{
    // The kernel's _CIsin takes its argument on the x87 stack and leaves the
    // result there; it may use the caller-saved registers.
    double result;
    __asm__ volatile("call __CIsin"
                     : "=t"(result)
                     : "0"(x)
                     : "eax", "ecx", "edx", "memory", "cc", "xmm0", "xmm1", "xmm2", "xmm3", "xmm4", "xmm5", "xmm6",
                       "xmm7");
    return result;
}

double sqrt(double x)
{
    double result;
    __asm__("sqrtsd %1, %0" : "=x"(result) : "x"(x));
    return result;
}

double floor(double x)
{
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    const int32_t exponent = (int32_t)((bits >> 52) & 0x7FF) - 1023;
    if (exponent >= 52)
        return x; // already an integer, or an infinity or NaN
    if (exponent < 0) {
        // |x| < 1: 0 keeps its sign, other values go to 0 or -1.
        if ((bits << 1) == 0)
            return x;
        return (bits >> 63) ? -1.0 : 0.0;
    }
    const uint64_t fraction = ((uint64_t)1 << (52 - exponent)) - 1;
    if ((bits & fraction) == 0)
        return x;
    if (bits >> 63)
        bits += fraction + 1; // towards minus infinity: the magnitude grows
    bits &= ~fraction;
    double result;
    memcpy(&result, &bits, sizeof result);
    return result;
}
}
