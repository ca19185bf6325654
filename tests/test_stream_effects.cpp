// The effects on frames with strides: what their frames must be (the
// shared checks), then per family the strided call on padded frames
// against the packed export on the same pixels, the 32-bit layouts against
// BGR, and bad arguments leaving every byte alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/stream.h"
#include "frame/planes.h"
#include "support/strided_frames.h"

namespace {

using camfx_test::describe_frame;
using camfx_test::FrameSet;
using Bytes = std::vector<uint8_t>;

struct Size {
    int32_t width, height;
};

// A pipeline's padded 642x480, sizes around the vector widths, and odd
// widths (641) and heights where the layout takes them.
std::vector<Size> sizes_for(int32_t layout)
{
    // Every width and height here is even, so this list suits all layouts, I420 included. The
    // branches below add the odd sizes: the BGR and 32-bit layouts get odd widths and heights,
    // YUY2 gets odd heights on even widths, and I420 gets nothing more because it needs both even.
    std::vector<Size> sizes = {{642, 480}, {2, 2}, {6, 4}, {34, 10}, {96, 6}, {66, 18}};
    if (layout != CAMFX_LAYOUT_I420 && layout != CAMFX_LAYOUT_YUY2)
        sizes.insert(sizes.end(), {{641, 5}, {1, 1}, {33, 7}, {3, 1}, {41, 17}});
    else if (layout == CAMFX_LAYOUT_YUY2)
        sizes.insert(sizes.end(), {{2, 5}, {66, 3}});
    return sizes;
}

// Padding handed to FrameSet::add for each size. 0 covers rows without a gap, the odd values give
// strides that are no multiple of a vector or pixel size, and 64 gives a wide gap.
constexpr int32_t PADS[] = {0, 1, 3, 64};

// Knows only the three layouts an export format exists for. Anything that is neither BGR nor I420
// comes out as YUY2, so a 32-bit layout must be sorted out with is_quad before this is called.
int32_t format_of(int32_t layout)
{
    return layout == CAMFX_LAYOUT_BGR ? CAMFX_EFFECT_RGB24
                                      : (layout == CAMFX_LAYOUT_I420 ? CAMFX_EFFECT_I420 : CAMFX_EFFECT_YUY2);
}

// A range test: it holds only while the 32-bit layouts have consecutive values from BGRX to RGBA.
// A constant of another kind placed between them would be sent through quad_reference.
bool is_quad(int32_t layout)
{
    return layout >= CAMFX_LAYOUT_BGRX && layout <= CAMFX_LAYOUT_RGBA;
}

// An export on packed buffers (dst is src for the in-place calls) and the
// strided function over frames.
using PackedCall = std::function<void(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)>;
using StridedCall = std::function<camfx_result(const camfx_frame *src, const camfx_frame *dst)>;

// The bytes the export gives for a 32-bit frame: its B, G and R run as a
// BGR frame, the fourth byte of every pixel the export writes taken from
// the source. A byte is written when it comes out the same from a
// destination of zeros and one of 0xFF.
void quad_reference(const PackedCall &packed, Bytes &src, Bytes *dst, int32_t w, int32_t h, int32_t layout)
{
    // The export runs on this BGR copy, so src itself still holds the original fourth bytes when
    // they are needed below.
    Bytes bgr = camfx_test::quad_to_bgr(src, layout);
    // A null dst stands for an in-place call. The fourth bytes are then already the source's own,
    // so only B, G and R have to go back into src.
    if (dst == nullptr) {
        packed(bgr.data(), bgr.data(), w, h, CAMFX_EFFECT_RGB24);
        camfx_test::bgr_into_quad(bgr, src, layout);
        return;
    }
    // An unwritten byte stays 0x00 in one buffer and 0xFF in the other, so it differs. A written
    // byte, say 0x37, is 0x37 in both. This needs an export whose output does not depend on what
    // the destination held before.
    Bytes zeros(bgr.size(), 0), ones(bgr.size(), 0xFF);
    packed(bgr.data(), zeros.data(), w, h, CAMFX_EFFECT_RGB24);
    packed(bgr.data(), ones.data(), w, h, CAMFX_EFFECT_RGB24);
    // Starts from the destination's old pixels, so whatever the export leaves unwritten keeps its
    // old value in the expected result.
    Bytes out = camfx_test::quad_to_bgr(*dst, layout);
    for (size_t p = 0; p < out.size() / 3; ++p) {
        bool written = false;
        for (size_t c = 0; c < 3; ++c)
            if (zeros[3 * p + c] == ones[3 * p + c]) {
                // Merged byte by byte: a pixel of which only some components are written keeps the
                // others from the old destination.
                out[3 * p + c] = zeros[3 * p + c];
                written = true;
            }
        // One written component is enough for the pixel to take the source's fourth byte. A pixel
        // with none written keeps all four bytes of the destination.
        if (written)
            (*dst)[4 * p + 3] = src[4 * p + 3];
    }
    // Comes after the fourth bytes have been set, and counts on bgr_into_quad replacing only B, G
    // and R.
    camfx_test::bgr_into_quad(out, *dst, layout);
}

// Every layout of `layouts`, size and padding: the strided call on padded
// frames writes what the export writes on packed ones and nothing else.
// in_place: source and destination are one frame; otherwise two.
void expect_strided_equals_packed(const std::vector<int32_t> &layouts, bool in_place, const PackedCall &packed,
                                  const StridedCall &strided)
{
    // Raised before each add, so no two frames of a run share a seed and a mix-up of source and
    // destination shows in the bytes.
    uint32_t seed = 1;
    for (const int32_t layout : layouts)
        for (const Size size : sizes_for(layout))
            for (const int32_t pad : PADS) {
                // Names the source's padding only; the destination's follows from it as pad / 2 +
                // 1.
                SCOPED_TRACE(describe_frame(size.width, size.height, layout, pad) +
                             (in_place ? " in place" : " src to dst"));
                FrameSet set;
                const int src = set.add(size.width, size.height, layout, pad, ++seed);
                // In place, both indexes name one frame. Otherwise the paddings 0, 1, 3 and 64
                // give the destination 1, 1, 2 and 33, so it always has a gap after its rows and
                // mostly a stride unlike the source's. Code that used one stride for both frames
                // would fail.
                const int dst = in_place ? src : set.add(size.width, size.height, layout, pad / 2 + 1, ++seed);
                // The packed copies serve as input to the export and then, overwritten by it, as
                // the expected pixels. Both references are taken after the last add, so they do
                // not depend on whether add moves what the set stores.
                Bytes &s = set.packed(src);
                Bytes *d = in_place ? nullptr : &set.packed(dst);
                // The packed run has to come before the strided one: the relief and wobble tests
                // fill their expected luma buffer in the packed call and compare against it inside
                // the strided call.
                if (is_quad(layout))
                    quad_reference(packed, s, d, size.width, size.height, layout);
                else
                    packed(s.data(), d ? d->data() : s.data(), size.width, size.height, format_of(layout));
                // A failed ASSERT returns from this helper only, so the remaining sizes are
                // skipped but the calling test goes on with its next statement.
                ASSERT_EQ(strided(set.frame(src), set.frame(dst)), CAMFX_OK);
                ASSERT_TRUE(set.matches());
            }
}

// Calls that must be refused: each gives CAMFX_BAD_ARGUMENT and leaves
// every byte of both frames alone.
void expect_refused(int32_t layout, const StridedCall &strided, const char *what,
                    const std::function<void(camfx_frame &src, camfx_frame &dst)> &spoil)
{
    FrameSet set;
    // 8x6 is even both ways and so valid in every layout. What gets refused is then the change
    // made by spoil, or the layout itself.
    const int src = set.add(8, 6, layout, 4, 11), dst = set.add(8, 6, layout, 2, 12);
    // spoil changes copies of the descriptors. Their plane pointers still lead into the set's
    // buffers, so a write made in spite of the refusal is caught by untouched().
    camfx_frame s = *set.frame(src), d = *set.frame(dst);
    spoil(s, d);
    EXPECT_EQ(strided(&s, &d), CAMFX_BAD_ARGUMENT) << what << ", layout " << layout;
    EXPECT_TRUE(set.untouched()) << what << ", layout " << layout;
}

// The refusals every function shares: null frames, a layout it does not
// take, a short stride, sizes that differ and (for the functions with a
// separate destination) a destination overlapping the source.
void expect_common_refusals(const StridedCall &strided, int32_t good_layout, int32_t bad_layout, bool has_dst,
                            bool in_place_allowed)
{
    // has_dst is false for functions that work on one frame; the checks on a destination are then
    // left out and in_place_allowed has no effect.
    FrameSet set;
    const int i = set.add(8, 6, good_layout, 4, 13);
    EXPECT_EQ(strided(nullptr, has_dst ? set.frame(i) : nullptr), CAMFX_BAD_ARGUMENT);
    if (has_dst) {
        EXPECT_EQ(strided(set.frame(i), nullptr), CAMFX_BAD_ARGUMENT);
    }
    EXPECT_TRUE(set.untouched());
    // The frames are built in bad_layout with proper planes and strides, so nothing but the layout
    // can be the reason for the refusal.
    expect_refused(bad_layout, strided, "layout not taken", [](camfx_frame &, camfx_frame &) {});
    expect_refused(good_layout, strided, "short stride", [](camfx_frame &s, camfx_frame &) {
        // One byte less than a row needs: for 8 BGR pixels, 23 instead of 24.
        s.stride[0] = (int32_t)camfx_test::frame_row_bytes(s.layout, s.width, 0) - 1;
    });
    expect_refused(good_layout, strided, "null plane", [](camfx_frame &s, camfx_frame &) { s.plane[0] = nullptr; });
    // Both heights change together, otherwise the refusal could come from the sizes differing.
    expect_refused(good_layout, strided, "zero height",
                   [](camfx_frame &s, camfx_frame &d) { s.height = d.height = 0; });
    if (has_dst) {
        // 6 is even and narrower than the 8 the buffer was made for, so the destination stays
        // valid by itself and only the mismatch is left.
        expect_refused(good_layout, strided, "sizes differ", [](camfx_frame &, camfx_frame &d) { d.width = 6; });
        expect_refused(good_layout, strided, "destination a row into the source", [](camfx_frame &s, camfx_frame &d) {
            d = s;
            d.plane[0] += s.stride[0];
            // The frame has six rows. With the first plane moved down by one, five rows end
            // exactly at the last of them: destination rows 0 to 4 are source rows 1 to 5, an
            // overlap without leaving the buffer.
            s.height = d.height = 5;
        });
        // Functions that may work in place are left out here; their in-place result is compared
        // with the export's by expect_strided_equals_packed.
        if (!in_place_allowed)
            expect_refused(good_layout, strided, "in place", [](camfx_frame &s, camfx_frame &d) { d = s; });
    }
}

// A valid frame pair of `layout` whose destination one case then spoils.
struct FramePair {
    FrameSet set;
    int src, dst;
    // Copies of the set's descriptors, free to be changed by a case. Their planes point into
    // buffers owned by set, so they must not outlive the pair.
    camfx_frame s, d;
    // The two paddings differ, which gives source and destination different strides. The case of
    // equal planes with another stride depends on that.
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
        // Passing one descriptor twice is the plain in-place case: same planes, same strides.
        EXPECT_EQ(check_effect_frames(&f.s, &f.s, EFFECT_LAYOUTS, FrameSharing::IN_PLACE), CAMFX_OK) << layout;
    }
    // An odd width is fine for BGR, where each pixel has its own three bytes and shares no chroma
    // with a neighbour.
    FramePair odd(641, 3, CAMFX_LAYOUT_BGR);
    EXPECT_EQ(check_effect_frames(&odd.s, &odd.d, EFFECT_LAYOUTS, FrameSharing::SEPARATE), CAMFX_OK);
}

