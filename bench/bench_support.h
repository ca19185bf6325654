// Shared pieces of the benchmarks: frames of random content and the
// memcpy yardstick that every effect reports its cost against.
#ifndef CAMFX_BENCH_SUPPORT_H
#define CAMFX_BENCH_SUPPORT_H

#include <benchmark/benchmark.h>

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
    for (int round = 0; round < 5; ++round) {
        const int reps = 50;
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

constexpr int32_t BENCH_WIDTH = 640;
constexpr int32_t BENCH_HEIGHT = 480;

} // namespace camfx_bench

#endif
