// The effects on frames that move pixels (crop-and-scale, diffuse, tiles,
// wave, the animation): on padded frames of every layout each writes the
// bytes its export writes on the packed pixels, leaves the bytes between
// rows alone, and refuses bad frames without writing; the 32-bit layouts
// give the BGR result on their colour bytes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "camfx/stream.h"
#include "effects/auto_animation.h"
#include "platform/random.h"
#include "support/strided_frames.h"
#include "support/test_support.h"

namespace {

using camfx_test::FrameSet;
using Bytes = std::vector<uint8_t>;

int32_t format_of(int32_t layout)
{
    return layout == CAMFX_LAYOUT_I420 ? CAMFX_EFFECT_I420
                                       : (layout == CAMFX_LAYOUT_YUY2 ? CAMFX_EFFECT_YUY2 : CAMFX_EFFECT_RGB24);
}

// One function on frames beside its export. `packed` runs the export on
// packed buffers of an effect format after camfx_srand(seed); `strided`
// runs the function on frames with a generator seeded with seed (the
// effects without one ignore it) and returns the generator's state after
// in *state.
struct Move {
    std::string name;
    std::vector<int32_t> layouts;
    bool in_place;
    std::function<void(uint8_t *src, uint8_t *dst, int32_t w, int32_t h, int32_t format)> packed;
    std::function<camfx_result(camfx_generator *g, const camfx_frame *src, const camfx_frame *dst)> strided;
};

std::vector<Move> moves()
{
    const std::vector<int32_t> all = {CAMFX_LAYOUT_BGR,  CAMFX_LAYOUT_I420, CAMFX_LAYOUT_YUY2, CAMFX_LAYOUT_BGRX,
                                      CAMFX_LAYOUT_RGBX, CAMFX_LAYOUT_BGRA, CAMFX_LAYOUT_RGBA};
    std::vector<Move> m;
    // Windows inside, at the largest corner (the last column and row blend
    // with the next row and past the last), past the frame, and p 0.
    struct Window {
        int32_t percent, left, top;
    };
    for (const Window w :
         {Window{73, 3, 2}, Window{50, 1000, 1000}, Window{356, -5, 1}, Window{0, 4, 3}, Window{150, 2, 5}}) {
        const std::string args = std::to_string(w.percent) + "," + std::to_string(w.left) + "," + std::to_string(w.top);
        m.push_back({"resize " + args, all, false,
                     [=](uint8_t *s, uint8_t *d, int32_t wd, int32_t h, int32_t f) {
                         FxVideoResize(s, d, wd, h, w.percent, w.left, w.top, f);
                     },
                     [=](camfx_generator *, const camfx_frame *s, const camfx_frame *d) {
                         return camfx_resize(s, d, w.percent, w.left, w.top);
                     }});
        m.push_back({"crop zoom " + args, all, false,
                     [=](uint8_t *s, uint8_t *d, int32_t wd, int32_t h, int32_t f) {
                         FxVideoZoom(s, d, wd, h, w.left, w.top, w.percent, f);
                     },
                     [=](camfx_generator *, const camfx_frame *s, const camfx_frame *d) {
                         return camfx_crop_zoom(s, d, w.left, w.top, w.percent);
                     }});
    }
    m.push_back(
        {"diffuse", all, true,
         [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t f) { FxVideoDiffuse(s, d, w, h, f); },
         [](camfx_generator *g, const camfx_frame *s, const camfx_frame *d) { return camfx_diffuse(g, s, d); }});
    m.push_back({"grid",
                 {CAMFX_LAYOUT_BGR, CAMFX_LAYOUT_I420, CAMFX_LAYOUT_YUY2, CAMFX_LAYOUT_BGRX, CAMFX_LAYOUT_RGBX},
                 false,
                 [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t f) { SFGrid(s, d, w, h, f); },
                 [](camfx_generator *g, const camfx_frame *s, const camfx_frame *d) { return camfx_grid(g, s, d); }});
    m.push_back({"blow", all, false,
                 [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t f) { SFBlow(s, d, w, h, f); },
                 [](camfx_generator *g, const camfx_frame *s, const camfx_frame *d) { return camfx_blow(g, s, d); }});
    // Amplitudes inside the frame, past it, and divisors that the jitter
    // can bring to 0.
    struct Wave {
        int32_t amplitude, column_divisor, row_divisor;
    };
    for (const Wave w : {Wave{4, 10, 8}, Wave{-7, 3, 2}, Wave{900, 2, 13}}) {
        const std::string args =
            std::to_string(w.amplitude) + "," + std::to_string(w.column_divisor) + "," + std::to_string(w.row_divisor);
        m.push_back({"wave " + args, all, false,
                     [=](uint8_t *s, uint8_t *d, int32_t wd, int32_t h, int32_t f) {
                         SFWaveWrap(s, d, wd, h, w.amplitude, w.column_divisor, w.row_divisor, f);
                     },
                     [=](camfx_generator *g, const camfx_frame *s, const camfx_frame *d) {
                         return camfx_wave_wrap(g, s, d, w.amplitude, w.column_divisor, w.row_divisor);
                     }});
    }
    return m;
}

// The functions with a state of their own, for the bad frames: a refused
// frame leaves the state as it was (the first good call copies the frame).
std::vector<Move> stateful_moves()
{
    return {{"animation", {}, false, nullptr, [](camfx_generator *, const camfx_frame *s, const camfx_frame *d) {
                 static camfx_animation *animation = camfx_animation_create();
                 return camfx_animation_run(animation, s, d);
             }}};
}

struct Size {
    int32_t w, h;
};

// Even sizes (I420 and YUY2 take no others) and odd widths for the rest.
std::vector<Size> sizes(int32_t layout)
{
    if (layout == CAMFX_LAYOUT_I420)
        return {{2, 2}, {4, 4}, {6, 4}, {42, 18}, {642, 84}};
    if (layout == CAMFX_LAYOUT_YUY2)
        return {{2, 1}, {4, 3}, {6, 5}, {42, 17}, {642, 84}};
    return {{1, 1}, {3, 3}, {5, 3}, {41, 17}, {642, 83}};
}

// What the export makes of the packed pixels of src and dst; for a 32-bit
// layout the BGR result on the colour bytes, and the fourth bytes as the
// BGR result on pixels whose three bytes are the fourth byte.
Bytes expected_output(const Move &m, const Bytes &src, const Bytes &dst, Size s, int32_t layout, uint32_t seed,
                      uint32_t *state_after)
{
    auto run = [&](Bytes in, Bytes out, int32_t format) {
        camfx_srand(seed);
        m.packed(in.data(), m.in_place && &src == &dst ? in.data() : out.data(), s.w, s.h, format);
        EXPECT_TRUE(platform_rand_state(state_after));
        return m.in_place && &src == &dst ? in : out;
    };
    if (layout == CAMFX_LAYOUT_BGR || layout == CAMFX_LAYOUT_I420 || layout == CAMFX_LAYOUT_YUY2)
        return run(src, dst, format_of(layout));
    Bytes out = dst;
    camfx_test::bgr_into_quad(run(camfx_test::quad_to_bgr(src, layout), camfx_test::quad_to_bgr(dst, layout), 0), out,
                              layout);
    auto fourths = [](const Bytes &quad) {
        Bytes b(quad.size() / 4 * 3);
        for (size_t p = 0; p < quad.size() / 4; ++p)
            b[3 * p] = b[3 * p + 1] = b[3 * p + 2] = quad[4 * p + 3];
        return b;
    };
    const Bytes fourth = run(fourths(src), fourths(dst), 0);
    for (size_t p = 0; p < out.size() / 4; ++p)
        out[4 * p + 3] = fourth[3 * p];
    return out;
}

TEST(StridedMoves, PaddedFramesGiveTheExportsBytesInEveryLayout)
{
    for (const Move &m : moves())
        for (const int32_t layout : m.layouts)
            for (const Size s : sizes(layout)) {
                SCOPED_TRACE(m.name + " " + camfx_test::describe_frame(s.w, s.h, layout, 5));
                const uint32_t seed = 7u * (uint32_t)s.w + (uint32_t)layout;
                FrameSet set;
                const int src = set.add(s.w, s.h, layout, 5, seed), dst = set.add(s.w, s.h, layout, 3, seed + 1);
                uint32_t state = 0;
                set.packed(dst) = expected_output(m, set.packed(src), set.packed(dst), s, layout, seed, &state);
                camfx_generator g;
                camfx_generator_seed(&g, seed);
                ASSERT_EQ(m.strided(&g, set.frame(src), set.frame(dst)), CAMFX_OK);
                EXPECT_TRUE(set.matches());
                EXPECT_EQ(g.state, state);
                if (!m.in_place)
                    continue;
                FrameSet one;
                const int f = one.add(s.w, s.h, layout, 4, seed);
                one.packed(f) = expected_output(m, one.packed(f), one.packed(f), s, layout, seed, &state);
                camfx_generator_seed(&g, seed);
                ASSERT_EQ(m.strided(&g, one.frame(f), one.frame(f)), CAMFX_OK);
                EXPECT_TRUE(one.matches()) << "in place";
            }
    camfx_srand(1);
}

// A whole animation cycle (zoom in, the pans with their overshoot, zoom out)
// on padded frames: frame for frame the bytes of FxVideoAuto on a library
// just loaded; the 32-bit layouts as BGR animations of their colour bytes
// and of their fourth bytes.
TEST(StridedMoves, AnimationFollowsTheExportFrameForFrame)
{
    const int32_t w = 86, h = 40;
    constexpr int CALLS = 440;
    const int32_t layouts[] = {CAMFX_LAYOUT_BGR,  CAMFX_LAYOUT_I420, CAMFX_LAYOUT_YUY2, CAMFX_LAYOUT_BGRX,
                               CAMFX_LAYOUT_RGBX, CAMFX_LAYOUT_BGRA, CAMFX_LAYOUT_RGBA};
    for (const int32_t layout : layouts) {
        SCOPED_TRACE(camfx_test::describe_frame(w, h, layout, 6));
        FrameSet set;
        const int src = set.add(w, h, layout, 6, 5), dst = set.add(w, h, layout, 3, 6);
        const bool quad = layout >= CAMFX_LAYOUT_BGRX && layout <= CAMFX_LAYOUT_RGBA;
        // The export's packed frames: one, or the colour bytes and the
        // fourth bytes of a 32-bit frame.
        std::vector<Bytes> srcs, dsts;
        auto fourths = [](const Bytes &q) {
            Bytes b(q.size() / 4 * 3);
            for (size_t p = 0; p < q.size() / 4; ++p)
                b[3 * p] = b[3 * p + 1] = b[3 * p + 2] = q[4 * p + 3];
            return b;
        };
        if (quad) {
            srcs = {camfx_test::quad_to_bgr(set.packed(src), layout), fourths(set.packed(src))};
            dsts = {camfx_test::quad_to_bgr(set.packed(dst), layout), fourths(set.packed(dst))};
        } else {
            srcs = {set.packed(src)};
            dsts = {set.packed(dst)};
        }
        std::vector<AutoAnimationState> states(srcs.size(), AUTO_ANIMATION_AT_LOAD);
        camfx_animation *animation = camfx_animation_create();
        ASSERT_NE(animation, nullptr);
        for (int call = 0; call < CALLS; ++call) {
            for (size_t k = 0; k < srcs.size(); ++k) {
                auto_animation = states[k];
                FxVideoAuto(srcs[k].data(), dsts[k].data(), w, h, format_of(layout));
                states[k] = auto_animation;
            }
            if (quad) {
                Bytes expected = set.packed(dst);
                camfx_test::bgr_into_quad(dsts[0], expected, layout);
                for (size_t p = 0; p < expected.size() / 4; ++p)
                    expected[4 * p + 3] = dsts[1][3 * p];
                set.packed(dst) = expected;
            } else {
                set.packed(dst) = dsts[0];
            }
            ASSERT_EQ(camfx_animation_run(animation, set.frame(src), set.frame(dst)), CAMFX_OK);
            ASSERT_TRUE(set.matches()) << "call " << call;
        }
        camfx_animation_destroy(animation);
    }
    auto_animation_reset();
}

// Frames the functions refuse: nothing is written and the generator stays.
TEST(StridedMoves, BadFramesChangeNothing)
{
    struct Spoil {
        const char *what;
        int32_t layout;
        std::function<void(camfx_frame &s, camfx_frame &d)> spoil;
    };
    const Spoil spoils[] = {
        {"null plane", CAMFX_LAYOUT_BGR, [](camfx_frame &, camfx_frame &d) { d.plane[0] = nullptr; }},
        {"null chroma plane", CAMFX_LAYOUT_I420, [](camfx_frame &s, camfx_frame &) { s.plane[1] = nullptr; }},
        {"zero height", CAMFX_LAYOUT_BGRA, [](camfx_frame &s, camfx_frame &d) { s.height = d.height = 0; }},
        {"sizes differ", CAMFX_LAYOUT_YUY2, [](camfx_frame &, camfx_frame &d) { d.width = 4; }},
        {"layouts differ", CAMFX_LAYOUT_BGRX, [](camfx_frame &, camfx_frame &d) { d.layout = CAMFX_LAYOUT_RGBX; }},
        {"stride below a row", CAMFX_LAYOUT_BGR, [](camfx_frame &s, camfx_frame &) { s.stride[0] = 17; }},
        {"chroma stride below a row", CAMFX_LAYOUT_I420, [](camfx_frame &, camfx_frame &d) { d.stride[2] = 2; }},
        {"odd I420 width", CAMFX_LAYOUT_I420, [](camfx_frame &s, camfx_frame &d) { s.width = d.width = 5; }},
        {"odd YUY2 width", CAMFX_LAYOUT_YUY2, [](camfx_frame &s, camfx_frame &d) { s.width = d.width = 5; }},
        {"tracking layout", CAMFX_LAYOUT_BGR,
         [](camfx_frame &s, camfx_frame &d) { s.layout = d.layout = CAMFX_LAYOUT_UYVY; }},
        {"unknown layout", CAMFX_LAYOUT_BGR, [](camfx_frame &s, camfx_frame &d) { s.layout = d.layout = 99; }},
        {"destination inside the source", CAMFX_LAYOUT_BGR,
         [](camfx_frame &s, camfx_frame &d) {
             d = s;
             d.plane[0] += s.stride[0];
             s.height = d.height = 2;
         }},
    };
    std::vector<Move> all = moves();
    for (const Move &m : stateful_moves())
        all.push_back(m);
    for (const Move &m : all)
        for (const Spoil &sp : spoils) {
            SCOPED_TRACE(m.name + ": " + sp.what);
            FrameSet set;
            const int src = set.add(6, 4, sp.layout, 5, 1), dst = set.add(6, 4, sp.layout, 3, 2);
            camfx_frame s = *set.frame(src), d = *set.frame(dst);
            sp.spoil(s, d);
            camfx_generator g = {99};
            EXPECT_EQ(m.strided(&g, &s, &d), CAMFX_BAD_ARGUMENT);
            EXPECT_EQ(m.strided(&g, nullptr, &d), CAMFX_BAD_ARGUMENT);
            EXPECT_EQ(m.strided(&g, &s, nullptr), CAMFX_BAD_ARGUMENT);
            EXPECT_TRUE(set.untouched());
            EXPECT_EQ(g.state, 99u);
        }
    // After all those refusals the animation's first good call copies.
    FrameSet set;
    const int src = set.add(6, 4, CAMFX_LAYOUT_BGR, 5, 1), dst = set.add(6, 4, CAMFX_LAYOUT_BGR, 3, 2);
    set.packed(dst) = set.packed(src);
    EXPECT_EQ(stateful_moves()[0].strided(nullptr, set.frame(src), set.frame(dst)), CAMFX_OK);
    EXPECT_TRUE(set.matches());
    // In place where the function does not work in place.
    for (const Move &m : all) {
        if (m.in_place)
            continue;
        FrameSet set;
        const int f = set.add(6, 4, CAMFX_LAYOUT_BGR, 3, 1);
        camfx_generator g = {99};
        EXPECT_EQ(m.strided(&g, set.frame(f), set.frame(f)), CAMFX_BAD_ARGUMENT) << m.name;
        EXPECT_TRUE(set.untouched()) << m.name;
    }
}

} // namespace
