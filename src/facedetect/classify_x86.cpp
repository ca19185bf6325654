// Window classification of runs of windows with AVX2: eight windows in the
// lanes of a vector. Each lane's rectangle sums come from scalar loads (on
// the processors measured an eight-element gather of the corners cost more
// than the eight loads it stands for) and the weighting, the threshold
// test, the leaf choice and the stage sums run in the vector lanes.
#include "facedetect/classify_x86.h"

#include <string.h>

#include "facedetect/classify_fast.h"
#include "facedetect/compile.h"
#include "platform/simd.h"

#ifdef CAMFX_X86_KERNELS

namespace {

constexpr int32_t LANES = 8;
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

// The pixel sums of one rectangle in every lane's window, from its corner
// pairs (top, bottom) read as four 32-bit offsets (the first of a pair in
// the low half, which x86 stores first). Written as eight sums stored and
// read back as one vector, the lane loop is vectorised by the compiler:
// each corner's eight elements go straight from memory into the lanes and
// the sum is three vector subtractions. On the processor measured that
// took a few percent less of the scan than eight scalar sums inserted
// into a vector one by one.
CAMFX_TARGET_AVX2 inline __m256i rect_sums(const LaneWindows &w, const FlatPair *corners)
{
    int32_t c[4];
    memcpy(c, corners, sizeof c);
    const int32_t tl = c[0], tr = c[1], bl = c[2], br = c[3];
    alignas(32) int32_t sums[LANES];
    for (int32_t lane = 0; lane < LANES; ++lane)
        sums[lane] = (int32_t)rect_at(w.base[lane], tl, tr, bl, br);
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(sums));
}

// The leaf one tree gives every lane's window.
template <bool third>
CAMFX_TARGET_AVX2 inline __m256i leaves_of(const LaneWindows &w, const FlatNode *node, const FlatThird *extra,
                                           __m256i norms)
{
    const FlatPair weights = node->weights;
    __m256i v = _mm256_mullo_epi32(rect_sums(w, node->corners), _mm256_set1_epi32(first_of(weights)));
    v = _mm256_add_epi32(v, _mm256_mullo_epi32(rect_sums(w, node->corners + 2), _mm256_set1_epi32(second_of(weights))));
    if (third)
        v = _mm256_add_epi32(v,
                             _mm256_mullo_epi32(rect_sums(w, extra->corners), _mm256_set1_epi32(node->third_weight)));
    const __m256i t = _mm256_mullo_epi32(_mm256_set1_epi32(node->threshold), norms);
    const __m256i below = _mm256_cmpgt_epi32(t, v);
    return _mm256_blendv_epi8(_mm256_set1_epi32(second_of(node->leaves)), _mm256_set1_epi32(first_of(node->leaves)),
                              below);
}

CAMFX_TARGET_AVX2 inline uint32_t lanes_of(__m256i mask)
{
    return (uint32_t)_mm256_movemask_ps(_mm256_castsi256_ps(mask));
}

// The lanes of `live` whose windows pass the stage: the full sum, wrapping,
// against the threshold.
CAMFX_TARGET_AVX2 uint32_t passing_full(const FlatStage &stage, const LaneWindows &w, __m256i norms, uint32_t live)
{
    __m256i total = _mm256_setzero_si256();
    const FlatNode *node = stage.nodes;
    const FlatNode *const two_rect_end = node + stage.two_rect_count;
    const FlatNode *const end = node + stage.count;
    for (; node != two_rect_end; ++node)
        total = _mm256_add_epi32(total, leaves_of<false>(w, node, nullptr, norms));
    for (const FlatThird *extra = stage.thirds; node != end; ++node, ++extra)
        total = _mm256_add_epi32(total, leaves_of<true>(w, node, extra, norms));
    const uint32_t failing = lanes_of(_mm256_cmpgt_epi32(_mm256_set1_epi32(stage.threshold), total));
    return live & ~failing;
}

// Trees between two looks at the early-exit bounds: a look costs about what
// a tree does, and a lane the bounds decide stays decided (the partial sums
// are exact, and the bounds after a later tree allow for every leaf the
// trees between can give), so the stage may stop at any later look.
constexpr int32_t LOOK_EVERY = 4;

