// zoom on 640x480 frames in every tracking layout at 100, 150 and 300
// percent, and at 149 percent, a magnification that auto_zoom gives as
// readily and whose reduced weights (divisor 298) take the strip fill,
// against memcpy.
#include "bench_support.h"

#include "camfx/camfx.h"

using namespace camfx_bench;

static void BM_zoom(benchmark::State &state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const int32_t percent = static_cast<int32_t>(state.range(1));
    const size_t bytes = static_cast<size_t>(track_frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, format));
    std::vector<uint8_t> frame = random_frame(bytes);
    // Zooming the same frame again and again changes its content, not the
    // work: the cost does not depend on the pixel values.
    run_against_memcpy(state, bytes, [&] {
        zoom(frame.data(), BENCH_WIDTH, BENCH_HEIGHT, BENCH_WIDTH / 2, BENCH_HEIGHT / 2, BENCH_WIDTH / 2 + 37,
             BENCH_HEIGHT / 2 - 21, percent, format);
    });
}
BENCHMARK(BM_zoom)->ArgNames({"format", "percent"})->ArgsProduct({{0, 1, 2, 3, 4}, {100, 150, 300, 149}});
