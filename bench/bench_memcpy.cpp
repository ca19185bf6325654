// The yardstick itself: a plain copy of a 640x480 frame in each layout.
#include "bench_support.h"

#include "camfx/camfx.h"

using namespace camfx_bench;

static void BM_Memcpy(benchmark::State &state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const size_t bytes = static_cast<size_t>(frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, format));
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    run_against_memcpy(state, bytes, [&] { std::memcpy(dst.data(), src.data(), bytes); });
}
BENCHMARK(BM_Memcpy)->ArgName("format")->DenseRange(0, 2);
