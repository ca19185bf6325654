// The flat evaluation form: layout, per-stage binding and classification.
#include "facedetect/classify_fast.h"

#include <string.h>

#include "facedetect/compile.h"

namespace {

// The arithmetic wraps in 32 bits exactly as in bind_cascade and
// classify_window.
inline int32_t wrap_mul(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a * (uint32_t)b);
}

inline int32_t wrap_add(int32_t a, int32_t b)
{
    return (int32_t)((uint32_t)a + (uint32_t)b);
}

inline uint32_t round_up8(uint32_t bytes)
{
    return (bytes + 7u) & ~7u;
}

int32_t tree_count(const Cascade *cascade)
{
    int32_t trees = 0;
    for (int32_t s = 0; s < cascade->stage_count; ++s)
        trees += cascade->stages[s].count;
    return trees;
}

// Only a tree whose third rectangle has a weight, in a stage that adds
// third rectangles at all, can get a non-zero third term.
bool adds_third(const CompiledStage &stage, const WeakClassifier &tree)
{
    return !stage.two_rects && tree.feature[0].rect[2].weight != 0;
}

inline uint32_t rect_sum(const int32_t *base, const int32_t *corner)
{
    return (uint32_t)base[corner[CORNER_BR]] - (uint32_t)base[corner[CORNER_BL]] -
           (uint32_t)base[corner[CORNER_TR]] + (uint32_t)base[corner[CORNER_TL]];
}

// Binds the trees of stage s to the flat form's scale, with the numbers of
// bind_cascade for each tree's node 0 (the only node classify_window reads).
void bind_stage(const Cascade *cascade, FlatCascade *flat, int32_t s)
{
    const Stage &stage = cascade->stages[s];
    FlatStage &out = flat->stages[s];
    const int32_t scale = flat->scale;
    const int32_t area = flat->window_area;
    const intptr_t stride = flat->sum_stride;
    // The weights repeat from tree to tree; each division is done once.
    int32_t known_weight[3] = {0, 0, 0};
    int32_t known_quotient[3] = {0, 0, 0};
    bool known[3] = {false, false, false};
    for (int32_t k = 0; k < out.count; ++k) {
        const WeakClassifier &tree = stage.classifiers[out.source[k]];
        const HaarFeature &feature = tree.feature[0];
        FlatNode &node = out.nodes[k];
        int32_t w[3], h[3], weight[3];
        int32_t corner[12];
        for (int32_t r = 0; r < 3; ++r) {
            const WeightedRect &rect = feature.rect[r];
            const int32_t x = q13_mul(rect.x, scale);
            const int32_t y = q13_mul(rect.y, scale);
            w[r] = q13_mul(rect.width, scale);
            h[r] = q13_mul(rect.height, scale);
            corner[4 * r + CORNER_TL] = (int32_t)((intptr_t)y * stride + x);
            corner[4 * r + CORNER_TR] = (int32_t)((intptr_t)y * stride + x + w[r]);
            corner[4 * r + CORNER_BL] = (int32_t)((intptr_t)(y + h[r]) * stride + x);
            corner[4 * r + CORNER_BR] = (int32_t)((intptr_t)(y + h[r]) * stride + x + w[r]);
            if (!known[r] || known_weight[r] != rect.weight) {
                known[r] = true;
                known_weight[r] = rect.weight;
                known_quotient[r] = wrap_mul(rect.weight, 1048576) / area;
            }
            weight[r] = known_quotient[r];
        }
        const int32_t others = wrap_add(wrap_mul(wrap_mul(weight[1], h[1]), w[1]),
                                        wrap_mul(wrap_mul(weight[2], h[2]), w[2]));
        const int32_t first_area = wrap_mul(h[0], w[0]);
        if (first_area != 0)
            weight[0] = -(others / first_area);

        memcpy(node.corner, corner, sizeof node.corner);
        memcpy(node.third, corner + 8, sizeof node.third);
        node.weight[0] = weight[0];
        node.weight[1] = weight[1];
        node.third_weight = weight[2];
        node.threshold = tree.threshold[0];
        node.leaf[0] = tree.leaf_values[0];
        node.leaf[1] = tree.leaf_values[1];
    }
    out.bound = 1;
}

} // namespace

