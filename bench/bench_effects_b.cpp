// Overlays, crop-and-scale, the zoom animation and the wave warp on 640x480
// frames in every format they accept, against memcpy.
#include "bench_support.h"

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "effects/auto_animation.h"

using namespace camfx_bench;

namespace {

// Covers the full bench frame only; the smaller sprite in BM_FxVideoAnimate calls frame_bytes with
// its own size.
size_t bench_bytes(int32_t format)
{
    return static_cast<size_t>(frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, format));
}

// A decoration picture of random content with a magenta hole over the middle
// half of the rows, so both branches of the key test run.
std::vector<uint8_t> picture_with_hole(int32_t format)
{
    std::vector<uint8_t> picture = random_frame(bench_bytes(format), 3);
    const int32_t w = BENCH_WIDTH, h = BENCH_HEIGHT;
    // Rows 120 to 359 of 480. Both limits are even, so in I420 the hole covers whole chroma rows
    // and no chroma sample is shared with the random rows around it.
    for (int32_t y = h / 4; y < 3 * h / 4; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const size_t p = static_cast<size_t>(y) * w + x;
            if (format == CAMFX_EFFECT_RGB24) {
                // First and third bytes are equal, so the key colour is the same in RGB and BGR
                // order.
                picture[3 * p] = 255, picture[3 * p + 1] = 0, picture[3 * p + 2] = 255;
            } else if (format == CAMFX_EFFECT_I420) {
                picture[p] = 105;
                // One chroma sample serves a 2x2 block, so each is written four times with the
                // same value. Pixel x = 5, y = 121 gives k = 60 * 320 + 2 = 19202. The two chroma
                // planes start at 307200 and 384000, right after the luma plane and one
                // quarter-size plane further on.
                const size_t k = static_cast<size_t>(y / 2) * (w / 2) + x / 2;
                picture[static_cast<size_t>(w) * h + k] = 212;
                picture[static_cast<size_t>(w) * h * 5 / 4 + k] = 235;
            } else {
                picture[2 * p] = 105;
                // Luma sits in the even bytes and the two chroma values alternate in the odd ones.
                // The width is even, so the parity of p is that of x and every row starts with
                // 212.
                picture[2 * p + 1] = p % 2 == 0 ? 212 : 235;
            }
        }
    return picture;
}

} // namespace

static void BM_FxVideoFrame(benchmark::State &state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const size_t bytes = bench_bytes(format);
    std::vector<uint8_t> live = random_frame(bytes), picture = picture_with_hole(format), dst(bytes);
    run_against_memcpy(state, bytes, [&] {
        FxVideoFrame(live.data(), dst.data(), picture.data(), BENCH_WIDTH, BENCH_HEIGHT, format);
    });
}
BENCHMARK(BM_FxVideoFrame)->ArgName("format")->DenseRange(0, 2);

static void BM_FxVideoAnimate(benchmark::State &state)
{
    // A quarter-size sprite; pasting the same sprite again costs the same.
    const int32_t format = static_cast<int32_t>(state.range(0));
    // Half of each side, 320x240. The memcpy baseline is still the whole frame, so the ratio is
    // not per pasted pixel.
    const int32_t sw = BENCH_WIDTH / 2, sh = BENCH_HEIGHT / 2;
    const size_t bytes = bench_bytes(format);
    std::vector<uint8_t> frame = random_frame(bytes);
    std::vector<uint8_t> sprite = random_frame(static_cast<size_t>(frame_bytes(sw, sh, format)), 4);
    run_against_memcpy(state, bytes,
                       [&] { FxVideoAnimate(frame.data(), sprite.data(), BENCH_WIDTH, BENCH_HEIGHT, sw, sh, format); });
}
BENCHMARK(BM_FxVideoAnimate)->ArgName("format")->DenseRange(0, 2);

static void BM_FxVideoResize(benchmark::State &state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const size_t bytes = bench_bytes(format);
    // The output is never fed back into src, so the scaling does not compound from one iteration
    // to the next.
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    run_against_memcpy(state, bytes,
                       [&] { FxVideoResize(src.data(), dst.data(), BENCH_WIDTH, BENCH_HEIGHT, 73, 40, 30, format); });
}
BENCHMARK(BM_FxVideoResize)->ArgName("format")->DenseRange(0, 2);

static void BM_FxVideoZoom(benchmark::State &state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const size_t bytes = bench_bytes(format);
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    run_against_memcpy(state, bytes,
                       [&] { FxVideoZoom(src.data(), dst.data(), BENCH_WIDTH, BENCH_HEIGHT, 1000, 1000, 50, format); });
}
BENCHMARK(BM_FxVideoZoom)->ArgName("format")->DenseRange(0, 2);

static void BM_FxVideoAuto(benchmark::State &state)
{
    // The mean cost per call over the animation: every second call resizes.
    const int32_t format = static_cast<int32_t>(state.range(0));
    const size_t bytes = bench_bytes(format);
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    // FxVideoAuto takes no state argument: its animation position persists between calls.
    // Resetting it first makes each run start at the same step, whatever ran before, and the reset
    // after timing leaves no half-played animation behind.
    auto_animation_reset();
    run_against_memcpy(state, bytes, [&] { FxVideoAuto(src.data(), dst.data(), BENCH_WIDTH, BENCH_HEIGHT, format); });
    auto_animation_reset();
}
BENCHMARK(BM_FxVideoAuto)->ArgName("format")->DenseRange(0, 2);

static void BM_SFWaveWrap(benchmark::State &state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const size_t bytes = bench_bytes(format);
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    // Seeding before the timed calls gives each format's run the same random starting point, so
    // results can be compared between runs.
    camfx_srand(1);
    run_against_memcpy(state, bytes,
                       [&] { SFWaveWrap(src.data(), dst.data(), BENCH_WIDTH, BENCH_HEIGHT, 4, 10, 8, format); });
}
BENCHMARK(BM_SFWaveWrap)->ArgName("format")->DenseRange(0, 2);
