// Classifying windows at the scale the compiled cascade is bound to, and
// the table that chooses the kernels that do it.
#ifndef CAMFX_FACEDETECT_CLASSIFY_H
#define CAMFX_FACEDETECT_CLASSIFY_H

#include <stdint.h>

#include "facedetect/cascade.h"
#include "facedetect/core/core.h"

// Runs stages start_stage .. compiled stage_count - 1 on the scaled window
// whose top-left corner is (x, y). Returns 1 when every stage run accepts
// (or none runs), else minus the rejecting stage's number: 0 for stage 0,
// -i for stage i. The cascade must be bound and the window inside the image.
int32_t classify_window(const Cascade *cascade, int32_t x, int32_t y, int32_t start_stage);

// The top-left corner of one window of a run.
struct WindowAt {
    int32_t x, y;
};

// Words of working memory a run of `count` windows may use.
inline uint64_t window_run_work_words(int32_t count)
{
    return 4u * (uint64_t)count + 32u;
}

// classify_window for each window of a run: results[i] gets the result of
// the window at windows[i] for stages start_stage .. compiled stage_count
// - 1, with `work` holding window_run_work_words(count) words.
void classify_run_plain(const Cascade *cascade, const WindowAt *windows, int32_t count, int32_t start_stage,
                        int32_t *results, int32_t *work);

// The window kernels of one CPU level (platform/cpu.h): binding a compiled
// cascade to the integral images of a scale, and classifying windows at
// that scale, one at a time (classify) or a run at a time (classify_run,
// which may evaluate the windows in any order and any number together: a
// window's result depends on its position alone); bind_cascade,
// classify_window and classify_run_plain where the level has nothing
// faster. takes says whether the kernels give their results for a cascade
// over a pair of images; the plain ones take every case. lanes is the
// number of windows classify_run evaluates together: with 1 it gains
// nothing from a run, and the scan's first pass, whose column rule skips
// windows, classifies one window at a time.
struct WindowKernels {
    int32_t lanes;
    bool (*takes)(const Cascade *cascade, const Matrix *sum, const Matrix *sqsum);
    void (*bind)(Cascade *cascade, const Matrix *sum, const Matrix *sqsum, int32_t scale);
    int32_t (*classify)(const Cascade *cascade, int32_t x, int32_t y, int32_t start_stage);
    void (*classify_run)(const Cascade *cascade, const WindowAt *windows, int32_t count, int32_t start_stage,
                         int32_t *results, int32_t *work);
};

// The table of `level` (CPU_PLAIN .. CPU_AVX2).
const WindowKernels &window_kernels_at(int32_t level);

// The pair to scan `cascade` (compiled) over these images with: that of
// cpu_level(), or the plain pair where that one does not take them.
const WindowKernels &window_kernels(const Cascade *cascade, const Matrix *sum, const Matrix *sqsum);

#endif
