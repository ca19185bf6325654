// Building the cascade record tree from its tables.
#include "facedetect/cascade.h"

#include <string.h>

#include "facedetect/cascade_tables.h"
#include "facedetect/compile.h"
#include "facedetect/core/core.h"

namespace {

// One tree's allocation: the classifier's five pointers point into it.
struct TreeBlock {
    // cascade_release frees a tree through its classifier's feature pointer, so the feature's
    // address has to stay the address of the whole block; a member placed before it would hand
    // lib_free a wrong pointer.
    HaarFeature feature;
    int32_t threshold;
    int32_t left;
    int32_t right;
    int32_t leaf_values[2];
};

} // namespace

const CascadeTables *face_cascade_tables()
{
    static const CascadeTables tables = {
        CASCADE_STAGE_COUNT,  cascade_stage_counts,    cascade_stage_records, cascade_left_values,
        cascade_right_values, cascade_node_thresholds, cascade_rects,         cascade_rect_weights,
    };
    return &tables;
}

Cascade *build_face_cascade()
{
    return build_cascade(face_cascade_tables());
}

Cascade *build_cascade(const CascadeTables *tables)
{
    const int32_t stage_count = tables->stage_count;
    // One allocation holds the Cascade and, straight behind it, its Stage records, so freeing the
    // cascade frees the stages too.
    const uint32_t head_bytes = (uint32_t)sizeof(Cascade) + (uint32_t)stage_count * (uint32_t)sizeof(Stage);
    Cascade *cascade = (Cascade *)lib_alloc(head_bytes);
    if (!cascade)
        return nullptr;
    // The zeroing leaves each stage's classifiers pointer null, which is how cascade_release
    // recognises the stages a failed build did not reach.
    memset(cascade, 0, head_bytes);
    cascade->signature = CASCADE_SIGNATURE;
    cascade->stage_count = stage_count;
    cascade->window_width = CASCADE_WINDOW_SIZE;
    cascade->window_height = CASCADE_WINDOW_SIZE;
    cascade->stages = (Stage *)(cascade + 1);

    for (int32_t s = 0; s < stage_count; ++s) {
        Stage *stage = &cascade->stages[s];
        // cascade_release walks stage->count trees while the build loop below makes
        // stage_counts[s] of them, so the two tables have to hold the same count for a stage.
        stage->count = tables->stage_records[s][0];
        stage->next = tables->stage_records[s][1];
        stage->child = tables->stage_records[s][2];
        stage->parent = tables->stage_records[s][3];
        stage->threshold = tables->stage_records[s][4];
    }

    // t numbers the trees across all stages and is not reset per stage. With counts 3 and 4, stage
    // 1 gets trees 3 to 6.
    int32_t t = 0;
    for (int32_t s = 0; s < stage_count; ++s) {
        Stage *stage = &cascade->stages[s];
        const int32_t n = tables->stage_counts[s];
        const uint32_t array_bytes = (uint32_t)n * (uint32_t)sizeof(WeakClassifier);
        stage->classifiers = (WeakClassifier *)lib_alloc(array_bytes);
        if (!stage->classifiers) {
            cascade_release(&cascade);
            return nullptr;
        }
        // A cleared array lets a release after a failure tell the trees
        // already built (non-null feature) from the rest.
        memset(stage->classifiers, 0, array_bytes);
        for (int32_t k = 0; k < n; ++k, ++t) {
            TreeBlock *tree = (TreeBlock *)lib_alloc((uint32_t)sizeof(TreeBlock));
            if (!tree) {
                cascade_release(&cascade);
                return nullptr;
            }
            WeakClassifier *classifier = &stage->classifiers[k];
            classifier->node_count = 1;
            // A stump needs one element per array, so the pointers lead to single members of the
            // block and only the feature pointer is ever freed.
            classifier->feature = &tree->feature;
            classifier->threshold = &tree->threshold;
            classifier->left = &tree->left;
            classifier->right = &tree->right;
            classifier->leaf_values = tree->leaf_values;
            tree->feature.tilted = 0;
            for (int32_t r = 0; r < 3; ++r) {
                WeightedRect *rect = &tree->feature.rect[r];
                // Tree t owns three successive rows of the rectangle tables: tree 5 reads rows 15,
                // 16 and 17.
                const int32_t *row = tables->rects[3 * t + r];
                rect->x = row[0];
                rect->y = row[1];
                rect->width = row[2];
                rect->height = row[3];
                rect->weight = tables->rect_weights[3 * t + r];
            }
            tree->threshold = tables->node_thresholds[t];
            // Neither classify_window nor the flat form follows these links; both pick the leaf
            // straight from the threshold comparison.
            tree->left = 0;
            tree->right = -1;
            tree->leaf_values[0] = tables->left_values[t];
            tree->leaf_values[1] = tables->right_values[t];
        }
    }
    return cascade;
}

void cascade_release(Cascade **cascade_ptr)
{
    Cascade *cascade = *cascade_ptr;
    *cascade_ptr = nullptr;
    if (!cascade)
        return;
    // Blocks go from the inside out: the trees of a stage, its classifier array, the compiled
    // form, then the cascade, because each step still reads pointers held by the next.
    for (int32_t s = 0; s < cascade->stage_count; ++s) {
        Stage *stage = &cascade->stages[s];
        if (!stage->classifiers)
            continue;
        for (int32_t k = 0; k < stage->count; ++k) {
            // The feature is the first member of the tree's block.
            if (stage->classifiers[k].feature)
                lib_free(stage->classifiers[k].feature);
        }
        lib_free(stage->classifiers);
    }
    compiled_cascade_release(cascade);
    lib_free(cascade);
}
