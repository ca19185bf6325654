// Grey, negative and pseudo-colour on 640x480 frames, against memcpy.
#include "bench_support.h"

#include "camfx/camfx.h"

using namespace camfx_bench;

static void BM_FxVideoGray(benchmark::State &state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const size_t bytes = static_cast<size_t>(frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, format));
    std::vector<uint8_t> original = random_frame(bytes), frame = original;
    // Grey is idempotent on RGB24, so re-greying the same frame costs the same.
    run_against_memcpy(state, bytes, [&] { FxVideoGray(frame.data(), BENCH_WIDTH, BENCH_HEIGHT, format); });
}
BENCHMARK(BM_FxVideoGray)->ArgName("format")->DenseRange(0, 2);

static void BM_FxVideoNegative(benchmark::State &state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const size_t bytes = static_cast<size_t>(frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, format));
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    run_against_memcpy(state, bytes,
                       [&] { FxVideoNegative(src.data(), dst.data(), BENCH_WIDTH, BENCH_HEIGHT, format); });
}
BENCHMARK(BM_FxVideoNegative)->ArgName("format")->DenseRange(0, 2);

static void BM_FxVideoPseudo(benchmark::State &state)
{
    const size_t bytes = static_cast<size_t>(frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, CAMFX_EFFECT_RGB24));
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    run_against_memcpy(state, bytes, [&] { FxVideoPseudo(src.data(), dst.data(), BENCH_WIDTH, BENCH_HEIGHT); });
}
BENCHMARK(BM_FxVideoPseudo);
