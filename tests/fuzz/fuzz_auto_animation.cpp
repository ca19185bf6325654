// Fuzz target for FxVideoAuto's zoom-and-pan state machine.
//
// Each input is a run of calls (frame size and format mostly held, now and
// then changed, sometimes far outside the interface). The animation lives
// as long as the process; every call is checked against the state the
// library holds before and after it:
// - the first call of the process copies the frame (nothing for a format
//   without a size) and starts at 100 per cent with the window at 0, 0 and
//   a pan step of 5 pixels for a 320-pixel-wide frame, 10 otherwise;
// - after that every second call acts, and the calls between change
//   nothing and write nothing;
// - an acting call moves the percentage by one within 50..100, or (at 50
//   per cent only) the window by one step along one side, or neither, and
//   the window stays on whole steps from 0, 0;
// - a call that moves the percentage or the window writes exactly what
//   FxVideoResize writes with the new percentage and window corner into a
//   dst with the same prior contents (on the plain path of FxVideoResize,
//   against the animation on the fast one); any other call writes nothing;
// - src is only read, buffers are exactly frame_bytes long, and no pool
//   block is left allocated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "effects/auto_animation.h"
#include "fuzz_support.h"
#include "platform/cpu.h"

using camfx_fuzz::Buffer;
using camfx_fuzz::Input;

namespace {

constexpr int64_t MAX_FRAME_BYTES = 1 << 12;

// Checks what one call did to the animation: `was` before, `now` after.
// Returns true when the call should have written a resized frame.
bool check_step(const AutoAnimationState &was, const AutoAnimationState &now, int32_t width)
{
    FUZZ_CHECK(now.initialised == 1);
    if (!was.initialised) {
        FUZZ_CHECK(now.percent == 100 && now.left == 0 && now.top == 0 && now.phase == 0 && now.direction == 0);
        FUZZ_CHECK(now.call_count == 0 && now.step == (width == 320 ? 5 : 10));
        return false;
    }
    FUZZ_CHECK(now.step == was.step);
    FUZZ_CHECK(now.call_count == (was.call_count == 0 ? 1 : 0));
    if (was.call_count == 0) {
        FUZZ_CHECK(now.percent == was.percent && now.left == was.left && now.top == was.top);
        FUZZ_CHECK(now.phase == was.phase && now.direction == was.direction);
        return false;
    }
    FUZZ_CHECK(now.percent >= 50 && now.percent <= 100);
    FUZZ_CHECK(now.left >= 0 && now.top >= 0 && now.left % now.step == 0 && now.top % now.step == 0);
    const int32_t zoom = now.percent - was.percent, pan_x = now.left - was.left, pan_y = now.top - was.top;
    FUZZ_CHECK(zoom >= -1 && zoom <= 1);
    FUZZ_CHECK(pan_x == 0 || pan_x == now.step || pan_x == -now.step);
    FUZZ_CHECK(pan_y == 0 || pan_y == now.step || pan_y == -now.step);
    FUZZ_CHECK((zoom != 0) + (pan_x != 0) + (pan_y != 0) <= 1);
    if (pan_x != 0 || pan_y != 0)
        FUZZ_CHECK(was.percent == 50);
    return zoom != 0 || pan_x != 0 || pan_y != 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    const int calls = 1 + in.u8() * 2; // a whole cycle of a small frame takes about 220
    int32_t width = in.wild(-2, 48);
    int32_t height = in.wild(-2, 40);
    int32_t format = in.wild(-1, 3);
    const uint8_t salt = in.u8();
    const bool verbose = std::getenv("CAMFX_FUZZ_VERBOSE") != nullptr;

    for (int c = 0; c < calls; ++c) {
        const uint8_t change = in.u8();
        if (change >= 240) {
            width = in.wild(-2, 48);
            height = in.wild(-2, 40);
        } else if (change >= 230) {
            format = in.wild(-1, 3);
        } else if (change == 229) {
            // The width that sets the 5-pixel pan step, if it comes first.
            width = 320;
            height = 4;
        }
        if (width > 0 && height > 0 && (int64_t)width * height > MAX_FRAME_BYTES / 4)
            continue; // not a frame that fits; the call is not made
        const int64_t bytes = frame_bytes(width, height, format);
        Buffer src((size_t)bytes), dst((size_t)bytes), expected((size_t)bytes);
        src.fill(in.rest(), in.rest_size(), salt);
        dst.fill(nullptr, 0, (uint8_t)(salt + c));
        const std::vector<uint8_t> src_before = src.copy();
        const std::vector<uint8_t> dst_before = dst.copy();
        expected.assign(dst_before);

        const AutoAnimationState was = auto_animation;
        const int live_before = camfx_live_allocations();
        FxVideoAuto(src.data(), dst.data(), width, height, format);
        FUZZ_CHECK(camfx_live_allocations() == live_before);
        const AutoAnimationState now = auto_animation;
        const bool resized = check_step(was, now, width);
        if (verbose)
            std::fprintf(stderr, "call %d %dx%d format %d: %s percent %d left %d top %d\n", c, width, height, format,
                         !was.initialised ? "copy"
                         : resized        ? "resize"
                                          : "nothing",
                         now.percent, now.left, now.top);
        if (!was.initialised)
            expected.assign(src_before);
        else if (resized) {
            // A zoom step resizes from the corner; the pan along the top
            // edge keeps the top at 0 whatever the state holds (a frame
            // that shrank under a lower pan leaves a larger top behind).
            const bool zoom_step = now.percent != was.percent;
            const bool along_top = was.direction == 0 && now.left != was.left;
            const int32_t left = zoom_step ? 0 : now.left;
            const int32_t top = zoom_step || along_top ? 0 : now.top;
            camfx_force_plain(true);
            FxVideoResize(src.data(), expected.data(), width, height, now.percent, left, top, format);
            camfx_force_plain(false);
        }
        FUZZ_CHECK(src.equals(src_before));
        FUZZ_CHECK(dst.equals(expected.copy()));
    }
    return 0;
}
