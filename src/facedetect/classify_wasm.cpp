// Window classification of runs of windows with SIMD128: four windows in
// the lanes of a vector. Each lane's rectangle sums come from scalar loads
// (WebAssembly has no gather; loading the corners of four windows two
// elements apart as vectors measured no faster); the weighting, the
// threshold test, the leaf choice and the stage sums run in the vector
// lanes.
#include "facedetect/classify_wasm.h"

#include "facedetect/classify_fast.h"
#include "facedetect/compile.h"
#include "platform/simd.h"

#ifdef CAMFX_WASM_KERNELS

namespace {

constexpr int32_t LANES = 4;
constexpr uint32_t ALL_LANES = (1u << LANES) - 1u;

inline int32_t first_of(FlatPair p)
{
    return (int32_t)(uint32_t)p;
}

inline int32_t second_of(FlatPair p)
{
    return (int32_t)(uint32_t)(p >> 32);
}

// The top-left sum element of each lane's window.
struct LaneWindows {
    const int32_t *base[LANES];
};

// Pixel sum of a rectangle from the window at p, wrapping as the
// single-window kernel's does.
inline uint32_t rect_at(const int32_t *p, int32_t tl, int32_t tr, int32_t bl, int32_t br)
{
    return (uint32_t)p[br] - (uint32_t)p[bl] - (uint32_t)p[tr] + (uint32_t)p[tl];
}

// The pixel sums of one rectangle in every lane's window.
inline v128_t rect_sums(const LaneWindows &w, FlatPair top, FlatPair bottom)
{
    const int32_t tl = first_of(top), tr = second_of(top), bl = first_of(bottom), br = second_of(bottom);
    return wasm_i32x4_make((int32_t)rect_at(w.base[0], tl, tr, bl, br), (int32_t)rect_at(w.base[1], tl, tr, bl, br),
                           (int32_t)rect_at(w.base[2], tl, tr, bl, br), (int32_t)rect_at(w.base[3], tl, tr, bl, br));
}

// The leaf one tree gives every lane's window.
template <bool third>
inline v128_t leaves_of(const LaneWindows &w, const FlatNode *node, const FlatThird *extra, v128_t norms)
{
    const FlatPair weights = node->weights;
    v128_t v = wasm_i32x4_mul(rect_sums(w, node->corners[0], node->corners[1]), wasm_i32x4_splat(first_of(weights)));
    v = wasm_i32x4_add(
        v, wasm_i32x4_mul(rect_sums(w, node->corners[2], node->corners[3]), wasm_i32x4_splat(second_of(weights))));
    if (third)
        v = wasm_i32x4_add(v, wasm_i32x4_mul(rect_sums(w, extra->corners[0], extra->corners[1]),
                                             wasm_i32x4_splat(node->third_weight)));
    const v128_t t = wasm_i32x4_mul(wasm_i32x4_splat(node->threshold), norms);
    return wasm_v128_bitselect(wasm_i32x4_splat(first_of(node->leaves)), wasm_i32x4_splat(second_of(node->leaves)),
                               wasm_i32x4_lt(v, t));
}

inline uint32_t lanes_of(v128_t mask)
{
    return (uint32_t)wasm_i32x4_bitmask(mask);
}

// The lanes of `live` whose windows pass the stage: the full sum, wrapping,
// against the threshold.
uint32_t passing_full(const FlatStage &stage, const LaneWindows &w, v128_t norms, uint32_t live)
{
    v128_t total = wasm_i32x4_splat(0);
    const FlatNode *node = stage.nodes;
    const FlatNode *const two_rect_end = node + stage.two_rect_count;
    const FlatNode *const end = node + stage.count;
    for (; node != two_rect_end; ++node)
        total = wasm_i32x4_add(total, leaves_of<false>(w, node, nullptr, norms));
    for (const FlatThird *extra = stage.thirds; node != end; ++node, ++extra)
        total = wasm_i32x4_add(total, leaves_of<true>(w, node, extra, norms));
    const uint32_t failing = lanes_of(wasm_i32x4_lt(total, wasm_i32x4_splat(stage.threshold)));
    return live & ~failing;
}

// One tree of a stage with exact partial sums: the lanes its bounds decide
// leave `undecided`, those that pass joining `passed`. True once no lane
// is left.
template <bool third>
inline bool decide(const LaneWindows &w, const FlatNode *node, const FlatThird *extra, v128_t norms, v128_t *total,
                   uint32_t *undecided, uint32_t *passed)
{
    *total = wasm_i32x4_add(*total, leaves_of<third>(w, node, extra, norms));
    const FlatPair bounds = node->bounds;
    const uint32_t failing = lanes_of(wasm_i32x4_lt(*total, wasm_i32x4_splat(first_of(bounds))));
    const uint32_t passing = lanes_of(wasm_i32x4_ge(*total, wasm_i32x4_splat(second_of(bounds))));
    *passed |= passing & *undecided;
    *undecided &= ~(failing | passing);
    return *undecided == 0;
}

// passing_full for a stage with early exits: each lane gets the decision
// of the first tree whose bounds decide it, and the stage stops once every
// lane is decided.
uint32_t passing_early(const FlatStage &stage, const LaneWindows &w, v128_t norms, uint32_t live)
{
    v128_t total = wasm_i32x4_splat(0);
    uint32_t undecided = live, passed = 0;
    const FlatNode *node = stage.nodes;
    const FlatNode *const two_rect_end = node + stage.two_rect_count;
    const FlatNode *const end = node + stage.count;
    for (; node != two_rect_end; ++node) {
        if (decide<false>(w, node, nullptr, norms, &total, &undecided, &passed))
            return passed;
    }
    for (const FlatThird *extra = stage.thirds; node != end; ++node, ++extra) {
        if (decide<true>(w, node, extra, norms, &total, &undecided, &passed))
            return passed;
    }
    // The last tree's bounds are both the threshold, so only a stage of no
    // trees gets here.
    const uint32_t short_of = lanes_of(wasm_i32x4_lt(total, wasm_i32x4_splat(stage.threshold)));
    return passed | (undecided & ~short_of);
}

} // namespace

