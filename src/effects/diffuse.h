// Diffuse in two versions: the plain loops that define it (diffuse.cpp) and
// kernels that run the built-in generator inline (diffuse_fast.cpp, x86
// builds). Both make the same bytes from the same rand values and leave
// the generator in the same state. FxVideoDiffuse checks the format and
// the size and calls the kernel of the processor's level through
// diffuse_kernels() (see platform/dispatch.h).
#ifndef CAMFX_EFFECTS_DIFFUSE_H
#define CAMFX_EFFECTS_DIFFUSE_H

#include <stdint.h>

#include "platform/random.h"
#include "platform/simd.h"

// The kernel of one level: a known effect format and sides above 0; false
// when it leaves the call to the plain kernel, before drawing any number.
struct DiffuseKernels {
    bool (*diffuse)(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
};

const DiffuseKernels &diffuse_kernels();

// FxVideoDiffuse itself, drawing from *rand (src/stream/generator.cpp
// passes the global generator or a stream's).
int32_t fx_video_diffuse_run(RandStream *rand, uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                             int32_t format);

// Takes every call.
bool fx_video_diffuse_plain(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                            int32_t format);

#ifdef CAMFX_X86_KERNELS
// A host generator and buffers that overlap without being the same are
// left to the plain kernel.
bool fx_video_diffuse_fast(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                           int32_t format);
bool fx_video_diffuse_avx2(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                           int32_t format);
#endif

constexpr double DIFFUSE_RAND_SCALE = 1.0 / 32767.0;
constexpr double DIFFUSE_PIXEL_SPREAD = 15.0;
constexpr double DIFFUSE_CHROMA_SPREAD = 7.0;

// trunc(r * (1/32767) * spread), the two products in that order: 0 ..
// spread-1 about equally often, spread itself only for the largest r.
// Larger offsets are clamped at the frame's edge by the callers; a host
// generator returning a negative value would point up and left, so it
// counts as 0.
inline int32_t diffuse_offset_of(int32_t r, double spread)
{
    const int32_t d = (int32_t)((double)r * DIFFUSE_RAND_SCALE * spread);
    return d < 0 ? 0 : d;
}

// The same offset in integers for spread 15 or 7: for r in 0..32767,
// r * spread / 32767 is a whole number only at the ends of the range (and
// for spread 7 at the multiples of 4681, where the double product is exact
// too), and elsewhere lies too far from one for the double rounding to
// cross it; a test checks every r.
inline int32_t diffuse_offset_int(int32_t r, int32_t spread)
{
    if ((uint32_t)r <= 32767u)
        return (r * spread) / 32767;
    return diffuse_offset_of(r, (double)spread);
}

// The same for r in 0..32767 as one multiply and shift, as the vector
// paths compute it: (r * 30721) >> 26 for spread 15, (r * 28673) >> 27 for
// spread 7 (the products stay below 2^31); a test checks every r.
constexpr int32_t DIFFUSE_MAGIC_15 = 30721, DIFFUSE_SHIFT_15 = 26;
constexpr int32_t DIFFUSE_MAGIC_7 = 28673, DIFFUSE_SHIFT_7 = 27;

inline int32_t diffuse_offset_magic(int32_t r, int32_t spread)
{
    return spread == 15 ? (r * DIFFUSE_MAGIC_15) >> DIFFUSE_SHIFT_15 : (r * DIFFUSE_MAGIC_7) >> DIFFUSE_SHIFT_7;
}

#endif
