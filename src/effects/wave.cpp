// Wave warp: each row shifts sideways by amplitude * sin(row / rd) and each
// column up or down by amplitude * sin(column / cd); a sample pushed past an
// edge wraps once to the other side. Every output pixel is a plain copy of
// one source pixel. One rand per call makes the wave length flicker: it
// moves both divisors by the same jitter of -2, 0 or 2.
#include <math.h>

#include "effects/wave.h"

#include "frame/frame.h"
#include "frame/planes.h"
#include "platform/dispatch.h"
#include "platform/random.h"

namespace {

constexpr int32_t WAVE_JITTER[3] = {-2, 0, 2};

} // namespace

int32_t sf_wave_wrap_run(RandStream *rand, uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude,
                         int32_t column_divisor, int32_t row_divisor, int32_t format)
{
    if (width <= 0 || height <= 0)
        return is_effect_format(format) ? 0 : unknown_format_result(format);
    // Drawn before the format is looked at: every call with a frame to
    // work on consumes exactly one random number.
    const int32_t wave_jitter = WAVE_JITTER[rand_index(rand_next(rand), 3)];
    if (!is_effect_format(format))
        return unknown_format_result(format);

    const double cd = (double)((int64_t)column_divisor - wave_jitter);
    const double rd = (double)((int64_t)row_divisor - wave_jitter);
    sf_wave_wrap(src, dst, width, height, amplitude, cd, rd, format);
    return 0;
}

void sf_wave_wrap_on_frames(RandStream *rand, const WaveFrames &frames, int32_t amplitude, int32_t column_divisor,
                            int32_t row_divisor)
{
    const int32_t wave_jitter = WAVE_JITTER[rand_index(rand_next(rand), 3)];
    const double cd = (double)((int64_t)column_divisor - wave_jitter);
    const double rd = (double)((int64_t)row_divisor - wave_jitter);
    sf_wave_wrap_frames(frames, amplitude, cd, rd);
}

WaveFrames wave_packed_frames(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    WaveFrames f = {};
    f.width = width;
    f.height = height;
    f.packed = true;
    f.format = format;
    f.src[0] = src;
    f.dst[0] = dst;
    return f;
}

WaveFrames wave_strided_frames(const camfx_frame &src, const camfx_frame &dst)
{
    WaveFrames f = {};
    f.width = src.width;
    f.height = src.height;
    f.packed = false;
    f.kind = src.layout == CAMFX_LAYOUT_I420 ? WAVE_I420 : (src.layout == CAMFX_LAYOUT_YUY2 ? WAVE_YUY2 : WAVE_PIXELS);
    f.pixel_bytes = layout_pixel_bytes(src.layout);
    for (int32_t p = 0; p < layout_plane_count(src.layout); ++p) {
        f.src[p] = src.plane[p];
        f.src_stride[p] = src.stride[p];
        f.dst[p] = dst.plane[p];
        f.dst_stride[p] = dst.stride[p];
    }
    return f;
}

void sf_wave_wrap_frames_plain(const WaveFrames &f, int32_t amplitude, double cd, double rd)
{
    const double a = (double)amplitude;
    for (int32_t i = 0; i < f.height; ++i) {
        const double hx = a * sin((double)i / rd);
        for (int32_t x = 0; x < f.width; ++x) {
            const int32_t sx = wrap_column(truncate_coordinate((double)x + hx), f.width);
            const int32_t sy = wrap_row(truncate_coordinate((double)i + a * sin((double)x / cd)), f.height);
            wave_copy_frame_pixel(f, i, x, sy, sx, WAVE_ALL);
        }
    }
}

bool sf_wave_wrap_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude, double cd,
                        double rd, int32_t format)
{
    sf_wave_wrap_frames_plain(wave_packed_frames(src, dst, width, height, format), amplitude, cd, rd);
    return true;
}

namespace {

// The piece copies replace the plain loops on every level; the plain loops
// stay for the calls they decline.
constexpr WaveKernels wave_kernels_at(int32_t level)
{
    WaveKernels k = {sf_wave_wrap_pieces};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_SSE2)
        k.wave = sf_wave_wrap_sse2;
#endif
    (void)level;
    return k;
}

} // namespace

const WaveKernels &wave_kernels()
{
    return kernels_for_level<WaveKernels, wave_kernels_at>();
}

void sf_wave_wrap_frames(const WaveFrames &f, int32_t amplitude, double cd, double rd)
{
    if (f.packed)
        sf_wave_wrap(f.src[0], f.dst[0], f.width, f.height, amplitude, cd, rd, f.format);
    else if (!sf_wave_wrap_frame_pieces(f, amplitude, cd, rd) && !sf_wave_wrap_columns(f, amplitude, cd, rd))
        sf_wave_wrap_frames_plain(f, amplitude, cd, rd);
}

void sf_wave_wrap(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude, double cd,
                  double rd, int32_t format)
{
    if (!wave_kernels().wave(src, dst, width, height, amplitude, cd, rd, format))
        sf_wave_wrap_plain(src, dst, width, height, amplitude, cd, rd, format);
}