TEST(StridedEffectChecks, RefusesWhatTheEffectCannotTake)
{
    // One way to make a valid 6x4 pair invalid. The spoil lambdas capture nothing, which lets them
    // convert to a plain function pointer.
    struct Case {
        const char *what;
        int32_t layout;
        void (*spoil)(camfx_frame &s, camfx_frame &d);
        FrameSharing sharing;
    };
    // Where a case is about a size or layout itself, it changes both frames alike, so that a
    // mismatch between them is not what gets refused. The short strides are just below a 6-pixel
    // row: 17 against 18 bytes for BGR, 2 against 3 for an I420 chroma plane.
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
             // Three of the four rows, so that the destination, starting one row down, still ends
             // inside the buffer.
             d.height = s.height = 3;
         },
         FrameSharing::IN_PLACE},
        {"same planes, other stride", CAMFX_LAYOUT_BGR,
         [](camfx_frame &s, camfx_frame &d) {
             d = s;
             // 18 bytes is a full row of 6 BGR pixels, so the stride is legal taken alone. It is
             // refused because the rows of the two frames, starting at the same address, would
             // drift apart and overlap.
             d.stride[0] = 18;
         },
         FrameSharing::IN_PLACE},
        {"U plane over the Y plane", CAMFX_LAYOUT_I420,
         [](camfx_frame &s, camfx_frame &) { s.plane[1] = s.plane[0] + s.stride[0]; }, FrameSharing::SEPARATE},
        {"chroma plane inside the source", CAMFX_LAYOUT_I420,
         [](camfx_frame &s, camfx_frame &d) { d.plane[2] = s.plane[1]; }, FrameSharing::IN_PLACE},
    };
    for (const Case &c : cases) {
        // A fresh pair for every case, so that no change carries over into the next one.
        FramePair f(6, 4, c.layout);
        c.spoil(f.s, f.d);
        EXPECT_EQ(check_effect_frames(&f.s, &f.d, EFFECT_LAYOUTS, c.sharing), CAMFX_BAD_ARGUMENT) << c.what;
    }
    // Null frames cannot go through the table, because spoil takes its frames by reference.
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
    // Has to stop the test here: the refusal expected below should come from the frame's layout,
    // not from a missing tracker.
    ASSERT_NE(tracker, nullptr);
    FaceHit faces[CAMFX_MAX_FACES];
    // A value no face count can have; finding it unchanged after the call shows that a refused run
    // does not write the count.
    int32_t count = -7;
    EXPECT_EQ(camfx_tracker_run(tracker, set.frame(i), faces, &count), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(count, -7);
    camfx_tracker_destroy(tracker);
    EXPECT_EQ(camfx_zoom(set.frame(i), 32, 24, 20, 20, 150), CAMFX_BAD_ARGUMENT);
    camfx_zoom_state state;
    camfx_zoom_state_init(&state, 64, 48);
    // No faces are passed, with a count of 0 to match, and the state has been initialised for the
    // frame's size, which leaves the layout as the thing to refuse.
    EXPECT_EQ(camfx_auto_zoom(set.frame(i), nullptr, 0, &state, CAMFX_AUTO_ZOOM_NEAREST), CAMFX_BAD_ARGUMENT);
    // Checked once at the end for the tracker and both zoom calls, which all ran on the same
    // frame.
    EXPECT_TRUE(set.untouched());
}

