// FaceTrackDLL: argument handling, the FaceHit arithmetic, the five layouts
// against a detector run on an independently halved picture, the ten-face
// cap, and exhaustion at every allocation of a call.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "facedetect/detect.h"
#include "facedetect/face_track.h"
#include "facedetect_fixtures.h"
#include "platform/pool.h"
#include "support/test_support.h"
#include "stream/tracker.h"

using namespace camfx_test;

namespace {

constexpr int32_t ACCEPT = 1048576;

// Passes windows whose top half is clearly darker than their bottom half:
// the feature (top - bottom) must lie below -0.5 times the window's
// standard deviation, which a flat window never does.
TableSet dark_over_bright_set()
{
    const TreeRow tree = {-524288, ACCEPT, 0, {{0, 0, 20, 20, -1}, {0, 0, 20, 10, 2}, {0, 0, 0, 0, 0}}};
    return TableSet({{ACCEPT + 104, {tree}}, {ACCEPT + 104, {tree}}, {ACCEPT + 104, {tree}}});
}

// An upright picture: mid-grey with mild noise and square targets (dark top
// half, bright bottom half) of the given side at the given corners.
std::vector<uint8_t> picture(int32_t w, int32_t h, int32_t side,
                             const std::vector<std::pair<int32_t, int32_t>> &corners, uint32_t seed)
{
    std::mt19937 engine(seed);
    std::vector<uint8_t> p((size_t)w * h);
    for (auto &v : p)
        v = (uint8_t)(120 + engine() % 17);
    for (auto [x0, y0] : corners)
        for (int32_t y = y0; y < y0 + side && y < h; ++y)
            for (int32_t x = x0; x < x0 + side && x < w; ++x)
                p[(size_t)y * w + x] = (uint8_t)((y < y0 + side / 2 ? 30 : 220) + engine() % 9);
    return p;
}

// The picture in a tracking layout; bytes that carry no luma are random.
std::vector<uint8_t> encode(const std::vector<uint8_t> &luma, int32_t w, int32_t h, int32_t format)
{
    std::vector<uint8_t> frame = random_bytes((size_t)track_frame_bytes(w, h, format), 11 + format);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            const uint8_t v = luma[(size_t)r * w + c];
            const size_t p = (size_t)r * w + c;
            const size_t up = (size_t)(h - 1 - r) * w + c; // bottom-up memory pixel
            switch (format) {
            case CAMFX_TRACK_BGRX_BOTTOM_UP: frame[4 * up + 1] = v; break;
            case CAMFX_TRACK_BGR_BOTTOM_UP: frame[3 * up + 1] = v; break;
            case CAMFX_TRACK_I420: frame[p] = v; break;
            case CAMFX_TRACK_YUY2: frame[2 * p] = v; break;
            case CAMFX_TRACK_UYVY: frame[2 * p + 1] = v; break;
            }
        }
    return frame;
}

// What FaceTrackDLL must report for an upright picture: detect_faces on
// the rounded 2x2 means, worked out here, with the smallest window h / 10
// and the hits scaled by 2 (rows flipped for the bottom-up layouts).
std::vector<FaceHit> expected_hits(const std::vector<uint8_t> &luma, int32_t w, int32_t h, int32_t format,
                                   size_t *groups_found = nullptr)
{
    const int32_t hw = w / 2, hh = h / 2;
    std::vector<uint8_t> half((size_t)hw * hh);
    for (int32_t r = 0; r < hh; ++r)
        for (int32_t c = 0; c < hw; ++c) {
            const int32_t s = luma[(size_t)(2 * r) * w + 2 * c] + luma[(size_t)(2 * r) * w + 2 * c + 1] +
                              luma[(size_t)(2 * r + 1) * w + 2 * c] + luma[(size_t)(2 * r + 1) * w + 2 * c + 1];
            half[(size_t)r * hw + c] = (uint8_t)((s + 2) >> 2);
        }
    Matrix header;
    matrix_init_header(&header, hh, hw, MATRIX_DEPTH_U8, half.data(), hw);
    TableSet set = dark_over_bright_set();
    CascadeHolder cascade(set.build());
    BlockPool *pool = block_pool_create(0);
    Sequence *result = detect_faces(&header, cascade.get(), pool, 9830, 2, h / 10, h / 10);
    std::vector<FaceHit> hits;
    for (int32_t i = 0; result && i < result->count; ++i) {
        const FaceRect &r = ((const FaceGroup *)sequence_get_element(result, i))->rect;
        int32_t cy = 2 * (r.y + r.height / 2);
        if (format <= CAMFX_TRACK_BGR_BOTTOM_UP)
            cy = h - 1 - cy;
        hits.push_back({2 * (r.x + r.width / 2), cy, 2 * ((r.width + r.height) / 4)});
    }
    if (groups_found)
        *groups_found = hits.size();

    if (hits.size() > 10)
        hits.resize(10);
    block_pool_release(&pool);
    return hits;
}

