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
    int32_t *corner[4];     // sum elements at the corners, window at the origin
    int32_t weight;         // Q20, already divided by window_area
};

struct CompiledNode {
    CompiledRect rect[3];
    int32_t threshold;      // Q20
    int32_t left;
    int32_t right;
};

struct CompiledClassifier {
    int32_t node_count;
    CompiledNode *nodes;
    int32_t *leaf_values;   // node_count + 1 values
};

struct CompiledStage {
    int32_t count;
    int32_t threshold;      // the stage's threshold less STAGE_THRESHOLD_BIAS
    CompiledClassifier *classifiers;
    int32_t two_rects;      // 1 when no node of the stage has a third rectangle
    CompiledStage *next;
    CompiledStage *child;
    CompiledStage *parent;
};

struct CompiledCascade {
    int32_t stage_count;    // stages classify_window runs (lowered for a first pass)
    int32_t stump_based;
    int32_t has_tilted;
    int32_t is_tree;
    int32_t window_area;    // pixels of the inner window at the bound scale
    Matrix sum;             // copies of the bound images' headers
    Matrix sqsum;
    CompiledStage *stages;
    int64_t *sq_corners[4];     // inner window corners, window at the origin
    int32_t *sum_corners[4];
    FlatCascade *flat;          // the flat form in the same block (null without vector code)
};

// Builds the evaluation form and hangs it on cascade->compiled; null (and
// compiled left null) when memory runs out.
CompiledCascade *compile_cascade(Cascade *cascade);

// Points the compiled form at a sum (32-bit) and squared-sum (64-bit) image
// pair for scale `scale` (Q13, at least 8192), compiling first when needed.
// Returns 0, or -1 when the cascade could not be compiled (or an image is
// neither array kind).
int32_t bind_cascade(Cascade *cascade, void *sum, void *sqsum, int32_t scale);

#endif