// True when the bounds after this tree decide every lane of `live`, with
// the passing lanes in *passed.
CAMFX_TARGET_AVX2 inline bool all_decided(FlatPair bounds, __m256i total, uint32_t live, uint32_t *passed)
{
    const uint32_t failing = lanes_of(_mm256_cmpgt_epi32(_mm256_set1_epi32(first_of(bounds)), total));
    const uint32_t passing = ~lanes_of(_mm256_cmpgt_epi32(_mm256_set1_epi32(second_of(bounds)), total)) & live;
    *passed = passing;
    return ((failing | passing) & live) == live;
}

// passing_full for a stage with early exits, stopping at the first look at
// which the bounds decide every lane.
CAMFX_TARGET_AVX2 uint32_t passing_early(const FlatStage &stage, const LaneWindows &w, __m256i norms, uint32_t live)
{
    __m256i total = _mm256_setzero_si256();
    uint32_t passed = 0;
    const FlatNode *const first = stage.nodes;
    const FlatNode *node = first;
    const FlatNode *const two_rect_end = node + stage.two_rect_count;
    const FlatNode *const end = node + stage.count;
    for (; node != two_rect_end; ++node) {
        total = _mm256_add_epi32(total, leaves_of<false>(w, node, nullptr, norms));
        if ((node - first) % LOOK_EVERY == LOOK_EVERY - 1 && all_decided(node->bounds, total, live, &passed))
            return passed;
    }
    for (const FlatThird *extra = stage.thirds; node != end; ++node, ++extra) {
        total = _mm256_add_epi32(total, leaves_of<true>(w, node, extra, norms));
        if ((node - first) % LOOK_EVERY == LOOK_EVERY - 1 && all_decided(node->bounds, total, live, &passed))
            return passed;
    }
    const uint32_t failing = lanes_of(_mm256_cmpgt_epi32(_mm256_set1_epi32(stage.threshold), total));
    return live & ~failing;
}

// The contrast norms of four windows (flat_window_norm) with the divisions
// and roots four at a time, where every quotient is one the doubles give
// exactly (see classify_fast.h); false, writing nothing, for any other
// group.
CAMFX_TARGET_AVX2 bool four_norms(const FlatCascade *flat, const intptr_t sum_offset[4], const intptr_t sq_offset[4],
                                  int32_t *out)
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
    const __m256d areas = _mm256_set1_pd((double)area);
    const __m128i mean = _mm256_cvttpd_epi32(
        _mm256_div_pd(_mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s))), areas));
    const __m128i mean_square = _mm256_cvttpd_epi32(_mm256_div_pd(_mm256_loadu_pd(q), areas));
    const __m128i variance = _mm_sub_epi32(mean_square, _mm_mullo_epi32(mean, mean));
    const __m128i root =
        _mm_min_epi32(_mm256_cvttpd_epi32(_mm256_sqrt_pd(_mm256_cvtepi32_pd(variance))), _mm_set1_epi32(255));
    const __m128i negative = _mm_cmpgt_epi32(_mm_setzero_si128(), variance);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_blendv_epi8(root, _mm_set1_epi32(1), negative));
    return true;
}

} // namespace

CAMFX_TARGET_AVX2 void flat_classify_run_avx2(const Cascade *cascade, const WindowAt *windows, int32_t count,
                                              int32_t start_stage, int32_t *results, int32_t *work)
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
        FlatStage &stage = flat->stages[s];
        if (stage.always_passes)
            continue;
        if (!stage.bound)
            flat_bind_stage(flat, s);
        for (int32_t pad = running; pad < running + LANES; ++pad) {
            offset[pad] = offset[0];
            norm[pad] = norm[0];
        }
        int32_t kept = 0;
        for (int32_t group = 0; group < running; group += LANES) {
            const int32_t lanes = running - group < LANES ? running - group : LANES;
            const uint32_t live = ALL_LANES >> (LANES - lanes);
            LaneWindows w;
            for (int32_t lane = 0; lane < LANES; ++lane)
                w.base[lane] = sum + offset[group + lane];
            const __m256i norms = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(norm + group));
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
