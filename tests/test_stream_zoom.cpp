// The zoom on frames with strides: every layout strided gives what it
// gives packed, the packed first five what zoom() gives, the top-down
// 32-bit layouts what the bottom-up BGRX gives (alpha zoomed as a colour);
// bad arguments and exhausted memory leave the frame alone; mapped points
// land where the zoomed picture shows them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "camfx/stream.h"
#include "platform/pool.h"

namespace {

using Bytes = std::vector<uint8_t>;

// For I420 this is the luma plane alone; callers work out the two chroma planes themselves, at
// half the width and height.
int32_t pixel_bytes(int32_t layout)
{
    switch (layout) {
    case CAMFX_LAYOUT_BGR_BOTTOM_UP: return 3;
    case CAMFX_LAYOUT_I420: return 1;
    case CAMFX_LAYOUT_YUY2:
    case CAMFX_LAYOUT_UYVY: return 2;
    default: return 4;
    }
}

// A frame with rows `pad` bytes longer than needed (chroma rows pad + 1),
// every byte random. Packed (pad 0) planes lie where the exports expect.
struct TestFrame {
    Bytes bytes;
    // The planes point into bytes, so a copied TestFrame must have them set anew before it is
    // written through; padding() does this.
    camfx_frame frame;
};

// A 46x34 I420 frame with pad 3 has a luma stride of 49 and a chroma stride of 23 + 4 = 27, so 49
// * 34 + 2 * 27 * 17 = 2584 bytes. Planes a layout does not use stay null, which padding() relies
// on.
TestFrame make_frame(int32_t w, int32_t h, int32_t layout, int32_t pad, uint32_t seed)
{
    TestFrame t{};
    t.frame.width = w;
    t.frame.height = h;
    t.frame.layout = layout;
    const int32_t stride0 = w * pixel_bytes(layout) + pad;
    const int32_t cstride = w / 2 + (pad ? pad + 1 : 0);
    const size_t chroma = layout == CAMFX_LAYOUT_I420 ? (size_t)cstride * (h / 2) : 0;
    t.bytes.resize((size_t)stride0 * h + 2 * chroma);
    std::mt19937 engine(seed);
    for (auto &b : t.bytes)
        b = (uint8_t)engine();
    t.frame.plane[0] = t.bytes.data();
    t.frame.stride[0] = stride0;
    if (layout == CAMFX_LAYOUT_I420) {
        t.frame.plane[1] = t.bytes.data() + (size_t)stride0 * h;
        t.frame.plane[2] = t.frame.plane[1] + chroma;
        t.frame.stride[1] = t.frame.stride[2] = cstride;
    }
    return t;
}

// The frame's pixels as a packed buffer (the planes' rows one after the
// other), and the reverse.
Bytes packed_pixels(const TestFrame &t)
{
    const camfx_frame &f = t.frame;
    Bytes out;
    const int32_t planes = f.layout == CAMFX_LAYOUT_I420 ? 3 : 1;
    for (int32_t p = 0; p < planes; ++p) {
        // I420 chroma has half the rows and half the columns: 46x34 gives 1564 luma bytes and
        // twice 391 of chroma, 2346 in all.
        const int32_t rows = p == 0 ? f.height : f.height / 2;
        const int32_t bytes = p == 0 ? f.width * pixel_bytes(f.layout) : f.width / 2;
        for (int32_t r = 0; r < rows; ++r)
            out.insert(out.end(), f.plane[p] + (size_t)r * f.stride[p], f.plane[p] + (size_t)r * f.stride[p] + bytes);
    }
    return out;
}

// pixels must be as long as packed_pixels gives for the same size and layout. Writing goes through
// the planes, row by row, so the padding keeps its bytes.
void set_pixels(TestFrame &t, const Bytes &pixels)
{
    const camfx_frame &f = t.frame;
    // The position runs on from plane to plane, because the packed planes follow each other
    // without a gap.
    size_t at = 0;
    const int32_t planes = f.layout == CAMFX_LAYOUT_I420 ? 3 : 1;
    for (int32_t p = 0; p < planes; ++p) {
        const int32_t rows = p == 0 ? f.height : f.height / 2;
        const int32_t bytes = p == 0 ? f.width * pixel_bytes(f.layout) : f.width / 2;
        for (int32_t r = 0; r < rows; ++r, at += (size_t)bytes)
            std::copy(pixels.begin() + (long)at, pixels.begin() + (long)at + bytes,
                      f.plane[p] + (size_t)r * f.stride[p]);
    }
}

// The bytes of the frame outside its rows (padding).
Bytes padding(const TestFrame &t)
{
    Bytes all = t.bytes;
    // The copied struct still points into t. Without the new pointers below, blanking the pixels
    // would wipe the frame being checked.
    TestFrame copy = t;
    copy.bytes = all;
    // Rebase the planes onto the copy and blank the pixels there.
    for (int32_t p = 0; p < 3; ++p)
        if (t.frame.plane[p])
            copy.frame.plane[p] = copy.bytes.data() + (t.frame.plane[p] - t.bytes.data());
    // With the pixels at zero, two results for frames of the same shape are equal exactly when
    // their padding is.
    set_pixels(copy, Bytes(packed_pixels(t).size(), 0));
    return copy.bytes;
}

struct ZoomCase {
    int32_t out_cx, out_cy, src_cx, src_cy, percent;
};

// Besides plain cases for a 46x34 frame, these have source points outside it, (-20, 90) and (46,
// 34), an output point in the corner, and percentages below 100 down to 1.
const ZoomCase ZOOMS[] = {
    {23, 17, 23, 17, 100}, {24, 18, 10, 30, 250}, {0, 0, 46, 34, 137}, {30, 5, -20, 90, 75}, {24, 18, 24, 18, 1},
};

TEST(StreamZoom, StridedEqualsPackedInEveryLayout)
{
    // Both sides are even, because camfx_zoom refuses odd sizes for I420 and odd widths for YUY2.
    const int32_t w = 46, h = 34;
    for (int32_t layout = CAMFX_LAYOUT_BGRX_BOTTOM_UP; layout <= CAMFX_LAYOUT_RGBA; ++layout) {
        for (const ZoomCase &z : ZOOMS) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << " percent " << z.percent);
            TestFrame packed = make_frame(w, h, layout, 0, 1 + layout);
            // The reference: zoom() for its layouts; the bottom-up BGRX for
            // the top-down 32-bit ones, whose alpha zooms like blue.
            Bytes expected = packed.bytes;
            // This relies on the order of the constants: the layouts up to UYVY are the ones
            // zoom() takes, under the same numbers.
            if (layout <= CAMFX_LAYOUT_UYVY) {
                zoom(expected.data(), w, h, z.out_cx, z.out_cy, z.src_cx, z.src_cy, z.percent, layout);
            } else {
                zoom(expected.data(), w, h, z.out_cx, z.out_cy, z.src_cx, z.src_cy, z.percent,
                     CAMFX_TRACK_BGRX_BOTTOM_UP);
                // zoom() is run once more with alpha moved to byte 0, where blue lies, and the
                // result goes back to byte 3. The alpha is read from packed before camfx_zoom
                // below changes that frame.
                if (layout == CAMFX_LAYOUT_BGRA || layout == CAMFX_LAYOUT_RGBA) {
                    Bytes alpha = packed.bytes;
                    for (size_t p = 0; p < alpha.size(); p += 4)
                        alpha[p] = alpha[p + 3];
                    zoom(alpha.data(), w, h, z.out_cx, z.out_cy, z.src_cx, z.src_cy, z.percent,
                         CAMFX_TRACK_BGRX_BOTTOM_UP);
                    for (size_t p = 0; p < alpha.size(); p += 4)
                        expected[p + 3] = alpha[p];
                }
            }
            ASSERT_EQ(camfx_zoom(&packed.frame, z.out_cx, z.out_cy, z.src_cx, z.src_cy, z.percent), CAMFX_OK);
            EXPECT_EQ(packed.bytes, expected);
            for (const int32_t pad : {1, 3, 16}) {
                SCOPED_TRACE(pad);
                // The strided frame begins as noise from another seed and then gets the same
                // picture as packed, so its padding has nothing to do with the pixels.
                TestFrame strided = make_frame(w, h, layout, pad, 100 + pad);
                TestFrame original = make_frame(w, h, layout, 0, 1 + layout);
                set_pixels(strided, packed_pixels(original));
                // Taken before the zoom, to show afterwards that no byte between the rows was
                // written.
                const Bytes around = padding(strided);
                ASSERT_EQ(camfx_zoom(&strided.frame, z.out_cx, z.out_cy, z.src_cx, z.src_cy, z.percent), CAMFX_OK);
                // expected holds a packed frame's bytes as they lie in memory. With pad 0 the
                // planes touch, so this is the same order that packed_pixels gives.
                EXPECT_EQ(packed_pixels(strided), expected);
                EXPECT_EQ(padding(strided), around);
            }
        }
    }
}

