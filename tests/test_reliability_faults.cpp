// Pool exhaustion in the exports that allocate: FaceTrackDLL's first call
// (which builds the cascade and the pool), its later calls, a later call on
// a frame that needs a larger pool, and auto_zoom. Every allocation of the
// call fails in turn; the call must end in order (no faces and the hits
// untouched, or the frame unchanged), leak nothing, and the next call
// without failure must behave as if nothing had happened.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "facedetect/face_track.h"
#include "platform/pool.h"
#include "stream/tracker.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A grey face picture kept beside the fuzz corpus (140 x 140, rows top to
// bottom).
Bytes face_picture()
{
    std::ifstream file(std::string(CAMFX_SOURCE_DIR) + "/tests/fuzz/faces/face-140x140.gray", std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), 140u * 140u);
    return bytes;
}

// An upright luma picture of w x h: noisy mid-grey, the face picture
// magnified `scale` times (nearest pixel) with its corner at (x0, y0).
Bytes scene(int32_t w, int32_t h, int32_t scale, int32_t x0, int32_t y0)
{
    static const Bytes face = face_picture();
    std::mt19937 engine(7);
    Bytes luma((size_t)w * h);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const int32_t fx = (x - x0) / scale, fy = (y - y0) / scale;
            const bool inside = x >= x0 && y >= y0 && fx < 140 && fy < 140;
            luma[(size_t)y * w + x] = inside ? face[(size_t)fy * 140 + fx] : (uint8_t)(110 + engine() % 20);
        }
    return luma;
}

