// Face trackers: frames in every layout, packed or strided, give the faces
// FaceTrackDLL reports for the same picture; bad arguments and exhausted
// memory give their result codes and write nothing.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "camfx/stream.h"
#include "platform/cpu.h"
#include "platform/pool.h"
#include "stream/tracker.h"

namespace {

using Pixels = std::vector<uint8_t>;

// The luma of a picture, top row first and without padding: pixel (r, c) is at r * cols + c.
struct Grey {
    int32_t cols, rows;
    Pixels pixels;
};

Grey portrait()
{
    const int32_t cols = 225, rows = 240;
    std::ifstream in(std::string(CAMFX_SOURCE_DIR) + "/tests/fuzz/faces/people-225x240.gray", std::ios::binary);
    Pixels pixels((size_t)cols * rows);
    in.read(reinterpret_cast<char *>(pixels.data()), (std::streamsize)pixels.size());
    EXPECT_TRUE(in.good());
    return {cols, rows, pixels};
}

// A frame of the picture in `layout`, rows `pad` bytes longer than they
// need to be; the bytes that carry no luma (other channels, chroma,
// padding) are random. With pad 0 the planes are packed as the exports
// take them.
struct TestFrame {
    Pixels bytes;
    // The planes point into bytes, so a copy of the struct would still point at the first one's
    // pixels. Moving it keeps the buffer, and the pointers stay good.
    camfx_frame frame;
};

bool bottom_up(int32_t layout)
{
    return layout == CAMFX_LAYOUT_BGRX_BOTTOM_UP || layout == CAMFX_LAYOUT_BGR_BOTTOM_UP;
}

// Noise goes in first and the luma over it; the other order would wipe the picture out. For 225
// columns, a BGR frame with pad 1 has a stride of 225 * 3 + 1 = 676.
TestFrame make_frame(const Grey &g, int32_t layout, int32_t pad, uint32_t seed)
{
    const int32_t w = g.cols, h = g.rows;
    const int32_t pixel = layout == CAMFX_LAYOUT_BGR_BOTTOM_UP                         ? 3
                          : layout == CAMFX_LAYOUT_I420                                ? 1
                          : layout == CAMFX_LAYOUT_YUY2 || layout == CAMFX_LAYOUT_UYVY ? 2
                                                                                       : 4;
    // Byte 1 is Y in UYVY and green in the 3- and 4-byte layouts, so in those the picture stands
    // in the green channel alone.
    const int32_t luma_at = layout == CAMFX_LAYOUT_I420 || layout == CAMFX_LAYOUT_YUY2 ? 0 : 1;
    TestFrame t{};
    t.frame.width = w;
    t.frame.height = h;
    t.frame.layout = layout;
    const size_t stride0 = (size_t)w * pixel + pad;
    // Chroma rows are padded by one byte more than luma rows, so the two paddings cannot be
    // mistaken for each other: at 225 columns pad 64 gives 112 + 65 = 177.
    const size_t chroma_stride = (size_t)(w / 2) + (pad ? pad + 1 : 0);
    const size_t chroma_bytes = layout == CAMFX_LAYOUT_I420 ? chroma_stride * (h / 2) : 0;
    std::mt19937 engine(seed);
    t.bytes.resize(stride0 * h + 2 * chroma_bytes);
    for (auto &b : t.bytes)
        b = (uint8_t)engine();
    for (int32_t r = 0; r < h; ++r) {
        // For a bottom-up layout the top row of the picture goes last in memory: row 0 of 240 is
        // stored as row 239.
        const size_t memory_row = bottom_up(layout) ? (size_t)(h - 1 - r) : (size_t)r;
        for (int32_t c = 0; c < w; ++c)
            t.bytes[memory_row * stride0 + (size_t)c * pixel + luma_at] = g.pixels[(size_t)r * w + c];
    }
    t.frame.plane[0] = t.bytes.data();
    t.frame.stride[0] = (int32_t)stride0;
    if (layout == CAMFX_LAYOUT_I420) {
        t.frame.plane[1] = t.bytes.data() + stride0 * h;
        t.frame.plane[2] = t.frame.plane[1] + chroma_bytes;
        t.frame.stride[1] = t.frame.stride[2] = (int32_t)chroma_stride;
        if (pad == 0) {
            // FaceTrackDLL's packed layout: V at (5 * w * h) / 4.
            t.frame.plane[2] = t.bytes.data() + (5 * (size_t)w * h) / 4;
        }
    }
    return t;
}

// What one call left behind. faces keeps CAMFX_MAX_FACES entries whatever count says, so entries
// the call should not have written can be checked too.
struct Found {
    camfx_result result;
    int32_t count;
    std::vector<FaceHit> faces;
};

const FaceHit SENTINEL = {-7, -7, -7};

// The count starts at -5 and the faces at SENTINEL. That tells a call that wrote nothing from one
// that found no face, which sets the count to 0.
Found run(camfx_tracker *tracker, const camfx_frame *frame)
{
    Found f{CAMFX_OK, -5, std::vector<FaceHit>(CAMFX_MAX_FACES, SENTINEL)};
    f.result = camfx_tracker_run(tracker, frame, f.faces.data(), &f.count);
    return f;
}

bool same(const FaceHit &a, const FaceHit &b)
{
    return a.cx == b.cx && a.cy == b.cy && a.size == b.size;
}

// Entries past the count must still hold SENTINEL, so an empty list asks for CAMFX_OK, a count of
// 0 and no entry written. A failed ASSERT leaves just this helper; the calling test goes on.
void expect_faces(const Found &found, const std::vector<FaceHit> &expected)
{
    ASSERT_EQ(found.result, CAMFX_OK);
    ASSERT_EQ(found.count, (int32_t)expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(same(found.faces[i], expected[i])) << i;
    for (size_t i = expected.size(); i < CAMFX_MAX_FACES; ++i)
        EXPECT_TRUE(same(found.faces[i], SENTINEL)) << i;
}

// Looks at the outputs alone; the caller checks the result code, which differs between bad
// arguments and exhausted memory.
void expect_untouched(const Found &found)
{
    EXPECT_EQ(found.count, -5);
    for (const FaceHit &hit : found.faces)
        EXPECT_TRUE(same(hit, SENTINEL));
}

// FaceTrackDLL's faces for the picture as a bottom-up BGRX frame, with the
// rows turned into the memory order of `layout`.
std::vector<FaceHit> reference_faces(const Grey &g, int32_t layout)
{
    TestFrame packed = make_frame(g, CAMFX_LAYOUT_BGRX_BOTTOM_UP, 0, 99);
    FaceHit faces[CAMFX_MAX_FACES];
    int32_t count = 0;
    // This runs the library's default tracker, which stays allocated afterwards. Tests that count
    // memory from base_ have to release it first with face_track_reset or DllUnload.
    FaceTrackDLL(packed.bytes.data(), faces, &count, g.cols, g.rows, CAMFX_TRACK_BGRX_BOTTOM_UP);
    std::vector<FaceHit> hits(faces, faces + count);
    // A face at row 100 of 240 in the bottom-up frame is at 240 - 1 - 100 = 139 in a top-down one;
    // cx and size stay as they are.
    if (!bottom_up(layout))
        for (FaceHit &hit : hits)
            hit.cy = g.rows - 1 - hit.cy;
    return hits;
}

// Holds every test to a balance of memory: as many allocations must be live at the end as at the
// start. A test therefore has to destroy the trackers it creates.
class Tracker : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes before the count, so that a default tracker or cascade left by earlier
        // code is not taken into base_.
        face_track_reset();
        base_ = camfx_live_allocations();
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT has left the test early, perhaps with allocations
        // still failing or plain code still forced; both are undone before anything else runs. The
        // reset must precede the comparison, because the shared cascade outlives the trackers.
        camfx_fail_allocations_after(-1);
        camfx_force_plain(false);
        face_track_reset();
        EXPECT_EQ(camfx_live_allocations(), base_);
    }
    int base_ = 0;
};