// The per-pixel colour effects.
const std::vector<int32_t> EXPORT_LAYOUTS = {CAMFX_LAYOUT_BGR, CAMFX_LAYOUT_I420, CAMFX_LAYOUT_YUY2};
// For effects whose export takes a format. The three export layouts are compared directly, the
// four 32-bit ones through quad_reference.
const std::vector<int32_t> EXPORT_AND_QUAD_LAYOUTS = {CAMFX_LAYOUT_BGR,  CAMFX_LAYOUT_I420, CAMFX_LAYOUT_YUY2,
                                                      CAMFX_LAYOUT_BGRX, CAMFX_LAYOUT_RGBX, CAMFX_LAYOUT_BGRA,
                                                      CAMFX_LAYOUT_RGBA};
// For effects whose export has no format parameter and works on BGR alone, so I420 and YUY2 have
// no reference to compare with.
const std::vector<int32_t> BGR_AND_QUAD_LAYOUTS = {CAMFX_LAYOUT_BGR, CAMFX_LAYOUT_BGRX, CAMFX_LAYOUT_RGBX,
                                                   CAMFX_LAYOUT_BGRA, CAMFX_LAYOUT_RGBA};

// Fits the one-frame function to the two-frame StridedCall; the second frame is ignored.
camfx_result gray_call(const camfx_frame *src, const camfx_frame *)
{
    return camfx_gray(src);
}

