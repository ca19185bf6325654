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

// The quotients of two doubles by d, truncated, in lanes 0 and 1.
inline v128_t quotients2(double a, double b, v128_t d)
{
    return wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_div(wasm_f64x2_make(a, b), d));
}

// The contrast norms of four windows (flat_window_norm) with the divisions
// and roots two at a time, where every quotient is one the doubles give
// exactly (see classify_fast.h); false, writing nothing, for any other
// group.
bool four_norms(const FlatCascade *flat, const intptr_t sum_offset[4], const intptr_t sq_offset[4], int32_t *out)
{
    const int32_t area = flat->window_area;
    if (area <= 0)
        return false;
    // The mean square's quotient must also fit the 32 bits it is kept in.
    const int64_t wide_limit = (int64_t)area << 31;
    const int64_t limit = wide_limit < FLAT_QUOTIENT_LIMIT ? wide_limit : FLAT_QUOTIENT_LIMIT;
    int32_t s[4];
    double q[4];
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t *p = flat->sum + sum_offset[i];
        const int64_t *sq = flat->sqsum + sq_offset[i];
        s[i] = (int32_t)rect_at(p, flat->sum_corner[CORNER_TL], flat->sum_corner[CORNER_TR],
                                flat->sum_corner[CORNER_BL], flat->sum_corner[CORNER_BR]);
        const int64_t squares = sq[flat->sq_corner[CORNER_BR]] - sq[flat->sq_corner[CORNER_BL]] -
                                sq[flat->sq_corner[CORNER_TR]] + sq[flat->sq_corner[CORNER_TL]];
        if (squares < 0 || squares >= limit)
            return false;
        q[i] = (double)squares;
    }
    const v128_t areas = wasm_f64x2_splat((double)area);
    const v128_t mean = wasm_i64x2_shuffle(quotients2(s[0], s[1], areas), quotients2(s[2], s[3], areas), 0, 2);
    const v128_t mean_square = wasm_i64x2_shuffle(quotients2(q[0], q[1], areas), quotients2(q[2], q[3], areas), 0, 2);
    const v128_t variance = wasm_i32x4_sub(mean_square, wasm_i32x4_mul(mean, mean));
    // A negative variance gives a NaN root, replaced by 1 below.
    const v128_t low = wasm_i32x4_trunc_sat_f64x2_zero(wasm_f64x2_sqrt(wasm_f64x2_convert_low_i32x4(variance)));
    const v128_t high = wasm_i32x4_trunc_sat_f64x2_zero(
        wasm_f64x2_sqrt(wasm_f64x2_convert_low_i32x4(wasm_i64x2_shuffle(variance, variance, 1, 1))));
    const v128_t root = wasm_i32x4_min(wasm_i64x2_shuffle(low, high, 0, 2), wasm_i32x4_splat(255));
    const v128_t negative = wasm_i32x4_lt(variance, wasm_i32x4_splat(0));
    wasm_v128_store(out, wasm_v128_bitselect(wasm_i32x4_splat(1), root, negative));
    return true;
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
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        intptr_t sum_offset[4], sq_offset[4];
        for (int32_t k = 0; k < 4; ++k) {
            const WindowAt at = windows[i + k];
            results[i + k] = 1;
            number[i + k] = i + k;
            sum_offset[k] = at.x + at.y * sum_stride;
            sq_offset[k] = at.x + at.y * sq_stride;
            offset[i + k] = (int32_t)sum_offset[k];
        }
        if (!four_norms(flat, sum_offset, sq_offset, norm + i)) {
            for (int32_t k = 0; k < 4; ++k)
                norm[i + k] = (int32_t)flat_window_norm(flat, sum_offset[k], sq_offset[k]);
        }
    }
    for (; i < count; ++i) {
        const WindowAt at = windows[i];
        results[i] = 1;
        number[i] = i;
        offset[i] = (int32_t)(at.x + at.y * sum_stride);
        norm[i] = (int32_t)flat_window_norm(flat, at.x + at.y * sum_stride, at.x + at.y * sq_stride);
    }
    int32_t running = count;
    const int32_t *sum = flat->sum;
    for (int32_t s = start_stage; s < compiled->stage_count && running > 0; ++s) {
        // Fewer windows than lanes left: they finish one by one, with the
        // same results, rather than in a padded vector.
        if (running < LANES) {
            for (int32_t i = 0; i < running; ++i) {
                const WindowAt at = windows[number[i]];
                results[number[i]] = flat_classify_window(cascade, at.x, at.y, s);
            }
            break;
        }
        FlatStage &stage = flat->stages[s];
        if (stage.always_passes)
            continue;
        if (!stage.bound)
            flat_bind_stage(flat, s);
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
