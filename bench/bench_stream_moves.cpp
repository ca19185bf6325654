// The effects on frames that move pixels, 642x480 with padded rows (as a
// pipeline hands them over) beside their packed exports at 640x480: the
// frame forms must cost what the exports cost for the same pixels.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_support.h"
#include "camfx/camfx.h"
#include "camfx/stream.h"

namespace {

// 642 is even, so the I420 chroma width w / 2 is exact (321). PAD counts bytes, not pixels, and is
// added to the row of every plane.
constexpr int32_t PADDED_WIDTH = 642, PADDED_HEIGHT = 480, PAD = 64;

// A frame of the layout with rows PAD bytes longer than its pixels.
struct PaddedFrame {
    // Owns the pixels that the plane pointers in frame refer to. A copied PaddedFrame would still
    // point into the original's buffer, so pass its frame by address.
    std::vector<uint8_t> bytes;
    camfx_frame frame;

    explicit PaddedFrame(int32_t layout, uint32_t seed)
    {
        const int32_t w = PADDED_WIDTH, h = PADDED_HEIGHT;
        frame = {w, h, layout, {nullptr, nullptr, nullptr}, {0, 0, 0}};
        // Bytes per pixel in plane 0. The fallback of 1 fits the I420 luma plane, the only other
        // layout layout_of returns.
        const int32_t pixel = layout == CAMFX_LAYOUT_BGR ? 3 : (layout == CAMFX_LAYOUT_YUY2 ? 2 : 1);
        frame.stride[0] = pixel * w + PAD;
        // For I420 the luma stride is 642 + 64 = 706, so size is 706 * 480 = 338880. Each chroma
        // plane is 385 * 240 = 92400 bytes. Packed layouts keep chroma at 0.
        size_t size = (size_t)frame.stride[0] * h, chroma = 0;
        if (layout == CAMFX_LAYOUT_I420) {
            frame.stride[1] = frame.stride[2] = w / 2 + PAD;
            chroma = (size_t)frame.stride[1] * (h / 2);
        }
        // The plane pointers are taken after this assignment, because it replaces the buffer.
        // Resizing bytes later would leave them dangling.
        bytes = camfx_bench::random_frame(size + 2 * chroma, seed);
        frame.plane[0] = bytes.data();
        if (layout == CAMFX_LAYOUT_I420) {
            frame.plane[1] = bytes.data() + size;
            frame.plane[2] = bytes.data() + size + chroma;
        }
    }
};

// Maps the export format used as benchmark argument to a frame layout. Any value other than RGB24
// or I420 becomes YUY2.
int32_t layout_of(int32_t format)
{
    return format == CAMFX_EFFECT_RGB24 ? CAMFX_LAYOUT_BGR
                                        : (format == CAMFX_EFFECT_I420 ? CAMFX_LAYOUT_I420 : CAMFX_LAYOUT_YUY2);
}

// Buffers and generator are set up outside the timed loop. The generator is seeded once, so its
// state carries over between iterations while every run starts from the same seed.
template <typename Call>
void run_padded(benchmark::State &state, Call call)
{
    const int32_t layout = layout_of((int32_t)state.range(0));
    PaddedFrame src(layout, 1), dst(layout, 2);
    camfx_generator generator;
    camfx_generator_seed(&generator, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(call(&generator, &src.frame, &dst.frame));
        benchmark::ClobberMemory();
    }
}

} // namespace

// Uses the same percent and corner as the packed FxVideoResize benchmarks, so the times can be
// compared. The generator goes unused.
static void BM_StridedResize(benchmark::State &state)
{
    run_padded(state, [](camfx_generator *, const camfx_frame *s, const camfx_frame *d) {
        return camfx_resize(s, d, 73, 40, 30);
    });
}
BENCHMARK(BM_StridedResize)->ArgName("format")->DenseRange(0, 2);

// The point (1000, 1000) lies outside the 642x480 frame, as in the packed FxVideoZoom benchmarks.
static void BM_StridedCropZoom(benchmark::State &state)
{
    run_padded(state, [](camfx_generator *, const camfx_frame *s, const camfx_frame *d) {
        return camfx_crop_zoom(s, d, 1000, 1000, 50);
    });
}
BENCHMARK(BM_StridedCropZoom)->ArgName("format")->DenseRange(0, 2);

static void BM_StridedDiffuse(benchmark::State &state)
{
    run_padded(state,
               [](camfx_generator *g, const camfx_frame *s, const camfx_frame *d) { return camfx_diffuse(g, s, d); });
}
BENCHMARK(BM_StridedDiffuse)->ArgName("format")->DenseRange(0, 2);

static void BM_StridedGrid(benchmark::State &state)
{
    run_padded(state,
               [](camfx_generator *g, const camfx_frame *s, const camfx_frame *d) { return camfx_grid(g, s, d); });
}
BENCHMARK(BM_StridedGrid)->ArgName("format")->DenseRange(0, 2);

static void BM_StridedBlow(benchmark::State &state)
{
    run_padded(state,
               [](camfx_generator *g, const camfx_frame *s, const camfx_frame *d) { return camfx_blow(g, s, d); });
}
BENCHMARK(BM_StridedBlow)->ArgName("format")->DenseRange(0, 2);

// The values 4, 10 and 8 match those passed to SFWaveWrap in the packed benchmark.
static void BM_StridedWaveWrap(benchmark::State &state)
{
    run_padded(state, [](camfx_generator *g, const camfx_frame *s, const camfx_frame *d) {
        return camfx_wave_wrap(g, s, d, 4, 10, 8);
    });
}
BENCHMARK(BM_StridedWaveWrap)->ArgName("format")->DenseRange(0, 2);
