// The random effects: the exports over the built-in generator, and the
// same effects over a caller's generator, which is swapped in for the call
// under the generator's lock.
#include "camfx/stream.h"

#include "effects/diffuse.h"
#include "effects/tiles.h"
#include "effects/wave.h"
#include "frame/frame.h"
#include "platform/random.h"

namespace {

bool usable(const camfx_generator *generator, const uint8_t *src, const uint8_t *dst, int32_t width, int32_t height,
            int32_t format)
{
    return generator != nullptr && src != nullptr && dst != nullptr && frame_bytes(width, height, format) > 0;
}

// Runs `call` with the built-in generator at the caller's state, under the
// lock, and keeps the state it reached.
template <typename Call>
camfx_result with_generator(camfx_generator *generator, Call call)
{
    platform_rand_lock();
    RandSwap swap;
    platform_rand_swap_in(&swap, generator->state);
    call();
    generator->state = platform_rand_swap_out(&swap);
    platform_rand_unlock();
    return CAMFX_OK;
}

} // namespace

extern "C" void camfx_generator_seed(camfx_generator *generator, uint32_t seed)
{
    if (generator != nullptr)
        generator->state = seed;
}

extern "C" camfx_result camfx_diffuse(camfx_generator *generator, uint8_t *src, uint8_t *dst, int32_t width,
                                      int32_t height, int32_t format)
{
    if (!usable(generator, src, dst, width, height, format))
        return CAMFX_BAD_ARGUMENT;
    return with_generator(generator, [&] { fx_video_diffuse_run(src, dst, width, height, format); });
}

extern "C" camfx_result camfx_wave_wrap(camfx_generator *generator, uint8_t *src, uint8_t *dst, int32_t width,
                                        int32_t height, int32_t amplitude, int32_t column_divisor, int32_t row_divisor,
                                        int32_t format)
{
    if (!usable(generator, src, dst, width, height, format))
        return CAMFX_BAD_ARGUMENT;
    return with_generator(
        generator, [&] { sf_wave_wrap_run(src, dst, width, height, amplitude, column_divisor, row_divisor, format); });
}

extern "C" camfx_result camfx_grid(camfx_generator *generator, uint8_t *src, uint8_t *dst, int32_t width,
                                   int32_t height, int32_t format)
{
    if (!usable(generator, src, dst, width, height, format))
        return CAMFX_BAD_ARGUMENT;
    return with_generator(generator, [&] { sf_grid_run(src, dst, width, height, format); });
}

extern "C" camfx_result camfx_blow(camfx_generator *generator, uint8_t *src, uint8_t *dst, int32_t width,
                                   int32_t height, int32_t format)
{
    if (!usable(generator, src, dst, width, height, format))
        return CAMFX_BAD_ARGUMENT;
    return with_generator(generator, [&] { sf_blow_run(src, dst, width, height, format); });
}

// The exports draw from the built-in generator (or the host's) under the
// same lock, so that no caller's generator is swapped in meanwhile.
extern "C" int32_t FxVideoDiffuse(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    platform_rand_lock();
    const int32_t r = fx_video_diffuse_run(src, dst, width, height, format);
    platform_rand_unlock();
    return r;
}

extern "C" int32_t SFWaveWrap(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude,
                              int32_t column_divisor, int32_t row_divisor, int32_t format)
{
    platform_rand_lock();
    const int32_t r = sf_wave_wrap_run(src, dst, width, height, amplitude, column_divisor, row_divisor, format);
    platform_rand_unlock();
    return r;
}

extern "C" int32_t SFGrid(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    platform_rand_lock();
    const int32_t r = sf_grid_run(src, dst, width, height, format);
    platform_rand_unlock();
    return r;
}

extern "C" int32_t SFBlow(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    platform_rand_lock();
    const int32_t r = sf_blow_run(src, dst, width, height, format);
    platform_rand_unlock();
    return r;
}