// auto_zoom over a strided frame moves the state as auto_zoom() does and
// zooms the same picture, frame after frame.
TEST(StreamZoom, AutoZoomFollowsLikeTheExport)
{
    const int32_t w = 320, h = 240;
    const FaceHit faces[2] = {{150, 110, 12}, {190, 140, 30}};
    for (const int32_t layout : {CAMFX_LAYOUT_I420, CAMFX_LAYOUT_UYVY, CAMFX_LAYOUT_RGBX}) {
        for (const int32_t mode : {CAMFX_AUTO_ZOOM_NEAREST, CAMFX_AUTO_ZOOM_CENTROID}) {
            SCOPED_TRACE(testing::Message() << "layout " << layout << " mode " << mode);
            camfx_zoom_state state;
            camfx_zoom_state_init(&state, w, h);
            // The export keeps its state in these three variables, which start at the centre and
            // the full width: 160, 120 and 320. The comparison needs camfx_zoom_state_init to
            // start from the same values.
            int32_t cx = w / 2, cy = h / 2, zw = w;
            // State is carried from frame to frame while the picture changes with the seed, so a
            // difference in one step shows in those after it.
            for (int frame = 0; frame < 12; ++frame) {
                TestFrame strided = make_frame(w, h, layout, 5, 40 + frame);
                TestFrame packed = make_frame(w, h, layout, 0, 80 + frame);
                set_pixels(packed, packed_pixels(strided));
                // The export is given the bottom-up BGRX layout for RGBX, since both zoom the same
                // bytes alike when rows are taken in memory order.
                const int32_t export_layout = layout == CAMFX_LAYOUT_RGBX ? CAMFX_TRACK_BGRX_BOTTOM_UP : layout;
                // The export works on its own copy of the faces, so whatever it does to them
                // cannot reach the camfx_auto_zoom call.
                FaceHit copy[2] = {faces[0], faces[1]};
                // Frames 3, 7 and 11 come without faces, so both sides must also agree on what
                // happens to the state when the faces are lost.
                auto_zoom(packed.bytes.data(), copy, frame % 4 == 3 ? 0 : 2, w, h, &cx, &cy, &zw, export_layout, mode);
                ASSERT_EQ(camfx_auto_zoom(&strided.frame, faces, frame % 4 == 3 ? 0 : 2, &state, mode), CAMFX_OK);
                EXPECT_EQ(state.cx, cx);
                EXPECT_EQ(state.cy, cy);
                EXPECT_EQ(state.width, zw);
                EXPECT_EQ(packed_pixels(strided), packed_pixels(packed));
            }
            // The nearest face's size sets a zoom (the centroid's window is
            // nearly the whole frame here).
            if (mode == CAMFX_AUTO_ZOOM_NEAREST) {
                EXPECT_LT(state.width, w);
            }
        }
    }
}

