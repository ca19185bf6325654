// Compiling the cascade into its evaluation form and binding it to the
// integral images of one scale.
#include "facedetect/compile.h"

#include <string.h>

#include "facedetect/classify_fast.h"
#include "platform/cpu.h"

namespace {

// Leaf values follow each classifier's nodes; padding keeps the next node
// aligned where pointers are 8 bytes (none is needed at 32 bits or for
// stumps, whose two leaf values fill 8 bytes).
inline uint32_t leaf_bytes(int32_t node_count)
{
    const uint32_t align = (uint32_t)alignof(CompiledNode);
    const uint32_t bytes = (uint32_t)(node_count + 1) * (uint32_t)sizeof(int32_t);
    // A tree of n nodes has n + 1 leaves. With 8-byte alignment one node needs 8 bytes and gets no
    // padding, while two nodes need 12 and get 16.
    return (bytes + align - 1) / align * align;
}

template <typename T>
T *element_at(const Matrix &m, int32_t row, int32_t col)
{
    // The row step is in bytes, but the column counts elements. For a step of 404, row 2 and
    // column 3 of 32-bit elements lie at byte 808 + 12 = 820.
    return (T *)((uint8_t *)m.data + (intptr_t)row * m.step + (intptr_t)col * (intptr_t)sizeof(T));
}

} // namespace

void compiled_cascade_release(Cascade *cascade)
{
    if (cascade->compiled && cascade->compiled->flat)
        flat_cascade_release_kept(cascade->compiled->flat);
    lib_free(cascade->compiled);
    cascade->compiled = nullptr;
}

CompiledCascade *compile_cascade(Cascade *cascade)
{
    int32_t classifier_count = 0;
    uint32_t node_bytes = 0;
    int32_t has_tilted = 0;
    for (int32_t i = 0; i < cascade->stage_count; ++i) {
        const Stage *stage = &cascade->stages[i];
        classifier_count += stage->count;
        for (int32_t k = 0; k < stage->count; ++k) {
            const WeakClassifier *classifier = &stage->classifiers[k];
            node_bytes +=
                (uint32_t)classifier->node_count * (uint32_t)sizeof(CompiledNode) + leaf_bytes(classifier->node_count);
            for (int32_t n = 0; n < classifier->node_count; ++n) {
                const HaarFeature *feature = &classifier->feature[n];
                for (int32_t r = 0; r < 3; ++r) {
                    if (feature->tilted && feature->rect[r].width != 0)
                        has_tilted = 1;
                }
            }
        }
    }

    // The flat form follows the pointer form, 8-byte aligned; builds without
    // vector code never take the fast scan and leave it out.
    const uint32_t pointer_bytes = (uint32_t)sizeof(CompiledCascade) +
                                   (uint32_t)cascade->stage_count * (uint32_t)sizeof(CompiledStage) +
                                   (uint32_t)classifier_count * (uint32_t)sizeof(CompiledClassifier) + node_bytes;
    const uint32_t flat_offset = (pointer_bytes + 7u) & ~7u;
    const uint32_t flat_bytes = cpu_simd_built() ? flat_cascade_bytes(cascade) : 0u;
    const uint32_t bytes = flat_offset + flat_bytes;
    uint8_t *block = (uint8_t *)lib_alloc(bytes);
    if (!block)
        return nullptr;
    CompiledCascade *compiled = (CompiledCascade *)block;
    memset(compiled, 0, sizeof(CompiledCascade));
    compiled->stage_count = cascade->stage_count;
    compiled->stump_based = 1;
    compiled->has_tilted = has_tilted;
    compiled->is_tree = 0;
    compiled->stages = (CompiledStage *)(compiled + 1);

    CompiledClassifier *next_classifier = (CompiledClassifier *)(compiled->stages + cascade->stage_count);
    uint8_t *next_node = (uint8_t *)(next_classifier + classifier_count);
    auto stage_at = [&](int32_t index) -> CompiledStage * { return index == -1 ? nullptr : &compiled->stages[index]; };

    for (int32_t i = 0; i < cascade->stage_count; ++i) {
        const Stage *stage = &cascade->stages[i];
        CompiledStage *out = &compiled->stages[i];
        out->count = stage->count;
        out->threshold = (int32_t)((uint32_t)stage->threshold - (uint32_t)STAGE_THRESHOLD_BIAS);
        out->classifiers = next_classifier;
        out->two_rects = 1;
        out->parent = stage_at(stage->parent);
        out->next = stage_at(stage->next);
        out->child = stage_at(stage->child);
        if (out->next)
            compiled->is_tree = 1;

        for (int32_t k = 0; k < stage->count; ++k) {
            const WeakClassifier *classifier = &stage->classifiers[k];
            CompiledClassifier *target = next_classifier++;
            const int32_t n = classifier->node_count;
            target->node_count = n;
            target->nodes = (CompiledNode *)next_node;
            target->leaf_values = (int32_t *)(next_node + (uint32_t)n * sizeof(CompiledNode));
            for (int32_t node = 0; node < n; ++node) {
                CompiledNode *compiled_node = &target->nodes[node];
                memset(compiled_node, 0, sizeof(CompiledNode));
                compiled_node->threshold = classifier->threshold[node];
                compiled_node->left = classifier->left[node];
                compiled_node->right = classifier->right[node];
                const WeightedRect &third = classifier->feature[node].rect[2];
                if (third.weight != 0 && third.width != 0 && third.height != 0)
                    out->two_rects = 0;
            }
            memcpy(target->leaf_values, classifier->leaf_values, (size_t)(n + 1) * sizeof(int32_t));
            next_node += (uint32_t)n * sizeof(CompiledNode) + leaf_bytes(n);
            if (n != 1)
                compiled->stump_based = 0;
        }
    }
    compiled->flat = flat_bytes != 0 ? flat_cascade_init(cascade, compiled, block + flat_offset) : nullptr;
    cascade->compiled = compiled;
    return compiled;
}

