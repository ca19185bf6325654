// Wave warp internals: the coordinate rules and the per-pixel copy that
// every SFWaveWrap kernel applies, the plain kernel (the definition) and
// the piece kernels beside it, chosen through wave_kernels() (see
// platform/dispatch.h). All run after the export has drawn its one rand and
// checked the format; they take the jittered divisors.
#ifndef CAMFX_EFFECTS_WAVE_H
#define CAMFX_EFFECTS_WAVE_H

#include <stdint.h>

#include "frame/frame.h"
#include "platform/random.h"
#include "platform/simd.h"

// Truncation toward zero through a 64-bit integer, keeping the low 32 bits.
// A value that is not a number or lies outside the 64-bit range gives 0 (a
// divisor of 0 makes every coordinate derived from it 0 this way).
inline int32_t truncate_coordinate(double v)
{
    if (!(v > -9223372036854775808.0 && v < 9223372036854775808.0))
        return 0;
    return (int32_t)(uint32_t)(uint64_t)(int64_t)v;
}

// Three of the four rules move by one less than the size: -1 becomes
// size - 2 and a row index of height becomes 1, while a column index of
// width becomes 0. A single wrap only reaches inside the frame for an
// amplitude below the size; anything still outside is held at the edge.
inline int32_t wrap_column(int32_t sx, int32_t width)
{
    int64_t v = sx;
    if (v < 0)
        v += width - 1;
    else if (v >= width)
        v -= width;
    return (int32_t)clamp_int64(v, 0, width - 1);
}

inline int32_t wrap_row(int32_t sy, int32_t height)
{
    int64_t v = sy;
    if (v < 0)
        v += height - 1;
    else if (v >= height)
        v -= height - 1;
    return (int32_t)clamp_int64(v, 0, height - 1);
}

// Copies dst[to] = src[from] unless either lies past the frame's end, which
// odd I420 and YUY2 sizes allow for some chroma positions.
inline void copy_sample(const uint8_t *src, uint8_t *dst, int64_t from, int64_t to, int64_t bytes)
{
    if (from < bytes && to < bytes)
        dst[to] = src[from];
}

// The parts of output pixel (x, i) taken from source pixel (sx, sy).
enum WaveParts : int32_t {
    WAVE_LUMA = 1,   // the pixel's own bytes (all three in RGB24)
    WAVE_CHROMA = 2, // I420 and YUY2 chroma where this pixel decides it
    WAVE_ALL = 3,
};

inline void wave_copy_pixel(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format, int32_t i,
                            int32_t x, int32_t sy, int32_t sx, int32_t parts)
{
    const int64_t from = (int64_t)sy * width + sx, to = (int64_t)i * width + x;
    const int64_t bytes = frame_bytes(width, height, format);
    switch (format) {
    case CAMFX_EFFECT_RGB24:
        dst[3 * to] = src[3 * from];
        dst[3 * to + 1] = src[3 * from + 1];
        dst[3 * to + 2] = src[3 * from + 2];
        break;
    case CAMFX_EFFECT_I420:
        if (parts & WAVE_LUMA)
            dst[to] = src[from];
        // Each chroma sample follows the top-left pixel of its 2x2 block.
        if ((parts & WAVE_CHROMA) && i % 2 == 0 && x % 2 == 0) {
            const int64_t u_plane = i420_u_offset(width, height), v_plane = i420_v_offset(width, height);
            const int64_t chroma_stride = width / 2;
            const int64_t c_from = (int64_t)(sy / 2) * chroma_stride + sx / 2;
            const int64_t c_to = (int64_t)(i / 2) * chroma_stride + x / 2;
            copy_sample(src, dst, u_plane + c_from, u_plane + c_to, bytes);
            copy_sample(src, dst, v_plane + c_from, v_plane + c_to, bytes);
        }
        break;
    case CAMFX_EFFECT_YUY2:
        dst[2 * to] = src[2 * from];
        // The pair's chroma comes from the source pair holding sx.
        if (x % 2 == 0) {
            const int64_t s = 2 * from + (sx % 2 == 0 ? 1 : -1);
            copy_sample(src, dst, s, 2 * to + 1, bytes);
            copy_sample(src, dst, s + 2, 2 * to + 3, bytes);
        }
        break;
    }
}

// The kernels take a known effect format and cd and rd, the column and
// row divisors after the jitter; false leaves the call to the plain kernel.
struct WaveKernels {
    bool (*wave)(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude, double cd,
                 double rd, int32_t format);
};

const WaveKernels &wave_kernels();

// SFWaveWrap itself, drawing from *rand (src/stream/generator.cpp passes
// the global generator or a stream's).
int32_t sf_wave_wrap_run(RandStream *rand, uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude,
                         int32_t column_divisor, int32_t row_divisor, int32_t format);

// The definition; takes every call.

bool sf_wave_wrap_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude, double cd,
                        double rd, int32_t format);

// Rows from short copies in portable code, the entry of the plain level
// (wave_fast.cpp), in strips of columns for frames of any width;
// overlapping buffers, amplitudes beyond 100, I420 of odd size and YUY2 of
// odd width are left to the plain kernel.
bool sf_wave_wrap_pieces(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude, double cd,
                         double rd, int32_t format);

#ifdef CAMFX_X86_KERNELS
// The same with 16-byte copies; declines what sf_wave_wrap_pieces does.
bool sf_wave_wrap_sse2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude, double cd,
                       double rd, int32_t format);
#endif

// SFWaveWrap after its draw and its checks: the kernel of the level in
// use, or the plain one where that kernel declines.
void sf_wave_wrap(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude, double cd,
                  double rd, int32_t format);

#endif
