// The fast kernels of the effects on frames that move pixels against the
// plain ones, on padded frames of every layout they take: random windows
// for crop-and-scale (the largest corners among them, whose last column
// blends with the next row), whose table kernels stand in for the plain
// loops on every level and so are compared with those loops as well.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>

#include "camfx/stream.h"
#include "effects/crop_scale.h"
#include "effects/wave.h"
#include "support/fast_paths.h"
#include "support/strided_frames.h"

namespace {

using camfx_test::fast_equals_plain;
using camfx_test::FrameSet;

constexpr int32_t LAYOUTS[] = {CAMFX_LAYOUT_BGR,  CAMFX_LAYOUT_I420, CAMFX_LAYOUT_YUY2, CAMFX_LAYOUT_BGRX,
                               CAMFX_LAYOUT_RGBX, CAMFX_LAYOUT_BGRA, CAMFX_LAYOUT_RGBA};

struct Size {
    int32_t w, h;
};

constexpr Size SIZES[] = {{2, 2}, {6, 4}, {18, 10}, {34, 6}, {130, 12}, {642, 48}};

TEST(StridedMovesFastPath, ResizeEqualsPlainOnPaddedFrames)
{
    std::mt19937 rng(21);
    for (const int32_t layout : LAYOUTS)
        for (const Size s : SIZES) {
            FrameSet set;
            const int src = set.add(s.w, s.h, layout, 7, rng()), dst = set.add(s.w, s.h, layout, 2, rng());
            for (int round = 0; round < 8; ++round) {
                const int32_t p = round == 0 ? 50 : (round == 1 ? 100 : (int32_t)(rng() % 256));
                // The largest corner of p, then corners inside and outside.
                const int32_t left =
                    round < 2 ? s.w - p * s.w / 100 : (int32_t)(rng() % (uint32_t)(2 * s.w + 4)) - s.w / 2 - 2;
                const int32_t top =
                    round < 2 ? s.h - p * s.h / 100 : (int32_t)(rng() % (uint32_t)(2 * s.h + 4)) - s.h / 2 - 2;
                FrameSet expected = set;
                fx_video_resize_plain(resize_strided_frames(*expected.frame(src), *expected.frame(dst)), p & 0xFF, left,
                                      top);
                const std::string where = camfx_test::describe_frame(s.w, s.h, layout, 7) + " p " + std::to_string(p) +
                                          " corner " + std::to_string(left) + "," + std::to_string(top);
                EXPECT_TRUE(fast_equals_plain(set, [&](FrameSet &f) {
                    ASSERT_EQ(camfx_resize(f.frame(src), f.frame(dst), p, left, top), CAMFX_OK);
                    EXPECT_TRUE(f == expected) << where;
                })) << where;
            }
        }
}

TEST(StridedMovesFastPath, ExactDoublingEqualsPlainOnPaddedFrames)
{
    // p = 50 in I420, BGR, YUY2 and 4-byte pixels, which double without
    // tables: padded rows, chroma rows of odd and even widths, corners from
    // 0 to past the largest one, where the window's last column blends with
    // the next row.
    std::mt19937 rng(22);
    const Size sizes[] = {{2, 2}, {10, 4}, {34, 10}, {36, 34}, {66, 20}, {642, 30}};
    for (const int32_t layout :
         {CAMFX_LAYOUT_I420, CAMFX_LAYOUT_BGR, CAMFX_LAYOUT_YUY2, CAMFX_LAYOUT_BGRX, CAMFX_LAYOUT_RGBA})
        for (const Size s : sizes) {
            FrameSet set;
            const int src = set.add(s.w, s.h, layout, 9, rng()), dst = set.add(s.w, s.h, layout, 3, rng());
            const int32_t lefts[] = {0, 5, s.w - s.w / 2, s.w - s.w / 2 + 1, s.w - 3, s.w - 1};
            const int32_t tops[] = {0, 4, s.h - s.h / 2, s.h - 2, s.h - 1, 1};
            for (int round = 0; round < 6; ++round) {
                const int32_t left = lefts[round], top = tops[(round + 2) % 6];
                FrameSet expected = set;
                fx_video_resize_plain(resize_strided_frames(*expected.frame(src), *expected.frame(dst)), 50, left, top);
                const std::string where = camfx_test::describe_frame(s.w, s.h, layout, 9) + " corner " +
                                          std::to_string(left) + "," + std::to_string(top);
                EXPECT_TRUE(fast_equals_plain(set, [&](FrameSet &f) {
                    ASSERT_EQ(camfx_resize(f.frame(src), f.frame(dst), 50, left, top), CAMFX_OK);
                    EXPECT_TRUE(f == expected) << where;
                })) << where;
            }
        }
}

// The frames and the generator after a call.
struct GeneratorRun {
    FrameSet set;
    camfx_generator generator;
    bool operator==(const GeneratorRun &o) const { return set == o.set && generator.state == o.generator.state; }
};

struct RandomMove {
    const char *name;
    camfx_result (*call)(camfx_generator *, const camfx_frame *, const camfx_frame *);
    bool in_place;
    bool quads_with_alpha;
};

// The random effects src to dst (and diffuse in place: its row kernels,
// its group kernels), on frames wide and tall enough for the groups and
// the grid's tiles and narrower than a group.
TEST(StridedMovesFastPath, RandomEffectsEqualPlainOnPaddedFrames)
{
    constexpr Size RANDOM_SIZES[] = {{2, 2}, {6, 4}, {34, 20}, {82, 44}, {642, 48}};
    const RandomMove cases[] = {
        {"diffuse", camfx_diffuse, true, true}, {"grid", camfx_grid, false, false}, {"blow", camfx_blow, false, true}};
    for (const RandomMove &c : cases)
        for (const int32_t layout : LAYOUTS) {
            if (!c.quads_with_alpha && (layout == CAMFX_LAYOUT_BGRA || layout == CAMFX_LAYOUT_RGBA))
                continue;
            for (const Size s : RANDOM_SIZES)
                for (const bool in_place : {false, true}) {
                    if (in_place && !c.in_place)
                        continue;
                    GeneratorRun input;
                    const int src = input.set.add(s.w, s.h, layout, 9, (uint32_t)s.w),
                              dst = input.set.add(s.w, s.h, layout, 4, (uint32_t)s.h);
                    camfx_generator_seed(&input.generator, 31u + (uint32_t)layout);
                    EXPECT_TRUE(fast_equals_plain(input,
                                                  [&](GeneratorRun &r) {
                                                      camfx_frame *from = r.set.frame(src),
                                                                  *to = in_place ? from : r.set.frame(dst);
                                                      ASSERT_EQ(c.call(&r.generator, from, to), CAMFX_OK);
                                                  }))
                        << c.name << " " << camfx_test::describe_frame(s.w, s.h, layout, 9)
                        << (in_place ? " in place" : "");
                }
        }
}

// The wave on frames with strides, on every level: the piece copies (byte
// copies of runs of one displacement) and, for what they decline, each
// column's sine kept per strip of columns; both give the plain loops'
// bytes, for frames wider than a strip and a table too, amplitudes past
// the frame, odd shifts (YUY2 pairs split) and divisors of 0.
TEST(StridedMovesFastPath, WaveOnFramesEqualsThePlainLoops)
{
    struct Params {
        int32_t amplitude;
        double cd, rd;
    };
    const Params params[] = {{4, 10, 8}, {-9, 3.5, 2}, {30, 0, 7}, {2, 40, 0}, {-5, 7, 3}, {61, 13, 11}, {700, 1, 1}};
    constexpr Size WAVE_SIZES[] = {{2, 2}, {6, 4}, {42, 18}, {130, 40}, {1100, 12}, {2100, 6}};
    for (const int32_t layout : LAYOUTS)
        for (const Size s : WAVE_SIZES)
            for (const Params &p : params) {
                FrameSet set;
                const int src = set.add(s.w, s.h, layout, 5, (uint32_t)s.w),
                          dst = set.add(s.w, s.h, layout, 2, (uint32_t)s.h);
                FrameSet expected = set;
                sf_wave_wrap_frames_plain(wave_strided_frames(*expected.frame(src), *expected.frame(dst)), p.amplitude,
                                          p.cd, p.rd);
                const std::string where = camfx_test::describe_frame(s.w, s.h, layout, 5) + " amplitude " +
                                          std::to_string(p.amplitude) + " divisors " + std::to_string(p.cd) + "," +
                                          std::to_string(p.rd);
                FrameSet pieces = set;
                if (sf_wave_wrap_frame_pieces(wave_strided_frames(*pieces.frame(src), *pieces.frame(dst)), p.amplitude,
                                              p.cd, p.rd)) {
                    EXPECT_TRUE(pieces == expected) << "pieces " << where;
                } else {
                    EXPECT_GT(std::abs(p.amplitude), 100) << where;
                }
                ASSERT_TRUE(sf_wave_wrap_columns(wave_strided_frames(*set.frame(src), *set.frame(dst)), p.amplitude,
                                                 p.cd, p.rd));
                EXPECT_TRUE(set == expected) << "columns " << where;
            }
}

} // namespace