TEST(StridedColour, GrayEqualsPacked)
{
    expect_strided_equals_packed(
        EXPORT_AND_QUAD_LAYOUTS, true,
        [](uint8_t *f, uint8_t *, int32_t w, int32_t h, int32_t fmt) { FxVideoGray(f, w, h, fmt); }, gray_call);
    expect_common_refusals(gray_call, CAMFX_LAYOUT_BGR, CAMFX_LAYOUT_UYVY, false, true);
    // Width 7 fits the planes and strides made for 8, so only its being odd is wrong.
    expect_refused(CAMFX_LAYOUT_I420, gray_call, "odd I420 width", [](camfx_frame &s, camfx_frame &) { s.width = 7; });
}

TEST(StridedColour, NegativeEqualsPacked)
{
    const PackedCall packed = [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t fmt) {
        FxVideoNegative(s, d, w, h, fmt);
    };
    // In place, the expected pixels come from the export given the same pointer twice, not from a
    // separate-destination run. The two modes are thus each held to the export's own behaviour in
    // that mode.
    expect_strided_equals_packed(EXPORT_AND_QUAD_LAYOUTS, true, packed, camfx_negative);
    expect_strided_equals_packed(EXPORT_AND_QUAD_LAYOUTS, false, packed, camfx_negative);
    expect_common_refusals(camfx_negative, CAMFX_LAYOUT_YUY2, CAMFX_LAYOUT_BGRX_BOTTOM_UP, true, true);
}

