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

// The frames of one wave as the plain loops see them: the packed buffers
// of the export, or frames with strides (I420 of even sizes, YUY2 of even
// width), whose pixels the same rules move.
enum WaveKind : int32_t {
    WAVE_PIXELS, // pixel_bytes (3 or 4) bytes per pixel, plane 0
    WAVE_I420,   // planes Y, U, V
    WAVE_YUY2,   // plane 0
};

struct WaveFrames {
    int32_t width;
    int32_t height;
    WaveKind kind;
    int32_t pixel_bytes;
    const uint8_t *src[3];
    int64_t src_stride[3];
    uint8_t *dst[3];
    int64_t dst_stride[3];
    // The packed buffers of the export, in EffectFormat `format`.
    bool packed;
    int32_t format;
};

WaveFrames wave_packed_frames(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

// The frames of camfx_wave_wrap, checked: separate, of one size, a layout
// of the effects or a top-down 32-bit one.
struct camfx_frame;
WaveFrames wave_strided_frames(const camfx_frame &src, const camfx_frame &dst);

// wave_copy_pixel on frames.
inline void wave_copy_frame_pixel(const WaveFrames &f, int32_t i, int32_t x, int32_t sy, int32_t sx, int32_t parts)
{
    if (f.packed) {
        wave_copy_pixel(f.src[0], f.dst[0], f.width, f.height, f.format, i, x, sy, sx, parts);
        return;
    }
    const uint8_t *from = f.src[0] + (int64_t)sy * f.src_stride[0];
    uint8_t *to = f.dst[0] + (int64_t)i * f.dst_stride[0];
    switch (f.kind) {
    case WAVE_PIXELS: {
        const int32_t n = f.pixel_bytes;
        for (int32_t b = 0; b < n; ++b)
            to[(int64_t)n * x + b] = from[(int64_t)n * sx + b];
        break;
    }
    case WAVE_I420:
        if (parts & WAVE_LUMA)
            to[x] = from[sx];
        if ((parts & WAVE_CHROMA) && i % 2 == 0 && x % 2 == 0)
            for (int32_t p = 1; p <= 2; ++p)
                f.dst[p][(int64_t)(i / 2) * f.dst_stride[p] + x / 2] =
                    f.src[p][(int64_t)(sy / 2) * f.src_stride[p] + sx / 2];
        break;
    case WAVE_YUY2:
        to[2 * (int64_t)x] = from[2 * (int64_t)sx];
        // The pair's chroma comes from the source pair holding sx.
        if (x % 2 == 0) {
            const int64_t s = 2 * (int64_t)sx + (sx % 2 == 0 ? 1 : -1);
            to[2 * (int64_t)x + 1] = from[s];
            to[2 * (int64_t)x + 3] = from[s + 2];
        }
        break;
    }
}

// The plain loops on frames: the definition, which takes every call.
void sf_wave_wrap_frames_plain(const WaveFrames &frames, int32_t amplitude, double cd, double rd);

// Frames with strides: the plain loops with each column's sine made once
// per strip of columns instead of once per pixel (wave_fast.cpp); false
// (nothing written) for frames of the export, which the piece kernels take.
bool sf_wave_wrap_columns(const WaveFrames &frames, int32_t amplitude, double cd, double rd);

// The piece copies of sf_wave_wrap_pieces on frames of either kind (byte
// copies for frames with strides); they decline what it declines.
bool sf_wave_wrap_frame_pieces(const WaveFrames &frames, int32_t amplitude, double cd, double rd);

// A wave on frames after its draw and its checks.
void sf_wave_wrap_frames(const WaveFrames &frames, int32_t amplitude, double cd, double rd);

// SFWaveWrap on checked frames: its one draw from *rand, then the wave.
void sf_wave_wrap_on_frames(RandStream *rand, const WaveFrames &frames, int32_t amplitude, int32_t column_divisor,
                            int32_t row_divisor);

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