// The picture as a frame of a tracking layout; the bytes that carry no
// luma hold a fixed pattern.
Bytes encode(const Bytes &luma, int32_t w, int32_t h, int32_t format)
{
    Bytes frame((size_t)track_frame_bytes(w, h, format));
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = (uint8_t)(i * 13 + 5);
    for (int32_t r = 0; r < h; ++r)
        for (int32_t c = 0; c < w; ++c) {
            const uint8_t v = luma[(size_t)r * w + c];
            const size_t p = (size_t)r * w + c, up = (size_t)(h - 1 - r) * w + c;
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

constexpr FaceHit SENTINEL = {-7, -8, -9};

struct Hits {
    int32_t count = -1;
    FaceHit faces[CAMFX_MAX_FACES];
    bool operator==(const Hits &o) const
    {
        if (count != o.count)
            return false;
        for (int i = 0; i < CAMFX_MAX_FACES; ++i)
            if (faces[i].cx != o.faces[i].cx || faces[i].cy != o.faces[i].cy || faces[i].size != o.faces[i].size)
                return false;
        return true;
    }
    bool none_and_untouched() const
    {
        if (count != 0)
            return false;
        for (const FaceHit &f : faces)
            if (f.cx != SENTINEL.cx || f.cy != SENTINEL.cy || f.size != SENTINEL.size)
                return false;
        return true;
    }
};

Hits track(Bytes &frame, int32_t w, int32_t h, int32_t format)
{
    Hits hits;
    for (FaceHit &f : hits.faces)
        f = SENTINEL;
    EXPECT_EQ(FaceTrackDLL(frame.data(), hits.faces, &hits.count, w, h, format), 0);
    return hits;
}

// Runs `call` with the pool failing after n more allocations.
template <typename Call>
void with_failure_after(int64_t n, Call call)
{
    camfx_fail_allocations_after((int)n);
    call();
    camfx_fail_allocations_after(-1);
}

class FaceTrackFaults : public ::testing::Test {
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
    int base_ = 0;
};

// A first call fails while building the cascade, while creating the pool
// or in the detection after them. Nothing it built may stay allocated
// beyond what a successful first call keeps, and the next call, building
// whatever is missing, reports what an undisturbed first call reports.
TEST_F(FaceTrackFaults, FirstCallFailingAtEveryAllocationRecoversOnTheNextCall)
{
    const int32_t w = 160, h = 150;
    Bytes frame = encode(scene(w, h, 1, 10, 5), w, h, CAMFX_TRACK_I420);
    const int64_t before = pool_stats().allocations;
    const Hits want = track(frame, w, h, CAMFX_TRACK_I420);
    const int64_t first_call = pool_stats().allocations - before;
    const int kept = camfx_live_allocations();
    ASSERT_GT(first_call, 2);
    for (int64_t n = 0; n < first_call; ++n) {
        SCOPED_TRACE(n);
        face_track_reset();
        ASSERT_EQ(camfx_live_allocations(), base_);
        Hits failed;
        with_failure_after(n, [&] { failed = track(frame, w, h, CAMFX_TRACK_I420); });
        EXPECT_TRUE(failed.none_and_untouched());
        EXPECT_LE(camfx_live_allocations(), kept);
        EXPECT_EQ(track(frame, w, h, CAMFX_TRACK_I420), want);
        EXPECT_EQ(camfx_live_allocations(), kept);
        if (HasFailure())
            break;
    }
}

// Later calls, in every layout: each of their allocations fails in turn
// and nothing of the call stays allocated.
TEST_F(FaceTrackFaults, LaterCallFailingAtEveryAllocationInEveryLayout)
{
    const int32_t w = 180, h = 160;
    const Bytes luma = scene(w, h, 1, 30, 10);
    for (int32_t format = 0; format <= 4; ++format) {
        SCOPED_TRACE(format);
        Bytes frame = encode(luma, w, h, format);
        const Hits want = track(frame, w, h, format);
        const int64_t before = pool_stats().allocations;
        EXPECT_EQ(track(frame, w, h, format), want);
        const int64_t per_call = pool_stats().allocations - before;
        ASSERT_GT(per_call, 0);
        const int live = camfx_live_allocations();
        for (int64_t n = 0; n < per_call; ++n) {
            SCOPED_TRACE(n);
            Hits failed;
            with_failure_after(n, [&] { failed = track(frame, w, h, format); });
            EXPECT_TRUE(failed.none_and_untouched());
            EXPECT_EQ(camfx_live_allocations(), live);
            EXPECT_EQ(track(frame, w, h, format), want);
        }
    }
}

// A frame larger than any before makes the pool take more blocks; a failure
// among them, or after them, must not leave the pool unusable or holding
// blocks that an undisturbed call would not hold.
TEST_F(FaceTrackFaults, FailureWhileThePoolGrowsForALargerFrame)
{
    const int32_t sw = 64, sh = 64, w = 480, h = 360;
    Bytes small = encode(scene(sw, sh, 1, 0, 0), sw, sh, CAMFX_TRACK_YUY2);
    Bytes large = encode(scene(w, h, 2, 100, 40), w, h, CAMFX_TRACK_YUY2);
    track(small, sw, sh, CAMFX_TRACK_YUY2);
    const int64_t before = pool_stats().allocations;
    const Hits want = track(large, w, h, CAMFX_TRACK_YUY2);
    const int64_t large_call = pool_stats().allocations - before;
    const int kept = camfx_live_allocations();
    for (int64_t n = 0; n < large_call; ++n) {
        SCOPED_TRACE(n);
        face_track_reset();
        track(small, sw, sh, CAMFX_TRACK_YUY2);
        Hits failed;
        with_failure_after(n, [&] { failed = track(large, w, h, CAMFX_TRACK_YUY2); });
        EXPECT_TRUE(failed.none_and_untouched());
        EXPECT_LE(camfx_live_allocations(), kept);
        EXPECT_EQ(track(large, w, h, CAMFX_TRACK_YUY2), want);
        EXPECT_EQ(camfx_live_allocations(), kept);
        if (HasFailure())
            break;
    }
}

// auto_zoom updates the host's state and then zooms; when the zoom runs out
// of pool the state is still updated, the frame is unchanged and nothing
// stays allocated. Both with faces (the state moves) and without (it holds).
TEST(AutoZoomFaults, EveryAllocationFailsInTurnInEveryLayout)
{
    const int32_t w = 48, h = 36;
    FaceHit faces[2] = {{30, 20, 6}, {12, 10, 4}};
    for (int32_t format = 0; format <= 4; ++format)
        for (int32_t count : {0, 2}) {
            SCOPED_TRACE(::testing::Message() << "format " << format << " faces " << count);
            Bytes src((size_t)track_frame_bytes(w, h, format));
            std::mt19937 engine(format * 10 + count);
            for (auto &b : src)
                b = (uint8_t)engine();
            Bytes want = src;
            int32_t want_cx = 20, want_cy = 16, want_zw = 30;
            const int64_t before = pool_stats().allocations;
            auto_zoom(want.data(), faces, count, w, h, &want_cx, &want_cy, &want_zw, format, 1);
            const int64_t per_call = pool_stats().allocations - before;
            ASSERT_NE(want, src);
            ASSERT_GT(per_call, 0);
            const int live = camfx_live_allocations();
            for (int64_t n = 0; n < per_call; ++n) {
                SCOPED_TRACE(n);
                Bytes frame = src;
                int32_t cx = 20, cy = 16, zw = 30;
                with_failure_after(n, [&] { auto_zoom(frame.data(), faces, count, w, h, &cx, &cy, &zw, format, 1); });
                EXPECT_EQ(frame, src);
                EXPECT_EQ(camfx_live_allocations(), live);
                EXPECT_EQ(cx, want_cx);
                EXPECT_EQ(cy, want_cy);
                EXPECT_EQ(zw, want_zw);
                cx = 20, cy = 16, zw = 30;
                auto_zoom(frame.data(), faces, count, w, h, &cx, &cy, &zw, format, 1);
                EXPECT_EQ(frame, want);
            }
        }
}

} // namespace
