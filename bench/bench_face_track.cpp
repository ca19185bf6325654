// Face tracking cost per frame: FaceTrackDLL on a 640x480 frame with one
// face in each layout, on its plain and its fast path; detect_faces alone
// on the halved image; and the fast path's time broken down into its steps
// (luma extraction and halving, integral images, binding, the two scan
// passes, grouping), so that the next step to attack is visible.
#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "camfx/camfx.h"
#include "facedetect/classify_fast.h"
#include "facedetect/facedetect.h"
#include "facedetect/luma.h"
#include "platform/cpu.h"

namespace {

constexpr int32_t W = camfx_bench::BENCH_WIDTH, H = camfx_bench::BENCH_HEIGHT;

// The bundled portrait (225x240 grey, one face), doubled and centred in a
// grey 640x480 picture; plain grey when the file is missing.
std::vector<uint8_t> face_picture()
{
    const int32_t pw = 225, ph = 240;
    std::string path = __FILE__;
    path = path.substr(0, path.find_last_of('/')) + "/../tests/fuzz/faces/people-225x240.gray";
    std::vector<uint8_t> portrait((size_t)pw * ph, 128);
    std::ifstream(path, std::ios::binary)
        .read(reinterpret_cast<char *>(portrait.data()), (std::streamsize)portrait.size());
    std::vector<uint8_t> picture((size_t)W * H, 128);
    const int32_t left = (W - 2 * pw) / 2, top = (H - 2 * ph) / 2;
    for (int32_t y = 0; y < 2 * ph; ++y)
        for (int32_t x = 0; x < 2 * pw; ++x)
            picture[(size_t)(top + y) * W + left + x] = portrait[(size_t)(y / 2) * pw + x / 2];
    return picture;
}

// A 640x480 picture with no face: noise smoothed over a few pixels on a
// slow gradient, textured enough that many windows get past the first
// stages.
std::vector<uint8_t> scene_picture()
{
    std::vector<uint8_t> noise = camfx_bench::random_frame((size_t)W * H, 17);
    std::vector<uint8_t> picture((size_t)W * H);
    const int32_t radius = 2;
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            int32_t s = 0, n = 0;
            for (int32_t dy = -radius; dy <= radius; ++dy) {
                for (int32_t dx = -radius; dx <= radius; ++dx) {
                    const int32_t yy = y + dy, xx = x + dx;
                    if (yy >= 0 && yy < H && xx >= 0 && xx < W) {
                        s += noise[(size_t)yy * W + xx];
                        ++n;
                    }
                }
            }
            const int32_t v = s / n + (x - W / 2) / 8 + (y - H / 2) / 8;
            picture[(size_t)y * W + x] = (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return picture;
}

// The face picture (or, without `face`, the scene) as the luma of a frame
// in a tracking layout, neutral chroma.
std::vector<uint8_t> face_frame(int32_t format, bool face = true)
{
    const std::vector<uint8_t> picture = face ? face_picture() : scene_picture();
    std::vector<uint8_t> frame((size_t)track_frame_bytes(W, H, format), 128);
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            const uint8_t v = picture[(size_t)y * W + x];
            const size_t p = (size_t)y * W + x;
            const size_t flipped = (size_t)(H - 1 - y) * W + x;
            switch (format) {
            case CAMFX_TRACK_BGRX_BOTTOM_UP:
                frame[flipped * 4] = frame[flipped * 4 + 1] = frame[flipped * 4 + 2] = v;
                break;
            case CAMFX_TRACK_BGR_BOTTOM_UP:
                frame[flipped * 3] = frame[flipped * 3 + 1] = frame[flipped * 3 + 2] = v;
                break;
            case CAMFX_TRACK_I420: frame[p] = v; break;
            default: frame[2 * p + (format == CAMFX_TRACK_UYVY ? 1 : 0)] = v; break;
            }
        }
    }
    return frame;
}