const FaceHit SENTINEL = {-7, -7, -7};

class FaceTrack : public ::testing::Test {
protected:
    void SetUp() override
    {
        face_track_reset();
        base_ = camfx_live_allocations();
    }
    void TearDown() override
    {
        camfx_fail_allocations_after(-1);
        face_track_reset();
        EXPECT_EQ(camfx_live_allocations(), base_);
    }
    void use_pattern_cascade()
    {
        set_ = std::make_unique<TableSet>(dark_over_bright_set());
        face_track_use_cascade(set_->build());
    }
    // Runs FaceTrackDLL into a sentinel-filled array of 11 and returns the
    // count; hits holds all 11 entries.
    int32_t track(std::vector<uint8_t> &frame, int32_t w, int32_t h, int32_t format, std::vector<FaceHit> &hits)
    {
        hits.assign(11, SENTINEL);
        int32_t count = -1;
        EXPECT_EQ(FaceTrackDLL(frame.data(), hits.data(), &count, w, h, format), 0);
        return count;
    }
    int base_ = 0;
    std::unique_ptr<TableSet> set_;
};

bool same(const FaceHit &a, const FaceHit &b)
{
    return a.cx == b.cx && a.cy == b.cy && a.size == b.size;
}

void expect_hits(const std::vector<FaceHit> &got, int32_t count, const std::vector<FaceHit> &want)
{
    ASSERT_EQ(count, (int32_t)want.size());
    for (int32_t i = 0; i < count; ++i)
        EXPECT_TRUE(same(got[i], want[i])) << i << ": " << got[i].cx << "," << got[i].cy << "," << got[i].size
                                           << " want " << want[i].cx << "," << want[i].cy << "," << want[i].size;
    for (size_t i = (size_t)count; i < got.size(); ++i)
        EXPECT_TRUE(same(got[i], SENTINEL)) << "entry " << i << " written";
}

} // namespace

TEST_F(FaceTrack, BadArgumentsGiveNoFacesAndTouchNothing)
{
    struct Case {
        int32_t w, h, format;
    };
    std::vector<uint8_t> frame(4 * 64 * 64, 100);
    for (const Case &c :
         {Case{64, 64, -1}, Case{64, 64, 5}, Case{0, 64, 2}, Case{64, 0, 2}, Case{-64, 64, 0}, Case{64, -1, 3}}) {
        std::vector<FaceHit> hits;
        EXPECT_EQ(track(frame, c.w, c.h, c.format, hits), 0) << c.w << "x" << c.h << " " << c.format;
        for (const FaceHit &hit : hits)
            EXPECT_TRUE(same(hit, SENTINEL));
    }
    EXPECT_EQ(camfx_live_allocations(), base_);
}

TEST_F(FaceTrack, FaceHitArithmetic)
{
    struct Case {
        FaceRect rect;
        int32_t format;
        FaceHit expected;
    };
    const Case cases[] = {
        // A 320 x 240 frame: group (40, 30, 24, 24) of the 160 x 120 image.
        {{40, 30, 24, 24}, CAMFX_TRACK_I420, {104, 84, 24}},
        {{40, 30, 24, 24}, CAMFX_TRACK_YUY2, {104, 84, 24}},
        {{40, 30, 24, 24}, CAMFX_TRACK_UYVY, {104, 84, 24}},
        {{40, 30, 24, 24}, CAMFX_TRACK_BGRX_BOTTOM_UP, {104, 155, 24}},
        {{40, 30, 24, 24}, CAMFX_TRACK_BGR_BOTTOM_UP, {104, 155, 24}},
        // Halves truncate before the doubling: sizes stay even.
        {{41, 31, 25, 23}, CAMFX_TRACK_I420, {106, 84, 24}},
        {{41, 31, 25, 27}, CAMFX_TRACK_I420, {106, 88, 26}},
        {{41, 31, 25, 23}, CAMFX_TRACK_BGR_BOTTOM_UP, {106, 155, 24}},
    };
    for (const Case &c : cases) {
        const FaceHit hit = face_hit_from_group(c.rect, 240, c.format);
        EXPECT_TRUE(same(hit, c.expected)) << c.format << ": " << hit.cx << "," << hit.cy << "," << hit.size;
    }
}

