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
// Where a stage's leaf sums cannot leave the 32-bit range, every partial
// sum is exact, and after each tree the trees still to come bound the final
// sum from both sides: the stage stops as soon as that bound decides it,
// with the result the full sum gives. Its trees are stored with the widest
// leaf spreads first (within each rectangle group), which decides soonest;
// a stage that every window passes is not evaluated at all.
//
// The results are those of bind_cascade followed by classify_window, for
// any cascade of stumps over integral images whose steps are whole
// elements.
#ifndef CAMFX_FACEDETECT_CLASSIFY_FAST_H
#define CAMFX_FACEDETECT_CLASSIFY_FAST_H

#include <math.h>
#include <stdint.h>

#include "facedetect/cascade.h"
#include "facedetect/classify.h"
#include "facedetect/core/core.h"

// Two 32-bit values in one 64-bit word, the first in the low half: the
// classify loop reads a pair with one load.
typedef uint64_t FlatPair;

// One stump bound to one scale, one 64-byte record. corners[2 r] holds the
// top-left and top-right corner offsets of rectangle r, corners[2 r + 1]
// the bottom-left and bottom-right ones. With early exits, a partial sum
// (this tree included) below the first bound fails the stage and one of at
// least the second passes it.
struct FlatNode {
    FlatPair corners[4];
    FlatPair weights;
    FlatPair leaves; // leaf 0 (feature below threshold), leaf 1
    FlatPair bounds; // reject below, accept from
    int32_t threshold;
    int32_t third_weight; // read only for the trees after two_rect_count
};

// The third rectangle of a tree stored after a stage's two_rect_count.
struct FlatThird {
    FlatPair corners[2];
};

// What binding reads of a tree: its node's rectangles (x, y, width,
// height, weight), copied in record order when the flat form is laid out,
// as compile_cascade copies the thresholds and leaves.
struct FlatSource {
    int32_t rect[3][5];
};

struct FlatStage {
    int32_t count;
    int32_t two_rect_count; // trees stored first, with no third rectangle to add
    int32_t threshold;      // as in CompiledStage
    int32_t early_exit;     // 1 when the partial sums are exact
    int32_t always_passes;  // 1 when no leaf choice can fail the stage
    int32_t bound;          // 1 once bound to the current scale
    int32_t first_node;     // index of the stage's first record among all the trees
    int32_t first_third;
    FlatNode *nodes;          // count records, of the current scale's set
    FlatThird *thirds;        // count - two_rect_count records
    const FlatSource *source; // count records
    const int32_t *order;     // count indexes of the stage's classifiers
};

// The records of every tree bound to one scale over sum images of one
// stride, kept from scan to scan (scale 0: the set is free). bound[s] is
// 1 once stage s is bound.
struct FlatScaleSet {
    int32_t scale;
    int32_t sum_stride;
    FlatNode *nodes;
    FlatThird *thirds;
    uint8_t *bound;
};

// Scales whose records are kept: more than a scan of any frame size the
// tracker takes uses (nine at 640x480). A scale past them takes the place
// of the oldest.
constexpr int32_t FLAT_KEPT_SCALES = 16;

// What the flat form keeps besides its stages: the scale it is bound to,
// the strides and corners of the inner window, and the record sets kept
// per scale (each allocated through lib_alloc on its scale's first bind;
// where that fails the scale binds into the block's own records again on
// every bind).
struct FlatCascade {
    int32_t stage_count;
    int32_t scale;
    int32_t window_area;
    int32_t sum_stride; // in elements
    int32_t sqsum_stride;
    int32_t sum_corner[4]; // inner window corners, in elements
    int32_t sq_corner[4];
    const int32_t *sum;
    const int64_t *sqsum;
    FlatStage *stages;
    int32_t tree_count;
    int32_t third_count;
    FlatNode *own_nodes; // the block's records: scale-free fields set once
    FlatThird *own_thirds;
    FlatScaleSet kept[FLAT_KEPT_SCALES];
    int32_t next_kept;     // the set a new scale takes when every set is in use
    FlatScaleSet *current; // the set of the bound scale, or null
};

// The window statistics through doubles (the fast path runs only where
// the vector registers are ours). For |n| < FLAT_QUOTIENT_LIMIT and
// 1 <= d < 2^31 the truncated double quotient is the integer one: when n / d
// is not an integer its distance to the next one is at least 1 / d, more
// than the rounding error of a quotient below 2^52 / d.
constexpr int64_t FLAT_QUOTIENT_LIMIT = (int64_t)1 << 52;

inline int64_t flat_quotient(int64_t n, int32_t d)
{
    return (int64_t)((double)n / (double)d);
}

// isqrt8 of v >= 0: the correctly rounded square root of an integer below
// 2^52 never reaches the next integer root, so truncating it gives the
// integer root, which isqrt8 caps at 255.
inline uint32_t flat_root(int32_t v)
{
    const uint32_t root = (uint32_t)sqrt((double)v);
    return root < 255u ? root : 255u;
}

// Bytes of the flat form of `cascade` (stage table, records, orders), a
// multiple of 8, laid out by flat_cascade_init in a block of that size
// (8-byte aligned; the records start on a 64-byte boundary within it) from
// the cascade and its compiled form.
uint32_t flat_cascade_bytes(const Cascade *cascade);
FlatCascade *flat_cascade_init(const Cascade *cascade, const CompiledCascade *compiled, void *block);

// Releases the record sets kept per scale (the block itself belongs to
// the compiled form).
void flat_cascade_release_kept(FlatCascade *flat);

// True when the flat form gives the plain results for this bound pair:
// a compiled stump cascade and steps of whole elements.
bool flat_cascade_usable(const Cascade *cascade, const Matrix *sum, const Matrix *sqsum);

// Binds like bind_cascade: sets the cascade's scale and scaled window and
// the flat form's inner window for `scale`; the stages are bound as the
// windows reach them, into the record set of this scale and stride, so a
// stage bound in an earlier scan stays bound. The compiled form must
// exist.
void flat_bind(Cascade *cascade, const Matrix *sum, const Matrix *sqsum, int32_t scale);

// Binds stage s to the scale of the last flat_bind now (the classify loop
// does so when the first window reaches the stage).
void flat_bind_stage(Cascade *cascade, int32_t s);

// The same on the flat form itself.
void flat_bind_stage(FlatCascade *flat, int32_t s);

// classify_window's contrast normalisation of the window whose top-left
// elements are sum_offset in the bound sum image and sq_offset in the
// squared one.
uint32_t flat_window_norm(const FlatCascade *flat, intptr_t sum_offset, intptr_t sq_offset);

// classify_window over the flat form, for stages start_stage ..
// stage_count - 1 of the compiled form's count.
int32_t flat_classify_window(const Cascade *cascade, int32_t x, int32_t y, int32_t start_stage);

// classify_run over the flat form, one window after the other.
void flat_classify_run(const Cascade *cascade, const WindowAt *windows, int32_t count, int32_t start_stage,
                       int32_t *results, int32_t *work);

#endif
