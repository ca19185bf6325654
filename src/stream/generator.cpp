// The random effects: the exports over the built-in generator (or the
// host's), and the same effects over a caller's generator, which the
// kernels step themselves.
#include "camfx/stream.h"

#include "effects/diffuse.h"
#include "effects/tiles.h"
#include "effects/wave.h"
#include "frame/frame.h"
#include "frame/planes.h"
#include "platform/random.h"

namespace {

constexpr uint32_t DIFFUSE_LAYOUTS = EFFECT_LAYOUTS | QUAD_LAYOUTS;
constexpr uint32_t BLOW_LAYOUTS = EFFECT_LAYOUTS | QUAD_LAYOUTS;
constexpr uint32_t WAVE_LAYOUTS = EFFECT_LAYOUTS | QUAD_LAYOUTS;
// The black background has no alpha of its own to take.
constexpr uint32_t GRID_LAYOUTS = EFFECT_LAYOUTS | layout_bit(CAMFX_LAYOUT_BGRX) | layout_bit(CAMFX_LAYOUT_RGBX);

// Runs `call` on a stream over the caller's generator and keeps the state
// it reached: the generator is the call's own, so nothing is shared.
template <typename Call>
camfx_result with_generator(camfx_generator *generator, Call call)
{
    RandStream rand = rand_stream_of_state(generator->state);
    call(&rand);
    generator->state = rand.state;
    return CAMFX_OK;
}

// Runs `call` on the global generator (or the host's) under the exports'
// lock, so that two exports at once take their numbers one after the other
// as they always have.
template <typename Call>
int32_t with_global_generator(Call call)
{
    platform_rand_lock();
    RandStream rand = platform_rand_begin();
    const int32_t r = call(&rand);
    platform_rand_end(rand);
    platform_rand_unlock();
    return r;
}

} // namespace

extern "C" void camfx_generator_seed(camfx_generator *generator, uint32_t seed)
{
    if (generator != nullptr)
        generator->state = seed;
}

extern "C" camfx_result camfx_diffuse(camfx_generator *generator, const camfx_frame *src, const camfx_frame *dst)
{
    if (generator == nullptr || check_effect_frames(src, dst, DIFFUSE_LAYOUTS, FrameSharing::IN_PLACE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    return with_generator(generator,
                          [&](RandStream *rand) { fx_video_diffuse(rand, diffuse_strided_frames(*src, *dst)); });
}

extern "C" camfx_result camfx_wave_wrap(camfx_generator *generator, const camfx_frame *src, const camfx_frame *dst,
                                        int32_t amplitude, int32_t column_divisor, int32_t row_divisor)
{
    if (generator == nullptr || check_effect_frames(src, dst, WAVE_LAYOUTS, FrameSharing::SEPARATE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    return with_generator(generator, [&](RandStream *rand) {
        sf_wave_wrap_on_frames(rand, wave_strided_frames(*src, *dst), amplitude, column_divisor, row_divisor);
    });
}

extern "C" camfx_result camfx_grid(camfx_generator *generator, const camfx_frame *src, const camfx_frame *dst)
{
    if (generator == nullptr || check_effect_frames(src, dst, GRID_LAYOUTS, FrameSharing::SEPARATE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    return with_generator(generator, [&](RandStream *rand) { sf_grid(rand, tiles_strided_frames(*src, *dst)); });
}

extern "C" camfx_result camfx_blow(camfx_generator *generator, const camfx_frame *src, const camfx_frame *dst)
{
    if (generator == nullptr || check_effect_frames(src, dst, BLOW_LAYOUTS, FrameSharing::SEPARATE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    return with_generator(generator, [&](RandStream *rand) { sf_blow(rand, tiles_strided_frames(*src, *dst)); });
}

extern "C" int32_t FxVideoDiffuse(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    return with_global_generator(
        [&](RandStream *rand) { return fx_video_diffuse_run(rand, src, dst, width, height, format); });
}

extern "C" int32_t SFWaveWrap(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude,
                              int32_t column_divisor, int32_t row_divisor, int32_t format)
{
    return with_global_generator([&](RandStream *rand) {
        return sf_wave_wrap_run(rand, src, dst, width, height, amplitude, column_divisor, row_divisor, format);
    });
}

extern "C" int32_t SFGrid(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    return with_global_generator([&](RandStream *rand) { return sf_grid_run(rand, src, dst, width, height, format); });
}

extern "C" int32_t SFBlow(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    return with_global_generator([&](RandStream *rand) { return sf_blow_run(rand, src, dst, width, height, format); });
}
