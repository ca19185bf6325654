// The cascade's evaluation form: one block in which every rectangle is four
// pointers into the bound sum image and every weight is already divided by
// the window area, rebuilt for each scale by bind_cascade.
#ifndef CAMFX_FACEDETECT_COMPILE_H
#define CAMFX_FACEDETECT_COMPILE_H

#include <stdint.h>

#include "facedetect/cascade.h"
#include "facedetect/core/core.h"

// Subtracted from every stage threshold when compiling (about 0.0001 in
// Q20), so that a leaf sum rounding onto the trained threshold still passes.
constexpr int32_t STAGE_THRESHOLD_BIAS = 104;

// Corner order of a rectangle and of the inner window.
enum CornerIndex { CORNER_TL = 0, CORNER_TR = 1, CORNER_BL = 2, CORNER_BR = 3 };

struct FlatCascade;

struct CompiledRect {
    int32_t *corner[4]; // sum elements at the corners, window at the origin
    int32_t weight;     // Q20, already divided by window_area
};

struct CompiledNode {
    CompiledRect rect[3];
    int32_t threshold; // Q20
    int32_t left;
    int32_t right;
};

struct CompiledClassifier {
    int32_t node_count;
    CompiledNode *nodes;
    int32_t *leaf_values; // node_count + 1 values
};

struct CompiledStage {
    int32_t count;
    int32_t threshold; // the stage's threshold less STAGE_THRESHOLD_BIAS
    CompiledClassifier *classifiers;
    int32_t two_rects; // 1 when no node of the stage has a third rectangle
    CompiledStage *next;
    CompiledStage *child;
    CompiledStage *parent;
};

struct CompiledCascade {
    int32_t stage_count; // stages classify_window runs (lowered for a first pass)
    int32_t stump_based;
    int32_t has_tilted;
    int32_t is_tree;
    int32_t window_area; // pixels of the inner window at the bound scale
    Matrix sum;          // copies of the bound images' headers
    Matrix sqsum;
    CompiledStage *stages;
    int64_t *sq_corners[4]; // inner window corners, window at the origin
    int32_t *sum_corners[4];
    FlatCascade *flat; // the flat form in the same block (null without vector code)
};

// What binding to a scale sets in both evaluation forms (bind_cascade and
// the flat form's bind): the cascade's scale and scaled window, the
// compiled form's image headers, the inner window's area and its corner
// pointers. The inner window leaves a margin of one scaled pixel on every
// side; its corners are returned as rows and columns in CornerIndex order.
struct InnerWindow {
    int32_t rows[4];
    int32_t cols[4];
};
InnerWindow bind_window(Cascade *cascade, const Matrix &sum, const Matrix &sqsum, int32_t scale);

// A feature rectangle at a scale: its top-left corner and size in pixels.
struct ScaledRect {
    int32_t x, y, width, height;
};

inline ScaledRect scale_rect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t scale)
{
    return {q13_mul(x, scale), q13_mul(y, scale), q13_mul(width, scale), q13_mul(height, scale)};
}

// A rectangle's weight per pixel of the inner window, in Q20.
inline int32_t area_weight(int32_t weight, int32_t window_area)
{
    return wrap_mul(weight, Q20_ONE) / window_area;
}

// The weighted area of rectangles 1 and 2, which the first weight is
// rebalanced against at the scaled sizes, so that the feature of a flat
// window stays 0 whatever the rounding of the rectangles did: the first
// weight becomes minus this over the first rectangle's area.
inline int32_t other_weighted_area(const int32_t weight[3], const ScaledRect rect[3])
{
    return wrap_add(wrap_mul(wrap_mul(weight[1], rect[1].height), rect[1].width),
                    wrap_mul(wrap_mul(weight[2], rect[2].height), rect[2].width));
}

// Builds the evaluation form and hangs it on cascade->compiled; null (and
// compiled left null) when memory runs out.
CompiledCascade *compile_cascade(Cascade *cascade);

// Frees the compiled form of `cascade` with what it keeps (the flat
// form's record sets), leaving compiled null; nothing without one.
void compiled_cascade_release(Cascade *cascade);

// Points the compiled form at a sum (32-bit) and squared-sum (64-bit) image
// pair for scale `scale` (Q13, at least 8192), compiling first when needed.
// Returns 0, or -1 when the cascade could not be compiled (or an image is
// neither array kind).
int32_t bind_cascade(Cascade *cascade, void *sum, void *sqsum, int32_t scale);

#endif
