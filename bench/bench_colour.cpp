// Grey, negative and pseudo-colour on 640x480 frames, against memcpy, and
// the in-place RGB24 luma effects on colour frames.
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

// In-place effects on a colour frame: after one call the frame is grey,
// which takes the cheaper grey path of the RGB24 luma, so the frame is
// restored from a copy before every call. "x_memcpy" includes that copy;
// "x_memcpy_effect" is the ratio with one memcpy taken off.
template <typename Effect>
static void run_on_colour_frame(benchmark::State &state, size_t bytes, Effect effect)
{
    const std::vector<uint8_t> original = random_frame(bytes);
    std::vector<uint8_t> frame(bytes);
    run_against_memcpy(state, bytes, [&] {
        std::memcpy(frame.data(), original.data(), bytes);
        effect(frame.data());
    });
    state.counters["x_memcpy_effect"] = state.counters["x_memcpy"] - 1.0;
}

static void BM_ColourFrameGray(benchmark::State &state)
{
    const size_t bytes = static_cast<size_t>(frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, CAMFX_EFFECT_RGB24));
    run_on_colour_frame(state, bytes,
                        [](uint8_t *f) { FxVideoGray(f, BENCH_WIDTH, BENCH_HEIGHT, CAMFX_EFFECT_RGB24); });
}
BENCHMARK(BM_ColourFrameGray);

static void BM_ColourFrameRelief(benchmark::State &state)
{
    const size_t bytes = static_cast<size_t>(frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, CAMFX_EFFECT_RGB24));
    std::vector<uint8_t> luma(static_cast<size_t>(BENCH_WIDTH) * BENCH_HEIGHT);
    const bool engrave = state.range(0) != 0;
    run_on_colour_frame(state, bytes, [&](uint8_t *f) {
        if (engrave)
            FxVideoEngrave(f, luma.data(), BENCH_WIDTH, BENCH_HEIGHT, CAMFX_EFFECT_RGB24);
        else
            FxVideoRelievo(f, luma.data(), BENCH_WIDTH, BENCH_HEIGHT, CAMFX_EFFECT_RGB24);
    });
}
BENCHMARK(BM_ColourFrameRelief)->ArgName("engrave")->DenseRange(0, 1);
