// The effects on padded frames: every vector level writes what the plain
// kernels write, in every layout a function takes, in place and src to
// dst, on rows that start anywhere in memory.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "camfx/stream.h"
#include "support/fast_paths.h"
#include "support/strided_frames.h"

namespace {

using camfx_test::describe_frame;
using camfx_test::fast_equals_plain;
using camfx_test::FrameSet;

using StridedCall = std::function<camfx_result(const camfx_frame *src, const camfx_frame *dst)>;

// Here pad is passed to FrameSet::add for the source frame; tests that add more frames use a
// different padding for them, so one case mixes paddings.
struct Shape {
    int32_t width, height, pad;
};

// A pipeline's 642x480 with a short padding, an odd width with one byte,
// and a small frame with a long one.
const Shape SHAPES[] = {{642, 480, 6}, {641, 9, 1}, {2, 2, 5}, {34, 10, 64}, {96, 17, 3}};

// Says whether a layout can hold the shape: I420 needs both sides even, YUY2 only an even width.
// So 641x9 is left out for both, while 96x17 is left out for I420 but still runs as YUY2.
bool takes(int32_t layout, Shape s)
{
    if (layout == CAMFX_LAYOUT_I420)
        return s.width % 2 == 0 && s.height % 2 == 0;
    return layout != CAMFX_LAYOUT_YUY2 || s.width % 2 == 0;
}

// Runs the call on every layout and shape that fit together and compares the frame sets the paths
// leave. In place, both arguments of the call are the same frame.
void expect_fast_equals_plain(const std::vector<int32_t> &layouts, bool in_place, const StridedCall &call)
{
    // The count restarts on each call and skipped shapes use no seed, so a case's frames depend
    // only on the layout list and on in_place.
    uint32_t seed = 100;
    for (const int32_t layout : layouts)
        for (const Shape shape : SHAPES) {
            if (!takes(layout, shape))
                continue;
            FrameSet set;
            // The set hands out indices, and the lambda looks the frames up in the set it is
            // given; a pointer taken from this set here would not follow the one a path works on.
            const int src = set.add(shape.width, shape.height, layout, shape.pad, ++seed);
            // A separate dst gets two more bytes of padding than src (6 becomes 8), so a kernel
            // that steps both frames by one stride would not match.
            const int dst = in_place ? src : set.add(shape.width, shape.height, layout, shape.pad + 2, ++seed);
            // A failed ASSERT_EQ leaves only the lambda; the loops go on to the next shape.
            EXPECT_TRUE(
                fast_equals_plain(set, [&](FrameSet &s) { ASSERT_EQ(call(s.frame(src), s.frame(dst)), CAMFX_OK); }))
                << describe_frame(shape.width, shape.height, layout, shape.pad) << (in_place ? " in place" : "");
        }
}

const std::vector<int32_t> EXPORT_AND_QUAD_LAYOUTS = {CAMFX_LAYOUT_BGR,  CAMFX_LAYOUT_I420, CAMFX_LAYOUT_YUY2,
                                                      CAMFX_LAYOUT_BGRX, CAMFX_LAYOUT_RGBX, CAMFX_LAYOUT_BGRA,
                                                      CAMFX_LAYOUT_RGBA};
const std::vector<int32_t> BGR_AND_QUAD_LAYOUTS = {CAMFX_LAYOUT_BGR, CAMFX_LAYOUT_BGRX, CAMFX_LAYOUT_RGBX,
                                                   CAMFX_LAYOUT_BGRA, CAMFX_LAYOUT_RGBA};

TEST(StridedFastPaths, ColourEffects)
{
    // Gray takes one frame, so the wrapper drops the second argument; in_place is true because no
    // separate dst would be written.
    expect_fast_equals_plain(EXPORT_AND_QUAD_LAYOUTS, true,
                             [](const camfx_frame *f, const camfx_frame *) { return camfx_gray(f); });
    for (const bool in_place : {true, false}) {
        expect_fast_equals_plain(EXPORT_AND_QUAD_LAYOUTS, in_place, camfx_negative);
        expect_fast_equals_plain(BGR_AND_QUAD_LAYOUTS, in_place, camfx_pseudo);
    }
}

TEST(StridedFastPaths, NeighbourhoodFilters)
{
    // These three run src to dst only, with two distinct frames.
    expect_fast_equals_plain(BGR_AND_QUAD_LAYOUTS, false, camfx_gauss);
    expect_fast_equals_plain(BGR_AND_QUAD_LAYOUTS, false, camfx_contour);
    expect_fast_equals_plain(EXPORT_AND_QUAD_LAYOUTS, false, camfx_edge);
}

TEST(StridedFastPaths, Reliefs)
{
    // The luma buffer is part of what every path must leave the same.
    struct WithLuma {
        FrameSet set;
        std::vector<uint8_t> luma;
        // The comparison of paths needs this equality; leaving luma out would let a wrong luma
        // plane pass.
        bool operator==(const WithLuma &o) const { return set == o.set && luma == o.luma; }
    };
    uint32_t seed = 300;
    const std::vector<int32_t> layouts[] = {EXPORT_AND_QUAD_LAYOUTS, BGR_AND_QUAD_LAYOUTS};
    // Relievo, Engrave, Wobble src to dst and in place.
    for (int effect = 0; effect < 4; ++effect)
        for (const int32_t layout : layouts[effect >= 2 ? 1 : 0])
            for (const Shape shape : SHAPES) {
                if (!takes(layout, shape))
                    continue;
                WithLuma input;
                const int src = input.set.add(shape.width, shape.height, layout, shape.pad, ++seed);
                // Only effect 2 adds a second frame; for the others dst is src's own index.
                const int dst = effect == 2 ? input.set.add(shape.width, shape.height, layout, 1, ++seed) : src;
                // One byte a pixel with no row padding, 642 * 480 = 308160 for the first shape,
                // zeroed so that every path starts from the same contents.
                input.luma.assign((size_t)shape.width * (size_t)shape.height, 0);
                EXPECT_TRUE(fast_equals_plain(
                    input,
                    [&](WithLuma &w) {
                        camfx_result r = CAMFX_OK;
                        if (effect == 0)
                            r = camfx_relievo(w.set.frame(src), w.luma.data());
                        else if (effect == 1)
                            r = camfx_engrave(w.set.frame(src), w.luma.data());
                        else
                            r = camfx_wobble(w.set.frame(src), w.set.frame(effect == 2 ? dst : src), w.luma.data());
                        ASSERT_EQ(r, CAMFX_OK);
                    }))
                    << "effect " << effect << " " << describe_frame(shape.width, shape.height, layout, shape.pad);
            }
}

TEST(StridedFastPaths, Mosaic)
{
    for (const bool in_place : {true, false})
        expect_fast_equals_plain(EXPORT_AND_QUAD_LAYOUTS, in_place, camfx_mosaic);
}

TEST(StridedFastPaths, FrameOverlay)
{
    uint32_t seed = 500;
    for (const int32_t layout : {CAMFX_LAYOUT_BGR, CAMFX_LAYOUT_I420, CAMFX_LAYOUT_YUY2})
        for (const Shape shape : SHAPES) {
            if (!takes(layout, shape))
                continue;
            FrameSet set;
            const int live = set.add(shape.width, shape.height, layout, shape.pad, ++seed);
            const int dst = set.add(shape.width, shape.height, layout, shape.pad + 1, ++seed);
            // Live, dst and picture get three different paddings, 6, 7 and 8 for the first shape.
            const int picture = set.add(shape.width, shape.height, layout, shape.pad + 2, ++seed);
            // The picture's random pixels are replaced by keyed ones before the comparison starts,
            // so every path reads the same picture.
            set.set_pixels(picture,
                           camfx_test::keyed_pixels(set.packed(picture), shape.width, shape.height, layout, seed));
            EXPECT_TRUE(fast_equals_plain(set, [&](FrameSet &s) {
                ASSERT_EQ(camfx_frame_overlay(s.frame(live), s.frame(dst), s.frame(picture)), CAMFX_OK);
            })) << describe_frame(shape.width, shape.height, layout, shape.pad);
        }
}

} // namespace
