// Window classification: contrast normalisation and the stage chain; the
// window kernel table.
#include "facedetect/classify.h"

#include "facedetect/classify_fast.h"
#include "facedetect/classify_wasm.h"
#include "facedetect/classify_x86.h"
#include "facedetect/compile.h"
#include "platform/cpu.h"
#include "platform/dispatch.h"
#include "platform/simd.h"

namespace {

// Pixel sum of a rectangle: bottom-right - bottom-left - top-right + top-left.
inline int32_t rect_sum(int32_t *const corner[4], intptr_t offset)
{
    // Unsigned arithmetic wraps without undefined behaviour, and the result is right whenever the
    // true sum fits 32 bits, even if the table entries have wrapped. Corners 10, 30, 50 and 100
    // give 100 - 50 - 30 + 10 = 30.
    const uint32_t tl = (uint32_t)corner[CORNER_TL][offset];
    const uint32_t tr = (uint32_t)corner[CORNER_TR][offset];
    const uint32_t bl = (uint32_t)corner[CORNER_BL][offset];
    const uint32_t br = (uint32_t)corner[CORNER_BR][offset];
    return (int32_t)(br - bl - tr + tl);
}

} // namespace

int32_t classify_window(const Cascade *cascade, int32_t x, int32_t y, int32_t start_stage)
{
    const CompiledCascade *compiled = cascade->compiled;
    // The bound corner pointers belong to the window at (0, 0), so adding one element offset moves
    // them all to (x, y). Steps are in bytes, hence the division by 4 for sums and 8 for squares,
    // and the two images need separate offsets.
    const intptr_t i = x + (intptr_t)y * (intptr_t)((uint32_t)compiled->sum.step / 4u);
    const intptr_t j = x + (intptr_t)y * (intptr_t)((uint32_t)compiled->sqsum.step / 8u);

    const int32_t area = compiled->window_area;
    const int32_t mean = rect_sum(compiled->sum_corners, i) / area;
    int64_t *const *sq = compiled->sq_corners;
    const int64_t q = sq[CORNER_BR][j] - sq[CORNER_BL][j] - sq[CORNER_TR][j] + sq[CORNER_TL][j];
    // Variance is the mean of the squares less the square of the mean. With area 100, sum 1000 and
    // q 12500, the means are 10 and 125, and the variance is 25.
    const int32_t mean_square = (int32_t)(uint32_t)(uint64_t)(q / area);
    const int32_t variance = (int32_t)((uint32_t)mean_square - (uint32_t)wrap_mul(mean, mean));
    // A negative variance has no root; 1 leaves the node thresholds as they are.
    const int32_t variance_norm = variance < 0 ? 1 : isqrt8(variance);

    if (start_stage >= compiled->stage_count)
        return 1;
    for (int32_t s = start_stage; s < compiled->stage_count; ++s) {
        const CompiledStage &stage = compiled->stages[s];
        int32_t sum = 0;
        for (int32_t k = 0; k < stage.count; ++k) {
            const CompiledClassifier &classifier = stage.classifiers[k];
            const CompiledNode &node = classifier.nodes[0];
            int32_t v = wrap_add(wrap_mul(rect_sum(node.rect[0].corner, i), node.rect[0].weight),
                                 wrap_mul(rect_sum(node.rect[1].corner, i), node.rect[1].weight));
            // A null first corner marks a tree without a third rectangle, so it has to be tested
            // before rect_sum reads through it.
            if (!stage.two_rects && node.rect[2].corner[CORNER_TL])
                v = wrap_add(v, wrap_mul(rect_sum(node.rect[2].corner, i), node.rect[2].weight));
            // The threshold is multiplied by the contrast instead of dividing the feature by it.
            // Threshold 100 and norm 40 give 4000: a feature of 3999 takes leaf 0, one of 4000
            // takes leaf 1.
            const int32_t t = wrap_mul(node.threshold, variance_norm);
            sum = wrap_add(sum, classifier.leaf_values[v < t ? 0 : 1]);
        }
        // A rejection by stage 0 returns 0, so callers have to test for a positive result, not for
        // a negative one.
        if (sum < stage.threshold)
            return -s;
    }
    return 1;
}

void classify_run_plain(const Cascade *cascade, const WindowAt *windows, int32_t count, int32_t start_stage,
                        int32_t *results, int32_t *)
{
    for (int32_t i = 0; i < count; ++i)
        results[i] = classify_window(cascade, windows[i].x, windows[i].y, start_stage);
}

namespace {

bool plain_takes(const Cascade *, const Matrix *, const Matrix *)
{
    return true;
}

// bind_cascade on images the scan has checked and a compiled cascade,
// where it cannot fail.
void plain_bind(Cascade *cascade, const Matrix *sum, const Matrix *sqsum, int32_t scale)
{
    bind_cascade(cascade, const_cast<Matrix *>(sum), const_cast<Matrix *>(sqsum), scale);
}

constexpr WindowKernels kernels_at(int32_t level)
{
    // The blocks below build on one another: the AVX2 one replaces just the lane count and the run
    // function and keeps the flat binding and single-window functions set before it.
    WindowKernels kernels = {1, plain_takes, plain_bind, classify_window, classify_run_plain};
    // The flat form computes the window statistics through doubles, which
    // only the levels with vector registers of their own may use (x87
    // doubles of a plain i386 build carry excess precision; WebAssembly's
    // are IEEE doubles everywhere).
#ifdef CAMFX_VECTOR_LEVELS
    if (level >= CPU_SSE2)
        kernels = {1, flat_cascade_usable, flat_bind, flat_classify_window, flat_classify_run};
#endif
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_AVX2) {
        kernels.lanes = 8;
        kernels.classify_run = flat_classify_run_avx2;
    }
#endif
#ifdef CAMFX_WASM_KERNELS
    if (level >= CPU_SIMD128) {
        kernels.lanes = 4;
        kernels.classify_run = flat_classify_run_simd128;
    }
#endif
    (void)level;
    return kernels;
}

} // namespace

const WindowKernels &window_kernels_at(int32_t level)
{
    return kernels_of_level<WindowKernels, kernels_at>(level);
}

const WindowKernels &window_kernels(const Cascade *cascade, const Matrix *sum, const Matrix *sqsum)
{
    const WindowKernels &kernels = kernels_for_level<WindowKernels, kernels_at>();
    // The whole table is swapped, not single functions, because a classify function reads the
    // state that the bind function of its own table wrote.
    return kernels.takes(cascade, sum, sqsum) ? kernels : kernels_of_level<WindowKernels, kernels_at>(CPU_PLAIN);
}