void flat_classify_run_simd128(const Cascade *cascade, const WindowAt *windows, int32_t count, int32_t start_stage,
                               int32_t *results, int32_t *work)
{
    const CompiledCascade *compiled = cascade->compiled;
    FlatCascade *flat = compiled->flat;
    // The windows still running, in run order: their numbers in the run,
    // sum offsets and contrast norms, the last group padded to a whole
    // vector with the first window.
    const int32_t lists = count + LANES;
    int32_t *number = work;
    int32_t *offset = work + lists;
    int32_t *norm = work + 2 * lists;
    const intptr_t sum_stride = flat->sum_stride, sq_stride = flat->sqsum_stride;
    for (int32_t i = 0; i < count; ++i) {
        const WindowAt at = windows[i];
        results[i] = 1;
        number[i] = i;
        offset[i] = (int32_t)(at.x + at.y * sum_stride);
        norm[i] = (int32_t)flat_window_norm(flat, at.x + at.y * sum_stride, at.x + at.y * sq_stride);
    }
    int32_t running = count;
    const int32_t *sum = flat->sum;
    for (int32_t s = start_stage; s < compiled->stage_count && running > 0; ++s) {
        FlatStage &stage = flat->stages[s];
        if (stage.always_passes)
            continue;
        if (!stage.bound)
            flat_stage_bind(flat, s);
        for (int32_t i = running; i < running + LANES; ++i) {
            offset[i] = offset[0];
            norm[i] = norm[0];
        }
        int32_t kept = 0;
        for (int32_t group = 0; group < running; group += LANES) {
            const int32_t lanes = running - group < LANES ? running - group : LANES;
            const uint32_t live = ALL_LANES >> (LANES - lanes);
            LaneWindows w;
            for (int32_t lane = 0; lane < LANES; ++lane)
                w.base[lane] = sum + offset[group + lane];
            const v128_t norms = wasm_v128_load(norm + group);
            const uint32_t passed =
                stage.early_exit ? passing_early(stage, w, norms, live) : passing_full(stage, w, norms, live);
            // The windows that pass move up, in order; the others have
            // their result.
            for (int32_t lane = 0; lane < lanes; ++lane) {
                const int32_t from = group + lane;
                if ((passed >> lane) & 1u) {
                    number[kept] = number[from];
                    offset[kept] = offset[from];
                    norm[kept] = norm[from];
                    ++kept;
                } else {
                    results[number[from]] = -s;
                }
            }
        }
        running = kept;
    }
}

#endif
