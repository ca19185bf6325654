// Per-stream FxVideoAuto animations, and the export over the library's
// default animation.
#include "camfx/stream.h"

#include "effects/auto_animation.h"
#include "frame/frame.h"
#include "platform/lock.h"
#include "platform/pool.h"

struct camfx_animation {
    AutoAnimationState state;
};

namespace {

// Serialises careless hosts that call FxVideoAuto from two threads at once.
PlatformLock default_animation_lock;

} // namespace

extern "C" camfx_animation *camfx_animation_create(void)
{
    camfx_animation *a = (camfx_animation *)pool_allocate(NON_PAGED_POOL, sizeof(camfx_animation), ALLOC_TAG);
    if (a != nullptr)
        a->state = AUTO_ANIMATION_AT_LOAD;
    return a;
}

extern "C" void camfx_animation_destroy(camfx_animation *animation)
{
    pool_free(animation);
}

extern "C" camfx_result camfx_animation_run(camfx_animation *animation, uint8_t *src, uint8_t *dst, int32_t width,
                                            int32_t height, int32_t format)
{
    if (animation == nullptr || src == nullptr || dst == nullptr || frame_bytes(width, height, format) <= 0)
        return CAMFX_BAD_ARGUMENT;
    auto_animation_step(animation->state, src, dst, width, height, format);
    return CAMFX_OK;
}

extern "C" void FxVideoAuto(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    platform_lock_acquire(&default_animation_lock);
    auto_animation_step(auto_animation, src, dst, width, height, format);
    platform_lock_release(&default_animation_lock);
}