void BM_FaceTrackDLL(benchmark::State &state)
{
    const int32_t format = (int32_t)state.range(0);
    const bool fast = state.range(1) != 0;
    const size_t bytes = (size_t)track_frame_bytes(W, H, format);
    std::vector<uint8_t> frame = face_frame(format, state.range(2) != 0);
    FaceHit faces[CAMFX_MAX_FACES];
    int32_t count = 0;
    camfx_force_plain(!fast);
    FaceTrackDLL(frame.data(), faces, &count, W, H, format); // first call builds the cascade
    camfx_bench::run_against_memcpy(state, bytes, [&] {
        FaceTrackDLL(frame.data(), faces, &count, W, H, format);
        benchmark::DoNotOptimize(count);
    });
    camfx_force_plain(false);
    state.counters["faces"] = count;
}
BENCHMARK(BM_FaceTrackDLL)
    ->ArgNames({"format", "fast", "face"})
    ->ArgsProduct({{0, 1, 2, 3, 4}, {0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond);

void BM_DetectFacesHalfImage(benchmark::State &state)
{
    const int32_t w = W / 2, h = H / 2;
    std::vector<uint8_t> frame = face_frame(CAMFX_TRACK_I420);
    std::vector<uint8_t> image((size_t)w * h);
    half_luma(frame.data(), W, H, CAMFX_TRACK_I420, image.data(), w);
    Matrix header;
    matrix_init_header(&header, h, w, MATRIX_DEPTH_U8, image.data(), w);
    Cascade *cascade = build_face_cascade();
    BlockPool *pool = block_pool_create(0);
    camfx_bench::run_against_memcpy(state, (size_t)w * h, [&] {
        block_pool_clear(pool);
        Sequence *result = detect_faces(&header, cascade, pool, 9830, 2, H / 10, H / 10);
        benchmark::DoNotOptimize(result);
    });
    block_pool_release(&pool);
    cascade_release(&cascade);
}
BENCHMARK(BM_DetectFacesHalfImage)->Unit(benchmark::kMillisecond);

// The stumps the single-window flat kernel evaluates for the window at
// (x, y), stages start .. stop - 1, found by walking the bound flat form as
// it does; *result gets the window's result, and *full grows by the stumps
// of the stages it evaluates (those a kernel without early exits evaluates).
int64_t flat_stumps(Cascade *cascade, int32_t x, int32_t y, int32_t start, int32_t stop, int32_t *result, int64_t *full)
{
    const FlatCascade *flat = cascade->compiled->flat;
    const int32_t *base = flat->sum + x + (intptr_t)y * flat->sum_stride;
    const int64_t *sq = flat->sqsum + x + (intptr_t)y * flat->sqsum_stride;
    auto corner = [&](FlatPair p, bool second) { return (uint32_t)base[(int32_t)(uint32_t)(second ? p >> 32 : p)]; };
    auto rect = [&](FlatPair top, FlatPair bottom) {
        return corner(bottom, true) - corner(bottom, false) - corner(top, true) + corner(top, false);
    };
    const int32_t area = flat->window_area;
    const int32_t s = (int32_t)(uint32_t)(base[flat->sum_corner[3]] - base[flat->sum_corner[2]] -
                                          base[flat->sum_corner[1]] + base[flat->sum_corner[0]]);
    const int64_t q = sq[flat->sq_corner[3]] - sq[flat->sq_corner[2]] - sq[flat->sq_corner[1]] + sq[flat->sq_corner[0]];
    const int32_t mean = s / area;
    const int32_t mean_square = (int32_t)(uint32_t)(uint64_t)(q / area);
    const int32_t variance = (int32_t)((uint32_t)mean_square - (uint32_t)mean * (uint32_t)mean);
    const uint32_t norm = variance < 0 ? 1u : (uint32_t)isqrt8(variance);
    int64_t stumps = 0;
    *result = 1;
    for (int32_t st = start; st < stop; ++st) {
        FlatStage &stage = flat->stages[st];
        if (stage.always_passes)
            continue;
        if (!stage.bound)
            flat_bind_stage(cascade, st);
        *full += stage.count;
        uint32_t sum = 0;
        int32_t decided = 0; // 1 passed, -1 failed
        for (int32_t k = 0; k < stage.count && decided == 0; ++k) {
            const FlatNode &node = stage.nodes[k];
            uint32_t v = rect(node.corners[0], node.corners[1]) * (uint32_t)node.weights +
                         rect(node.corners[2], node.corners[3]) * (uint32_t)(node.weights >> 32);
            if (k >= stage.two_rect_count) {
                const FlatThird &third = stage.thirds[k - stage.two_rect_count];
                v += rect(third.corners[0], third.corners[1]) * (uint32_t)node.third_weight;
            }
            const uint32_t t = (uint32_t)node.threshold * norm;
            sum += (uint32_t)(node.leaves >> ((int32_t)v < (int32_t)t ? 0 : 32));
            ++stumps;
            if (stage.early_exit) {
                if ((int32_t)sum < (int32_t)(uint32_t)node.bounds)
                    decided = -1;
                else if ((int32_t)sum >= (int32_t)(uint32_t)(node.bounds >> 32))
                    decided = 1;
            }
        }
        if (decided == 0)
            decided = (int32_t)sum >= stage.threshold ? 1 : -1;
        if (decided < 0) {
            *result = -st;
            break;
        }
    }
    return stumps;
}

// What the scan of FaceTrackDLL's half image costs in stumps: the windows
// the scan classifies (pass 1 at every grid position but those the
// stage-0 rule skips, pass 2 at the marked ones) and the stumps the
// single-window flat kernel evaluates on them. False when a window's result
// differs from flat_classify_window's.
bool count_scan(Cascade *cascade, Matrix *sum, Matrix *sqsum, Matrix *mask, int32_t rows, int32_t cols,
                int64_t *windows, int64_t *stumps, int64_t *full)
{
    CompiledCascade *compiled = cascade->compiled;
    *windows = *stumps = *full = 0;
    for (int64_t factor = SCAN_FIRST_SCALE; CASCADE_WINDOW_SIZE * factor < (int64_t)(cols - SCAN_MARGIN) * 8192 &&
                                            CASCADE_WINDOW_SIZE * factor < (int64_t)(rows - SCAN_MARGIN) * 8192;
         factor = (factor * 9830 + 4096) >> 13) {
        const int32_t win = q13_mul(CASCADE_WINDOW_SIZE, (int32_t)factor);
        if (win < H / 10)
            continue;
        const int64_t grid_step = factor > SCAN_MIN_GRID_STEP ? factor : SCAN_MIN_GRID_STEP;
        const int64_t rows_to_scan = ((int64_t)(rows - win) * 8192 + grid_step / 2) / grid_step;
        const int64_t cols_to_scan = ((int64_t)(cols - win) * 8192 + grid_step / 2) / grid_step;
        flat_bind(cascade, sum, sqsum, (int32_t)factor);
        matrix_zero(mask);
        for (int32_t pass = 0; pass < 2; ++pass) {
            const int32_t start = pass == 0 ? 0 : SPLIT_STAGE;
            const int32_t stop = pass == 0 ? SPLIT_STAGE : cascade->stage_count;
            for (int64_t k = 0; k < rows_to_scan; ++k) {
                const int32_t y = (int32_t)((4096 + k * grid_step) >> 13);
                uint8_t *mask_row = mask->data + (intptr_t)y * mask->step;
                for (int64_t j = 0; j < cols_to_scan;) {
                    const int32_t x = (int32_t)((j * grid_step + 4096) >> 13);
                    if (pass == 1 && mask_row[x] == 0) {
                        ++j;
                        continue;
                    }
                    int32_t r = 0;
                    *stumps += flat_stumps(cascade, x, y, start, stop, &r, full);
                    ++*windows;
                    compiled->stage_count = stop;
                    const int32_t expected = flat_classify_window(cascade, x, y, start);
                    compiled->stage_count = cascade->stage_count;
                    if (r != expected)
                        return false;
                    mask_row[x] = r > 0;
                    j += pass == 0 && r >= 0 ? 2 : 1;
                }
            }
        }
    }
    return true;
}

// The window classifier's rate on FaceTrackDLL's workload: the scan of the
// halved 640x480 frame (with the face, or the faceless scene) at the
// tracker's scales, integral images made beforehand, timed as the library
// runs it with the kernels of a CPU level at most `level` (SSE2: the
// single-window flat kernel); "stumps_per_s" divides the stumps the
// single-window flat kernel evaluates on that scan (the same count
// whichever kernel runs) by the time of one scan.
void BM_WindowClassifier(benchmark::State &state)
{
    const int32_t w = W / 2, h = H / 2;
    std::vector<uint8_t> frame = face_frame(CAMFX_TRACK_I420, state.range(0) != 0);
    std::vector<uint8_t> image((size_t)w * h);
    half_luma(frame.data(), W, H, CAMFX_TRACK_I420, image.data(), w);
    Matrix header;
    matrix_init_header(&header, h, w, MATRIX_DEPTH_U8, image.data(), w);
    Cascade *cascade = build_face_cascade();
    compile_cascade(cascade);
    ScanBuffers buffers;
    if (!cascade->compiled || !cascade->compiled->flat || !scan_buffers_create(&buffers, h, w)) {
        state.SkipWithError("no fast path in this build");
        cascade_release(&cascade);
        return;
    }
    integral_images(&header, buffers.sum, buffers.sqsum);
    int64_t windows = 0, stumps = 0, full = 0;
    if (!count_scan(cascade, buffers.sum, buffers.sqsum, buffers.mask, h, w, &windows, &stumps, &full))
        state.SkipWithError("the counting walk disagrees with flat_classify_window");
    BlockPool *pool = block_pool_create(0);
    int64_t hits = 0;
    camfx_limit_level((int32_t)state.range(1));
    auto start = std::chrono::steady_clock::now();
    int64_t iterations = 0;
    for (auto _ : state) {
        block_pool_clear(pool);
        Sequence *raw = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceRect), pool);
        scan_integral_images(cascade, buffers, h, w, 9830, H / 10, H / 10, raw, false);
        hits = raw->count;
        ++iterations;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    camfx_limit_level(CPU_AVX2);
    state.counters["windows"] = (double)windows;
    state.counters["stumps"] = (double)stumps;
    state.counters["stumps_of_stages"] = (double)full;
    state.counters["raw_hits"] = (double)hits;
    state.counters["stumps_per_s"] = iterations > 0 ? (double)stumps * (double)iterations / seconds : 0.0;
    block_pool_release(&pool);
    scan_buffers_release(&buffers);
    cascade_release(&cascade);
}
BENCHMARK(BM_WindowClassifier)
    ->ArgNames({"face", "level"})
    ->ArgsProduct({{1, 0}, {CPU_SSE2, CPU_AVX2}})
    ->Unit(benchmark::kMillisecond);

// The same scan by the single-window flat kernel (the SSE2 level's) and by
// the fastest level's kernels in turn, call after call, so that the ratio
// ("speedup") holds while the machine's speed drifts.
void BM_WindowClassifierSpeedup(benchmark::State &state)
{
    const int32_t w = W / 2, h = H / 2;
    std::vector<uint8_t> frame = face_frame(CAMFX_TRACK_I420, state.range(0) != 0);
    std::vector<uint8_t> image((size_t)w * h);
    half_luma(frame.data(), W, H, CAMFX_TRACK_I420, image.data(), w);
    Matrix header;
    matrix_init_header(&header, h, w, MATRIX_DEPTH_U8, image.data(), w);
    Cascade *cascade = build_face_cascade();
    compile_cascade(cascade);
    ScanBuffers buffers;
    if (!cascade->compiled || !cascade->compiled->flat || !scan_buffers_create(&buffers, h, w)) {
        state.SkipWithError("no fast path in this build");
        cascade_release(&cascade);
        return;
    }
    integral_images(&header, buffers.sum, buffers.sqsum);
    BlockPool *pool = block_pool_create(0);
    double seconds[2] = {0, 0};
    for (auto _ : state) {
        for (int32_t k = 0; k < 2; ++k) {
            camfx_limit_level(k == 0 ? CPU_SSE2 : CPU_AVX2);
            block_pool_clear(pool);
            const auto start = std::chrono::steady_clock::now();
            Sequence *raw = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceRect), pool);
            scan_integral_images(cascade, buffers, h, w, 9830, H / 10, H / 10, raw, false);
            seconds[k] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    camfx_limit_level(CPU_AVX2);
    const double n = state.iterations() > 0 ? (double)state.iterations() : 1.0;
    state.counters["single_ms"] = seconds[0] / n * 1e3;
    state.counters["fastest_ms"] = seconds[1] / n * 1e3;
    state.counters["speedup"] = seconds[1] > 0 ? seconds[0] / seconds[1] : 0.0;
    block_pool_release(&pool);
    scan_buffers_release(&buffers);
    cascade_release(&cascade);
}
BENCHMARK(BM_WindowClassifierSpeedup)->ArgNames({"face"})->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// What one step of the breakdown took, summed over the iterations.
struct Steps {
    double halve = 0, integral = 0, bind = 0, pass1 = 0, pass2 = 0, group = 0;
    double windows1 = 0, windows2 = 0, hits = 0;
};

// One scan pass of detect_faces at the bound scale with the kernels the
// library picks (the same grid, runs, column rule and mask as the
// library's scan); returns the windows given to the classifier.
int64_t scan_pass(const WindowKernels &kernels, Cascade *cascade, const ScanBuffers &buffers, int32_t rows,
                  int32_t cols, int64_t factor, int32_t pass, Sequence *hits)
{
    const int64_t grid_step = factor > SCAN_MIN_GRID_STEP ? factor : SCAN_MIN_GRID_STEP;
    const int32_t win = q13_mul(CASCADE_WINDOW_SIZE, (int32_t)factor);
    const int64_t rows_to_scan = ((int64_t)(rows - win) * 8192 + grid_step / 2) / grid_step;
    const int32_t cols_to_scan = (int32_t)(((int64_t)(cols - win) * 8192 + grid_step / 2) / grid_step);
    Matrix *mask = buffers.mask;
    WindowAt *run = buffers.run;
    int64_t windows = 0;
    int32_t pending = 0;
    auto flush = [&] {
        kernels.classify_run(cascade, run, pending, SPLIT_STAGE, buffers.results, buffers.work);
        windows += pending;
        for (int32_t i = 0; i < pending && hits; ++i) {
            if (buffers.results[i] > 0) {
                FaceRect rect = make_face_rect(run[i].x, run[i].y, win, win);
                sequence_push(hits, &rect);
            }
        }
        pending = 0;
    };
    for (int64_t k = 0; k < rows_to_scan; ++k) {
        const int32_t y = (int32_t)((4096 + k * grid_step) >> 13);
        uint8_t *mask_row = mask->data + (intptr_t)y * mask->step;
        if (pass == 0) {
            for (int32_t j = 0; j < cols_to_scan; ++j)
                run[j] = {(int32_t)((j * grid_step + 4096) >> 13), y};
            if (kernels.lanes > 1) {
                kernels.classify_run(cascade, run, cols_to_scan, 0, buffers.results, buffers.work);
                windows += cols_to_scan;
            }
            for (int32_t j = 0; j < cols_to_scan;) {
                int32_t r = 0;
                if (kernels.lanes > 1) {
                    r = buffers.results[j];
                } else {
                    r = kernels.classify(cascade, run[j].x, y, 0);
                    ++windows;
                }
                if (r > 0)
                    mask_row[run[j].x] = 1;
                j += r < 0 ? 1 : 2;
            }
            continue;
        }
        for (int32_t j = 0; j < cols_to_scan; ++j) {
            const int32_t x = (int32_t)((j * grid_step + 4096) >> 13);
            if (mask_row[x] == 0)
                continue;
            run[pending++] = {x, y};
            if (pending == buffers.run_capacity)
                flush();
        }
    }
    if (pass == 1)
        flush();
    return windows;
}

// FaceTrackDLL's fast path step by step on the YUY2 face frame: the halved
// luma, the integral images, and per scale the binding of the stages the
// windows reach and the two scan passes, then the grouping.
void BM_FaceTrackBreakdown(benchmark::State &state)
{
    const int32_t format = (int32_t)state.range(0);
    std::vector<uint8_t> frame = face_frame(format);
    const int32_t w = W / 2, h = H / 2;
    Cascade *cascade = build_face_cascade();
    compile_cascade(cascade);
    if (!cascade->compiled || !cascade->compiled->flat) {
        state.SkipWithError("no fast path in this build");
        cascade_release(&cascade);
        return;
    }
    BlockPool *pool = block_pool_create(0);
    // Kept from call to call, as the tracker keeps them.
    ScanBuffers buffers;
    scan_buffers_create(&buffers, h, w);
    Matrix *mask = buffers.mask, *sum = buffers.sum, *sqsum = buffers.sqsum;
    const WindowKernels &kernels = window_kernels(cascade, sum, sqsum);
    Steps steps;
    int64_t iterations = 0;
    camfx_bench::run_against_memcpy(state, frame.size(), [&] {
        block_pool_clear(pool);
        Clock::time_point t = Clock::now();
        ImageHeader *half = image_create(w, h, IMAGE_DEPTH_8U, 1);
        half_luma(frame.data(), W, H, format, half->image_data, half->row_step);
        steps.halve += seconds_since(t);

        t = Clock::now();
        integral_images(half, sum, sqsum);
        steps.integral += seconds_since(t);

        Sequence *hits = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceRect), pool);
        CompiledCascade *compiled = cascade->compiled;
        for (int64_t factor = SCAN_FIRST_SCALE; CASCADE_WINDOW_SIZE * factor < (int64_t)(w - SCAN_MARGIN) * 8192 &&
                                                CASCADE_WINDOW_SIZE * factor < (int64_t)(h - SCAN_MARGIN) * 8192;
             factor = (factor * 9830 + 4096) >> 13) {
            if (q13_mul(CASCADE_WINDOW_SIZE, (int32_t)factor) < H / 10)
                continue;
            // A first scan binds the stages the windows reach; then those
            // stages are bound again on their own, and the scan timed with
            // every stage it needs already bound.
            flat_bind(cascade, sum, sqsum, (int32_t)factor);
            matrix_zero(mask);
            compiled->stage_count = SPLIT_STAGE;
            scan_pass(kernels, cascade, buffers, h, w, factor, 0, nullptr);
            compiled->stage_count = cascade->stage_count;
            scan_pass(kernels, cascade, buffers, h, w, factor, 1, nullptr);
            bool reached[64] = {};
            for (int32_t s = 0; s < compiled->flat->stage_count && s < 64; ++s)
                reached[s] = compiled->flat->stages[s].bound != 0;

            t = Clock::now();
            flat_bind(cascade, sum, sqsum, (int32_t)factor);
            for (int32_t s = 0; s < compiled->flat->stage_count && s < 64; ++s)
                if (reached[s])
                    flat_bind_stage(cascade, s);
            steps.bind += seconds_since(t);

            matrix_zero(mask);
            t = Clock::now();
            compiled->stage_count = SPLIT_STAGE;
            steps.windows1 += (double)scan_pass(kernels, cascade, buffers, h, w, factor, 0, nullptr);
            steps.pass1 += seconds_since(t);
            t = Clock::now();
            compiled->stage_count = cascade->stage_count;
            steps.windows2 += (double)scan_pass(kernels, cascade, buffers, h, w, factor, 1, hits);
            steps.pass2 += seconds_since(t);
        }
        steps.hits += hits->count;

        t = Clock::now();
        Sequence *groups = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceGroup), pool);
        Sequence *result = sequence_create(0, SEQUENCE_HEADER_BYTES, sizeof(FaceGroup), pool);
        group_raw_hits(hits, groups, result, 2);
        steps.group += seconds_since(t);
        benchmark::DoNotOptimize(result);

        image_release(&half);
        ++iterations;
    });
    const double n = iterations > 0 ? (double)iterations : 1.0;
    state.counters["halve_us"] = steps.halve / n * 1e6;
    state.counters["integral_us"] = steps.integral / n * 1e6;
    state.counters["bind_us"] = steps.bind / n * 1e6;
    state.counters["pass1_us"] = steps.pass1 / n * 1e6;
    state.counters["pass2_us"] = steps.pass2 / n * 1e6;
    state.counters["group_us"] = steps.group / n * 1e6;
    state.counters["windows_pass1"] = steps.windows1 / n;
    state.counters["windows_pass2"] = steps.windows2 / n;
    state.counters["raw_hits"] = steps.hits / n;
    scan_buffers_release(&buffers);
    block_pool_release(&pool);
    cascade_release(&cascade);
}
BENCHMARK(BM_FaceTrackBreakdown)->ArgNames({"format"})->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
