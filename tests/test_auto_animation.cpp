// The automatic zoom animation: the first calls, one whole cycle step by
// step against resizes with the window each step must use, the pan step
// and the overshoot, and the calls that leave dst alone.
#include <gtest/gtest.h>

#include <vector>

#include "camfx/camfx.h"
#include "camfx/stream.h"
#include "effects/auto_animation.h"
#include "support/effect_frames.h"
#include "support/test_support.h"

using camfx_test::pattern_bytes;
using camfx_test::random_bytes;

using Bytes = std::vector<uint8_t>;

namespace {

// One acting call: the resize it makes, or none.
struct Step {
    bool writes;
    int32_t percent, left, top;
};

// The acting calls of one cycle, from the pan step and the offsets at
// which the outward pan stops.
std::vector<Step> one_cycle(int32_t step, int32_t last_left, int32_t last_top)
{
    std::vector<Step> steps;
    for (int32_t p = 99; p >= 50; --p)
        steps.push_back({true, p, 0, 0});
    for (int32_t l = step; l <= last_left; l += step)
        steps.push_back({true, 50, l, 0});
    for (int32_t t = step; t <= last_top; t += step)
        steps.push_back({true, 50, last_left, t});
    steps.push_back({false, 0, 0, 0});
    for (int32_t l = last_left - step; l >= 0; l -= step)
        steps.push_back({true, 50, l, last_top});
    for (int32_t t = last_top - step; t >= 0; t -= step)
        steps.push_back({true, 50, 0, t});
    steps.push_back({false, 0, 0, 0});
    for (int32_t p = 51; p <= 100; ++p)
        steps.push_back({true, p, 0, 0});
    steps.push_back({false, 0, 0, 0});
    return steps;
}

class AutoAnimation : public testing::Test {
protected:
    void SetUp() override { auto_animation_reset(); }
    void TearDown() override { auto_animation_reset(); }
};

} // namespace

TEST_F(AutoAnimation, FirstCallCopiesSecondSkipsThirdZoomsTo99)
{
    for (int32_t format = 0; format < 3; ++format) {
        auto_animation_reset();
        const int32_t w = 8, h = 6;
        Bytes src = random_bytes(static_cast<size_t>(frame_bytes(w, h, format)), 50 + format);
        Bytes dst = pattern_bytes(src.size());
        FxVideoAuto(src.data(), dst.data(), w, h, format);
        EXPECT_EQ(dst, src) << format;
        dst = pattern_bytes(src.size());
        FxVideoAuto(src.data(), dst.data(), w, h, format);
        EXPECT_EQ(dst, pattern_bytes(src.size())) << format;
        FxVideoAuto(src.data(), dst.data(), w, h, format);
        Bytes expect(src.size(), 0);
        FxVideoResize(src.data(), expect.data(), w, h, 99, 0, 0, format);
        EXPECT_EQ(dst, expect) << format;
        EXPECT_EQ(auto_animation.step, 10);
    }
}

TEST_F(AutoAnimation, CycleAt320x240WritesEachStepsWindow)
{
    const int32_t w = 320, h = 240, format = CAMFX_EFFECT_I420;
    const std::vector<Step> cycle = one_cycle(5, 160, 120);
    ASSERT_EQ(cycle.size(), 215u);
    Bytes src = random_bytes(static_cast<size_t>(frame_bytes(w, h, format)), 60);
    const Bytes marker = pattern_bytes(src.size());
    Bytes dst = marker, expect(src.size());
    FxVideoAuto(src.data(), dst.data(), w, h, format);
    ASSERT_EQ(auto_animation.step, 5);
    // One cycle and the first step of the next; each acting call follows
    // one that writes nothing.
    std::vector<Step> steps = cycle;
    steps.push_back(cycle.front());
    for (size_t n = 0; n < steps.size(); ++n) {
        dst = marker;
        FxVideoAuto(src.data(), dst.data(), w, h, format);
        ASSERT_EQ(dst, marker) << "idle call before step " << n;
        FxVideoAuto(src.data(), dst.data(), w, h, format);
        const Step &s = steps[n];
        if (!s.writes) {
            ASSERT_EQ(dst, marker) << "step " << n;
            continue;
        }
        FxVideoResize(src.data(), expect.data(), w, h, s.percent, s.left, s.top, format);
        ASSERT_EQ(dst, expect) << "step " << n << ": " << s.percent << " at " << s.left << ", " << s.top;
    }
}

