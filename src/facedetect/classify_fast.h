// The flat evaluation form of a compiled stump cascade and the window
// classification over it.
//
// Every tree is one record of offsets (in sum elements from the window's
// top-left sum element) and weights, stored stage after stage in one array,
// so that the classify loop walks memory forwards with no pointer chasing.
// A stage is bound to the scale of the scan only when the first window
// reaches it, since at the larger scales few windows get past the first
// stages. Within a stage the trees whose third rectangle can count come
// last, so that the common two-rectangle trees run a loop of their own; the
// stage sum does not depend on the order of its trees (it wraps in 32 bits).
//
// The results are those of bind_cascade followed by classify_window, for
// any cascade of stumps over integral images whose steps are whole
// elements.
#ifndef CAMFX_FACEDETECT_CLASSIFY_FAST_H
#define CAMFX_FACEDETECT_CLASSIFY_FAST_H

#include <stdint.h>

#include "facedetect/cascade.h"
#include "facedetect/core/core.h"

// One stump bound to one scale. corner[4 r + c] is corner c (CornerIndex
// order) of rectangle r; the third rectangle's fields are read only in the
// trees stored after a stage's two_rect_count.
struct FlatNode {
    int32_t corner[8];
    int32_t weight[2];
    int32_t threshold;
    int32_t leaf[2];
    int32_t third_weight;
    int32_t third[4];
};

struct FlatStage {
    int32_t count;
    int32_t two_rect_count;     // trees stored first, with no third rectangle to add
    int32_t threshold;          // as in CompiledStage
    int32_t bound;              // 1 once bound to the current scale
    FlatNode *nodes;            // count records
    const int32_t *source;      // count indexes of the stage's classifiers
};

// What the flat form keeps besides its stages: the scale it is bound to and
// the strides and corners of the inner window.
struct FlatCascade {
    int32_t stage_count;
    int32_t scale;
    int32_t window_area;
    int32_t sum_stride;         // in elements
    int32_t sqsum_stride;
    int32_t sum_corner[4];      // inner window corners, in elements
    int32_t sq_corner[4];
    const int32_t *sum;
    const int64_t *sqsum;
    FlatStage *stages;
};

// Bytes of the flat form of `cascade` (stage table, records, orders), a
// multiple of 8, laid out by flat_cascade_init in a block of that size
// (8-byte aligned) from the cascade and its compiled form.
uint32_t flat_cascade_bytes(const Cascade *cascade);
FlatCascade *flat_cascade_init(const Cascade *cascade, const CompiledCascade *compiled, void *block);

// True when the flat form gives the plain results for this bound pair:
// a compiled stump cascade and steps of whole elements.
bool flat_cascade_usable(const Cascade *cascade, const Matrix *sum, const Matrix *sqsum);

// Binds like bind_cascade: sets the cascade's scale and scaled window and
// the flat form's inner window for `scale`; the stages are bound as the
// windows reach them. The compiled form must exist.
void flat_bind(Cascade *cascade, const Matrix *sum, const Matrix *sqsum, int32_t scale);

// classify_window over the flat form, for stages start_stage ..
// stage_count - 1 of the compiled form's count.
int32_t flat_classify_window(Cascade *cascade, int32_t x, int32_t y, int32_t start_stage);

#endif