TEST_F(Tracker, EveryLayoutPackedOrStridedFindsFaceTrackDLLsFaces)
{
    const Grey g = portrait();
    camfx_tracker *tracker = camfx_tracker_create();
    ASSERT_NE(tracker, nullptr);
    for (const bool plain : {false, true}) {
        camfx_force_plain(plain);
        // This relies on the layout constants being consecutive from the first to the last.
        for (int32_t layout = CAMFX_LAYOUT_BGRX_BOTTOM_UP; layout <= CAMFX_LAYOUT_RGBA; ++layout) {
            const std::vector<FaceHit> expected = reference_faces(g, layout);
            // With an empty list, a tracker that finds nothing would pass.
            ASSERT_GT(expected.size(), 0u);
            // Pad 1 puts row starts off any alignment: a 4-byte layout gets a stride of 225 * 4 +
            // 1 = 901.
            for (const int32_t pad : {0, 1, 64}) {
                SCOPED_TRACE(testing::Message() << "layout " << layout << " pad " << pad << " plain " << plain);
                TestFrame t = make_frame(g, layout, pad, 7 + layout + pad);
                // The copy takes in the padding, so a run that writes anywhere in its input is
                // noticed.
                const Pixels before = t.bytes;
                expect_faces(run(tracker, &t.frame), expected);
                EXPECT_EQ(t.bytes, before);
            }
        }
    }
    camfx_tracker_destroy(tracker);
}

