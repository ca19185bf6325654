// Shared pieces of the benchmarks: frames of random content and the
// memcpy yardstick that every effect reports its cost against.
#ifndef CAMFX_BENCH_SUPPORT_H
#define CAMFX_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace camfx_bench {

inline std::vector<uint8_t> random_frame(size_t bytes, uint32_t seed = 1)
{
    std::mt19937 engine(seed);
    std::vector<uint8_t> frame(bytes);
    for (auto &b : frame)
        b = static_cast<uint8_t>(engine() >> 24);
    return frame;
}

// Seconds per memcpy of `bytes` bytes between two buffers, the best of a few
// rounds, measured now (so in the same run and on the same machine state).
inline double memcpy_seconds(size_t bytes)
{
    std::vector<uint8_t> a = random_frame(bytes, 2), b(bytes);
    double best = 1e30;
    // About 20 MB copied a round (50 copies of a 640x480 RGB24 frame, a
    // few of a 4K one).
    const int reps = static_cast<int>(std::min<size_t>(50, std::max<size_t>(3, (20u << 20) / (bytes + 1))));
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < reps; ++i) {
            std::memcpy(b.data(), a.data(), bytes);
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
        }
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count() / reps);
    }
    return best;
}

// Runs `body` as the benchmark loop and reports, next to the time, the ratio
// of one call to a memcpy of `frame_bytes` bytes ("x_memcpy").
template <typename Body>
void run_against_memcpy(benchmark::State &state, size_t frame_bytes, Body body)
{
    auto start = std::chrono::steady_clock::now();
    int64_t iterations = 0;
    for (auto _ : state) {
        body();
        benchmark::ClobberMemory();
        ++iterations;
    }
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    const double per_call = iterations > 0 ? took.count() / static_cast<double>(iterations) : 0.0;
    const double copy = memcpy_seconds(frame_bytes);
    state.counters["x_memcpy"] = copy > 0 ? per_call / copy : 0.0;
    state.counters["memcpy_us"] = copy * 1e6;
    state.SetBytesProcessed(iterations * static_cast<int64_t>(frame_bytes));
}

// The same, adding the time per pixel of the call and of the memcpy
// ("ns_per_px", "memcpy_ns_per_px") for a frame of `pixels` pixels.
template <typename Body>
void run_per_pixel(benchmark::State &state, size_t frame_bytes, int64_t pixels, Body body)
{
    run_against_memcpy(state, frame_bytes, body);
    const double copy_us = state.counters["memcpy_us"];
    const double ratio = state.counters["x_memcpy"];
    state.counters["ns_per_px"] = copy_us * ratio * 1e3 / static_cast<double>(pixels);
    state.counters["memcpy_ns_per_px"] = copy_us * 1e3 / static_cast<double>(pixels);
}

constexpr int32_t BENCH_WIDTH = 640;
constexpr int32_t BENCH_HEIGHT = 480;

} // namespace camfx_bench

#endif