InnerWindow bind_window(Cascade *cascade, const Matrix &sum, const Matrix &sqsum, int32_t scale)
{
    CompiledCascade *compiled = cascade->compiled;
    cascade->scale = scale;
    cascade->scaled_window_width = q13_mul(cascade->window_width, scale);
    cascade->scaled_window_height = q13_mul(cascade->window_height, scale);
    compiled->sum = sum;
    compiled->sqsum = sqsum;

    const int32_t m = (scale + Q13_ONE / 2) / Q13_ONE;
    const int32_t u = q13_mul(cascade->window_width - 2, scale);
    const int32_t v = q13_mul(cascade->window_height - 2, scale);
    compiled->window_area = wrap_mul(u, v);
    const InnerWindow inner = {{m, m, m + v, m + v}, {m, m + u, m, m + u}};
    for (int32_t c = 0; c < 4; ++c) {
        compiled->sum_corners[c] = element_at<int32_t>(sum, inner.rows[c], inner.cols[c]);
        compiled->sq_corners[c] = element_at<int64_t>(sqsum, inner.rows[c], inner.cols[c]);
    }
    return inner;
}

int32_t bind_cascade(Cascade *cascade, void *sum, void *sqsum, int32_t scale)
{
    Matrix sum_header, sqsum_header;
    const Matrix *sum_matrix = array_get_matrix(sum, &sum_header);
    const Matrix *sqsum_matrix = array_get_matrix(sqsum, &sqsum_header);
    if (!sum_matrix || !sqsum_matrix)
        return -1;
    if (!cascade->compiled && !compile_cascade(cascade))
        return -1;
    CompiledCascade *compiled = cascade->compiled;
    bind_window(cascade, *sum_matrix, *sqsum_matrix, scale);
    const int32_t area = compiled->window_area;

    for (int32_t i = 0; i < cascade->stage_count; ++i) {
        const Stage *stage = &cascade->stages[i];
        const CompiledStage *out = &compiled->stages[i];
        for (int32_t k = 0; k < stage->count; ++k) {
            const WeakClassifier *classifier = &stage->classifiers[k];
            const CompiledClassifier *target = &out->classifiers[k];
            for (int32_t node = 0; node < classifier->node_count; ++node) {
                const HaarFeature &feature = classifier->feature[node];
                CompiledNode &compiled_node = target->nodes[node];
                ScaledRect scaled[3];
                int32_t weight[3];
                for (int32_t r = 0; r < 3; ++r) {
                    const WeightedRect &rect = feature.rect[r];
                    const ScaledRect s = scale_rect(rect.x, rect.y, rect.width, rect.height, scale);
                    scaled[r] = s;
                    CompiledRect &bound = compiled_node.rect[r];
                    bound.corner[CORNER_TL] = element_at<int32_t>(compiled->sum, s.y, s.x);
                    bound.corner[CORNER_TR] = element_at<int32_t>(compiled->sum, s.y, s.x + s.width);
                    bound.corner[CORNER_BL] = element_at<int32_t>(compiled->sum, s.y + s.height, s.x);
                    bound.corner[CORNER_BR] = element_at<int32_t>(compiled->sum, s.y + s.height, s.x + s.width);
                    weight[r] = area_weight(rect.weight, area);
                    bound.weight = weight[r];
                }
                const int32_t others = other_weighted_area(weight, scaled);
                const int32_t first_area = wrap_mul(scaled[0].height, scaled[0].width);
                if (first_area != 0)
                    compiled_node.rect[0].weight = -(others / first_area);
            }
        }
    }
    return 0;
}