// Frames alternating between sizes and layouts give each its faces; a
// tracker kept on one size takes no further memory from call to call.
TEST_F(Tracker, KeepsItsBuffersWhileTheFrameStaysTheSame)
{
    const Grey g = portrait();
    // This makes 225 / 2 * 2 - 60 = 164 columns and 240 - 40 = 200 rows. They are cut out from
    // column 30 and row 20 on, so the last pixel taken is column 193 of row 219.
    Grey small{g.cols / 2 * 2 - 60, g.rows - 40, {}};
    for (int32_t r = 0; r < small.rows; ++r)
        for (int32_t c = 0; c < small.cols; ++c)
            small.pixels.push_back(g.pixels[(size_t)(r + 20) * g.cols + c + 30]);
    camfx_tracker *tracker = camfx_tracker_create();
    ASSERT_NE(tracker, nullptr);
    const std::vector<FaceHit> big_faces = reference_faces(g, CAMFX_LAYOUT_I420);
    const std::vector<FaceHit> small_faces = reference_faces(small, CAMFX_LAYOUT_RGBA);
    TestFrame big = make_frame(g, CAMFX_LAYOUT_I420, 0, 1);
    TestFrame other = make_frame(small, CAMFX_LAYOUT_RGBA, 8, 2);
    // Each run in this loop meets another size and layout than the run before it, so buffers left
    // from the larger picture must not disturb the smaller one, nor the other way round.
    for (int round = 0; round < 3; ++round) {
        expect_faces(run(tracker, &big.frame), big_faces);
        expect_faces(run(tracker, &other.frame), small_faces);
    }
    // A call on a new size allocates the halved picture, the scan's three
    // images and the luma copy; a call on the same size again none of them.
    expect_faces(run(tracker, &big.frame), big_faces);
    // The tracker has just run the big frame, so the next run is a change of size and the one
    // after it is not.
    int64_t allocations = pool_stats().allocations;
    expect_faces(run(tracker, &other.frame), small_faces);
    const int64_t new_size = pool_stats().allocations - allocations;
    const int live = camfx_live_allocations();
    allocations = pool_stats().allocations;
    expect_faces(run(tracker, &other.frame), small_faces);
    const int64_t same_size = pool_stats().allocations - allocations;
    // A call on the same size may still allocate, but has to give that memory back before it
    // returns.
    EXPECT_EQ(camfx_live_allocations(), live);
    // The subtraction takes out what a call allocates whether or not the size changed. The five
    // that remain are one halved picture, three scan images and one luma copy.
    EXPECT_GE(new_size - same_size, 5);
    camfx_tracker_destroy(tracker);
}