TEST(StreamZoom, BadArgumentsAndExhaustedMemoryLeaveTheFrameAlone)
{
    struct Case {
        const char *what;
        int32_t w, h, layout, percent;
        // Null where the size or the percentage is already the bad part.
        void (*change)(camfx_frame &);
    };
    // The bad strides are one byte short: 63 instead of 64 for 16 RGBX pixels, and 7 instead of 8
    // for I420 chroma.
    const Case cases[] = {
        {"percent 0", 16, 8, CAMFX_LAYOUT_BGRA, 0, nullptr},
        {"one column", 1, 8, CAMFX_LAYOUT_BGRA, 100, nullptr},
        {"odd I420 height", 16, 9, CAMFX_LAYOUT_I420, 100, nullptr},
        {"odd YUY2 width", 15, 8, CAMFX_LAYOUT_YUY2, 100, nullptr},
        {"unknown layout", 16, 8, CAMFX_LAYOUT_BGRA, 100, [](camfx_frame &f) { f.layout = 9; }},
        {"short stride", 16, 8, CAMFX_LAYOUT_RGBX, 100, [](camfx_frame &f) { f.stride[0] -= 1; }},
        {"short chroma stride", 16, 8, CAMFX_LAYOUT_I420, 100, [](camfx_frame &f) { f.stride[2] = 7; }},
        {"null chroma", 16, 8, CAMFX_LAYOUT_I420, 100, [](camfx_frame &f) { f.plane[1] = nullptr; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestFrame t = make_frame(c.w, c.h, c.layout, 0, 9);
        if (c.change)
            c.change(t.frame);
        // The changes touch the frame's description and not its pixels, so the copy can be made
        // after them.
        const Bytes before = t.bytes;
        EXPECT_EQ(camfx_zoom(&t.frame, 4, 4, 2, 2, c.percent), CAMFX_BAD_ARGUMENT);
        camfx_zoom_state state = {2, 2, 4};
        const FaceHit face = {3, 3, 2};
        // camfx_auto_zoom takes no percentage, so in the case with percent 0 it would be given a
        // good frame.
        if (c.percent != 0) {
            EXPECT_EQ(camfx_auto_zoom(&t.frame, &face, 1, &state, CAMFX_AUTO_ZOOM_NEAREST), CAMFX_BAD_ARGUMENT);
            EXPECT_EQ(state.cx, 2);
            EXPECT_EQ(state.width, 4);
        }
        EXPECT_EQ(t.bytes, before);
    }
    EXPECT_EQ(camfx_zoom(nullptr, 0, 0, 0, 0, 100), CAMFX_BAD_ARGUMENT);
    TestFrame t = make_frame(16, 8, CAMFX_LAYOUT_BGRX, 0, 9);
    EXPECT_EQ(camfx_auto_zoom(&t.frame, nullptr, 1, nullptr, 1), CAMFX_BAD_ARGUMENT);

    // Every allocation failing in turn.
    const int live = camfx_live_allocations();
    for (const int32_t layout : {CAMFX_LAYOUT_I420, CAMFX_LAYOUT_BGRA}) {
        // With n = 4 four allocations succeed and the fifth fails. The bound thus supposes that
        // camfx_zoom makes at least five for both layouts; if it came to need fewer, it would
        // succeed here and the bound would have to go down.
        for (int n = 0; n < 5; ++n) {
            SCOPED_TRACE(n);
            TestFrame f = make_frame(16, 8, layout, 3, 9);
            const Bytes before = f.bytes;
            camfx_zoom_state state = {5, 5, 8};
            const FaceHit face = {5, 5, 2};
            camfx_fail_allocations_after(n);
            EXPECT_EQ(camfx_zoom(&f.frame, 8, 4, 3, 3, 200), CAMFX_OUT_OF_MEMORY);
            // Allocations have not been switched back on since camfx_zoom, so this call fails as
            // well.
            EXPECT_EQ(camfx_auto_zoom(&f.frame, &face, 1, &state, CAMFX_AUTO_ZOOM_CENTROID), CAMFX_OUT_OF_MEMORY);
            camfx_fail_allocations_after(-1);
            // For this to hold, all memory must be taken before the first byte of the frame or the
            // state is changed.
            EXPECT_EQ(f.bytes, before);
            EXPECT_EQ(state.cx, 5);
            EXPECT_EQ(state.width, 8);
            EXPECT_EQ(camfx_live_allocations(), live);
        }
    }
}

// A lone bright dot of the input shows in the zoomed output at the point
// camfx_zoom_map_point gives for it, and nowhere far from there.
TEST(StreamZoom, MappedPointsLandOnTheZoomedPicture)
{
    const int32_t w = 120, h = 90;
    const camfx_zoom_state states[] = {{60, 45, 120}, {40, 30, 60}, {90, 20, 45}, {70, 70, 100}, {10, 80, 30}};
    const int32_t dots[][2] = {{40, 30}, {45, 33}, {88, 22}, {65, 60}, {12, 79}, {100, 10}};
    for (const camfx_zoom_state &state : states) {
        for (const auto &dot : dots) {
            SCOPED_TRACE(testing::Message() << "state " << state.cx << "," << state.cy << "," << state.width << " dot "
                                            << dot[0] << "," << dot[1]);
            TestFrame t = make_frame(w, h, CAMFX_LAYOUT_BGRX, 0, 1);
            std::fill(t.bytes.begin(), t.bytes.end(), 0);
            // The dot is in the green byte alone. For (40, 30) that is (30 * 120 + 40) * 4 + 1 =
            // 14561.
            t.bytes[((size_t)dot[1] * w + dot[0]) * 4 + 1] = 255;
            // The zoom gets a copy of the state, while the points are mapped with the original.
            camfx_zoom_state s = state;
            // No faces: the state stays, the frame is zoomed with it.
            ASSERT_EQ(camfx_auto_zoom(&t.frame, nullptr, 0, &s, CAMFX_AUTO_ZOOM_NEAREST), CAMFX_OK);
            int32_t x = 0, y = 0;
            ASSERT_EQ(camfx_zoom_map_point(&state, w, h, dot[0], dot[1], &x, &y), CAMFX_OK);
            // A dot is spread over about as many pixels as the zoom factor, so that factor,
            // rounded up, plus one is allowed. Width 45 gives 164 / 45 = 3 and a reach of 4; the
            // full width gives 2.
            const int32_t reach = (state.width >= w ? 1 : (w + state.width - 1) / state.width) + 1;
            int32_t brightest = 0;
            for (int32_t r = 0; r < h; ++r)
                for (int32_t c = 0; c < w; ++c) {
                    const uint8_t g = t.bytes[((size_t)r * w + c) * 4 + 1];
                    if (g != 0) {
                        EXPECT_LE(std::abs(c - x), reach) << c << "," << r;
                        EXPECT_LE(std::abs(r - y), reach) << c << "," << r;
                    }
                    brightest = std::max<int32_t>(brightest, g);
                }
            // A mapped point may lie outside the picture and then has no pixel to look at. Inside,
            // it must be brighter than a third of the brightest pixel; a frame left black fails,
            // as 0 is not greater than 0.
            if (x >= 0 && x < w && y >= 0 && y < h) {
                EXPECT_GT(t.bytes[((size_t)y * w + x) * 4 + 1], brightest / 3);
            }
            FaceHit face = {dot[0], dot[1], 10}, mapped;
            ASSERT_EQ(camfx_zoom_map_face(&state, w, h, &face, &mapped), CAMFX_OK);
            EXPECT_EQ(mapped.cx, x);
            EXPECT_EQ(mapped.cy, y);
            // The factor is first cut to whole percents and the size then rounded: width 45 gives
            // 12000 / 45 = 266 percent, and (10 * 266 + 50) / 100 = 27. At the full width or
            // above, the size stays 10.
            EXPECT_EQ(mapped.size, state.width >= w ? 10 : (10 * (w * 100 / state.width) + 50) / 100);
        }
    }
    int32_t x, y;
    EXPECT_EQ(camfx_zoom_map_point(nullptr, w, h, 0, 0, &x, &y), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(camfx_zoom_map_point(&states[0], 0, h, 0, 0, &x, &y), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(camfx_zoom_map_point(&states[0], w, h, 0, 0, nullptr, &y), CAMFX_BAD_ARGUMENT);
}

} // namespace
