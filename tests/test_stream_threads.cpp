// Streams on threads: every thread runs its own tracker, animation and
// random generator over a stream of its own and gets what the same stream gives on one thread;
// the global exports called from several threads at once stay whole.
// Built with ThreadSanitizer by scripts/tsan.sh, where any data race fails
// the run. CAMFX_STREAM_SOAK_SECONDS=n keeps every thread going for n
// seconds instead of one pass.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/stream.h"
#include "support/effect_frames.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sixteen is twice the eight entries of LAYOUTS, so two streams share a layout; they still differ
// in width, because 8 is no multiple of 3.
constexpr int THREADS = 16;

// The file is raw 8-bit luma without a header. A missing or short file leaves the stream not good
// after the read, which the expectation reports; a read of exactly 225 * 240 = 54000 bytes does
// not.
Bytes portrait()
{
    std::ifstream in(std::string(CAMFX_SOURCE_DIR) + "/tests/fuzz/faces/people-225x240.gray", std::ios::binary);
    Bytes pixels(225 * 240);
    in.read(reinterpret_cast<char *>(pixels.data()), (std::streamsize)pixels.size());
    EXPECT_TRUE(in.good());
    return pixels;
}

// One stream: a few tracking frames (the portrait moved about, in a layout
// and a stride of the stream's own) and a run of animation frames.
struct Stream {
    int32_t layout;
    std::vector<Bytes> frames;
    int32_t width, height, stride;
    Bytes animation_src;
    int32_t animation_format;
    int32_t animation_width, animation_height;
    uint32_t seed; // of the stream's generator
};

// Holds what one run gave, in call order, so that two runs compare with ==. Three tracking frames,
// 120 animation frames and six diffuse frames make 129 results.
struct Output {
    std::vector<int32_t> results;
    std::vector<FaceHit> faces;
    Bytes animation;

    bool operator==(const Output &o) const
    {
        if (results != o.results || faces.size() != o.faces.size() || animation != o.animation)
            return false;
        for (size_t i = 0; i < faces.size(); ++i)
            if (faces[i].cx != o.faces[i].cx || faces[i].cy != o.faces[i].cy || faces[i].size != o.faces[i].size)
                return false;
        return true;
    }
};

// These layouts keep their pixels in one plane, and run_stream relies on that: it passes null for
// planes 1 and 2.
constexpr int32_t LAYOUTS[] = {CAMFX_LAYOUT_BGRX_BOTTOM_UP, CAMFX_LAYOUT_BGR_BOTTOM_UP, CAMFX_LAYOUT_YUY2,
                               CAMFX_LAYOUT_UYVY,           CAMFX_LAYOUT_BGRX,          CAMFX_LAYOUT_RGBX,
                               CAMFX_LAYOUT_BGRA,           CAMFX_LAYOUT_RGBA};

int32_t pixel_bytes(int32_t layout)
{
    return layout == CAMFX_LAYOUT_BGR_BOTTOM_UP                         ? 3
           : layout == CAMFX_LAYOUT_YUY2 || layout == CAMFX_LAYOUT_UYVY ? 2
                                                                        : 4;
}

// Everything follows from index, so a stream can be made again exactly. Index 5, for example,
// gives CAMFX_LAYOUT_RGBX, width 240 + 2 * 2 * 8 = 272, stride 272 * 4 + 4 = 1092 and animation
// width 80.
Stream make_stream(const Bytes &grey, int index)
{
    std::mt19937 engine(100 + index);
    Stream s;
    s.layout = LAYOUTS[index % 8];
    s.width = 240 + 2 * (index % 3) * 8;
    s.height = 250;
    s.stride = s.width * pixel_bytes(s.layout) + 4 * (index % 4);
    // Luma is byte 0 of a YUY2 pixel and byte 1 of a UYVY one. In the 3- and 4-byte layouts byte 1
    // is green, whichever way round red and blue are.
    const int32_t luma_at = s.layout == CAMFX_LAYOUT_YUY2 ? 0 : 1;
    for (int f = 0; f < 3; ++f) {
        Bytes frame((size_t)s.stride * s.height);
        for (auto &b : frame)
            b = (uint8_t)engine();
        // At the smallest width, 240, dx is 0 to 14, and dy is 0 to 9 at any width. The last
        // column written is then at most 239 and the last row at most 248, inside the 250 rows.
        const int32_t dx = (int32_t)(engine() % (uint32_t)(s.width - 225)), dy = (int32_t)(engine() % 10);
        for (int32_t r = 0; r < 240; ++r)
            for (int32_t c = 0; c < 225; ++c)
                frame[(size_t)(r + dy) * s.stride + (size_t)(c + dx) * pixel_bytes(s.layout) + luma_at] =
                    grey[(size_t)r * 225 + c];
        s.frames.push_back(std::move(frame));
    }
    s.seed = 1000u + (uint32_t)index;
    s.animation_format = index % 3;
    s.animation_width = 64 + 16 * (index % 2);
    s.animation_height = 48;
    s.animation_src.resize((size_t)frame_bytes(s.animation_width, s.animation_height, s.animation_format));
    for (auto &b : s.animation_src)
        b = (uint8_t)engine();
    return s;
}