uint32_t flat_cascade_bytes(const Cascade *cascade)
{
    const uint32_t trees = (uint32_t)tree_count(cascade);
    return round_up8((uint32_t)sizeof(FlatCascade)) +
           round_up8((uint32_t)cascade->stage_count * (uint32_t)sizeof(FlatStage)) +
           round_up8(trees * (uint32_t)sizeof(FlatNode)) + round_up8(trees * (uint32_t)sizeof(int32_t));
}

FlatCascade *flat_cascade_init(const Cascade *cascade, const CompiledCascade *compiled, void *block)
{
    const uint32_t trees = (uint32_t)tree_count(cascade);
    uint8_t *at = (uint8_t *)block;
    FlatCascade *flat = (FlatCascade *)at;
    at += round_up8((uint32_t)sizeof(FlatCascade));
    memset(flat, 0, sizeof *flat);
    flat->stage_count = cascade->stage_count;
    flat->stages = (FlatStage *)at;
    at += round_up8((uint32_t)cascade->stage_count * (uint32_t)sizeof(FlatStage));
    FlatNode *nodes = (FlatNode *)at;
    at += round_up8(trees * (uint32_t)sizeof(FlatNode));
    int32_t *source = (int32_t *)at;

    for (int32_t s = 0; s < cascade->stage_count; ++s) {
        const Stage &stage = cascade->stages[s];
        const CompiledStage &compiled_stage = compiled->stages[s];
        FlatStage &out = flat->stages[s];
        out.count = stage.count;
        out.threshold = compiled_stage.threshold;
        out.bound = 0;
        out.nodes = nodes;
        out.source = source;
        // Two-rectangle trees first, each group in table order.
        int32_t n = 0;
        for (int32_t k = 0; k < stage.count; ++k) {
            if (!adds_third(compiled_stage, stage.classifiers[k]))
                source[n++] = k;
        }
        out.two_rect_count = n;
        for (int32_t k = 0; k < stage.count; ++k) {
            if (adds_third(compiled_stage, stage.classifiers[k]))
                source[n++] = k;
        }
        memset(nodes, 0, (size_t)stage.count * sizeof(FlatNode));
        nodes += stage.count;
        source += stage.count;
    }
    return flat;
}

bool flat_cascade_usable(const Cascade *cascade, const Matrix *sum, const Matrix *sqsum)
{
    const CompiledCascade *compiled = cascade->compiled;
    if (!compiled || !compiled->flat || !compiled->stump_based)
        return false;
    if (sum->step <= 0 || sqsum->step <= 0 || sum->step % 4 != 0 || sqsum->step % 8 != 0)
        return false;
    // Every offset within the images fits 32 bits.
    return (int64_t)sum->rows * (sum->step / 4) < INT32_MAX &&
           (int64_t)sqsum->rows * (sqsum->step / 8) < INT32_MAX;
}