// Every layout, even and odd sizes: the same picture gives the hits of a
// detector run on its halved luma, worked out independently here.
TEST_F(FaceTrack, EveryLayoutMatchesTheDetectorOnTheHalvedPicture)
{
    use_pattern_cascade();
    struct Size {
        int32_t w, h;
    };
    for (const Size size : {Size{320, 240}, Size{323, 245}, Size{200, 150}}) {
        const std::vector<uint8_t> luma =
            picture(size.w, size.h, 56, {{30, 40}, {180, 20}, {120, 130}}, (uint32_t)size.w);
        for (int32_t format = 0; format <= 4; ++format) {
            SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " format " << format);
            const std::vector<FaceHit> want = expected_hits(luma, size.w, size.h, format);
            ASSERT_FALSE(want.empty());
            std::vector<uint8_t> frame = encode(luma, size.w, size.h, format);
            const std::vector<uint8_t> before = frame;
            std::vector<FaceHit> hits;
            const int32_t count = track(frame, size.w, size.h, format, hits);
            expect_hits(hits, count, want);
            EXPECT_EQ(frame, before); // the frame is only read
        }
    }
}

TEST_F(FaceTrack, SameFaceIsReportedInMemoryRowOrder)
{
    use_pattern_cascade();
    const std::vector<uint8_t> luma = picture(320, 240, 60, {{100, 60}}, 4);
    std::vector<FaceHit> upright, bottom_up;
    std::vector<uint8_t> i420 = encode(luma, 320, 240, CAMFX_TRACK_I420);
    std::vector<uint8_t> bgr = encode(luma, 320, 240, CAMFX_TRACK_BGR_BOTTOM_UP);
    const int32_t n = track(i420, 320, 240, CAMFX_TRACK_I420, upright);
    ASSERT_GT(n, 0);
    ASSERT_EQ(track(bgr, 320, 240, CAMFX_TRACK_BGR_BOTTOM_UP, bottom_up), n);
    for (int32_t i = 0; i < n; ++i) {
        EXPECT_EQ(bottom_up[i].cx, upright[i].cx);
        EXPECT_EQ(bottom_up[i].cy, 239 - upright[i].cy);
        EXPECT_EQ(bottom_up[i].size, upright[i].size);
    }
}

TEST_F(FaceTrack, AtMostTenFacesTheFirstTenInResultOrder)
{
    use_pattern_cascade();
    // Targets side by side accept windows that reach well past them, so
    // they stand three windows apart: no chain of similar hits links two.
    std::vector<std::pair<int32_t, int32_t>> corners;
    for (int32_t row = 0; row < 3; ++row)
        for (int32_t col = 0; col < 5; ++col)
            corners.push_back({20 + 404 * col, 30 + 150 * row});
    const std::vector<uint8_t> luma = picture(2020, 480, 104, corners, 9);
    size_t groups = 0;
    const std::vector<FaceHit> want = expected_hits(luma, 2020, 480, CAMFX_TRACK_I420, &groups);
    ASSERT_GT(groups, 10u);
    std::vector<uint8_t> frame = encode(luma, 2020, 480, CAMFX_TRACK_I420);
    std::vector<FaceHit> hits;
    const int32_t count = track(frame, 2020, 480, CAMFX_TRACK_I420, hits);
    EXPECT_EQ(count, 10);
    expect_hits(hits, count, want);
}

// Both sides 1298 or more: the half image's scan reaches factor 261523,
// whose product with the scale factor needs more than 32 bits; the scan
// stops there as it does for smaller frames.
TEST_F(FaceTrack, FramesOf1298PixelsAndMoreScanEveryScale)
{
    use_pattern_cascade();
    const std::vector<uint8_t> luma = picture(1300, 1300, 700, {{300, 280}}, 12);
    const std::vector<FaceHit> want = expected_hits(luma, 1300, 1300, CAMFX_TRACK_I420);
    ASSERT_FALSE(want.empty());
    std::vector<uint8_t> frame = encode(luma, 1300, 1300, CAMFX_TRACK_I420);
    std::vector<FaceHit> hits;
    expect_hits(hits, track(frame, 1300, 1300, CAMFX_TRACK_I420, hits), want);
}

