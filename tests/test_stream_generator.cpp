// Random effects over a caller's generator: the bytes the exports write
// after camfx_srand with the same seed, whatever the host generator, the
// built-in generator left where it was; bad arguments change nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "camfx/stream.h"
#include "platform/random.h"
#include "support/effect_frames.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Both members run the same effect on the same packed buffers. `global` draws from the
// library-wide generator and returns nothing, while `stream` draws from the generator passed in
// and returns a result code. The shared tail of arguments lets a test compare the two outputs byte
// for byte.
struct RandomEffect {
    std::string name;
    std::function<void(uint8_t *, uint8_t *, int32_t, int32_t, int32_t)> global;
    std::function<camfx_result(camfx_generator *, uint8_t *, uint8_t *, int32_t, int32_t, int32_t)> stream;
};

using camfx_test::on_effect_frames;

// An entry added here joins every test in this file. The two lambdas of an entry must pass the
// same parameters, as with 6, 9, 7 for the wave, or the outputs differ for reasons unrelated to
// the generator.
std::vector<RandomEffect> effects()
{
    return {
        {"diffuse", [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t f) { FxVideoDiffuse(s, d, w, h, f); },
         [](camfx_generator *g, uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t f) {
             return on_effect_frames(
                 s, d, w, h, f, [&](const camfx_frame *a, const camfx_frame *b) { return camfx_diffuse(g, a, b); });
         }},
        {"wave", [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t f) { SFWaveWrap(s, d, w, h, 6, 9, 7, f); },
         [](camfx_generator *g, uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t f) {
             return on_effect_frames(s, d, w, h, f, [&](const camfx_frame *a, const camfx_frame *b) {
                 return camfx_wave_wrap(g, a, b, 6, 9, 7);
             });
         }},
        {"grid", [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t f) { SFGrid(s, d, w, h, f); },
         [](camfx_generator *g, uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t f) {
             return on_effect_frames(s, d, w, h, f,
                                     [&](const camfx_frame *a, const camfx_frame *b) { return camfx_grid(g, a, b); });
         }},
        {"blow", [](uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t f) { SFBlow(s, d, w, h, f); },
         [](camfx_generator *g, uint8_t *s, uint8_t *d, int32_t w, int32_t h, int32_t f) {
             return on_effect_frames(s, d, w, h, f,
                                     [&](const camfx_frame *a, const camfx_frame *b) { return camfx_blow(g, a, b); });
         }},
    };
}

// A constant makes a stray draw visible: a stream call that used the host generator would get
// 12345 each time instead of its own sequence.
int host_rand()
{
    return 12345;
}

TEST(StreamGenerator, GivesTheExportsBytesForTheSameSeed)
{
    const int32_t w = 84, h = 46;
    for (const RandomEffect &e : effects()) {
        // Relies on the effect formats being consecutive, with RGB24 lowest and YUY2 highest.
        for (int32_t format = CAMFX_EFFECT_RGB24; format <= CAMFX_EFFECT_YUY2; ++format) {
            SCOPED_TRACE(e.name + " format " + std::to_string(format));
            const Bytes src = camfx_test::random_bytes((size_t)frame_bytes(w, h, format), 5 + format);
            // Three frames through the export after camfx_srand(77).
            std::vector<Bytes> expected;
            // Seeded once for all three frames, so frames two and three also check that the state
            // is carried from call to call.
            camfx_srand(77);
            for (int k = 0; k < 3; ++k) {
                Bytes s = src, d(src.size(), 0);
                e.global(s.data(), d.data(), w, h, format);
                expected.push_back(d);
            }
            // The same through a generator, with the built-in generator at
            // another state and then a host generator installed between the
            // calls: neither matters, and neither is moved.
            camfx_generator g;
            camfx_generator_seed(&g, 77);
            // Records what an export gives from state 5. That call moves the built-in generator,
            // hence the second camfx_srand(5) below; if a stream call then drew even one number
            // from it, the last export would start further along.
            camfx_srand(5);
            Bytes after_five;
            {
                Bytes s = src, d(src.size(), 0);
                e.global(s.data(), d.data(), w, h, format);
                after_five = d;
            }
            camfx_srand(5);
            for (int k = 0; k < 3; ++k) {
                // Frame 0 runs with the built-in generator in place, frames 1 and 2 with the
                // host's.
                if (k == 1)
                    camfx_set_rand(host_rand);
                Bytes s = src, d(src.size(), 0);
                ASSERT_EQ(e.stream(&g, s.data(), d.data(), w, h, format), CAMFX_OK);
                EXPECT_EQ(d, expected[(size_t)k]) << k;
            }
            // Must come before the last export, which would otherwise draw from host_rand.
            camfx_set_rand(nullptr);
            Bytes s = src, d(src.size(), 0);
            e.global(s.data(), d.data(), w, h, format);
            EXPECT_EQ(d, after_five);
        }
    }
    camfx_srand(1);
}