TEST(StridedColour, PseudoEqualsPacked)
{
    // The format argument is dropped because the export has none; the layout list must therefore
    // stay limited to BGR and the 32-bit layouts.
    const PackedCall packed = [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t) { FxVideoPseudo(s, d, w, h); };
    expect_strided_equals_packed(BGR_AND_QUAD_LAYOUTS, true, packed, camfx_pseudo);
    expect_strided_equals_packed(BGR_AND_QUAD_LAYOUTS, false, packed, camfx_pseudo);
    expect_common_refusals(camfx_pseudo, CAMFX_LAYOUT_RGBA, CAMFX_LAYOUT_I420, true, true);
}

// The neighbourhood filters, src to dst only.
TEST(StridedNeighbourhood, GaussEqualsPacked)
{
    expect_strided_equals_packed(
        BGR_AND_QUAD_LAYOUTS, false,
        [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t) { FxVideoGauss(s, d, w, h); }, camfx_gauss);
    // The last argument, false, adds the check that a call with one frame as source and
    // destination is refused.
    expect_common_refusals(camfx_gauss, CAMFX_LAYOUT_BGRX, CAMFX_LAYOUT_YUY2, true, false);
}

TEST(StridedNeighbourhood, ContourEqualsPacked)
{
    expect_strided_equals_packed(
        BGR_AND_QUAD_LAYOUTS, false,
        [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t) { FxVideoContour(s, d, w, h); }, camfx_contour);
    expect_common_refusals(camfx_contour, CAMFX_LAYOUT_BGR, CAMFX_LAYOUT_I420, true, false);
}

TEST(StridedNeighbourhood, EdgeEqualsPacked)
{
    // Unlike the Gauss and contour exports, this one takes a format, so I420 and YUY2 are compared
    // as well.
    expect_strided_equals_packed(
        EXPORT_AND_QUAD_LAYOUTS, false,
        [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t fmt) { FxVideoEdge(s, d, w, h, fmt); }, camfx_edge);
    expect_common_refusals(camfx_edge, CAMFX_LAYOUT_I420, CAMFX_LAYOUT_UYVY, true, false);
}

// The reliefs: the luma buffer ends as the export leaves it.
struct LumaBuffers {
    // expected is filled by the packed call and got by the strided one. The fills differ, 0x5A and
    // 0xA5, so a byte that neither call writes makes the buffers unequal; they match only if the
    // whole luma buffer is written.
    Bytes expected, got;
    uint8_t *packed(int32_t w, int32_t h)
    {
        expected.assign((size_t)w * (size_t)h, 0x5A);
        return expected.data();
    }
    uint8_t *strided(const camfx_frame *f)
    {
        // The refusal checks also come through here with null frames and a height of 0. Returning
        // early avoids reading through a null pointer and turning a negative size into a huge
        // size_t.
        if (f == nullptr || f->width <= 0 || f->height <= 0)
            return got.data();
        got.assign((size_t)f->width * (size_t)f->height, 0xA5);
        return got.data();
    }
};

