// Face tracking cost per frame: FaceTrackDLL on a 640x480 frame in each
// layout, and detect_faces alone on the halved image it scans.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "camfx/camfx.h"
#include "facedetect/facedetect.h"

namespace {

// A frame with smooth content and some edges, closer to camera pictures
// than white noise (which stage 0 rejects almost everywhere).
std::vector<uint8_t> textured_frame(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> frame = camfx_bench::random_frame(bytes, seed);
    for (size_t i = 0; i < bytes; ++i)
        frame[i] = (uint8_t)(((i / 97) * 37 + (i / 3001) * 11 + (frame[i] >> 4)) & 0xFF);
    return frame;
}

void BM_FaceTrackDLL(benchmark::State &state)
{
    const int32_t format = (int32_t)state.range(0);
    const int32_t w = camfx_bench::BENCH_WIDTH, h = camfx_bench::BENCH_HEIGHT;
    const size_t bytes = (size_t)track_frame_bytes(w, h, format);
    std::vector<uint8_t> frame = textured_frame(bytes, 5);
    FaceHit faces[CAMFX_MAX_FACES];
    int32_t count = 0;
    FaceTrackDLL(frame.data(), faces, &count, w, h, format);  // first call builds the cascade
    camfx_bench::run_against_memcpy(state, bytes, [&] {
        FaceTrackDLL(frame.data(), faces, &count, w, h, format);
        benchmark::DoNotOptimize(count);
    });
}
BENCHMARK(BM_FaceTrackDLL)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

void BM_DetectFacesHalfImage(benchmark::State &state)
{
    const int32_t w = camfx_bench::BENCH_WIDTH / 2, h = camfx_bench::BENCH_HEIGHT / 2;
    std::vector<uint8_t> image = textured_frame((size_t)w * h, 6);
    Matrix header;
    matrix_init_header(&header, h, w, MATRIX_DEPTH_U8, image.data(), w);
    Cascade *cascade = build_face_cascade();
    BlockPool *pool = block_pool_create(0);
    camfx_bench::run_against_memcpy(state, (size_t)w * h, [&] {
        block_pool_clear(pool);
        Sequence *result = detect_faces(&header, cascade, pool, 9830, 2, h / 5, h / 5);
        benchmark::DoNotOptimize(result);
    });
    block_pool_release(&pool);
    cascade_release(&cascade);
}
BENCHMARK(BM_DetectFacesHalfImage)->Unit(benchmark::kMillisecond);

} // namespace
