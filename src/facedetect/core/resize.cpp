#include "facedetect/core/resize.h"

#include <string.h>

#include "facedetect/core/matrix.h"
#include "facedetect/core/memory.h"
#include "platform/pool.h"

namespace {

constexpr int32_t WEIGHT_ONE = 1024;
constexpr int32_t HALF_WEIGHT = 512;
constexpr int32_t OUTPUT_SHIFT = 20;
// Both passes scale by 1024, hence the shift by 20 in all. The largest sum, 255 * 2^20 + 2^19 =
// 267911168, still fits an int32_t.
constexpr int32_t OUTPUT_ROUNDING = 1 << (OUTPUT_SHIFT - 1);
// Scratch buffers below this size come straight from the pool; larger ones
// through lib_alloc.
constexpr int64_t DIRECT_SCRATCH_LIMIT = 8192;
constexpr uintptr_t SCRATCH_ALIGN = 32;

// Which of the two ways a scratch buffer was obtained, to release it the
// same way.
struct Scratch {
    uint8_t *start;
    void *pool_block; // the pool's address for the direct kind, else null
};

bool scratch_get(Scratch *scratch, int64_t bytes)
{
    scratch->pool_block = nullptr;
    scratch->start = nullptr;
    if (bytes < DIRECT_SCRATCH_LIMIT) {
        uint8_t *raw = static_cast<uint8_t *>(pool_allocate(NON_PAGED_POOL, (size_t)bytes + SCRATCH_ALIGN, ALLOC_TAG));
        if (raw == nullptr)
            return false;
        scratch->pool_block = raw;
        scratch->start = raw + ((((uintptr_t)raw + SCRATCH_ALIGN - 1) & ~(SCRATCH_ALIGN - 1)) - (uintptr_t)raw);
        return true;
    }
    if (bytes > (int64_t)UINT32_MAX)
        return false;
    scratch->start = static_cast<uint8_t *>(lib_alloc((uint32_t)bytes));
    return scratch->start != nullptr;
}

void scratch_release(Scratch *scratch)
{
    // For the direct kind start may lie past the pool's address, so only pool_block can be handed
    // back.
    if (scratch->pool_block != nullptr)
        pool_free(scratch->pool_block);
    else
        lib_free(scratch->start);
}

// Results stay scaled by 1024: pixels 10 and 11 at weight 512 give 512 + 10240 = 10752. From xmax
// on only the tap's own column is read, since it is the last one and has no right neighbour.
void resample_row(const uint8_t *row, int32_t *out, int32_t dw, int32_t xmax, const ResizeTap *x_taps)
{
    for (int32_t x = 0; x < xmax; ++x) {
        const int32_t t = row[x_taps[x].index];
        const int32_t u = row[x_taps[x].index + 1];
        out[x] = (u - t) * x_taps[x].weight + t * WEIGHT_ONE;
    }
    for (int32_t x = xmax; x < dw; ++x)
        out[x] = row[x_taps[x].index] * WEIGHT_ONE;
}

} // namespace

void resize_bilinear_rows(const uint8_t *source, int32_t source_step, uint8_t *destination, int32_t destination_step,
                          int32_t sw, int32_t sh, int32_t dw, int32_t dh, int32_t channels, int32_t xmax,
                          const ResizeTap *x_taps, const ResizeTap *y_taps, int32_t *row_a, int32_t *row_b)
{
    // One channel only: the taps are built one per output column.
    (void)channels;
    (void)sw;
    int32_t *r0 = row_a;
    int32_t *r1 = row_b;
    int32_t p0 = -1, p1 = -1;
    for (int32_t j = 0; j < dh; ++j) {
        const int32_t s0 = y_taps[j].index;
        const int32_t fy = y_taps[j].weight;
        const int32_t s1 = fy > 0 && s0 < sh - 1 ? s0 + 1 : s0;
        bool first = false, second = false;
        if (s0 == p0 && s1 == p1) {
            // Both rows already held.
        } else if (s0 == p1) {
            // The new upper row is the old lower one.
            int32_t *held = r0;
            r0 = r1;
            r1 = held;
            second = true;
        } else {
            first = second = true;
        }
        if (first)
            resample_row(source + (intptr_t)s0 * source_step, r0, dw, xmax, x_taps);
        if (second) {
            if (s1 == s0)
                memcpy(r1, r0, (size_t)dw * sizeof(int32_t));
            else
                resample_row(source + (intptr_t)s1 * source_step, r1, dw, xmax, x_taps);
        }
        p0 = s0;
        p1 = s1;

        uint8_t *out = destination + (intptr_t)j * destination_step;
        if (s0 == s1) {
            for (int32_t x = 0; x < dw; ++x)
                out[x] = (uint8_t)((r0[x] * WEIGHT_ONE + OUTPUT_ROUNDING) >> OUTPUT_SHIFT);
        } else {
            for (int32_t x = 0; x < dw; ++x)
                out[x] = (uint8_t)(((r1[x] - r0[x]) * fy + r0[x] * WEIGHT_ONE + OUTPUT_ROUNDING) >> OUTPUT_SHIFT);
        }
    }
}

bool resize_bilinear(void *source, void *destination, int32_t mode)
{
    Matrix source_header, destination_header;
    const Matrix *src = array_get_matrix(source, &source_header);
    Matrix *dst = array_get_matrix(destination, &destination_header);
    if (src == nullptr || dst == nullptr)
        return false;
    if (src->rows == dst->rows && src->cols == dst->cols) {
        matrix_copy(src, dst);
        return true;
    }
    if (mode != 1)
        return false;
    const int32_t sw = src->cols, sh = src->rows, dw = dst->cols, dh = dst->rows;
    // Empty images have no taps to build (and no ratio to divide by).
    if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0)
        return false;
    const int32_t rx = sw / dw;
    const int32_t ry = sh / dh;

    Scratch scratch;
    if (!scratch_get(&scratch, 8 * ((int64_t)dh + 2 * (int64_t)dw)))
        return false;
    int32_t *row_a = reinterpret_cast<int32_t *>(scratch.start);
    int32_t *row_b = row_a + dw;
    ResizeTap *x_taps = reinterpret_cast<ResizeTap *>(row_b + dw);
    ResizeTap *y_taps = x_taps + dw;

    int32_t xmax = dw;
    for (int32_t i = 0; i < dw; ++i) {
        int32_t sx = (int32_t)(((2 * (int64_t)i + 1) * rx - 1) / 2);
        int32_t weight = HALF_WEIGHT;
        if (sx >= sw - 1) {
            sx = sw - 1;
            weight = 0;
            if (xmax == dw)
                xmax = i;
        }
        x_taps[i].index = sx;
        x_taps[i].weight = weight;
    }
    // No clamp: the row kernel takes a single row at the bottom.
    for (int32_t j = 0; j < dh; ++j) {
        y_taps[j].index = (int32_t)(((2 * (int64_t)j + 1) * ry - 1) / 2);
        y_taps[j].weight = HALF_WEIGHT;
    }
    resize_bilinear_rows(src->data, src->step, dst->data, dst->step, sw, sh, dw, dh, 1, xmax, x_taps, y_taps, row_a,
                         row_b);
    scratch_release(&scratch);
    return true;
}