TEST(StridedRelief, RelievoAndEngraveEqualPacked)
{
    // Shared by the packed and strided lambdas below, which is how the strided call finds the
    // export's luma to compare with.
    LumaBuffers luma;
    for (const bool engrave : {false, true}) {
        SCOPED_TRACE(engrave ? "engrave" : "relievo");
        const auto export_call = engrave ? FxVideoEngrave : FxVideoRelievo;
        const auto strided_call = engrave ? camfx_engrave : camfx_relievo;
        const StridedCall strided = [&](const camfx_frame *f, const camfx_frame *) {
            // I420 and YUY2 frames are given a null luma buffer and must still succeed; the other
            // layouts get a real one.
            const bool colour = f != nullptr && f->layout != CAMFX_LAYOUT_I420 && f->layout != CAMFX_LAYOUT_YUY2;
            const camfx_result r = strided_call(f, colour ? luma.strided(f) : nullptr);
            // The result is tested first because f may be null in the refusal checks. Luma is
            // compared for BGR only; for the 32-bit layouts the frame's bytes decide.
            if (r == CAMFX_OK && f->layout == CAMFX_LAYOUT_BGR) {
                EXPECT_EQ(luma.got, luma.expected);
            }
            return r;
        };
        expect_strided_equals_packed(
            EXPORT_AND_QUAD_LAYOUTS, true,
            [&](uint8_t *s, uint8_t *, int32_t w, int32_t h, int32_t fmt) {
                export_call(s, luma.packed(w, h), w, h, fmt);
            },
            strided);
        expect_common_refusals(strided, CAMFX_LAYOUT_YUY2, CAMFX_LAYOUT_UYVY, false, true);
        // The colour layouts need a luma buffer apart from the frame.
        FrameSet set;
        const int i = set.add(8, 6, CAMFX_LAYOUT_BGRA, 8, 21);
        camfx_frame *f = set.frame(i);
        EXPECT_EQ(strided_call(f, nullptr), CAMFX_BAD_ARGUMENT);
        // Row 5 is the last of the six, so this luma buffer starts inside the frame and must be
        // refused as overlapping it.
        EXPECT_EQ(strided_call(f, f->plane[0] + f->stride[0] * 5), CAMFX_BAD_ARGUMENT);
        EXPECT_TRUE(set.untouched());
    }
}

TEST(StridedRelief, WobbleEqualsPacked)
{
    LumaBuffers luma;
    const StridedCall strided = [&](const camfx_frame *s, const camfx_frame *d) {
        // The luma buffer is sized from the source, before camfx_wobble has checked either frame.
        const camfx_result r = camfx_wobble(s, d, luma.strided(s));
        if (r == CAMFX_OK && s->layout == CAMFX_LAYOUT_BGR) {
            EXPECT_EQ(luma.got, luma.expected);
        }
        return r;
    };
    const PackedCall packed = [&](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t) {
        // The luma buffer is filled anew on every call, so both runs made by quad_reference start
        // from the same state.
        FxVideoWobble(s, d, luma.packed(w, h), w, h);
    };
    expect_strided_equals_packed(BGR_AND_QUAD_LAYOUTS, true, packed, strided);
    expect_strided_equals_packed(BGR_AND_QUAD_LAYOUTS, false, packed, strided);
    expect_common_refusals(strided, CAMFX_LAYOUT_BGR, CAMFX_LAYOUT_YUY2, true, true);
    FrameSet set;
    const int src = set.add(8, 6, CAMFX_LAYOUT_BGR, 8, 22), dst = set.add(8, 6, CAMFX_LAYOUT_BGR, 0, 23);
    EXPECT_EQ(camfx_wobble(set.frame(src), set.frame(dst), nullptr), CAMFX_BAD_ARGUMENT);
    // One byte into the destination: here the luma buffer overlaps the frame being written, not
    // the source.
    EXPECT_EQ(camfx_wobble(set.frame(src), set.frame(dst), set.frame(dst)->plane[0] + 1), CAMFX_BAD_ARGUMENT);
    EXPECT_TRUE(set.untouched());
}

