// Wave warp: each row shifts sideways by amplitude * sin(row / rd) and each
// column up or down by amplitude * sin(column / cd); a sample pushed past an
// edge wraps once to the other side. Every output pixel is a plain copy of
// one source pixel. One rand per call makes the wave length flicker: it
// moves both divisors by the same jitter of -2, 0 or 2.
#include <math.h>

#include "effects/wave.h"

#include "platform/dispatch.h"
#include "frame/frame.h"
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

bool sf_wave_wrap_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude, double cd,
                        double rd, int32_t format)
{
    const double a = (double)amplitude;
    for (int32_t i = 0; i < height; ++i) {
        const double hx = a * sin((double)i / rd);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t sx = wrap_column(truncate_coordinate((double)x + hx), width);
            const int32_t sy = wrap_row(truncate_coordinate((double)i + a * sin((double)x / cd)), height);
            wave_copy_pixel(src, dst, width, height, format, i, x, sy, sx, WAVE_ALL);
        }
    }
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

void sf_wave_wrap(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude, double cd,
                  double rd, int32_t format)
{
    if (!wave_kernels().wave(src, dst, width, height, amplitude, cd, rd, format))
        sf_wave_wrap_plain(src, dst, width, height, amplitude, cd, rd, format);
}
