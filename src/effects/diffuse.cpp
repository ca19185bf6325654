// Diffuse: every output sample is copied from a source sample a random
// distance down and to the right (the same distance on both axes), clamped
// to the last row and column. One rand per output sample, columns outer.
#include "effects/diffuse.h"

#include "platform/dispatch.h"
#include "frame/frame.h"
#include "platform/random.h"

namespace {

constexpr double PIXEL_SPREAD = DIFFUSE_PIXEL_SPREAD;
constexpr double CHROMA_SPREAD = DIFFUSE_CHROMA_SPREAD;

// The offset of the next sample (see diffuse_offset_of).
inline int32_t diffuse_offset(RandStream *rand, double spread)
{
    return diffuse_offset_of(rand_next(rand), spread);
}

void diffuse_rgb24(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    for (int32_t x = 1; x < width; ++x)
        for (int32_t y = 1; y < height; ++y) {
            const int32_t d = diffuse_offset(rand, PIXEL_SPREAD);
            const int64_t from = (int64_t)min_int32(y + d, height - 1) * width + min_int32(x + d, width - 1);
            const int64_t to = (int64_t)y * width + x;
            dst[3 * to] = src[3 * from];
            dst[3 * to + 1] = src[3 * from + 1];
            dst[3 * to + 2] = src[3 * from + 2];
        }
}

// One plane of `width` x `height` samples, row stride `width`, from byte
// offset `plane`; the offset of each sample is drawn with `spread`. A second
// plane (I420 V) follows the same offsets when `twin` is not negative.
void diffuse_planes(RandStream *rand, const uint8_t *src, uint8_t *dst, int64_t plane, int64_t twin, int32_t width,
                    int32_t height, double spread)
{
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) {
            const int32_t d = diffuse_offset(rand, spread);
            const int64_t from = (int64_t)min_int32(y + d, height - 1) * width + min_int32(x + d, width - 1);
            const int64_t to = (int64_t)y * width + x;
            dst[plane + to] = src[plane + from];
            if (twin >= 0)
                dst[twin + to] = src[twin + from];
        }
}

void diffuse_yuy2(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    const int64_t bytes = 2 * (int64_t)width * height;
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) {
            const int32_t d = diffuse_offset(rand, PIXEL_SPREAD);
            const int64_t k = (int64_t)min_int32(y + d, height - 1) * width + min_int32(x + d, width - 1);
            const int64_t e = (int64_t)y * width + x;
            dst[2 * e] = src[2 * k];
            // An odd pixel takes the V of the source pixel's pair, an even one
            // its U. With an odd pixel count the last pair has no V byte; that
            // read would leave the frame, so that output chroma stays as it is.
            const int64_t chroma = 4 * (k / 2) + ((e & 1) ? 3 : 1);
            if (chroma < bytes)
                dst[2 * e + 1] = src[chroma];
        }
}

} // namespace

bool fx_video_diffuse_plain(RandStream *rand, const uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                            int32_t format)
{
    // Every source lies at or below and at or right of its output, and the
    // traversal runs left to right, top to bottom: in place, each read finds
    // a sample not yet overwritten. (A YUY2 chroma read is the pair's byte,
    // which can sit beside a pixel already written; in place it then sees
    // the new value.)
    switch (format) {
    case CAMFX_EFFECT_RGB24: diffuse_rgb24(rand, src, dst, width, height); break;
    case CAMFX_EFFECT_I420:
        diffuse_planes(rand, src, dst, 0, -1, width, height, PIXEL_SPREAD);
        if (width / 2 > 0 && height / 2 > 0)
            diffuse_planes(rand, src, dst, i420_u_offset(width, height), i420_v_offset(width, height), width / 2,
                           height / 2, CHROMA_SPREAD);
        break;
    case CAMFX_EFFECT_YUY2: diffuse_yuy2(rand, src, dst, width, height); break;
    }
    return true;
}

namespace {

constexpr DiffuseKernels diffuse_kernels_at(int32_t level)
{
    DiffuseKernels k = {fx_video_diffuse_plain};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_SSE2)
        k.diffuse = fx_video_diffuse_fast;
    if (level >= CPU_AVX2)
        k.diffuse = fx_video_diffuse_avx2;
#endif
    (void)level;
    return k;
}

} // namespace

const DiffuseKernels &diffuse_kernels()
{
    return kernels_for_level<DiffuseKernels, diffuse_kernels_at>();
}

int32_t fx_video_diffuse_run(RandStream *rand, uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                             int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (width <= 0 || height <= 0)
        return 0;
    if (!diffuse_kernels().diffuse(rand, src, dst, width, height, format))
        fx_video_diffuse_plain(rand, src, dst, width, height, format);
    return 0;
}
