// Relief, neighbourhood, mosaic, diffuse, grid and row-jitter effects on
// 640x480 frames, plain path (arg "fast" 0) against the fastest the
// processor has (1), in every format each accepts.
#include "bench_support.h"

#include "camfx/camfx.h"
#include "platform/cpu.h"

using namespace camfx_bench;

namespace {

// Measures each effect twice, once with the plain path forced and once with the library free to
// choose. The first benchmark argument selects the path and the second, where there is one, the
// format. A PathChoice object at the top of every body applies the first argument through a
// library-wide switch and its destructor clears the switch again, so a forced plain path does not
// leak into later benchmarks. Buffers are set up before the loop, and run_against_memcpy does the
// timing.
struct PathChoice {
    explicit PathChoice(benchmark::State &state) { camfx_force_plain(state.range(0) == 0); }
    ~PathChoice() { camfx_force_plain(false); }
};

size_t bench_bytes(int32_t format)
{
    return static_cast<size_t>(frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, format));
}

template <int32_t (*Effect)(uint8_t *, uint8_t *, int32_t, int32_t, int32_t)>
void fast_src_dst(benchmark::State &state)
{
    // Has to be a named local: an unnamed temporary would be destroyed at the end of the statement
    // and clear the switch before the loop starts.
    PathChoice choice(state);
    // The format is range(1) here because range(0) holds the path; all_formats registers them in
    // that order.
    const int32_t format = static_cast<int32_t>(state.range(1));
    const size_t bytes = bench_bytes(format);
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    run_against_memcpy(state, bytes, [&] { Effect(src.data(), dst.data(), BENCH_WIDTH, BENCH_HEIGHT, format); });
}

template <void (*Effect)(uint8_t *, uint8_t *, int32_t, int32_t)>
void fast_rgb24(benchmark::State &state)
{
    PathChoice choice(state);
    const size_t bytes = bench_bytes(CAMFX_EFFECT_RGB24);
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    run_against_memcpy(state, bytes, [&] { Effect(src.data(), dst.data(), BENCH_WIDTH, BENCH_HEIGHT); });
}

// In-place reliefs on a colour frame restored before every call (after
// one call the frame is grey, the cheap case of the integer luma), so the
// figure includes one memcpy.
template <int32_t (*Effect)(uint8_t *, uint8_t *, int32_t, int32_t, int32_t)>
void fast_relief_restored(benchmark::State &state)
{
    PathChoice choice(state);
    const int32_t format = static_cast<int32_t>(state.range(1));
    const size_t bytes = bench_bytes(format);
    std::vector<uint8_t> original = random_frame(bytes), frame(bytes);
    std::vector<uint8_t> luma(static_cast<size_t>(BENCH_WIDTH) * BENCH_HEIGHT);
    run_against_memcpy(state, bytes, [&] {
        // Copies as many bytes as the yardstick does, so it adds roughly 1 to x_memcpy: a reported
        // 5.0 means about 4.0 for the effect itself. It runs for all formats, which keeps their
        // figures comparable.
        std::memcpy(frame.data(), original.data(), bytes);
        Effect(frame.data(), luma.data(), BENCH_WIDTH, BENCH_HEIGHT, format);
    });
}

void BM_FastWobble(benchmark::State &state)
{
    PathChoice choice(state);
    const size_t bytes = bench_bytes(CAMFX_EFFECT_RGB24);
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes), luma(static_cast<size_t>(BENCH_WIDTH) * BENCH_HEIGHT);
    run_against_memcpy(state, bytes,
                       [&] { FxVideoWobble(src.data(), dst.data(), luma.data(), BENCH_WIDTH, BENCH_HEIGHT); });
}

// Passed to Apply(), which calls it with the benchmark being registered. It adds six argument
// pairs, with the three plain runs ahead of the three fast ones.
void all_formats(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"fast", "format"});
    for (int64_t fast = 0; fast <= 1; ++fast)
        for (int64_t format = 0; format <= 2; ++format)
            b->Args({fast, format});
}

} // namespace

BENCHMARK(fast_relief_restored<FxVideoRelievo>)->Name("BM_FastRelievoRestored")->Apply(all_formats);
BENCHMARK(fast_relief_restored<FxVideoEngrave>)->Name("BM_FastEngraveRestored")->Apply(all_formats);
// Only the path argument is registered, so this body and fast_rgb24 must not read range(1).
BENCHMARK(BM_FastWobble)->ArgName("fast")->DenseRange(0, 1);
BENCHMARK(fast_rgb24<FxVideoGauss>)->Name("BM_FastGauss")->ArgName("fast")->DenseRange(0, 1);
BENCHMARK(fast_rgb24<FxVideoContour>)->Name("BM_FastContour")->ArgName("fast")->DenseRange(0, 1);
BENCHMARK(fast_src_dst<FxVideoEdge>)->Name("BM_FastEdge")->Apply(all_formats);
BENCHMARK(fast_src_dst<FxVideoMosaic>)->Name("BM_FastMosaic")->Apply(all_formats);
BENCHMARK(fast_src_dst<FxVideoDiffuse>)->Name("BM_FastDiffuse")->Apply(all_formats);
BENCHMARK(fast_src_dst<SFGrid>)->Name("BM_FastSFGrid")->Apply(all_formats);
BENCHMARK(fast_src_dst<SFBlow>)->Name("BM_FastSFBlow")->Apply(all_formats);
