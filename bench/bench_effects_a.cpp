// Relief, neighbourhood, mosaic, diffuse, grid and row-jitter effects on
// 640x480 frames in every format each accepts, against memcpy.
#include "bench_support.h"

#include "camfx/camfx.h"

using namespace camfx_bench;

namespace {

// Wraps each effect in a benchmark that allocates and fills its buffers once, then hands a single
// call to run_against_memcpy as the timed body. Effects with the same signature share a template
// that takes the function as a template argument, so adding one usually needs just a registration
// line. The registrations at the end must agree with the bodies: a body that reads state.range(0)
// needs a format argument, and the RGB24 bodies take none.
size_t bench_bytes(int32_t format)
{
    return static_cast<size_t>(frame_bytes(BENCH_WIDTH, BENCH_HEIGHT, format));
}

// An effect from src to dst (the five-argument form with a format).
template <int32_t (*Effect)(uint8_t *, uint8_t *, int32_t, int32_t, int32_t)>
void bench_src_dst(benchmark::State &state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const size_t bytes = bench_bytes(format);
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    // The yardstick copies the same number of bytes as one frame in this format, so ratios can be
    // compared between formats of different size.
    run_against_memcpy(state, bytes, [&] { Effect(src.data(), dst.data(), BENCH_WIDTH, BENCH_HEIGHT, format); });
}

// An RGB24-only effect from src to dst.
template <void (*Effect)(uint8_t *, uint8_t *, int32_t, int32_t)>
void bench_rgb24(benchmark::State &state)
{
    const size_t bytes = bench_bytes(CAMFX_EFFECT_RGB24);
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    run_against_memcpy(state, bytes, [&] { Effect(src.data(), dst.data(), BENCH_WIDTH, BENCH_HEIGHT); });
}

// An in-place relief effect; repeating it on the same frame costs the same.
template <int32_t (*Effect)(uint8_t *, uint8_t *, int32_t, int32_t, int32_t)>
void bench_relief(benchmark::State &state)
{
    const int32_t format = static_cast<int32_t>(state.range(0));
    const size_t bytes = bench_bytes(format);
    // The luma buffer holds one byte per pixel, 640 * 480 = 307200, whatever the format of the
    // frame.
    std::vector<uint8_t> frame = random_frame(bytes), luma(static_cast<size_t>(BENCH_WIDTH) * BENCH_HEIGHT);
    run_against_memcpy(state, bytes, [&] { Effect(frame.data(), luma.data(), BENCH_WIDTH, BENCH_HEIGHT, format); });
}

void BM_FxVideoWobble(benchmark::State &state)
{
    const size_t bytes = bench_bytes(CAMFX_EFFECT_RGB24);
    // Wobble needs a luma buffer besides source and destination, so its signature fits none of the
    // templates above.
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes), luma(static_cast<size_t>(BENCH_WIDTH) * BENCH_HEIGHT);
    run_against_memcpy(state, bytes,
                       [&] { FxVideoWobble(src.data(), dst.data(), luma.data(), BENCH_WIDTH, BENCH_HEIGHT); });
}

} // namespace

// Name() replaces the template expression that would otherwise appear in the report.
BENCHMARK(bench_relief<FxVideoRelievo>)->Name("BM_FxVideoRelievo")->ArgName("format")->DenseRange(0, 2);
BENCHMARK(bench_relief<FxVideoEngrave>)->Name("BM_FxVideoEngrave")->ArgName("format")->DenseRange(0, 2);
BENCHMARK(BM_FxVideoWobble);
// No argument is registered here because bench_rgb24 fixes the format itself.
BENCHMARK(bench_rgb24<FxVideoGauss>)->Name("BM_FxVideoGauss");
BENCHMARK(bench_rgb24<FxVideoContour>)->Name("BM_FxVideoContour");
BENCHMARK(bench_src_dst<FxVideoEdge>)->Name("BM_FxVideoEdge")->ArgName("format")->DenseRange(0, 2);
BENCHMARK(bench_src_dst<FxVideoMosaic>)->Name("BM_FxVideoMosaic")->ArgName("format")->DenseRange(0, 2);
BENCHMARK(bench_src_dst<FxVideoDiffuse>)->Name("BM_FxVideoDiffuse")->ArgName("format")->DenseRange(0, 2);
BENCHMARK(bench_src_dst<SFGrid>)->Name("BM_SFGrid")->ArgName("format")->DenseRange(0, 2);
BENCHMARK(bench_src_dst<SFBlow>)->Name("BM_SFBlow")->ArgName("format")->DenseRange(0, 2);