TEST_F(AutoAnimation, StepAndOvershootFollowTheFirstWidth)
{
    struct Case {
        int32_t width, height, step, last_left, last_top;
    } cases[] = {
        {640, 480, 10, 320, 240},
        {352, 288, 10, 180, 150}, // the first multiples of 10 not below 176 and 144
        {320, 100, 5, 160, 50},
        {7, 3, 10, 10, 10},
    };
    for (const Case &c : cases) {
        auto_animation_reset();
        // An unknown format writes nothing at all, first call included, while
        // the state advances as it would.
        Bytes dst = pattern_bytes(16);
        const Bytes marker = dst;
        FxVideoAuto(nullptr, dst.data(), c.width, c.height, 7);
        EXPECT_EQ(auto_animation.step, c.step);
        const std::vector<Step> cycle = one_cycle(c.step, c.last_left, c.last_top);
        if (c.width == 640) {
            EXPECT_EQ(cycle.size(), 215u);
        }
        for (int round = 0; round < 2; ++round)
            for (size_t n = 0; n < cycle.size(); ++n) {
                FxVideoAuto(nullptr, dst.data(), c.width, c.height, 7);
                FxVideoAuto(nullptr, dst.data(), c.width, c.height, 7);
                if (!cycle[n].writes)
                    continue;
                ASSERT_EQ(auto_animation.percent, cycle[n].percent) << c.width << " step " << n;
                ASSERT_EQ(auto_animation.left, cycle[n].left) << c.width << " step " << n;
                ASSERT_EQ(auto_animation.top, cycle[n].top) << c.width << " step " << n;
            }
        EXPECT_EQ(dst, marker);
    }
    // Later frames of another width keep the first call's step.
    auto_animation_reset();
    Bytes dst(4);
    FxVideoAuto(nullptr, dst.data(), 320, 2, 3);
    FxVideoAuto(nullptr, dst.data(), 640, 2, 3);
    EXPECT_EQ(auto_animation.step, 5);
}

TEST_F(AutoAnimation, PanOvershootStaysInsideTheFrame)
{
    // 352x288 YUY2 (step 10): the outward pan ends at left 180, top 150,
    // windows that reach past the right and bottom edges.
    const int32_t w = 352, h = 288, format = CAMFX_EFFECT_YUY2;
    Bytes src = random_bytes(static_cast<size_t>(frame_bytes(w, h, format)), 70);
    Bytes dst(src.size());
    FxVideoAuto(src.data(), dst.data(), w, h, format);
    const size_t acting = 50 + 18 + 15;
    for (size_t n = 0; n < 2 * acting; ++n)
        FxVideoAuto(src.data(), dst.data(), w, h, format);
    ASSERT_EQ(auto_animation.left, 180);
    ASSERT_EQ(auto_animation.top, 150);
    Bytes expect(src.size());
    FxVideoResize(src.data(), expect.data(), w, h, 50, 180, 150, format);
    EXPECT_EQ(dst, expect);
}

TEST_F(AutoAnimation, EmptySizesWriteNothing)
{
    Bytes src = pattern_bytes(64, 1), dst = pattern_bytes(64, 2);
    const Bytes before = dst;
    for (auto [w, h] : {std::pair{0, 4}, {4, 0}, {-4, -4}})
        for (int32_t format = 0; format < 3; ++format) {
            auto_animation_reset();
            for (int n = 0; n < 8; ++n)
                FxVideoAuto(src.data(), dst.data(), w, h, format);
        }
    EXPECT_EQ(dst, before);
}

