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

// The frames of one diffuse as the kernels see them, for the packed
// exports and for frames with strides alike.
enum DiffuseKind : int32_t {
    DIFFUSE_PIXELS, // pixel_bytes (3 or 4) bytes per pixel, plane 0
    DIFFUSE_I420,   // planes Y, U, V
    DIFFUSE_YUY2,   // plane 0
};

struct DiffuseFrames {
    int32_t width;
    int32_t height;
    DiffuseKind kind;
    int32_t pixel_bytes;
    const uint8_t *src[3];
    int64_t src_stride[3];
    uint8_t *dst[3];
    int64_t dst_stride[3];
    // The packed buffer of an export: YUY2 pairs are counted over the whole
    // frame (for odd widths they run across row ends), and a chroma byte
    // past the frame's last is not copied.
    bool packed;
    // src and dst are the very same frame (in place).
    bool same;
    // src and dst share bytes without being the same frame (the packed
    // exports allow it).
    bool overlap;
};

// The byte offsets in src of the luma and of the chroma after output pixel
// (y, x) when its source is (sy, sx): the chroma is the V of the source
// pixel's pair for an odd output pixel, its U for an even one. A packed
// buffer counts pixels and pairs over the whole frame (pairs run across row
// ends for odd widths), and its last pair of an odd pixel count has no V:
// then *chroma is -1.
inline void diffuse_yuy2_source(const DiffuseFrames &f, int32_t y, int32_t x, int32_t sy, int32_t sx, int64_t *luma,
                                int64_t *chroma)
{
    if (f.packed) {
        const int64_t k = (int64_t)sy * f.width + sx, e = (int64_t)y * f.width + x;
        *luma = 2 * k;
        *chroma = 4 * (k / 2) + ((e & 1) ? 3 : 1);
        if (*chroma >= 2 * (int64_t)f.width * f.height)
            *chroma = -1;
        return;
    }
    const int64_t row = (int64_t)sy * f.src_stride[0];
    *luma = row + 2 * (int64_t)sx;
    *chroma = row + 4 * (int64_t)(sx / 2) + ((x & 1) ? 3 : 1);
}

DiffuseFrames diffuse_packed_frames(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

// The frames of camfx_diffuse, checked: of one size, a layout of the
// effects or a top-down 32-bit one, separate or the same frame.
struct camfx_frame;
DiffuseFrames diffuse_strided_frames(const camfx_frame &src, const camfx_frame &dst);

// The kernel of one level, for frames of sides above 0; false when it
// leaves the call to the plain kernel, before drawing any number.
struct DiffuseKernels {
    bool (*diffuse)(RandStream *rand, const DiffuseFrames &frames);
};

const DiffuseKernels &diffuse_kernels();

// FxVideoDiffuse itself, drawing from *rand (src/stream/generator.cpp
// passes the global generator or a stream's).
int32_t fx_video_diffuse_run(RandStream *rand, uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                             int32_t format);

// A diffuse after its checks: the kernel of the level, or the plain one
// where that kernel declines.
void fx_video_diffuse(RandStream *rand, const DiffuseFrames &frames);

// Takes every call.
bool fx_video_diffuse_plain(RandStream *rand, const DiffuseFrames &frames);

#ifdef CAMFX_X86_KERNELS
// A host generator and buffers that overlap without being the same are
// left to the plain kernel.
bool fx_video_diffuse_fast(RandStream *rand, const DiffuseFrames &frames);
bool fx_video_diffuse_avx2(RandStream *rand, const DiffuseFrames &frames);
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
