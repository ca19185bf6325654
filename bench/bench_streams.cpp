// Many streams in one process: each benchmark thread runs its own stream
// (its own tracker and zoom state) through face tracking, the face-following
// zoom and one effect on 640x480 I420 frames, the work of one camera in a
// video-call host. Threads share nothing but the read-only cascade, so the
// aggregate frame rate should grow with the threads as it does with
// processes; bench/streams.py runs both and reports the per-core
// efficiency.
#include <benchmark/benchmark.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_support.h"
#include "camfx/camfx.h"
#include "camfx/stream.h"

namespace {

constexpr int32_t W = camfx_bench::BENCH_WIDTH, H = camfx_bench::BENCH_HEIGHT;

// An I420 frame with the bundled portrait (225x240 grey) doubled at the
// centre of a grey picture, neutral chroma; plain grey when the file is
// missing.
std::vector<uint8_t> portrait_i420()
{
    const int32_t pw = 225, ph = 240;
    std::string path = __FILE__;
    path = path.substr(0, path.find_last_of('/')) + "/../tests/fuzz/faces/people-225x240.gray";
    std::vector<uint8_t> portrait((size_t)pw * ph, 128);
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char *>(portrait.data()), (std::streamsize)portrait.size());
    std::vector<uint8_t> frame((size_t)W * H * 3 / 2, 128);
    const int32_t left = (W - 2 * pw) / 2, top = (H - 2 * ph) / 2;
    for (int32_t y = 0; y < 2 * ph; ++y)
        for (int32_t x = 0; x < 2 * pw; ++x)
            frame[(size_t)(top + y) * W + left + x] = portrait[(size_t)(y / 2) * pw + x / 2];
    return frame;
}

// One stream's frame: tracking, zoom towards the faces, then the effect
// into the output buffer.
void BM_StreamsTrackZoomEffect(benchmark::State &state)
{
    const std::vector<uint8_t> source = portrait_i420();
    std::vector<uint8_t> frame = source, out(source.size());
    camfx_frame view;
    view.width = W;
    view.height = H;
    view.layout = CAMFX_LAYOUT_I420;
    view.plane[0] = frame.data();
    view.plane[1] = frame.data() + (size_t)W * H;
    view.plane[2] = frame.data() + (size_t)W * H * 5 / 4;
    view.stride[0] = W;
    view.stride[1] = view.stride[2] = W / 2;
    camfx_tracker *tracker = camfx_tracker_create();
    camfx_zoom_state zoom_state;
    camfx_zoom_state_init(&zoom_state, W, H);
    FaceHit faces[CAMFX_MAX_FACES];
    int32_t count = 0, found = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        // Each frame arrives fresh from the camera (a copy of 0.46 MB,
        // about 1 % of the frame's time).
        frame = source;
        if (camfx_tracker_run(tracker, &view, faces, &count) != CAMFX_OK)
            state.SkipWithError("tracker failed");
        camfx_auto_zoom(&view, faces, count, &zoom_state, CAMFX_AUTO_ZOOM_NEAREST);
        FxVideoNegative(frame.data(), out.data(), W, H, CAMFX_EFFECT_I420);
        benchmark::DoNotOptimize(out.data());
        found += count;
        ++frames;
    }
    camfx_tracker_destroy(tracker);
    state.SetItemsProcessed(frames);
    state.counters["faces_per_frame"] =
        benchmark::Counter(frames > 0 ? (double)found / (double)frames : 0.0, benchmark::Counter::kAvgThreads);
}

const int ALL_CORES = (int)std::thread::hardware_concurrency();

BENCHMARK(BM_StreamsTrackZoomEffect)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->Threads(ALL_CORES > 8 ? ALL_CORES : 8);

} // namespace