// The stream through a tracker and an animation of its own.
Output run_stream(Stream &s, int animation_frames)
{
    Output out;
    camfx_tracker *tracker = camfx_tracker_create();
    camfx_animation *animation = camfx_animation_create();
    EXPECT_NE(tracker, nullptr);
    EXPECT_NE(animation, nullptr);
    for (Bytes &frame : s.frames) {
        camfx_frame f = {s.width, s.height, s.layout, {frame.data(), nullptr, nullptr}, {s.stride, 0, 0}};
        FaceHit faces[CAMFX_MAX_FACES];
        // Zero before the call, because a refused run writes no count and the insert below must
        // then add nothing.
        int32_t count = 0;
        out.results.push_back(camfx_tracker_run(tracker, &f, faces, &count));
        out.faces.insert(out.faces.end(), faces, faces + count);
    }
    Bytes dst(s.animation_src.size(), 0);
    for (int i = 0; i < animation_frames; ++i) {
        out.results.push_back(camfx_test::on_effect_frames(
            s.animation_src.data(), dst.data(), s.animation_width, s.animation_height, s.animation_format,
            [&](const camfx_frame *a, const camfx_frame *b) { return camfx_animation_run(animation, a, b); }));
        // Just the first 64 bytes of an animation frame are kept, 7680 for 120 frames; the diffuse
        // frames further down are kept whole.
        out.animation.insert(out.animation.end(), dst.begin(), dst.begin() + 64);
    }
    camfx_generator generator;
    // The generator is a plain value on this stack, so threads share none; it has to be seeded
    // before the first camfx_diffuse.
    camfx_generator_seed(&generator, s.seed);
    for (int i = 0; i < 6; ++i) {
        out.results.push_back(camfx_test::on_effect_frames(
            s.animation_src.data(), dst.data(), s.animation_width, s.animation_height, s.animation_format,
            [&](const camfx_frame *a, const camfx_frame *b) { return camfx_diffuse(&generator, a, b); }));
        out.animation.insert(out.animation.end(), dst.begin(), dst.end());
    }
    camfx_animation_destroy(animation);
    camfx_tracker_destroy(tracker);
    return out;
}

// An unset variable, or text that atof cannot read, gives 0 and so one pass per thread.
double soak_seconds()
{
    const char *v = std::getenv("CAMFX_STREAM_SOAK_SECONDS");
    return v ? std::atof(v) : 0.0;
}

TEST(StreamThreads, EveryThreadsStreamGivesItsSingleThreadedResult)
{
    const Bytes grey = portrait();
    constexpr int ANIMATION_FRAMES = 120;
    std::vector<Stream> streams;
    std::vector<Output> expected;
    // The references are all made here, before a thread starts. Both vectors must be complete by
    // then, because push_back may move their elements while threads index them.
    for (int i = 0; i < THREADS; ++i) {
        streams.push_back(make_stream(grey, i));
        expected.push_back(run_stream(streams.back(), ANIMATION_FRAMES));
    }
    size_t faces = 0;
    for (const Output &o : expected)
        faces += o.faces.size();
    // Without faces the comparison would say little about the trackers. The count is over all 48
    // tracking frames, so a single stream may find none.
    ASSERT_GT(faces, (size_t)THREADS);

    const double seconds = soak_seconds();
    std::atomic<int> mismatches{0};
    std::atomic<long> passes{0};
    std::vector<std::thread> threads;
    // i is captured by value, since the loop goes on changing it. The rest is captured by
    // reference and outlives the threads because they are joined below.
    for (int i = 0; i < THREADS; ++i)
        threads.emplace_back([&, i] {
            const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
            // The clock is looked at after the pass, so with 0 seconds a thread still does one,
            // which the check on passes needs.
            do {
                if (!(run_stream(streams[i], ANIMATION_FRAMES) == expected[i]))
                    mismatches.fetch_add(1);
                passes.fetch_add(1);
            } while (std::chrono::steady_clock::now() < end);
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GE(passes.load(), THREADS);
}

// A careless host: FaceTrackDLL and FxVideoAuto entered from several
// threads at once. The tracking results are those of one thread (the
// export keeps no result from call to call); the animation's frames are
// whole frames of its sequence.
TEST(StreamThreads, GlobalExportsFromSeveralThreadsAtOnce)
{
    const Bytes grey = portrait();
    const int32_t w = 225, h = 240;
    Bytes frame((size_t)w * h * 2);
    for (size_t p = 0; p < grey.size(); ++p) {
        frame[2 * p] = grey[p];
        frame[2 * p + 1] = 128;
    }
    FaceHit expected[CAMFX_MAX_FACES];
    int32_t expected_count = 0;
    FaceTrackDLL(frame.data(), expected, &expected_count, w, h, CAMFX_TRACK_YUY2);
    ASSERT_GT(expected_count, 0);

    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 6; ++i)
        threads.emplace_back([&, i] {
            Bytes src((size_t)frame_bytes(80, 60, CAMFX_EFFECT_RGB24), (uint8_t)(40 * i));
            Bytes dst(src.size());
            for (int k = 0; k < 4; ++k) {
                FaceHit faces[CAMFX_MAX_FACES];
                // -1 cannot equal expected_count, which is above 0, so a call that writes no count
                // shows as a mismatch.
                int32_t count = -1;
                FaceTrackDLL(frame.data(), faces, &count, w, h, CAMFX_TRACK_YUY2);
                bool same = count == expected_count;
                for (int32_t j = 0; same && j < count; ++j)
                    same = faces[j].cx == expected[j].cx && faces[j].cy == expected[j].cy &&
                           faces[j].size == expected[j].size;
                if (!same)
                    mismatches.fetch_add(1);
                for (int n = 0; n < 20; ++n)
                    FxVideoAuto(src.data(), dst.data(), 80, 60, CAMFX_EFFECT_RGB24);
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(mismatches.load(), 0);
    // This has to follow the joins, because unloading releases the tracker that FaceTrackDLL runs
    // on.
    EXPECT_EQ(DllUnload(), 0);
}

} // namespace
