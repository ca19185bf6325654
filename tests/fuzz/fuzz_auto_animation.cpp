// Fuzz target for FxVideoAuto's zoom-and-pan state machine.
//
// Each input is a run of calls (frame size and format mostly held, now and
// then changed, sometimes far outside the interface). The target keeps its
// own model of the animation state, which lives as long as the process, as
// the library's does, and checks every call against it:
// - the first call of the process copies the frame (nothing for a format
//   without a size);
// - a call that the model says writes nothing leaves dst as it was;
// - an acting call writes exactly what FxVideoResize writes with the
//   model's percentage and window corner into a dst with the same prior
//   contents (on the plain path of FxVideoResize, against the animation on
//   the fast one);
// - src is only read, buffers are exactly frame_bytes long, and no pool
//   block is left allocated.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/cpu.h"

using camfx_fuzz::Buffer;
using camfx_fuzz::Input;

namespace {

constexpr int64_t MAX_FRAME_BYTES = 1 << 12;

// The animation as the library must run it, from the values at load.
struct Model {
    bool initialised = false;
    uint8_t call_count = 0;
    uint8_t percent = 0;
    uint8_t phase = 0;
    uint8_t direction = 0;
    int32_t left = 0;
    int32_t top = 0;
    uint8_t step = 10;
};

Model model;

struct Step {
    enum Kind { NOTHING, COPY, RESIZE } kind;
    int32_t left, top;
};

// Advances the model by one call and says what the call writes.
Step advance(int32_t width, int32_t height)
{
    Model &m = model;
    if (!m.initialised) {
        m.step = width == 320 ? 5 : 10;
        m.call_count = 0;
        m.initialised = true;
        m.direction = 0;
        m.percent = 100;
        m.phase = 0;
        m.left = m.top = 0;
        return {Step::COPY, 0, 0};
    }
    m.call_count = (uint8_t)(m.call_count + 1);
    if (m.call_count <= 1)
        return {Step::NOTHING, 0, 0};
    m.call_count = 0;
    if (m.phase == 1) {
        if (m.percent >= 100) {
            m.percent = 100;
            m.phase = 0;
            m.left = m.top = 0;
            return {Step::NOTHING, 0, 0};
        }
        ++m.percent;
        return {Step::RESIZE, 0, 0};
    }
    if (m.percent >= 51) {
        --m.percent;
        return {Step::RESIZE, 0, 0};
    }
    if (m.direction == 0) {
        if (m.left < width / 2) {
            m.left += m.step;
            return {Step::RESIZE, m.left, 0};
        }
        if (m.top < height / 2) {
            m.top += m.step;
            return {Step::RESIZE, m.left, m.top};
        }
        m.direction = 1;
        return {Step::NOTHING, 0, 0};
    }
    if (m.left > 0) {
        m.left -= m.step;
        return {Step::RESIZE, m.left, m.top};
    }
    if (m.top > 0) {
        m.top -= m.step;
        return {Step::RESIZE, m.left, m.top};
    }
    m.direction = 0;
    m.phase = 1;
    m.left = m.top = 0;
    return {Step::NOTHING, 0, 0};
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

        const Step step = advance(width, height);
        if (verbose)
            std::fprintf(stderr, "call %d %dx%d format %d: %s percent %d left %d top %d\n", c, width, height,
                         format, step.kind == Step::NOTHING ? "nothing" : step.kind == Step::COPY ? "copy" : "resize",
                         model.percent, step.left, step.top);
        if (step.kind == Step::COPY)
            expected.assign(src_before);
        else if (step.kind == Step::RESIZE) {
            camfx_force_plain(true);
            FxVideoResize(src.data(), expected.data(), width, height, model.percent, step.left, step.top, format);
            camfx_force_plain(false);
        }

        const int live_before = camfx_live_allocations();
        FxVideoAuto(src.data(), dst.data(), width, height, format);
        FUZZ_CHECK(camfx_live_allocations() == live_before);
        FUZZ_CHECK(src.equals(src_before));
        FUZZ_CHECK(dst.equals(expected.copy()));
    }
    return 0;
}
