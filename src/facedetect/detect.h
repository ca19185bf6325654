// The multi-scale scan and the grouping of raw hits into faces.
#ifndef CAMFX_FACEDETECT_DETECT_H
#define CAMFX_FACEDETECT_DETECT_H

#include <stdint.h>

#include "facedetect/cascade.h"
#include "facedetect/classify.h"
#include "facedetect/core/core.h"

// A grouped face: the mean of its raw hits and how many there were.
struct FaceGroup {
    FaceRect rect;
    int32_t neighbours;
};

// First scale of the scan (1.0 in Q13) and the smallest grid step (2.0).
constexpr int32_t SCAN_FIRST_SCALE = Q13_ONE;
constexpr int32_t SCAN_MIN_GRID_STEP = 2 * Q13_ONE;
// A scale is scanned while the window is smaller than the image less this.
constexpr int32_t SCAN_MARGIN = 10;
// Stages of the coarse first pass of a two-pass scan.
constexpr int32_t SPLIT_STAGE = 2;

// 1 when the FaceRects a and b belong to the same face: b's corner within a
// fifth of a's width of a's corner and the widths within a factor 6/5.
int32_t similar_face_rects(const void *a, const void *b, uint32_t user_data);

// The grouping step of detect_faces: partitions the FaceRect raw hits,
// averages every class of at least min_neighbours members into FaceGroups
// pushed onto `groups`, then pushes the groups that lie inside no other
// group onto `result` (of two groups each inside the other, the one with
// more members, or the first on a tie, is kept). False when memory runs out.
bool group_raw_hits(Sequence *hits, Sequence *groups, Sequence *result, int32_t min_neighbours);

// Scans `image` (8-bit, one channel) with the cascade at scales growing by
// scale_factor (Q13) and returns a Sequence of FaceGroup in pool: groups of
// at least min_neighbours raw hits that lie inside no other group (see
// group_raw_hits for groups inside each other), in the
// order of their first hit; with min_neighbours 0 the raw hits themselves
// (neighbours 0). Windows narrower than min_width or lower than min_height
// are not scanned. Returns null, with everything of the call released, when
// memory runs out.
Sequence *detect_faces(void *image, Cascade *cascade, BlockPool *pool, int32_t scale_factor, int32_t min_neighbours,
                       int32_t min_width, int32_t min_height);

// The scan's images for an image of `rows` x `cols`: the candidate mask
// and the integral sums, and the windows of a run with their results and
// the classifier's working memory; kept by a caller that scans images of
// one size again and again.
struct ScanBuffers {
    Matrix *mask;  // rows x cols, 8-bit
    Matrix *sum;   // rows + 1 x cols + 1, 32-bit
    Matrix *sqsum; // rows + 1 x cols + 1, 64-bit
    WindowAt *run; // run_capacity windows, in one block with the next two
    int32_t *results;
    int32_t *work; // window_run_work_words(run_capacity) words
    int32_t run_capacity;
};

// Creates the buffers; false, with none left allocated, when memory runs
// out.
bool scan_buffers_create(ScanBuffers *buffers, int32_t rows, int32_t cols);
void scan_buffers_release(ScanBuffers *buffers);

// The scan of detect_faces_in over buffers whose integral images are
// already made from an image of rows x cols: pushes the raw hits onto
// `hits` (FaceGroup records when hits_are_groups, else FaceRect); false
// when a push finds no memory. The cascade must be compiled.
bool scan_integral_images(Cascade *cascade, const ScanBuffers &buffers, int32_t rows, int32_t cols,
                          int32_t scale_factor, int32_t min_width, int32_t min_height, Sequence *hits,
                          bool hits_are_groups);

// detect_faces over the caller's buffers, made for the image's size; the
// cascade must be compiled.
Sequence *detect_faces_in(void *image, Cascade *cascade, BlockPool *pool, const ScanBuffers &buffers,
                          int32_t scale_factor, int32_t min_neighbours, int32_t min_width, int32_t min_height);

#endif
