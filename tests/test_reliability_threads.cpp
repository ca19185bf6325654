// Concurrency: the stateless exports running from several threads at once
// on different buffers give exactly what they give one at a time; random
// effects drawing from the built-in generator at the same time stay inside
// their frames; the stateful exports called one after the other from
// different threads behave as on one thread. Built with ThreadSanitizer by
// scripts/tsan.sh, where any data race fails the run.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "effects/auto_animation.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes noise(size_t n, uint32_t seed)
{
    std::mt19937 engine(seed);
    Bytes b(n);
    for (auto &v : b)
        v = (uint8_t)(engine() >> 24);
    return b;
}

// A host generator with one sequence per thread, restarted before every
// call, so that a call draws the same numbers whichever thread runs it and
// whatever runs beside it.
thread_local uint32_t host_rand_state = 1;
int host_rand()
{
    host_rand_state = host_rand_state * 1103515245u + 12345u;
    return (int)((host_rand_state >> 16) & 0x7FFF);
}

// One call of one export on buffers of its own.
struct Job {
    std::string name;
    int32_t width, height, format;
    Bytes src, dst, aux, luma;
    std::function<void(Job &)> call;
    Bytes initial_dst;
    uint32_t rand_seed;

    void run()
    {
        dst = initial_dst;
        host_rand_state = rand_seed;
        call(*this);
    }
};

std::vector<Job> make_jobs()
{
    std::vector<Job> jobs;
    uint32_t seed = 1;
    auto add = [&](const std::string &name, int32_t w, int32_t h, int32_t format, bool track,
                   std::function<void(Job &)> call) {
        Job job;
        job.name = name + " " + std::to_string(w) + "x" + std::to_string(h) + " format " + std::to_string(format);
        job.width = w;
        job.height = h;
        job.format = format;
        const size_t bytes = (size_t)(track ? track_frame_bytes(w, h, format) : frame_bytes(w, h, format));
        job.src = noise(bytes, seed++);
        job.initial_dst = noise(bytes, seed++);
        job.aux = noise(bytes, seed++);
        job.luma = Bytes((size_t)w * h);
        job.call = std::move(call);
        job.rand_seed = seed++;
        jobs.push_back(std::move(job));
    };
    for (int32_t f = 0; f <= 2; ++f)
        for (auto [w, h] : {std::pair{96, 64}, std::pair{130, 82}}) {
            add("FxVideoRelievo", w, h, f, false, [](Job &j) {
                j.dst = j.src;
                FxVideoRelievo(j.dst.data(), j.luma.data(), j.width, j.height, j.format);
            });
            add("FxVideoEngrave", w, h, f, false, [](Job &j) {
                j.dst = j.src;
                FxVideoEngrave(j.dst.data(), j.luma.data(), j.width, j.height, j.format);
            });
            add("FxVideoGray", w, h, f, false, [](Job &j) {
                j.dst = j.src;
                FxVideoGray(j.dst.data(), j.width, j.height, j.format);
            });
            add("FxVideoMosaic", w, h, f, false,
                [](Job &j) { FxVideoMosaic(j.src.data(), j.dst.data(), j.width, j.height, j.format); });
            add("FxVideoNegative", w, h, f, false,
                [](Job &j) { FxVideoNegative(j.src.data(), j.dst.data(), j.width, j.height, j.format); });
            add("FxVideoDiffuse", w, h, f, false,
                [](Job &j) { FxVideoDiffuse(j.src.data(), j.dst.data(), j.width, j.height, j.format); });
            add("FxVideoEdge", w, h, f, false,
                [](Job &j) { FxVideoEdge(j.src.data(), j.dst.data(), j.width, j.height, j.format); });
            add("FxVideoFrame", w, h, f, false,
                [](Job &j) { FxVideoFrame(j.src.data(), j.dst.data(), j.aux.data(), j.width, j.height, j.format); });
            add("FxVideoAnimate", w, h, f, false, [](Job &j) {
                j.dst = j.src;
                FxVideoAnimate(j.dst.data(), j.aux.data(), j.width, j.height, j.width / 3, j.height / 2, j.format);
            });
            add("FxVideoResize", w, h, f, false,
                [](Job &j) { FxVideoResize(j.src.data(), j.dst.data(), j.width, j.height, 70, 8, 6, j.format); });
            add("FxVideoZoom", w, h, f, false,
                [](Job &j) { FxVideoZoom(j.src.data(), j.dst.data(), j.width, j.height, 12, 4, 60, j.format); });
            add("SFWaveWrap", w, h, f, false,
                [](Job &j) { SFWaveWrap(j.src.data(), j.dst.data(), j.width, j.height, 5, 9, 7, j.format); });
            add("SFGrid", w, h, f, false,
                [](Job &j) { SFGrid(j.src.data(), j.dst.data(), j.width, j.height, j.format); });
            add("SFBlow", w, h, f, false,
                [](Job &j) { SFBlow(j.src.data(), j.dst.data(), j.width, j.height, j.format); });
        }
    for (auto [w, h] : {std::pair{96, 64}, std::pair{130, 82}}) {
        add("FxVideoWobble", w, h, 0, false,
            [](Job &j) { FxVideoWobble(j.src.data(), j.dst.data(), j.luma.data(), j.width, j.height); });
        add("FxVideoPseudo", w, h, 0, false,
            [](Job &j) { FxVideoPseudo(j.src.data(), j.dst.data(), j.width, j.height); });
        add("FxVideoGauss", w, h, 0, false,
            [](Job &j) { FxVideoGauss(j.src.data(), j.dst.data(), j.width, j.height); });
        add("FxVideoContour", w, h, 0, false,
            [](Job &j) { FxVideoContour(j.src.data(), j.dst.data(), j.width, j.height); });
    }
    for (int32_t f = 0; f <= 4; ++f) {
        add("zoom", 96, 64, f, true, [](Job &j) {
            j.dst = j.src;
            zoom(j.dst.data(), j.width, j.height, j.width / 2, j.height / 2, 30, 20, 175, j.format);
        });
        add("auto_zoom", 96, 64, f, true, [](Job &j) {
            j.dst = j.src;
            FaceHit faces[2] = {{60, 40, 10}, {20, 30, 8}};
            int32_t cx = 48, cy = 32, zw = 70;
            auto_zoom(j.dst.data(), faces, 2, j.width, j.height, &cx, &cy, &zw, j.format, 1);
            // The state travels with the frame, so that it is compared too.
            for (int32_t v : {cx, cy, zw})
                for (int k = 0; k < 4; ++k)
                    j.dst.push_back((uint8_t)(v >> (8 * k)));
        });
    }
    return jobs;
}