void flat_bind(Cascade *cascade, const Matrix *sum, const Matrix *sqsum, int32_t scale)
{
    CompiledCascade *compiled = cascade->compiled;
    FlatCascade *flat = compiled->flat;
    cascade->scale = scale;
    cascade->scaled_window_width = q13_mul(cascade->window_width, scale);
    cascade->scaled_window_height = q13_mul(cascade->window_height, scale);
    compiled->sum = *sum;
    compiled->sqsum = *sqsum;

    const int32_t m = (scale + 4096) / 8192;
    const int32_t u = q13_mul(cascade->window_width - 2, scale);
    const int32_t v = q13_mul(cascade->window_height - 2, scale);
    compiled->window_area = wrap_mul(u, v);
    flat->scale = scale;
    flat->window_area = compiled->window_area;
    flat->sum_stride = sum->step / 4;
    flat->sqsum_stride = sqsum->step / 8;
    flat->sum = (const int32_t *)sum->data;
    flat->sqsum = (const int64_t *)sqsum->data;
    const int32_t corner_rows[4] = {m, m, m + v, m + v};
    const int32_t corner_cols[4] = {m, m + u, m, m + u};
    for (int32_t c = 0; c < 4; ++c) {
        const intptr_t sum_at = (intptr_t)corner_rows[c] * flat->sum_stride + corner_cols[c];
        const intptr_t sq_at = (intptr_t)corner_rows[c] * flat->sqsum_stride + corner_cols[c];
        flat->sum_corner[c] = (int32_t)sum_at;
        flat->sq_corner[c] = (int32_t)sq_at;
        compiled->sum_corners[c] = (int32_t *)sum->data + sum_at;
        compiled->sq_corners[c] = (int64_t *)sqsum->data + sq_at;
    }
    for (int32_t s = 0; s < flat->stage_count; ++s)
        flat->stages[s].bound = 0;
}

int32_t flat_classify_window(Cascade *cascade, int32_t x, int32_t y, int32_t start_stage)
{
    const CompiledCascade *compiled = cascade->compiled;
    FlatCascade *flat = compiled->flat;
    const int32_t *base = flat->sum + x + (intptr_t)y * flat->sum_stride;
    const int64_t *sq = flat->sqsum + x + (intptr_t)y * flat->sqsum_stride;

    const int32_t area = flat->window_area;
    const int32_t mean = (int32_t)rect_sum(base, flat->sum_corner) / area;
    const int64_t q = sq[flat->sq_corner[CORNER_BR]] - sq[flat->sq_corner[CORNER_BL]] -
                      sq[flat->sq_corner[CORNER_TR]] + sq[flat->sq_corner[CORNER_TL]];
    // The squared sum of a window of 8-bit pixels fits 32 bits for windows
    // of up to 66051 pixels, where the narrower division gives the same
    // quotient.
    int32_t mean_square;
    if (q >= 0 && q <= (int64_t)UINT32_MAX && area > 0)
        mean_square = (int32_t)((uint32_t)q / (uint32_t)area);
    else
        mean_square = (int32_t)(uint32_t)(uint64_t)(q / area);
    const int32_t variance = (int32_t)((uint32_t)mean_square - (uint32_t)wrap_mul(mean, mean));
    const uint32_t variance_norm = (uint32_t)(variance < 0 ? 1 : isqrt8(variance));

    for (int32_t s = start_stage; s < compiled->stage_count; ++s) {
        FlatStage &stage = flat->stages[s];
        if (!stage.bound)
            bind_stage(cascade, flat, s);
        uint32_t sum = 0;
        const FlatNode *node = stage.nodes;
        const FlatNode *const two_rect_end = node + stage.two_rect_count;
        const FlatNode *const end = node + stage.count;
        for (; node != two_rect_end; ++node) {
            const uint32_t v = rect_sum(base, node->corner) * (uint32_t)node->weight[0] +
                               rect_sum(base, node->corner + 4) * (uint32_t)node->weight[1];
            const uint32_t t = (uint32_t)node->threshold * variance_norm;
            sum += (uint32_t)node->leaf[(int32_t)v < (int32_t)t ? 0 : 1];
        }
        for (; node != end; ++node) {
            const uint32_t v = rect_sum(base, node->corner) * (uint32_t)node->weight[0] +
                               rect_sum(base, node->corner + 4) * (uint32_t)node->weight[1] +
                               rect_sum(base, node->third) * (uint32_t)node->third_weight;
            const uint32_t t = (uint32_t)node->threshold * variance_norm;
            sum += (uint32_t)node->leaf[(int32_t)v < (int32_t)t ? 0 : 1];
        }
        if ((int32_t)sum < stage.threshold)
            return -s;
    }
    return 1;
}
