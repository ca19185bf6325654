// Per-stream FxVideoAuto animations, and the export over the library's
// default animation.
#include "camfx/stream.h"

#include <string.h>

#include "effects/auto_animation.h"
#include "effects/crop_scale.h"
#include "frame/frame.h"
#include "frame/planes.h"
#include "platform/lock.h"
#include "platform/pool.h"

struct camfx_animation {
    AutoAnimationState state;
};

namespace {

// Serialises careless hosts that call FxVideoAuto from two threads at once.
PlatformLock default_animation_lock;

// The layouts of camfx_resize.
constexpr uint32_t ANIMATION_LAYOUTS = EFFECT_LAYOUTS | QUAD_LAYOUTS;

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

extern "C" camfx_result camfx_animation_run(camfx_animation *animation, const camfx_frame *src, const camfx_frame *dst)
{
    if (animation == nullptr || check_effect_frames(src, dst, ANIMATION_LAYOUTS, FrameSharing::SEPARATE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    const camfx_frame &s = *src, &d = *dst;
    int32_t left = 0, top = 0;
    switch (auto_animation_advance(animation->state, s.width, s.height, &left, &top)) {
    case AUTO_ANIMATION_COPY:
        for (int32_t p = 0; p < layout_plane_count(s.layout); ++p) {
            const int64_t row = plane_row_bytes(s.layout, s.width, p);
            for (int32_t y = 0; y < plane_rows(s.layout, s.height, p); ++y)
                memcpy(d.plane[p] + (int64_t)y * d.stride[p], s.plane[p] + (int64_t)y * s.stride[p], (size_t)row);
        }
        break;
    case AUTO_ANIMATION_RESIZE:
        fx_video_resize(resize_strided_frames(s, d), animation->state.percent, left, top);
        break;
    case AUTO_ANIMATION_NOTHING: break;
    }
    return CAMFX_OK;
}

extern "C" void FxVideoAuto(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    platform_lock_acquire(&default_animation_lock);
    auto_animation_step(auto_animation, src, dst, width, height, format);
    platform_lock_release(&default_animation_lock);
}
