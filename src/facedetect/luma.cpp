// The luma image the detector scans: extraction, the plain halving, and the
// table that chooses the halving kernel.
#include "facedetect/luma.h"

#include <string.h>

#include "camfx/camfx.h"
#include "facedetect/core/core.h"
#include "facedetect/luma_wasm.h"
#include "facedetect/luma_x86.h"
#include "platform/cpu.h"
#include "platform/dispatch.h"
#include "platform/pool.h"
#include "platform/simd.h"

// Turns a camera frame into the half-size luma image through a function table picked by CPU level.
// The table starts from half_luma_plain, which extracts full-size luma into a temporary buffer and
// lets resize_bilinear shrink it; SIMD kernels replace that entry where the build and level offer
// them. Callers of half_luma thus get the same contract whichever kernel runs.
void extract_luma(const uint8_t *frame, uint8_t *luma, int32_t width, int32_t height, int32_t format)
{
    const size_t w = (size_t)width;
    switch (format) {
    case CAMFX_TRACK_BGRX_BOTTOM_UP:
    case CAMFX_TRACK_BGR_BOTTOM_UP: {
        const size_t pixel_bytes = format == CAMFX_TRACK_BGRX_BOTTOM_UP ? 4 : 3;
        for (int32_t r = 0; r < height; ++r) {
            // Stored rows run from the bottom up: with height 4, picture row 0 comes from stored
            // row 3.
            const uint8_t *row = frame + (size_t)(height - 1 - r) * w * pixel_bytes;
            uint8_t *out = luma + (size_t)r * w;
            for (size_t c = 0; c < w; ++c)
                out[c] = row[c * pixel_bytes + 1];
        }
        break;
    }
    // The Y plane comes first in I420, so one copy suffices and chroma is never read.
    case CAMFX_TRACK_I420: memcpy(luma, frame, w * (size_t)height); break;
    case CAMFX_TRACK_YUY2:
    case CAMFX_TRACK_UYVY: {
        // Y sits at even bytes in YUY2 and odd bytes in UYVY.
        const size_t offset = format == CAMFX_TRACK_UYVY ? 1 : 0;
        const size_t n = w * (size_t)height;
        for (size_t p = 0; p < n; ++p)
            luma[p] = frame[2 * p + offset];
        break;
    }
    }
}

bool half_luma_plain(const uint8_t *frame, int32_t width, int32_t height, int32_t format, uint8_t *half,
                     int32_t half_step)
{
    uint8_t *luma = (uint8_t *)pool_allocate(NON_PAGED_POOL, (size_t)width * (size_t)height, ALLOC_TAG);
    if (!luma)
        return false;
    extract_luma(frame, luma, width, height, format);
    Matrix full, half_matrix;
    // The headers wrap existing memory, so luma must stay allocated until the resize returns.
    matrix_init_header(&full, height, width, MATRIX_DEPTH_U8, luma, width);
    matrix_init_header(&half_matrix, height / 2, width / 2, MATRIX_DEPTH_U8, half, half_step);
    const bool halved = resize_bilinear(&full, &half_matrix, 1);
    pool_free(luma);
    return halved;
}

namespace {

constexpr LumaKernels kernels_at(int32_t level)
{
    LumaKernels kernels = {half_luma_plain};
#ifdef CAMFX_X86_KERNELS
    // Levels above CPU_SSE2 keep this kernel too.
    if (level >= CPU_SSE2)
        kernels.half_luma = half_luma_sse2;
#endif
#ifdef CAMFX_WASM_KERNELS
    if (level >= CPU_SIMD128)
        kernels.half_luma = half_luma_simd128;
#endif
    (void)level;
    return kernels;
}

} // namespace

const LumaKernels &luma_kernels_at(int32_t level)
{
    return kernels_of_level<LumaKernels, kernels_at>(level);
}

const LumaKernels &luma_kernels()
{
    return kernels_for_level<LumaKernels, kernels_at>();
}

bool half_luma(const uint8_t *frame, int32_t width, int32_t height, int32_t format, uint8_t *half, int32_t half_step)
{
    return luma_kernels().half_luma(frame, width, height, format, half, half_step);
}