namespace {

// camfx_animation_run on packed buffers.
camfx_result run(camfx_animation *animation, uint8_t *src, uint8_t *dst, int32_t w, int32_t h, int32_t format)
{
    return camfx_test::on_effect_frames(src, dst, w, h, format, [&](const camfx_frame *s, const camfx_frame *d) {
        return camfx_animation_run(animation, s, d);
    });
}

// Two animations run side by side, each on its own frames: each writes
// what FxVideoAuto writes for its frames alone on a library just loaded.
TEST_F(AutoAnimation, AnimationsKeepTheirOwnState)
{
    const int32_t w = 64, h = 48;
    const Bytes a_src = random_bytes((size_t)frame_bytes(w, h, CAMFX_EFFECT_YUY2), 1);
    const Bytes b_src = random_bytes((size_t)frame_bytes(w + 16, h, CAMFX_EFFECT_RGB24), 2);
    constexpr int CALLS = 260;
    auto export_run = [&](const Bytes &src, int32_t width, int32_t format) {
        auto_animation_reset();
        Bytes s = src, dst(src.size(), 0);
        std::vector<Bytes> frames;
        for (int i = 0; i < CALLS; ++i) {
            FxVideoAuto(s.data(), dst.data(), width, h, format);
            frames.push_back(dst);
        }
        return frames;
    };
    const std::vector<Bytes> a_expected = export_run(a_src, w, CAMFX_EFFECT_YUY2);
    const std::vector<Bytes> b_expected = export_run(b_src, w + 16, CAMFX_EFFECT_RGB24);
    camfx_animation *a = camfx_animation_create();
    camfx_animation *b = camfx_animation_create();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Bytes as = a_src, bs = b_src, ad(a_src.size(), 0), bd(b_src.size(), 0);
    for (int i = 0; i < CALLS; ++i) {
        ASSERT_EQ(run(a, as.data(), ad.data(), w, h, CAMFX_EFFECT_YUY2), CAMFX_OK);
        ASSERT_EQ(run(b, bs.data(), bd.data(), w + 16, h, CAMFX_EFFECT_RGB24), CAMFX_OK);
        ASSERT_EQ(ad, a_expected[(size_t)i]) << i;
        ASSERT_EQ(bd, b_expected[(size_t)i]) << i;
    }
    camfx_animation_destroy(a);
    camfx_animation_destroy(b);
}

// A bad argument changes neither dst nor the animation: the next good call
// is still the first.
TEST_F(AutoAnimation, BadArgumentsLeaveTheAnimationAlone)
{
    const int32_t w = 32, h = 24;
    Bytes src = random_bytes((size_t)frame_bytes(w, h, CAMFX_EFFECT_I420), 3);
    Bytes dst = pattern_bytes(src.size());
    const Bytes before = dst;
    camfx_animation *a = camfx_animation_create();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(run(nullptr, src.data(), dst.data(), w, h, CAMFX_EFFECT_I420), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(run(a, nullptr, dst.data(), w, h, CAMFX_EFFECT_I420), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(run(a, src.data(), nullptr, w, h, CAMFX_EFFECT_I420), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(run(a, src.data(), dst.data(), 0, h, CAMFX_EFFECT_I420), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(run(a, src.data(), dst.data(), w, -1, CAMFX_EFFECT_I420), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(run(a, src.data(), dst.data(), w, h, 3), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(dst, before);
    // The first good call copies the frame.
    EXPECT_EQ(run(a, src.data(), dst.data(), w, h, CAMFX_EFFECT_I420), CAMFX_OK);
    EXPECT_EQ(dst, src);
    camfx_animation_destroy(a);
    camfx_animation_destroy(nullptr);
}

} // namespace
