// The detector's per-frame image work on a 320x240 luma image: both
// integral images (plain and fastest kernel), and the halving of a 640x480
// image to 320x240.
#include "bench_support.h"

#include "facedetect/core/core.h"
#include "platform/cpu.h"

using namespace camfx_bench;

namespace {
// Half the bench frame in each direction, so the image BM_HalveLuma writes has the size
// BM_IntegralImages reads.
constexpr int32_t CORE_WIDTH = BENCH_WIDTH / 2;
constexpr int32_t CORE_HEIGHT = BENCH_HEIGHT / 2;
} // namespace

static void BM_IntegralImages(benchmark::State &state)
{
    std::vector<uint8_t> pixels = random_frame((size_t)CORE_WIDTH * CORE_HEIGHT);
    Matrix image;
    matrix_init_header(&image, CORE_HEIGHT, CORE_WIDTH, MATRIX_DEPTH_U8, pixels.data(), 0);
    // Integral images carry one extra row and column, so these are 241x321. An all-255 image sums
    // to 255 * 76800 = 19584000, which fits 32 bits; its squares sum to 4993920000, which does
    // not, hence the 64-bit depth.
    Matrix *sum = matrix_create(CORE_HEIGHT + 1, CORE_WIDTH + 1, MATRIX_DEPTH_S32);
    Matrix *squared = matrix_create(CORE_HEIGHT + 1, CORE_WIDTH + 1, MATRIX_DEPTH_S64);
    // The switch outlives this function, so it is put back after timing; otherwise the plain run
    // would carry over into later benchmarks.
    camfx_force_plain(state.range(0) == 0);
    run_against_memcpy(state, pixels.size(), [&] { integral_images(&image, sum, squared); });
    camfx_force_plain(false);
    matrix_release(&sum);
    matrix_release(&squared);
}
BENCHMARK(BM_IntegralImages)->ArgName("fast")->DenseRange(0, 1);

static void BM_HalveLuma(benchmark::State &state)
{
    std::vector<uint8_t> pixels = random_frame((size_t)BENCH_WIDTH * BENCH_HEIGHT);
    std::vector<uint8_t> half((size_t)CORE_WIDTH * CORE_HEIGHT);
    Matrix source, destination;
    matrix_init_header(&source, BENCH_HEIGHT, BENCH_WIDTH, MATRIX_DEPTH_U8, pixels.data(), 0);
    matrix_init_header(&destination, CORE_HEIGHT, CORE_WIDTH, MATRIX_DEPTH_U8, half.data(), 0);
    // The memcpy baseline is the 307200 source bytes, not the 76800 written.
    run_against_memcpy(state, pixels.size(), [&] { resize_bilinear(&source, &destination, 1); });
}
BENCHMARK(BM_HalveLuma);
