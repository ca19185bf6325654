// The flat evaluation form: layout, per-stage binding and classification.
#include "facedetect/classify_fast.h"

#include <string.h>

#include "facedetect/compile.h"

namespace {

inline uint32_t round_up(uint32_t bytes, uint32_t align)
{
    // The mask works for powers of two only: 13 bytes at alignment 8 become (13 + 7) & ~7 = 16.
    return (bytes + align - 1u) & ~(align - 1u);
}

constexpr uint32_t RECORD_ALIGN = 64;

inline FlatPair pair(int32_t first, int32_t second)
{
    // The first value goes to the low half. Casting it to uint32_t beforehand stops a negative one
    // from extending its sign over the second: pair(-1, 5) is 0x00000005FFFFFFFF.
    return (FlatPair)(uint32_t)first | (FlatPair)(uint32_t)second << 32;
}

inline int32_t first_of(FlatPair p)
{
    return (int32_t)(uint32_t)p;
}

inline int32_t second_of(FlatPair p)
{
    return (int32_t)(uint32_t)(p >> 32);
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

// Pixel sum of a rectangle from its corner pairs (top, bottom).
inline uint32_t rect_sum(const int32_t *base, FlatPair top, FlatPair bottom)
{
    // Corners are element offsets from the window's own position in the sum image, so the same
    // records serve any window of the scale. The unsigned differences may wrap.
    return (uint32_t)base[second_of(bottom)] - (uint32_t)base[first_of(bottom)] - (uint32_t)base[second_of(top)] +
           (uint32_t)base[first_of(top)];
}

// Binds the trees of stage s to the flat form's scale, with the numbers of
// bind_cascade for each tree's node 0 (the only node classify_window reads).
void bind_stage(FlatCascade *flat, int32_t s)
{
    FlatStage &out = flat->stages[s];
    const int32_t scale = flat->scale;
    const int32_t area = flat->window_area;
    const intptr_t stride = flat->sum_stride;
    // The weights repeat from tree to tree; each division is done once.
    int32_t known_weight[3] = {0, 0, 0};
    int32_t known_quotient[3] = {0, 0, 0};
    // Separate flags are needed because 0 is also a possible weight and could not mark an empty
    // entry.
    bool known[3] = {false, false, false};
    for (int32_t k = 0; k < out.count; ++k) {
        const FlatSource &source = out.source[k];
        FlatNode &node = out.nodes[k];
        ScaledRect scaled[3];
        int32_t weight[3];
        FlatPair corners[6];
        for (int32_t r = 0; r < 3; ++r) {
            const int32_t *rect = source.rect[r];
            const ScaledRect s = scale_rect(rect[0], rect[1], rect[2], rect[3], scale);
            scaled[r] = s;
            // The offsets count elements from the window's top-left corner. With stride 101, a
            // scaled rectangle at (2, 3), 4 wide and 5 high, gives the top pair (305, 309) and the
            // bottom pair (810, 814).
            const intptr_t top = (intptr_t)s.y * stride + s.x;
            const intptr_t bottom = (intptr_t)(s.y + s.height) * stride + s.x;
            corners[2 * r] = pair((int32_t)top, (int32_t)(top + s.width));
            corners[2 * r + 1] = pair((int32_t)bottom, (int32_t)(bottom + s.width));
            if (!known[r] || known_weight[r] != rect[4]) {
                known[r] = true;
                known_weight[r] = rect[4];
                known_quotient[r] = area_weight(rect[4], area);
            }
            weight[r] = known_quotient[r];
        }
        const int32_t others = other_weighted_area(weight, scaled);
        const int32_t first_area = wrap_mul(scaled[0].height, scaled[0].width);
        // The first rectangle's weight is recomputed from the others: with others 144 and
        // first_area 48 it becomes -3. A zero area keeps the weight set in the loop and avoids
        // dividing by zero; a product that wrapped to a negative takes the ordinary division.
        if (first_area > 0)
            weight[0] = -(int32_t)flat_quotient(others, first_area);
        else if (first_area != 0)
            weight[0] = -(others / first_area);

        memcpy(node.corners, corners, sizeof node.corners);
        node.weights = pair(weight[0], weight[1]);
        node.third_weight = weight[2];
        // Third rectangles live in an array of their own that starts at tree two_rect_count: with
        // 10 two-rectangle trees, tree 12 writes thirds[2]. Corner pairs 4 and 5 are its top and
        // bottom.
        if (k >= out.two_rect_count)
            memcpy(out.thirds[k - out.two_rect_count].corners, corners + 4, sizeof(FlatThird));
    }
    // The stage flag serves the current binding; the flag in the kept set lets a later flat_bind
    // to the same scale and stride skip this work. There is no set to mark when its allocation
    // failed.
    out.bound = 1;
    if (flat->current)
        flat->current->bound[s] = 1;
}

int64_t spread(const WeakClassifier &tree)
{
    // The subtraction is done in 64 bits because two 32-bit leaves of opposite sign can differ by
    // more than 32 bits hold.
    const int64_t d = (int64_t)tree.leaf_values[1] - tree.leaf_values[0];
    return d < 0 ? -d : d;
}

// Insertion sort of a group of trees, widest leaf spread first; equal
// spreads keep table order.
void sort_by_spread(const Stage &stage, int32_t *source, int32_t count)
{
    // Trees with a wide spread move the sum most. Taking them first shrinks what the remaining
    // trees can still change, so passes_early can stop sooner.
    for (int32_t i = 1; i < count; ++i) {
        const int32_t k = source[i];
        int32_t j = i;
        // The strict comparison is what keeps equal spreads in their earlier order.
        while (j > 0 && spread(stage.classifiers[source[j - 1]]) < spread(stage.classifiers[k])) {
            source[j] = source[j - 1];
            --j;
        }
        source[j] = k;
    }
}

// Partial sums are exact when no sum of leaves, nor the threshold less
// any of them, can leave the 32-bit range.
constexpr int64_t EXACT_LIMIT = (int64_t)1 << 30;

inline int64_t magnitude(int64_t v)
{
    return v < 0 ? -v : v;
}

// The scale-free fields of a stage's records: thresholds, leaves and the
// early-exit bounds, with the stage's flags.
void set_leaves_and_bounds(const Stage &stage, FlatStage &out)
{
    // largest adds up the bigger leaf magnitude of each tree and so limits any partial sum; lowest
    // is the smallest total the stage can reach.
    int64_t largest = 0, lowest = 0;
    for (int32_t k = 0; k < out.count; ++k) {
        const WeakClassifier &tree = stage.classifiers[out.order[k]];
        FlatNode &node = out.nodes[k];
        node.threshold = tree.threshold[0];
        node.leaves = pair(tree.leaf_values[0], tree.leaf_values[1]);
        const int64_t a = tree.leaf_values[0], b = tree.leaf_values[1];
        largest += magnitude(a) > magnitude(b) ? magnitude(a) : magnitude(b);
        lowest += a < b ? a : b;
    }
    const int64_t threshold = out.threshold;
    // With both values under 2^30, a partial sum and the threshold less any remainder stay within
    // 2^31, so neither the bounds nor the signed sums of passes_early can overflow.
    out.early_exit = largest < EXACT_LIMIT && magnitude(threshold) < EXACT_LIMIT;
    // When even the lowest total reaches the threshold, no window can fail the stage, and
    // flat_classify_window skips it without binding it.
    out.always_passes = out.early_exit && lowest >= threshold;
    // After tree k the trees behind it can add at most rest_max and at
    // least rest_min.
    int64_t rest_max = 0, rest_min = 0;
    // Walking backwards means the two rests cover exactly the trees after k when its bounds are
    // stored. With threshold 100 and rests between -20 and 50, a sum below 50 is lost and a sum of
    // 120 or more has passed.
    for (int32_t k = out.count - 1; k >= 0; --k) {
        FlatNode &node = out.nodes[k];
        // Behind the last tree both rests are 0, so both bounds equal the threshold. In stages
        // without early_exit these casts may cut values off, but passes_full does not read the
        // bounds.
        node.bounds = pair((int32_t)(threshold - rest_max), (int32_t)(threshold - rest_min));
        const int64_t a = first_of(node.leaves), b = second_of(node.leaves);
        rest_max += a > b ? a : b;
        rest_min += a < b ? a : b;
    }
}

// The leaf a tree gives the window at base: leaf 0 when the feature is
// below the tree's threshold scaled by the window's contrast.
template <bool third>
inline uint32_t leaf_of(const int32_t *base, const FlatNode *node, const FlatThird *extra, uint32_t variance_norm)
{
    const FlatPair weights = node->weights;
    // Unsigned products and sums wrap as wrap_mul and wrap_add are used to do in classify_window,
    // which keeps the two forms in step.
    uint32_t v = rect_sum(base, node->corners[0], node->corners[1]) * (uint32_t)first_of(weights) +
                 rect_sum(base, node->corners[2], node->corners[3]) * (uint32_t)second_of(weights);
    if (third)
        v += rect_sum(base, extra->corners[0], extra->corners[1]) * (uint32_t)node->third_weight;
    const uint32_t t = (uint32_t)node->threshold * variance_norm;
    // The comparison has to be signed, as features and thresholds can be negative. The shift then
    // selects the low half of the pair, leaf 0, or the high half, leaf 1.
    const uint32_t shift = (int32_t)v < (int32_t)t ? 0u : 32u;
    return (uint32_t)(node->leaves >> shift);
}

// True when the window passes the stage: the full sum, wrapping, against
// the threshold.
bool passes_full(const FlatStage &stage, const int32_t *base, uint32_t variance_norm)
{
    uint32_t sum = 0;
    const FlatNode *node = stage.nodes;
    const FlatNode *const two_rect_end = node + stage.two_rect_count;
    const FlatNode *const end = node + stage.count;
    for (; node != two_rect_end; ++node)
        sum += leaf_of<false>(base, node, nullptr, variance_norm);
    // node carries on from the first loop, while extra starts at the first third rectangle,
    // because the thirds array has no entries for two-rectangle trees.
    for (const FlatThird *extra = stage.thirds; node != end; ++node, ++extra)
        sum += leaf_of<true>(base, node, extra, variance_norm);
    return (int32_t)sum >= stage.threshold;
}

// The same with exact partial sums, stopping once the bounds decide.
bool passes_early(const FlatStage &stage, const int32_t *base, uint32_t variance_norm)
{
    // A signed sum is allowed here because this function runs for stages with early_exit set,
    // where no partial sum can leave the range.
    int32_t sum = 0;
    const FlatNode *node = stage.nodes;
    const FlatNode *const two_rect_end = node + stage.two_rect_count;
    const FlatNode *const end = node + stage.count;
    for (; node != two_rect_end; ++node) {
        sum += (int32_t)leaf_of<false>(base, node, nullptr, variance_norm);
        const FlatPair bounds = node->bounds;
        // The first bound is the least sum that can still pass and the second the least sum that
        // can no longer fail; between them the next tree is needed.
        if (sum < first_of(bounds))
            return false;
        if (sum >= second_of(bounds))
            return true;
    }
    for (const FlatThird *extra = stage.thirds; node != end; ++node, ++extra) {
        sum += (int32_t)leaf_of<true>(base, node, extra, variance_norm);
        const FlatPair bounds = node->bounds;
        if (sum < first_of(bounds))
            return false;
        if (sum >= second_of(bounds))
            return true;
    }
    // Reached just by a stage without trees, since the last tree's two equal bounds decide every
    // other case.
    return sum >= stage.threshold;
}

// classify_window's contrast normalisation: the integer square root (at
// most 255) of the window's variance, 1 for a negative variance.
inline uint32_t variance_norm_of(const FlatCascade *flat, const int32_t *base, const int64_t *sq)
{
    const int32_t area = flat->window_area;
    // The corners are offsets from base, so the window's position is already in the two pointers.
    const int32_t s = (int32_t)rect_sum(base, pair(flat->sum_corner[CORNER_TL], flat->sum_corner[CORNER_TR]),
                                        pair(flat->sum_corner[CORNER_BL], flat->sum_corner[CORNER_BR]));
    const int64_t q = sq[flat->sq_corner[CORNER_BR]] - sq[flat->sq_corner[CORNER_BL]] - sq[flat->sq_corner[CORNER_TR]] +
                      sq[flat->sq_corner[CORNER_TL]];
    int32_t mean, mean_square;
    // flat_quotient is used for a positive divisor and a dividend inside FLAT_QUOTIENT_LIMIT;
    // anything else takes plain integer division, so wide squares sums still get an exact
    // quotient.
    if (area > 0 && q > -FLAT_QUOTIENT_LIMIT && q < FLAT_QUOTIENT_LIMIT) {
        mean = (int32_t)flat_quotient(s, area);
        mean_square = (int32_t)(uint32_t)(uint64_t)flat_quotient(q, area);
    } else {
        mean = s / area;
        mean_square = (int32_t)(uint32_t)(uint64_t)(q / area);
    }
    const int32_t variance = (int32_t)((uint32_t)mean_square - (uint32_t)wrap_mul(mean, mean));
    return variance < 0 ? 1u : flat_root(variance);
}

// The record set of this scale and stride: the one kept, or a new one
// (its records copied from the block's, so that their scale-free fields
// are set, with no stage bound); null when no memory can be had for it.
FlatScaleSet *kept_set(FlatCascade *flat, int32_t scale, int32_t sum_stride)
{
    // Corner offsets depend on the stride as well as the scale, so both form the key; the image
    // address does not, as it is added per window. An unused set has stride 0 and cannot match a
    // stride that flat_cascade_usable accepted.
    for (int32_t k = 0; k < FLAT_KEPT_SCALES; ++k) {
        FlatScaleSet &set = flat->kept[k];
        if (set.scale == scale && set.sum_stride == sum_stride)
            return &set;
    }
    // Slots are replaced in turn, so the set filled longest ago goes first. Its memory is reused,
    // because the size depends on the tree, third and stage counts, not on the scale.
    FlatScaleSet &set = flat->kept[flat->next_kept];
    if (set.nodes == nullptr) {
        const uint32_t node_bytes = (uint32_t)flat->tree_count * (uint32_t)sizeof(FlatNode);
        const uint32_t third_bytes = (uint32_t)flat->third_count * (uint32_t)sizeof(FlatThird);
        // One block holds the nodes, the thirds and a bound byte per stage. Its start is
        // set.nodes, the one pointer to free.
        uint8_t *block = (uint8_t *)lib_alloc(node_bytes + third_bytes + (uint32_t)flat->stage_count);
        if (block == nullptr)
            return nullptr;
        set.nodes = (FlatNode *)block;
        set.thirds = (FlatThird *)(block + node_bytes);
        set.bound = block + node_bytes + third_bytes;
        // The copy is needed once per block: bind_stage rewrites corners and weights but leaves
        // thresholds, leaves and bounds alone, so a reused set still has them right.
        memcpy(set.nodes, flat->own_nodes, node_bytes);
    }
    // The slot advances only after the allocation has succeeded, so a failed one is tried again at
    // the next bind.
    flat->next_kept = (flat->next_kept + 1) % FLAT_KEPT_SCALES;
    set.scale = scale;
    set.sum_stride = sum_stride;
    // Without clearing, stages bound for the slot's former scale would be taken as ready and read
    // with stale corners.
    memset(set.bound, 0, (size_t)flat->stage_count);
    return &set;
}

} // namespace

uint32_t flat_cascade_bytes(const Cascade *cascade)
{
    const uint32_t trees = (uint32_t)tree_count(cascade);
    // The terms have to follow the layout flat_cascade_init carves out, including RECORD_ALIGN
    // spare bytes for its padding. Thirds are counted for all trees, an upper limit, as the real
    // number is known only after sorting.
    return round_up((uint32_t)sizeof(FlatCascade), 8) +
           round_up((uint32_t)cascade->stage_count * (uint32_t)sizeof(FlatStage), 8) + RECORD_ALIGN +
           trees * (uint32_t)sizeof(FlatNode) + trees * (uint32_t)sizeof(FlatThird) +
           trees * (uint32_t)sizeof(FlatSource) + round_up(trees * (uint32_t)sizeof(int32_t), 8);
}

FlatCascade *flat_cascade_init(const Cascade *cascade, const CompiledCascade *compiled, void *block)
{
    const uint32_t trees = (uint32_t)tree_count(cascade);
    uint8_t *at = (uint8_t *)block;
    FlatCascade *flat = (FlatCascade *)at;
    at += round_up((uint32_t)sizeof(FlatCascade), 8);
    // Clearing the header also empties the kept sets and current, so kept_set allocates a slot's
    // block on first use.
    memset(flat, 0, sizeof *flat);
    flat->stage_count = cascade->stage_count;
    flat->stages = (FlatStage *)at;
    at += round_up((uint32_t)cascade->stage_count * (uint32_t)sizeof(FlatStage), 8);
    // Pads to the next multiple of 64: an address ending in 0x28 moves on by 24 bytes, and an
    // aligned one by 0 thanks to the outer mask.
    at += (RECORD_ALIGN - ((uintptr_t)at & (RECORD_ALIGN - 1))) & (RECORD_ALIGN - 1);
    FlatNode *nodes = (FlatNode *)at;
    at += trees * (uint32_t)sizeof(FlatNode);
    FlatThird *thirds = (FlatThird *)at;
    at += trees * (uint32_t)sizeof(FlatThird);
    FlatSource *source = (FlatSource *)at;
    at += trees * (uint32_t)sizeof(FlatSource);
    int32_t *order = (int32_t *)at;
    flat->own_nodes = nodes;
    flat->own_thirds = thirds;

    for (int32_t s = 0; s < cascade->stage_count; ++s) {
        const Stage &stage = cascade->stages[s];
        const CompiledStage &compiled_stage = compiled->stages[s];
        FlatStage &out = flat->stages[s];
        out.count = stage.count;
        out.threshold = compiled_stage.threshold;
        out.bound = 0;
        // The starts are kept as indexes because flat_bind points the stage now into one record
        // set, now into another, all with the same order of trees.
        out.first_node = (int32_t)(nodes - flat->own_nodes);
        out.first_third = (int32_t)(thirds - flat->own_thirds);
        out.nodes = nodes;
        out.thirds = thirds;
        out.source = source;
        out.order = order;
        // Two-rectangle trees first; each group widest spread first.
        int32_t n = 0;
        // Two passes split the trees while keeping table order within each group: if trees 1 and 3
        // of five add a third rectangle, the order becomes 0, 2, 4, 1, 3.
        for (int32_t k = 0; k < stage.count; ++k) {
            if (!adds_third(compiled_stage, stage.classifiers[k]))
                order[n++] = k;
        }
        out.two_rect_count = n;
        for (int32_t k = 0; k < stage.count; ++k) {
            if (adds_third(compiled_stage, stage.classifiers[k]))
                order[n++] = k;
        }
        sort_by_spread(stage, order, out.two_rect_count);
        sort_by_spread(stage, order + out.two_rect_count, stage.count - out.two_rect_count);
        for (int32_t k = 0; k < stage.count; ++k) {
            const HaarFeature &feature = stage.classifiers[order[k]].feature[0];
            for (int32_t r = 0; r < 3; ++r) {
                const WeightedRect &rect = feature.rect[r];
                const int32_t values[5] = {rect.x, rect.y, rect.width, rect.height, rect.weight};
                // Rectangles are copied in evaluation order, so bind_stage can read source[k] next
                // to nodes[k] without going through order.
                memcpy(source[k].rect[r], values, sizeof values);
            }
        }
        memset(nodes, 0, (size_t)stage.count * sizeof(FlatNode));
        memset(thirds, 0, (size_t)(stage.count - out.two_rect_count) * sizeof(FlatThird));
        // Needs the final order and the cleared nodes: the bounds hold for this sequence of trees
        // alone, and a later memset would wipe them.
        set_leaves_and_bounds(stage, out);
        nodes += stage.count;
        // The cursor moves past the thirds in use, which keeps the array gapless and makes
        // first_third of the next stage right.
        thirds += stage.count - out.two_rect_count;
        source += stage.count;
        order += stage.count;
    }
    // The distance the cursors moved gives the totals by which kept_set sizes its blocks.
    flat->tree_count = (int32_t)(nodes - flat->own_nodes);
    flat->third_count = (int32_t)(thirds - flat->own_thirds);
    return flat;
}

void flat_cascade_release_kept(FlatCascade *flat)
{
    for (int32_t k = 0; k < FLAT_KEPT_SCALES; ++k) {
        // The thirds and bound flags lie in the same block as the nodes, so this frees them too;
        // clearing the record then makes kept_set allocate anew.
        lib_free(flat->kept[k].nodes);
        memset(&flat->kept[k], 0, sizeof flat->kept[k]);
    }
    // The stages may still point into the freed sets, so a new flat_bind has to come before the
    // next classification.
    flat->current = nullptr;
    flat->next_kept = 0;
}

bool flat_cascade_usable(const Cascade *cascade, const Matrix *sum, const Matrix *sqsum)
{
    const CompiledCascade *compiled = cascade->compiled;
    if (!compiled || !compiled->flat || !compiled->stump_based)
        return false;
    // Steps are bytes but the flat form counts elements, so a step that is not a whole number of
    // 4-byte sums or 8-byte squares cannot be used.
    if (sum->step <= 0 || sqsum->step <= 0 || sum->step % 4 != 0 || sqsum->step % 8 != 0)
        return false;
    // Every offset within the images fits 32 bits.
    return (int64_t)sum->rows * (sum->step / 4) < INT32_MAX && (int64_t)sqsum->rows * (sqsum->step / 8) < INT32_MAX;
}

void flat_bind(Cascade *cascade, const Matrix *sum, const Matrix *sqsum, int32_t scale)
{
    const InnerWindow inner = bind_window(cascade, *sum, *sqsum, scale);
    const CompiledCascade *compiled = cascade->compiled;
    FlatCascade *flat = compiled->flat;
    flat->scale = scale;
    flat->window_area = compiled->window_area;
    flat->sum_stride = sum->step / 4;
    flat->sqsum_stride = sqsum->step / 8;
    flat->sum = (const int32_t *)sum->data;
    flat->sqsum = (const int64_t *)sqsum->data;
    for (int32_t c = 0; c < 4; ++c) {
        // The two images can have different strides, so each window corner gets an offset in both.
        flat->sum_corner[c] = (int32_t)((intptr_t)inner.rows[c] * flat->sum_stride + inner.cols[c]);
        flat->sq_corner[c] = (int32_t)((intptr_t)inner.rows[c] * flat->sqsum_stride + inner.cols[c]);
    }
    // Without memory for a set the block's own records are used. They carry no flags from earlier
    // scales, so each stage starts unbound and is bound again when a window reaches it.
    FlatScaleSet *set = kept_set(flat, scale, flat->sum_stride);
    flat->current = set;
    for (int32_t s = 0; s < flat->stage_count; ++s) {
        FlatStage &stage = flat->stages[s];
        // No corners are computed here; this only selects the records, and the work is left to
        // bind_stage.
        stage.nodes = (set ? set->nodes : flat->own_nodes) + stage.first_node;
        stage.thirds = (set ? set->thirds : flat->own_thirds) + stage.first_third;
        stage.bound = set ? set->bound[s] : 0;
    }
}

void flat_bind_stage(Cascade *cascade, int32_t s)
{
    bind_stage(cascade->compiled->flat, s);
}

void flat_bind_stage(FlatCascade *flat, int32_t s)
{
    bind_stage(flat, s);
}

uint32_t flat_window_norm(const FlatCascade *flat, intptr_t sum_offset, intptr_t sq_offset)
{
    // The two offsets count elements of their own image and have to name the same window.
    return variance_norm_of(flat, flat->sum + sum_offset, flat->sqsum + sq_offset);
}

int32_t flat_classify_window(const Cascade *cascade, int32_t x, int32_t y, int32_t start_stage)
{
    const CompiledCascade *compiled = cascade->compiled;
    FlatCascade *flat = compiled->flat;
    const int32_t *base = flat->sum + x + (intptr_t)y * flat->sum_stride;
    const int64_t *sq = flat->sqsum + x + (intptr_t)y * flat->sqsum_stride;
    // The contrast depends on the window alone, so it is worked out once for all stages.
    const uint32_t variance_norm = variance_norm_of(flat, base, sq);

    for (int32_t s = start_stage; s < compiled->stage_count; ++s) {
        FlatStage &stage = flat->stages[s];
        if (stage.always_passes)
            continue;
        // Stages are bound when a window first reaches them, so a scale whose windows all fail
        // early does not pay for the later stages. The check has to precede the pass functions,
        // which read the corners.
        if (!stage.bound)
            bind_stage(flat, s);
        const bool passed =
            stage.early_exit ? passes_early(stage, base, variance_norm) : passes_full(stage, base, variance_norm);
        if (!passed)
            return -s;
    }
    return 1;
}

void flat_classify_run(const Cascade *cascade, const WindowAt *windows, int32_t count, int32_t start_stage,
                       int32_t *results, int32_t *)
{
    // Windows are taken one at a time, so the working memory parameter stays unused.
    for (int32_t i = 0; i < count; ++i)
        results[i] = flat_classify_window(cascade, windows[i].x, windows[i].y, start_stage);
}