TEST(StreamGenerator, BadArgumentsChangeNothing)
{
    const int32_t w = 16, h = 8;
    Bytes src = camfx_test::random_bytes((size_t)frame_bytes(w, h, CAMFX_EFFECT_RGB24), 1);
    for (const RandomEffect &e : effects()) {
        SCOPED_TRACE(e.name);
        camfx_generator g = {99};
        Bytes d = camfx_test::pattern_bytes(src.size());
        const Bytes before = d;
        // Each call spoils one argument and keeps the rest good, so the refusal can only come from
        // that one. The destination and generator are shared by all the calls, so one check at the
        // end catches a change made by any of them.
        EXPECT_EQ(e.stream(nullptr, src.data(), d.data(), w, h, 0), CAMFX_BAD_ARGUMENT);
        EXPECT_EQ(e.stream(&g, nullptr, d.data(), w, h, 0), CAMFX_BAD_ARGUMENT);
        EXPECT_EQ(e.stream(&g, src.data(), nullptr, w, h, 0), CAMFX_BAD_ARGUMENT);
        EXPECT_EQ(e.stream(&g, src.data(), d.data(), 0, h, 0), CAMFX_BAD_ARGUMENT);
        EXPECT_EQ(e.stream(&g, src.data(), d.data(), w, -2, 0), CAMFX_BAD_ARGUMENT);
        // 3 and -1 lie just outside the valid formats 0 to 2.
        EXPECT_EQ(e.stream(&g, src.data(), d.data(), w, h, 3), CAMFX_BAD_ARGUMENT);
        EXPECT_EQ(e.stream(&g, src.data(), d.data(), w, h, -1), CAMFX_BAD_ARGUMENT);
        EXPECT_EQ(d, before);
        EXPECT_EQ(g.state, 99u);
    }
}

// Eight streams on eight threads, each with its own generator and the four
// effects in turn, while a ninth thread calls the global exports: every
// stream ends with the bytes and the generator state it has on one thread.
TEST(StreamGenerator, StreamsOnThreadsGiveTheirSingleThreadedResults)
{
    constexpr int STREAMS = 8, FRAMES = 12;
    const int32_t w = 92, h = 84;
    // The bytes of all frames in order, plus the final state, which also shows surplus draws that
    // no later frame would reveal.
    struct Output {
        Bytes bytes;
        uint32_t state = 0;
        bool operator==(const Output &o) const { return bytes == o.bytes && state == o.state; }
    };
    // The result depends only on the stream number, so the same lambda gives both the reference
    // and the threaded result.
    auto run = [&](int stream) {
        const int32_t format = stream % 3;
        const Bytes src = camfx_test::random_bytes((size_t)frame_bytes(w, h, format), 40u + (uint32_t)stream);
        Bytes dst(src.size(), 0);
        camfx_generator g;
        camfx_generator_seed(&g, 1000u + (uint32_t)stream);
        Output out;
        const std::vector<RandomEffect> all = effects();
        for (int k = 0; k < FRAMES; ++k) {
            Bytes s = src;
            // Stream 5 uses format 2 and starts with effect 5 % 4 = 1, the wave; 12 frames run
            // each effect three times. ASSERT_EQ can't be used here because the lambda returns a
            // value.
            EXPECT_EQ(all[(size_t)(k + stream) % all.size()].stream(&g, s.data(), dst.data(), w, h, format), CAMFX_OK);
            out.bytes.insert(out.bytes.end(), dst.begin(), dst.end());
        }
        out.state = g.state;
        return out;
    };
    std::vector<Output> expected;
    for (int i = 0; i < STREAMS; ++i)
        expected.push_back(run(i));

    // Sized before the threads start, so each writes its own element and nothing reallocates.
    std::vector<Output> got((size_t)STREAMS);
    std::vector<std::thread> threads;
    // `i` is captured by value because the loop changes it while threads run.
    for (int i = 0; i < STREAMS; ++i)
        threads.emplace_back([&, i] { got[(size_t)i] = run(i); });
    threads.emplace_back([&] {
        Bytes s = camfx_test::random_bytes((size_t)frame_bytes(w, h, 0), 3), d(s.size());
        for (int k = 0; k < 2 * FRAMES; ++k)
            for (const RandomEffect &e : effects())
                e.global(s.data(), d.data(), w, h, 0);
    });
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < STREAMS; ++i)
        EXPECT_TRUE(got[(size_t)i] == expected[(size_t)i]) << "stream " << i;
    camfx_srand(1);
}

// A stream's call takes no lock of the exports': it completes while a
// global export would still be waiting for the lock.
TEST(StreamGenerator, TakesNoLockOfTheGlobalExports)
{
    const int32_t w = 48, h = 40;
    Bytes src = camfx_test::random_bytes((size_t)frame_bytes(w, h, 0), 9), dst(src.size());
    platform_rand_lock();
    // launch::async is needed: a deferred task would not start until the final wait, and wait_for
    // would never report ready.
    auto done = std::async(std::launch::async, [&] {
        camfx_generator g = {7};
        for (const RandomEffect &e : effects())
            EXPECT_EQ(e.stream(&g, src.data(), dst.data(), w, h, 0), CAMFX_OK);
    });
    // An upper limit, not a delay: wait_for returns as soon as the task ends.
    const bool finished = done.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    // Unlocking before the wait lets a task stuck on the lock finish, so the test fails on
    // `finished` instead of hanging.
    platform_rand_unlock();
    done.wait();
    EXPECT_TRUE(finished);
}

} // namespace