TEST_F(Tracker, BadArgumentsWriteNothing)
{
    const Grey g = portrait();
    camfx_tracker *tracker = camfx_tracker_create();
    ASSERT_NE(tracker, nullptr);
    // A case begins with a good packed frame of its layout, which change then spoils; without a
    // change the run would succeed.
    struct Case {
        const char *what;
        int32_t layout;
        void (*change)(camfx_frame &);
    };
    // The packed strides are the smallest allowed, so one byte less must be refused: at 225
    // columns that is 899 instead of 900 for RGBX, and 111 instead of 112 for I420 chroma.
    const Case cases[] = {
        {"zero width", CAMFX_LAYOUT_BGRX, [](camfx_frame &f) { f.width = 0; }},
        {"negative height", CAMFX_LAYOUT_BGRX, [](camfx_frame &f) { f.height = -240; }},
        {"layout past the last", CAMFX_LAYOUT_BGRX, [](camfx_frame &f) { f.layout = CAMFX_LAYOUT_RGBA + 1; }},
        {"negative layout", CAMFX_LAYOUT_BGRX, [](camfx_frame &f) { f.layout = -1; }},
        {"stride a byte short", CAMFX_LAYOUT_RGBX, [](camfx_frame &f) { f.stride[0] = 4 * f.width - 1; }},
        {"negative stride", CAMFX_LAYOUT_BGR_BOTTOM_UP, [](camfx_frame &f) { f.stride[0] = -f.stride[0]; }},
        {"3-byte stride for 4 bytes", CAMFX_LAYOUT_BGRA, [](camfx_frame &f) { f.stride[0] = 3 * f.width; }},
        {"4:2:2 stride of one byte a pixel", CAMFX_LAYOUT_YUY2, [](camfx_frame &f) { f.stride[0] = f.width; }},
        {"null plane", CAMFX_LAYOUT_UYVY, [](camfx_frame &f) { f.plane[0] = nullptr; }},
        {"null chroma plane", CAMFX_LAYOUT_I420, [](camfx_frame &f) { f.plane[2] = nullptr; }},
        {"chroma stride short", CAMFX_LAYOUT_I420, [](camfx_frame &f) { f.stride[1] = f.width / 2 - 1; }},
        {"too many pixels", CAMFX_LAYOUT_BGRX, [](camfx_frame &f) { f.width = 8000, f.height = 8000; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TestFrame t = make_frame(g, c.layout, 0, 3);
        c.change(t.frame);
        const Found found = run(tracker, &t.frame);
        EXPECT_EQ(found.result, CAMFX_BAD_ARGUMENT);
        expect_untouched(found);
    }
    TestFrame t = make_frame(g, CAMFX_LAYOUT_BGRX, 0, 3);
    Found found = run(nullptr, &t.frame);
    EXPECT_EQ(found.result, CAMFX_BAD_ARGUMENT);
    expect_untouched(found);
    found = run(tracker, nullptr);
    EXPECT_EQ(found.result, CAMFX_BAD_ARGUMENT);
    expect_untouched(found);
    // run() passes both outputs, so the calls with a null one are made directly.
    int32_t count = -5;
    EXPECT_EQ(camfx_tracker_run(tracker, &t.frame, nullptr, &count), CAMFX_BAD_ARGUMENT);
    EXPECT_EQ(count, -5);
    found.faces.assign(CAMFX_MAX_FACES, SENTINEL);
    EXPECT_EQ(camfx_tracker_run(tracker, &t.frame, found.faces.data(), nullptr), CAMFX_BAD_ARGUMENT);
    // There was no count to write, so -5 is put in by hand and the check is really of the faces.
    expect_untouched(Found{CAMFX_OK, -5, found.faces});
    // Destroying null must be accepted, which is why the tests can destroy the result of a create
    // without looking at it.
    camfx_tracker_destroy(nullptr);
    camfx_tracker_destroy(tracker);
}

// A frame too small for the first window is no error: it has no faces.
TEST_F(Tracker, FrameBelowTheFirstWindowHasNoFaces)
{
    // The picture is one flat grey, 60 columns wide. The run must succeed and write a count of 0,
    // unlike a refused call, which leaves the count alone.
    Grey g{60, 200, Pixels(60 * 200, 128)};
    camfx_tracker *tracker = camfx_tracker_create();
    ASSERT_NE(tracker, nullptr);
    TestFrame t = make_frame(g, CAMFX_LAYOUT_BGRA, 4, 5);
    expect_faces(run(tracker, &t.frame), {});
    camfx_tracker_destroy(tracker);
}

// Every allocation of create, and of a run on a new tracker, a new size
// and the same size again, fails in turn: create gives null, run
// CAMFX_OUT_OF_MEMORY with nothing written, nothing stays allocated, and
// the next run finds the faces.
TEST_F(Tracker, EveryAllocationFailureIsReportedAndLeaksNothing)
{
    const Grey g = portrait();
    const std::vector<FaceHit> expected = reference_faces(g, CAMFX_LAYOUT_BGRX);
    face_track_reset();
    TestFrame t = make_frame(g, CAMFX_LAYOUT_BGRX, 12, 4);

    // The first create builds the shared cascade too.
    int64_t before = pool_stats().allocations;
    // face_track_reset has just dropped the cascade that reference_faces built, so this create is
    // counted with the whole cost of building it again.
    camfx_tracker_destroy(camfx_tracker_create());
    const int64_t first_create = pool_stats().allocations - before;
    ASSERT_GT(first_create, 100);
    // The first 40 allocations and the last ones fail one by one, those between in steps of 37.
    // With 1000 allocations n goes 0 to 40, then 77, 114 and so on to 965, then singly to 999.
    for (int64_t n = 0; n < first_create; n += (n < 40 || n > first_create - 40 ? 1 : 37)) {
        SCOPED_TRACE(n);
        // The cascade has to go before the attempt. With it in place a create would make far fewer
        // allocations, and a large n would not be reached.
        face_track_reset();
        camfx_fail_allocations_after((int)n);
        EXPECT_EQ(camfx_tracker_create(), nullptr);
        camfx_fail_allocations_after(-1);
        // No reset comes between the failure and this check, so the failed create itself must have
        // released the part of the cascade it had built.
        ASSERT_EQ(camfx_live_allocations(), base_);
    }
    // Later creates keep the cascade, whatever fails.
    camfx_tracker_destroy(camfx_tracker_create());
    // With no tracker alive, what is above base_ here is the shared cascade. A later create that
    // fails must neither free it nor add to it.
    const int with_cascade = camfx_live_allocations();
    before = pool_stats().allocations;
    camfx_tracker_destroy(camfx_tracker_create());
    const int64_t later_create = pool_stats().allocations - before;
    ASSERT_GT(later_create, 0);
    for (int64_t n = 0; n < later_create; ++n) {
        SCOPED_TRACE(n);
        camfx_fail_allocations_after((int)n);
        EXPECT_EQ(camfx_tracker_create(), nullptr);
        camfx_fail_allocations_after(-1);
        ASSERT_EQ(camfx_live_allocations(), with_cascade);
    }

    for (const bool plain : {false, true}) {
        camfx_force_plain(plain);
        camfx_tracker *tracker = camfx_tracker_create();
        ASSERT_NE(tracker, nullptr);
        const int64_t first = pool_stats().allocations;
        expect_faces(run(tracker, &t.frame), expected);
        // Counted on the first run of a new tracker, so it takes in the buffers that a later run
        // on the same size would reuse.
        const int64_t run_allocations = pool_stats().allocations - first;
        ASSERT_GT(run_allocations, 0);
        camfx_tracker_destroy(tracker);
        // The shared cascade stays while the library is loaded.
        const int idle = camfx_live_allocations();
        for (int64_t n = 0; n < run_allocations; ++n) {
            SCOPED_TRACE(testing::Message() << "plain " << plain << " failing from " << n);
            // A new tracker each time repeats that first run, so every n below run_allocations
            // falls on one of its allocations.
            tracker = camfx_tracker_create();
            ASSERT_NE(tracker, nullptr);
            camfx_fail_allocations_after((int)n);
            const Found failed = run(tracker, &t.frame);
            camfx_fail_allocations_after(-1);
            EXPECT_EQ(failed.result, CAMFX_OUT_OF_MEMORY);
            expect_untouched(failed);
            // The same tracker must recover: buffers left half made by the failure must not be
            // taken for ready ones.
            expect_faces(run(tracker, &t.frame), expected);
            // The same size again: what a call allocates fails too.
            camfx_fail_allocations_after(0);
            const Found again = run(tracker, &t.frame);
            camfx_fail_allocations_after(-1);
            // Both outcomes are allowed. A run that finds its buffers in place may need no memory
            // and succeed; one that does need some must report it and write nothing.
            if (again.result != CAMFX_OK) {
                EXPECT_EQ(again.result, CAMFX_OUT_OF_MEMORY);
                expect_untouched(again);
            } else {
                expect_faces(again, expected);
            }
            camfx_tracker_destroy(tracker);
            ASSERT_EQ(camfx_live_allocations(), idle);
        }
    }
}

// FaceTrackDLL runs its default tracker: a failed allocation reports no
// faces as it always did, and DllUnload gives all its memory back.
TEST_F(Tracker, FaceTrackDLLKeepsItsResultsAndDllUnloadReleasesItsTracker)
{
    const Grey g = portrait();
    TestFrame t = make_frame(g, CAMFX_LAYOUT_BGR_BOTTOM_UP, 0, 6);
    const std::vector<FaceHit> expected = reference_faces(g, CAMFX_LAYOUT_BGR_BOTTOM_UP);
    ASSERT_GT(expected.size(), 0u);
    // reference_faces went through FaceTrackDLL, so the default tracker is alive at this point and
    // DllUnload has something to release.
    EXPECT_GT(camfx_live_allocations(), base_);
    EXPECT_EQ(DllUnload(), 0);
    EXPECT_EQ(camfx_live_allocations(), base_);

    std::vector<FaceHit> faces(CAMFX_MAX_FACES, SENTINEL);
    int32_t count = -5;
    // After the unload the export has to build its tracker again, and this failure falls into
    // that. Unlike camfx_tracker_run, it then returns 0 and sets the count to 0 instead of leaving
    // it at -5.
    camfx_fail_allocations_after(3);
    EXPECT_EQ(FaceTrackDLL(t.bytes.data(), faces.data(), &count, g.cols, g.rows, CAMFX_TRACK_BGR_BOTTOM_UP), 0);
    camfx_fail_allocations_after(-1);
    EXPECT_EQ(count, 0);
    for (const FaceHit &hit : faces)
        EXPECT_TRUE(same(hit, SENTINEL));
    // The failed start must leave nothing behind that keeps the next call from finding the faces.
    EXPECT_EQ(FaceTrackDLL(t.bytes.data(), faces.data(), &count, g.cols, g.rows, CAMFX_TRACK_BGR_BOTTOM_UP), 0);
    ASSERT_EQ(count, (int32_t)expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_TRUE(same(faces[i], expected[i]));
    EXPECT_EQ(DllUnload(), 0);
    EXPECT_EQ(camfx_live_allocations(), base_);
}

} // namespace
