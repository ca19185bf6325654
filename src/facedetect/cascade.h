// The boosted cascade as a record tree: 22 stages of one-node trees over
// upright rectangle features of a 20x20 window, built from constant tables.
#ifndef CAMFX_FACEDETECT_CASCADE_H
#define CAMFX_FACEDETECT_CASCADE_H

#include <stdint.h>

struct CompiledCascade;

// First word of every Cascade record.
constexpr uint32_t CASCADE_SIGNATURE = 0x42500000u;

// Side of the detection window at scale 1.0, in pixels.
constexpr int32_t CASCADE_WINDOW_SIZE = 20;

// A rectangle of the window (origin at its top-left corner) with a whole
// number weight.
struct WeightedRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
    int32_t weight;
};

// Up to three weighted rectangles; an absent third rectangle is all zero.
struct HaarFeature {
    int32_t tilted;
    WeightedRect rect[3];
};

// A tree of node_count nodes; every built-in tree is a stump (one node).
struct WeakClassifier {
    int32_t node_count;
    HaarFeature *feature; // node_count features
    int32_t *threshold;   // node_count Q20 feature thresholds
    int32_t *left;        // node_count tree links (0 in a stump)
    int32_t *right;       // node_count tree links (-1 in a stump)
    int32_t *leaf_values; // node_count + 1 Q20 values
};

struct Stage {
    int32_t count;     // classifiers of the stage
    int32_t threshold; // Q20
    WeakClassifier *classifiers;
    int32_t next; // stage indexes, -1 for none
    int32_t child;
    int32_t parent;
};

struct Cascade {
    uint32_t signature;
    int32_t stage_count;
    int32_t window_width;
    int32_t window_height;
    int32_t scaled_window_width; // set by every bind
    int32_t scaled_window_height;
    int32_t scale;             // Q13, the scale of the last bind
    Stage *stages;             // stage_count records behind this one
    CompiledCascade *compiled; // attached on first use
};

// A cascade in the layout of the seven built-in tables: stage_count stages,
// stage s owning the trees from the sum of the earlier counts onwards, three
// rectangles per tree.
struct CascadeTables {
    int32_t stage_count;
    const int32_t *stage_counts;       // stage_count counts
    const int32_t (*stage_records)[5]; // count, next, child, parent, threshold
    const int32_t *left_values;        // per tree
    const int32_t *right_values;
    const int32_t *node_thresholds;
    const int32_t (*rects)[4];   // 3 per tree: x, y, width, height
    const int32_t *rect_weights; // 3 per tree
};

// The built-in tables (cascade_tables.cpp).
const CascadeTables *face_cascade_tables();

// A new Cascade built from the built-in tables, or null when memory runs
// out (then nothing stays allocated).
Cascade *build_face_cascade();

// The same build from any table set.
Cascade *build_cascade(const CascadeTables *tables);

// Frees a cascade with all its blocks and its compiled form, and sets the
// pointer to null. The library itself keeps its cascade for good; this is
// for a build that failed half way and for tests.
void cascade_release(Cascade **cascade);

#endif