TEST(StridedMosaic, EqualsPacked)
{
    const PackedCall packed = [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t fmt) {
        FxVideoMosaic(s, d, w, h, fmt);
    };
    expect_strided_equals_packed(EXPORT_AND_QUAD_LAYOUTS, true, packed, camfx_mosaic);
    expect_strided_equals_packed(EXPORT_AND_QUAD_LAYOUTS, false, packed, camfx_mosaic);
    expect_common_refusals(camfx_mosaic, CAMFX_LAYOUT_I420, CAMFX_LAYOUT_BGR_BOTTOM_UP, true, true);
}

TEST(StridedOverlay, FrameOverlayEqualsPacked)
{
    uint32_t seed = 40;
    // Only the layouts with an export format: camfx_frame_overlay refuses the 32-bit ones, as the
    // next test shows with BGRA.
    for (const int32_t layout : EXPORT_LAYOUTS)
        for (const Size size : sizes_for(layout))
            for (const int32_t pad : PADS) {
                SCOPED_TRACE(describe_frame(size.width, size.height, layout, pad));
                FrameSet set;
                const int live = set.add(size.width, size.height, layout, pad, ++seed);
                // The three frames get paddings of their own: for 64 they are 64, 66 and 32, so a
                // stride taken from the wrong frame shows up.
                const int dst = set.add(size.width, size.height, layout, pad + 2, ++seed);
                const int picture = set.add(size.width, size.height, layout, pad / 2, ++seed);
                // The picture is replaced before either call runs, so that the export and the
                // strided call read the same keyed pixels.
                set.set_pixels(picture,
                               camfx_test::keyed_pixels(set.packed(picture), size.width, size.height, layout, seed));
                FxVideoFrame(set.packed(live).data(), set.packed(dst).data(), set.packed(picture).data(), size.width,
                             size.height, format_of(layout));
                ASSERT_EQ(camfx_frame_overlay(set.frame(live), set.frame(dst), set.frame(picture)), CAMFX_OK);
                ASSERT_TRUE(set.matches());
            }
}

