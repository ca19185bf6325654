// The fast paths against the plain implementations they reproduce, on the
// same 640x480 frames: arg "fast" 0 runs the plain path, 1 the fastest
// the processor has.
#include "bench_support.h"

#include "camfx/camfx.h"
#include "platform/cpu.h"

using namespace camfx_bench;

namespace {

// Chooses the path for the benchmark's lifetime.
struct PathChoice {
    explicit PathChoice(benchmark::State &state) { camfx_force_plain(state.range(0) == 0); }
    ~PathChoice() { camfx_force_plain(false); }
};

// Grey of a colour frame: the frame is restored from a copy before every
// call (grey pixels are the slow case of the integer luma), so the figure
// includes one memcpy.
void BM_FastPathGrayRgb24WithRestore(benchmark::State &state)
{
    PathChoice choice(state);
    const size_t bytes = static_cast<size_t>(frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, CAMFX_EFFECT_RGB24));
    std::vector<uint8_t> original = random_frame(bytes), frame(bytes);
    run_against_memcpy(state, bytes, [&] {
        std::memcpy(frame.data(), original.data(), bytes);
        FxVideoGray(frame.data(), BENCH_WIDTH, BENCH_HEIGHT, CAMFX_EFFECT_RGB24);
    });
}
BENCHMARK(BM_FastPathGrayRgb24WithRestore)->ArgName("fast")->DenseRange(0, 1);

// Grey of a frame that is already grey: every pixel's weighted sum is a
// multiple of 1000 and takes the correction table.
void BM_FastPathGrayRgb24GreyFrame(benchmark::State &state)
{
    PathChoice choice(state);
    const size_t bytes = static_cast<size_t>(frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, CAMFX_EFFECT_RGB24));
    std::vector<uint8_t> frame = random_frame(bytes);
    FxVideoGray(frame.data(), BENCH_WIDTH, BENCH_HEIGHT, CAMFX_EFFECT_RGB24);
    run_against_memcpy(state, bytes, [&] { FxVideoGray(frame.data(), BENCH_WIDTH, BENCH_HEIGHT, CAMFX_EFFECT_RGB24); });
}
BENCHMARK(BM_FastPathGrayRgb24GreyFrame)->ArgName("fast")->DenseRange(0, 1);

void BM_FastPathPseudo(benchmark::State &state)
{
    PathChoice choice(state);
    const size_t bytes = static_cast<size_t>(frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, CAMFX_EFFECT_RGB24));
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    run_against_memcpy(state, bytes, [&] { FxVideoPseudo(src.data(), dst.data(), BENCH_WIDTH, BENCH_HEIGHT); });
}
BENCHMARK(BM_FastPathPseudo)->ArgName("fast")->DenseRange(0, 1);

// 150 percent reduces to small 16-bit sums; 137 percent needs 32-bit sums.
void BM_FastPathZoom(benchmark::State &state)
{
    PathChoice choice(state);
    const int32_t format = static_cast<int32_t>(state.range(1));
    const int32_t percent = static_cast<int32_t>(state.range(2));
    const size_t bytes = static_cast<size_t>(track_frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, format));
    std::vector<uint8_t> frame = random_frame(bytes);
    run_against_memcpy(state, bytes, [&] {
        zoom(frame.data(), BENCH_WIDTH, BENCH_HEIGHT, BENCH_WIDTH / 2, BENCH_HEIGHT / 2, BENCH_WIDTH / 2 + 37,
             BENCH_HEIGHT / 2 - 21, percent, format);
    });
}
BENCHMARK(BM_FastPathZoom)->ArgNames({"fast", "format", "percent"})->ArgsProduct({{0, 1}, {0, 1, 2, 3, 4}, {150, 137}});

} // namespace
