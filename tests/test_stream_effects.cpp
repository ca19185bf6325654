// The effects on frames with strides: what their frames must be (the
// shared checks), then per family the strided call on padded frames
// against the packed export on the same pixels, the 32-bit layouts against
// BGR, and bad arguments leaving every byte alone.
#include <gtest/gtest.h>

#include <vector>

#include "camfx/camfx.h"
#include "camfx/stream.h"
#include "frame/planes.h"
#include "support/strided_frames.h"

namespace {

using camfx_test::FrameSet;
using Bytes = std::vector<uint8_t>;

// A valid frame pair of `layout` whose destination one case then spoils.
struct FramePair {
    FrameSet set;
    int src, dst;
    camfx_frame s, d;
    FramePair(int32_t w, int32_t h, int32_t layout)
    {
        src = set.add(w, h, layout, 5, 1);
        dst = set.add(w, h, layout, 3, 2);
        s = *set.frame(src);
        d = *set.frame(dst);
    }
};

TEST(StridedEffectChecks, FramesOfTheEffectLayoutsPass)
{
    for (const int32_t layout : {CAMFX_LAYOUT_BGR, CAMFX_LAYOUT_I420, CAMFX_LAYOUT_YUY2}) {
        FramePair f(6, 4, layout);
        EXPECT_EQ(check_effect_frames(&f.s, &f.d, EFFECT_LAYOUTS, FrameSharing::SEPARATE), CAMFX_OK) << layout;
        EXPECT_EQ(check_effect_frames(&f.s, &f.s, EFFECT_LAYOUTS, FrameSharing::IN_PLACE), CAMFX_OK) << layout;
    }
    FramePair odd(641, 3, CAMFX_LAYOUT_BGR);
    EXPECT_EQ(check_effect_frames(&odd.s, &odd.d, EFFECT_LAYOUTS, FrameSharing::SEPARATE), CAMFX_OK);
}

TEST(StridedEffectChecks, RefusesWhatTheEffectCannotTake)
{
    struct Case {
        const char *what;
        int32_t layout;
        void (*spoil)(camfx_frame &s, camfx_frame &d);
        FrameSharing sharing;
    };
    const Case cases[] = {
        {"null plane", CAMFX_LAYOUT_BGR, [](camfx_frame &, camfx_frame &d) { d.plane[0] = nullptr; },
         FrameSharing::SEPARATE},
        {"null chroma plane", CAMFX_LAYOUT_I420, [](camfx_frame &s, camfx_frame &) { s.plane[2] = nullptr; },
         FrameSharing::SEPARATE},
        {"zero width", CAMFX_LAYOUT_BGR, [](camfx_frame &s, camfx_frame &d) { s.width = d.width = 0; },
         FrameSharing::SEPARATE},
        {"negative height", CAMFX_LAYOUT_BGR, [](camfx_frame &s, camfx_frame &d) { s.height = d.height = -4; },
         FrameSharing::SEPARATE},
        {"sizes differ", CAMFX_LAYOUT_BGR, [](camfx_frame &, camfx_frame &d) { d.height = 2; }, FrameSharing::SEPARATE},
        {"layouts differ", CAMFX_LAYOUT_BGR, [](camfx_frame &, camfx_frame &d) { d.layout = CAMFX_LAYOUT_BGRX; },
         FrameSharing::SEPARATE},
        {"tracking layout", CAMFX_LAYOUT_BGR,
         [](camfx_frame &s, camfx_frame &d) { s.layout = d.layout = CAMFX_LAYOUT_BGR_BOTTOM_UP; },
         FrameSharing::SEPARATE},
        {"unknown layout", CAMFX_LAYOUT_BGR, [](camfx_frame &s, camfx_frame &d) { s.layout = d.layout = 10; },
         FrameSharing::SEPARATE},
        {"32-bit layout", CAMFX_LAYOUT_BGRA, [](camfx_frame &, camfx_frame &) {}, FrameSharing::SEPARATE},
        {"stride below a row", CAMFX_LAYOUT_BGR, [](camfx_frame &, camfx_frame &d) { d.stride[0] = 17; },
         FrameSharing::SEPARATE},
        {"negative stride", CAMFX_LAYOUT_YUY2, [](camfx_frame &s, camfx_frame &) { s.stride[0] = -12; },
         FrameSharing::SEPARATE},
        {"chroma stride below a row", CAMFX_LAYOUT_I420, [](camfx_frame &, camfx_frame &d) { d.stride[1] = 2; },
         FrameSharing::SEPARATE},
        {"I420 odd width", CAMFX_LAYOUT_I420, [](camfx_frame &s, camfx_frame &d) { s.width = d.width = 5; },
         FrameSharing::SEPARATE},
        {"I420 odd height", CAMFX_LAYOUT_I420, [](camfx_frame &s, camfx_frame &d) { s.height = d.height = 3; },
         FrameSharing::SEPARATE},
        {"YUY2 odd width", CAMFX_LAYOUT_YUY2, [](camfx_frame &s, camfx_frame &d) { s.width = d.width = 5; },
         FrameSharing::SEPARATE},
        {"in place where not allowed", CAMFX_LAYOUT_BGR, [](camfx_frame &s, camfx_frame &d) { d = s; },
         FrameSharing::SEPARATE},
        {"destination a row further", CAMFX_LAYOUT_BGR,
         [](camfx_frame &s, camfx_frame &d) {
             d = s;
             d.plane[0] += s.stride[0];
             d.height = s.height = 3;
         },
         FrameSharing::IN_PLACE},
        {"same planes, other stride", CAMFX_LAYOUT_BGR,
         [](camfx_frame &s, camfx_frame &d) {
             d = s;
             d.stride[0] = 18;
         },
         FrameSharing::IN_PLACE},
        {"chroma plane inside the source", CAMFX_LAYOUT_I420,
         [](camfx_frame &s, camfx_frame &d) { d.plane[2] = s.plane[1]; }, FrameSharing::IN_PLACE},
    };
    for (const Case &c : cases) {
        FramePair f(6, 4, c.layout);
        c.spoil(f.s, f.d);
        EXPECT_EQ(check_effect_frames(&f.s, &f.d, EFFECT_LAYOUTS, c.sharing), CAMFX_BAD_ARGUMENT) << c.what;
    }
    FramePair f(6, 4, CAMFX_LAYOUT_BGR);
    EXPECT_EQ(check_effect_frames(nullptr, &f.d, EFFECT_LAYOUTS, FrameSharing::SEPARATE), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(check_effect_frames(&f.s, nullptr, EFFECT_LAYOUTS, FrameSharing::SEPARATE), CAMFX_BAD_ARGUMENT);
}

// The effects' BGR is not a tracking layout: the tracker and the zoom
// refuse it and leave the frame alone.
TEST(StridedEffectChecks, TrackerAndZoomRefuseTheEffectsBgr)
{
    FrameSet set;
    const int i = set.add(64, 48, CAMFX_LAYOUT_BGR, 4, 3);
    camfx_tracker *tracker = camfx_tracker_create();
    ASSERT_NE(tracker, nullptr);
    FaceHit faces[CAMFX_MAX_FACES];
    int32_t count = -7;
    EXPECT_EQ(camfx_tracker_run(tracker, set.frame(i), faces, &count), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(count, -7);
    camfx_tracker_destroy(tracker);
    EXPECT_EQ(camfx_zoom(set.frame(i), 32, 24, 20, 20, 150), CAMFX_BAD_ARGUMENT);
    camfx_zoom_state state;
    camfx_zoom_state_init(&state, 64, 48);
    EXPECT_EQ(camfx_auto_zoom(set.frame(i), nullptr, 0, &state, CAMFX_AUTO_ZOOM_NEAREST), CAMFX_BAD_ARGUMENT);
    EXPECT_TRUE(set.untouched());
}

} // namespace