TEST(StridedOverlay, FrameOverlayRefusals)
{
    // Uses the source as the picture too, which brings the three-frame call down to the two frames
    // the shared checks handle. That is a valid call, so each refusal still comes from the change
    // under test.
    const StridedCall live_is_picture = [](const camfx_frame *s, const camfx_frame *d) {
        return camfx_frame_overlay(s, d, s);
    };
    expect_common_refusals(live_is_picture, CAMFX_LAYOUT_YUY2, CAMFX_LAYOUT_BGRA, true, false);
    // dst may overlap neither input; the inputs may be one frame.
    FrameSet set;
    const int a = set.add(8, 6, CAMFX_LAYOUT_BGR, 4, 1), b = set.add(8, 6, CAMFX_LAYOUT_BGR, 4, 2);
    EXPECT_EQ(camfx_frame_overlay(set.frame(a), set.frame(b), set.frame(b)), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(camfx_frame_overlay(set.frame(b), set.frame(b), set.frame(a)), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(camfx_frame_overlay(set.frame(a), set.frame(b), nullptr), CAMFX_BAD_ARGUMENT);
    EXPECT_TRUE(set.untouched());
    // Must stay after untouched(), because this call succeeds and writes to b.
    EXPECT_EQ(camfx_frame_overlay(set.frame(a), set.frame(b), set.frame(a)), CAMFX_OK);
}

TEST(StridedOverlay, AnimateEqualsPacked)
{
    struct SpriteCase {
        int32_t frame_w, frame_h, sprite_w, sprite_h;
    };
    // The sprites cover smaller than the frame, equal to it, larger both ways (26x16 on 20x12) and
    // larger in height only (8x30 on 66x18). All sizes are even, so one table serves every layout.
    const SpriteCase cases[] = {{642, 480, 100, 46}, {64, 48, 64, 48}, {34, 10, 16, 4},
                                {20, 12, 26, 16},    {6, 4, 2, 2},     {66, 18, 8, 30}};
    uint32_t seed = 60;
    for (const int32_t layout : EXPORT_LAYOUTS)
        for (const SpriteCase &c : cases)
            for (const int32_t pad : PADS) {
                SCOPED_TRACE(describe_frame(c.sprite_w, c.sprite_h, layout, pad) + " sprite on " +
                             describe_frame(c.frame_w, c.frame_h, layout, pad));
                FrameSet set;
                const int frame = set.add(c.frame_w, c.frame_h, layout, pad, ++seed);
                const int sprite = set.add(c.sprite_w, c.sprite_h, layout, pad + 1, ++seed);
                set.set_pixels(sprite,
                               camfx_test::keyed_pixels(set.packed(sprite), c.sprite_w, c.sprite_h, layout, seed));
                // The export on the part of the sprite the frame shows.
                const int32_t sw = std::min(c.sprite_w, c.frame_w), sh = std::min(c.sprite_h, c.frame_h);
                // Holds the cropped sprite in a set of its own, so that it takes no part in the
                // comparison made by set.matches().
                FrameSet shown;
                const int part = shown.add(sw, sh, layout, 0, 1);
                // Copies the top left sw by sh pixels plane by plane. For the 8x30 sprite on a
                // 66x18 frame in I420 that is 18 rows of Y and 9 rows each of U and V.
                for (int32_t p = 0; p < (layout == CAMFX_LAYOUT_I420 ? 3 : 1); ++p) {
                    const camfx_frame *from = set.frame(sprite), *to = shown.frame(part);
                    const int32_t rows = p == 0 ? sh : sh / 2;
                    const int64_t bytes = camfx_test::frame_row_bytes(layout, sw, p);
                    for (int32_t r = 0; r < rows; ++r)
                        std::copy(from->plane[p] + (int64_t)r * from->stride[p],
                                  from->plane[p] + (int64_t)r * from->stride[p] + bytes,
                                  to->plane[p] + (int64_t)r * to->stride[p]);
                }
                // The crop was written through the plane pointers of its frame, so it is read back
                // with pixels(). The export draws into the packed copy of the frame, which becomes
                // the expected result.
                FxVideoAnimate(set.packed(frame).data(), shown.pixels(part).data(), c.frame_w, c.frame_h, sw, sh,
                               format_of(layout));
                // Gets the whole sprite, not the crop, and so has to do the clipping itself to
                // match.
                ASSERT_EQ(camfx_animate(set.frame(frame), set.frame(sprite)), CAMFX_OK);
                ASSERT_TRUE(set.matches());
            }
}

TEST(StridedOverlay, AnimateRefusals)
{
    FrameSet set;
    const int frame = set.add(16, 8, CAMFX_LAYOUT_I420, 4, 1), sprite = set.add(6, 4, CAMFX_LAYOUT_I420, 3, 2);
    // The sprites differ from each other in one respect only: bgr has a valid size but another
    // layout than frame, while quad and quad_sprite agree with each other and can only be refused
    // for being 32-bit.
    const int bgr = set.add(6, 4, CAMFX_LAYOUT_BGR, 3, 3), quad = set.add(16, 8, CAMFX_LAYOUT_RGBA, 3, 4);
    const int quad_sprite = set.add(6, 4, CAMFX_LAYOUT_RGBA, 3, 5);
    EXPECT_EQ(camfx_animate(set.frame(frame), nullptr), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(camfx_animate(nullptr, set.frame(sprite)), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(camfx_animate(set.frame(frame), set.frame(bgr)), CAMFX_BAD_ARGUMENT) << "layouts differ";
    EXPECT_EQ(camfx_animate(set.frame(quad), set.frame(quad_sprite)), CAMFX_BAD_ARGUMENT) << "32-bit layout";
    camfx_frame odd = *set.frame(sprite);
    odd.height = 3;
    EXPECT_EQ(camfx_animate(set.frame(frame), &odd), CAMFX_BAD_ARGUMENT) << "odd I420 sprite";
    // A 4x2 sprite on the frame's own planes and strides: valid as a descriptor, but its pixels
    // are those being drawn over.
    camfx_frame inside = *set.frame(frame);
    inside.width = 4;
    inside.height = 2;
    EXPECT_EQ(camfx_animate(set.frame(frame), &inside), CAMFX_BAD_ARGUMENT) << "sprite inside the frame";
    camfx_frame short_stride = *set.frame(sprite);
    // A 6-pixel I420 row has 3 bytes of U, so a stride of 2 is one short; the Y plane is left
    // valid to show that the chroma strides are checked too.
    short_stride.stride[1] = 2;
    EXPECT_EQ(camfx_animate(set.frame(frame), &short_stride), CAMFX_BAD_ARGUMENT) << "short chroma stride";
    EXPECT_TRUE(set.untouched());
}

} // namespace