struct HostRand {
    HostRand() { camfx_set_rand(&host_rand); }
    ~HostRand() { camfx_set_rand(nullptr); }
};

TEST(Threads, StatelessExportsConcurrentlyGiveTheSingleThreadedResults)
{
    HostRand host;
    std::vector<Job> jobs = make_jobs();
    const int live = camfx_live_allocations();
    std::vector<Bytes> want;
    for (Job &job : jobs) {
        job.run();
        want.push_back(job.dst);
        ASSERT_NE(job.dst, job.initial_dst) << job.name;
    }

    // Every thread runs every job of its own copy of the set, in its own
    // order, several times: the same export runs on several threads at once
    // as well as different exports.
    constexpr int THREADS = 6, ROUNDS = 3;
    std::vector<std::vector<Job>> copies(THREADS, jobs);
    std::vector<std::vector<std::string>> mismatches(THREADS);
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&, t] {
            std::vector<Job> &mine = copies[t];
            for (int round = 0; round < ROUNDS; ++round)
                for (size_t k = 0; k < mine.size(); ++k) {
                    const size_t i = (k * (2 * t + 1) + round) % mine.size();
                    mine[i].run();
                    if (mine[i].dst != want[i])
                        mismatches[t].push_back(mine[i].name);
                }
        });
    for (std::thread &thread : threads)
        thread.join();
    for (int t = 0; t < THREADS; ++t)
        EXPECT_TRUE(mismatches[t].empty())
            << "thread " << t << ": " << mismatches[t].size() << " results differ, first " << mismatches[t].front();
    EXPECT_EQ(camfx_live_allocations(), live);
}

// With the built-in generator the threads share one sequence, so results
// depend on the interleaving; what must hold is that every call stays in
// its frame (checked by the sanitizers) and that the shared state is
// touched without a data race (checked by ThreadSanitizer).
TEST(Threads, RandomEffectsShareTheBuiltInGeneratorSafely)
{
    camfx_set_rand(nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            const int32_t w = 88, h = 64, f = t % 3;
            Bytes src = noise((size_t)frame_bytes(w, h, f), 100 + t);
            Bytes dst((size_t)frame_bytes(w, h, f));
            for (int round = 0; round < 5; ++round) {
                FxVideoDiffuse(src.data(), dst.data(), w, h, f);
                SFWaveWrap(src.data(), dst.data(), w, h, 3, 8, 6, f);
                SFGrid(src.data(), dst.data(), w, h, f);
                SFBlow(src.data(), dst.data(), w, h, f);
            }
        });
    for (std::thread &thread : threads)
        thread.join();
}

// FaceTrackDLL and FxVideoAuto keep state; calls one after the other from
// different threads see it as one thread would.
TEST(Threads, StatefulExportsCalledInTurnFromDifferentThreads)
{
    const int32_t w = 128, h = 96;
    const Bytes frame = noise((size_t)track_frame_bytes(w, h, CAMFX_TRACK_I420), 5);
    Bytes src = noise((size_t)frame_bytes(w, h, CAMFX_EFFECT_RGB24), 6);
    auto track = [&] {
        Bytes copy = frame;
        FaceHit faces[CAMFX_MAX_FACES] = {};
        int32_t count = -1;
        FaceTrackDLL(copy.data(), faces, &count, w, h, CAMFX_TRACK_I420);
        Bytes out(sizeof faces);
        std::memcpy(out.data(), faces, sizeof faces);
        out.push_back((uint8_t)count);
        return out;
    };
    const Bytes want_track = track();
    for (int t = 0; t < 4; ++t) {
        Bytes got;
        std::thread([&] { got = track(); }).join();
        EXPECT_EQ(got, want_track) << "thread " << t;
    }

    // The animation from its load state: 120 calls on this thread, then the
    // same 120 calls handed from thread to thread.
    auto animate = [&](Bytes &all, int calls) {
        Bytes dst((size_t)frame_bytes(w, h, CAMFX_EFFECT_RGB24), 0);
        for (int i = 0; i < calls; ++i) {
            FxVideoAuto(src.data(), dst.data(), w, h, CAMFX_EFFECT_RGB24);
            all.insert(all.end(), dst.begin(), dst.end());
        }
    };
    Bytes one_thread, many_threads;
    auto_animation_reset();
    animate(one_thread, 120);
    auto_animation_reset();
    for (int t = 0; t < 6; ++t)
        std::thread([&] { animate(many_threads, 20); }).join();
    auto_animation_reset();
    EXPECT_TRUE(one_thread == many_threads);
}

} // namespace