TEST_F(FaceTrack, FramesTooSmallForTheDetectorGiveNoFaces)
{
    use_pattern_cascade();
    for (auto [w, h] : {std::pair{61, 200}, std::pair{200, 61}, std::pair{1, 1}}) {
        std::vector<uint8_t> frame((size_t)track_frame_bytes(w, h, CAMFX_TRACK_YUY2), 50);
        std::vector<FaceHit> hits;
        EXPECT_EQ(track(frame, w, h, CAMFX_TRACK_YUY2, hits), 0) << w << "x" << h;
        EXPECT_TRUE(same(hits[0], SENTINEL));
    }
}

TEST_F(FaceTrack, NoFaceWritesZeroAndLeavesFacesUntouched)
{
    use_pattern_cascade();
    std::vector<uint8_t> frame = encode(picture(320, 240, 0, {}, 2), 320, 240, CAMFX_TRACK_UYVY);
    std::vector<FaceHit> hits;
    EXPECT_EQ(track(frame, 320, 240, CAMFX_TRACK_UYVY, hits), 0);
    for (const FaceHit &hit : hits)
        EXPECT_TRUE(same(hit, SENTINEL));
}

// The first call builds the built-in cascade and the default tracker: a
// failure at any of their allocations leaves nothing allocated, and the next call builds
// everything again.
TEST_F(FaceTrack, FirstCallFailureReleasesWhatItBuilt)
{
    std::vector<uint8_t> frame = encode(picture(96, 80, 30, {{20, 20}}, 5), 96, 80, CAMFX_TRACK_I420);
    std::vector<FaceHit> hits;
    const int64_t before = pool_stats().allocations;
    track(frame, 96, 80, CAMFX_TRACK_I420, hits);
    const int64_t first_call = pool_stats().allocations - before;
    ASSERT_GT(first_call, 1 + 22 + 2135);
    for (int64_t n = 0; n < first_call; n += (n < 2160 ? 97 : 1)) {
        SCOPED_TRACE(n);
        face_track_reset();
        ASSERT_EQ(camfx_live_allocations(), base_);
        camfx_fail_allocations_after((int)n);
        EXPECT_EQ(track(frame, 96, 80, CAMFX_TRACK_I420, hits), 0);
        for (const FaceHit &hit : hits)
            EXPECT_TRUE(same(hit, SENTINEL));
        camfx_fail_allocations_after(-1);
        if (!face_track_ready()) {
            EXPECT_EQ(camfx_live_allocations(), base_);
        }
    }
}

// In later calls every allocation fails in turn: no faces, faces untouched,
// and the next call reports exactly what an undisturbed call does.
TEST_F(FaceTrack, LaterCallFailuresAreOrderly)
{
    use_pattern_cascade();
    const std::vector<uint8_t> luma = picture(320, 240, 56, {{30, 40}, {180, 100}}, 8);
    std::vector<uint8_t> frame = encode(luma, 320, 240, CAMFX_TRACK_YUY2);
    const std::vector<FaceHit> want = expected_hits(luma, 320, 240, CAMFX_TRACK_YUY2);
    ASSERT_FALSE(want.empty());
    std::vector<FaceHit> hits;
    expect_hits(hits, track(frame, 320, 240, CAMFX_TRACK_YUY2, hits), want);
    const int64_t before = pool_stats().allocations;
    expect_hits(hits, track(frame, 320, 240, CAMFX_TRACK_YUY2, hits), want);
    const int64_t per_call = pool_stats().allocations - before;
    ASSERT_GT(per_call, 0);
    for (int64_t n = 0; n < per_call; ++n) {
        SCOPED_TRACE(n);
        const int live = camfx_live_allocations();
        camfx_fail_allocations_after((int)n);
        EXPECT_EQ(track(frame, 320, 240, CAMFX_TRACK_YUY2, hits), 0);
        camfx_fail_allocations_after(-1);
        for (const FaceHit &hit : hits)
            EXPECT_TRUE(same(hit, SENTINEL));
        EXPECT_EQ(camfx_live_allocations(), live);
        expect_hits(hits, track(frame, 320, 240, CAMFX_TRACK_YUY2, hits), want);
    }
}
