// Diffuse: every output sample is copied from a source sample a random
// distance down and to the right (the same distance on both axes), clamped
// to the last row and column. One rand per output sample, columns outer.
#include "effects/diffuse.h"

#include "frame/frame.h"
#include "frame/planes.h"
#include "platform/dispatch.h"
#include "platform/random.h"

namespace {

constexpr double PIXEL_SPREAD = DIFFUSE_PIXEL_SPREAD;
constexpr double CHROMA_SPREAD = DIFFUSE_CHROMA_SPREAD;

// The offset of the next sample (see diffuse_offset_of).
inline int32_t diffuse_offset(RandStream *rand, double spread)
{
    return diffuse_offset_of(rand_next(rand), spread);
}

// Pixels of `n` bytes from row 1 and column 1.
void diffuse_pixels(RandStream *rand, const DiffuseFrames &f)
{
    const int32_t width = f.width, height = f.height, n = f.pixel_bytes;
    for (int32_t x = 1; x < width; ++x)
        for (int32_t y = 1; y < height; ++y) {
            const int32_t d = diffuse_offset(rand, PIXEL_SPREAD);
            const uint8_t *from = f.src[0] + (int64_t)min_int32(y + d, height - 1) * f.src_stride[0] +
                                  (int64_t)n * min_int32(x + d, width - 1);
            uint8_t *to = f.dst[0] + (int64_t)y * f.dst_stride[0] + (int64_t)n * x;
            for (int32_t b = 0; b < n; ++b)
                to[b] = from[b];
        }
}

// Plane p of the frames, `width` x `height` samples, the offset of each
// sample drawn with `spread`. A second plane (I420 V) follows the same
// offsets when `twin` is not negative.
void diffuse_planes(RandStream *rand, const DiffuseFrames &f, int32_t p, int32_t twin, int32_t width, int32_t height,
                    double spread)
{
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) {
            const int32_t d = diffuse_offset(rand, spread);
            const int64_t sy = min_int32(y + d, height - 1), sx = min_int32(x + d, width - 1);
            f.dst[p][(int64_t)y * f.dst_stride[p] + x] = f.src[p][sy * f.src_stride[p] + sx];
            if (twin >= 0)
                f.dst[twin][(int64_t)y * f.dst_stride[twin] + x] = f.src[twin][sy * f.src_stride[twin] + sx];
        }
}

void diffuse_yuy2(RandStream *rand, const DiffuseFrames &f)
{
    const int32_t width = f.width, height = f.height;
    for (int32_t x = 0; x < width; ++x)
        for (int32_t y = 0; y < height; ++y) {
            const int32_t d = diffuse_offset(rand, PIXEL_SPREAD);
            int64_t luma, chroma;
            diffuse_yuy2_source(f, y, x, min_int32(y + d, height - 1), min_int32(x + d, width - 1), &luma, &chroma);
            uint8_t *to = f.dst[0] + (int64_t)y * f.dst_stride[0] + 2 * (int64_t)x;
            to[0] = f.src[0][luma];
            // With an odd pixel count that read would leave the frame, so
            // that output chroma stays as it is.
            if (chroma >= 0)
                to[1] = f.src[0][chroma];
        }
}

} // namespace

DiffuseFrames diffuse_packed_frames(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    DiffuseFrames f = {};
    f.width = width;
    f.height = height;
    f.packed = true;
    f.same = src == dst;
    f.overlap = !f.same && frames_overlap(src, dst, frame_bytes(width, height, format));
    f.src[0] = src;
    f.dst[0] = dst;
    switch (format) {
    case CAMFX_EFFECT_I420: {
        const int64_t u = i420_u_offset(width, height), v = i420_v_offset(width, height);
        f.kind = DIFFUSE_I420;
        f.src[1] = src + u;
        f.src[2] = src + v;
        f.dst[1] = dst + u;
        f.dst[2] = dst + v;
        f.src_stride[0] = f.dst_stride[0] = width;
        f.src_stride[1] = f.src_stride[2] = f.dst_stride[1] = f.dst_stride[2] = width / 2;
        break;
    }
    case CAMFX_EFFECT_YUY2:
        f.kind = DIFFUSE_YUY2;
        f.src_stride[0] = f.dst_stride[0] = 2 * (int64_t)width;
        break;
    default:
        f.kind = DIFFUSE_PIXELS;
        f.pixel_bytes = 3;
        f.src_stride[0] = f.dst_stride[0] = 3 * (int64_t)width;
        break;
    }
    return f;
}

DiffuseFrames diffuse_strided_frames(const camfx_frame &src, const camfx_frame &dst)
{
    DiffuseFrames f = {};
    f.width = src.width;
    f.height = src.height;
    f.packed = false;
    f.same = same_frame(src, dst);
    f.overlap = false;
    f.kind = src.layout == CAMFX_LAYOUT_I420 ? DIFFUSE_I420
                                             : (src.layout == CAMFX_LAYOUT_YUY2 ? DIFFUSE_YUY2 : DIFFUSE_PIXELS);
    f.pixel_bytes = src.layout == CAMFX_LAYOUT_BGR ? 3 : 4;
    for (int32_t p = 0; p < layout_plane_count(src.layout); ++p) {
        f.src[p] = src.plane[p];
        f.src_stride[p] = src.stride[p];
        f.dst[p] = dst.plane[p];
        f.dst_stride[p] = dst.stride[p];
    }
    return f;
}

bool fx_video_diffuse_plain(RandStream *rand, const DiffuseFrames &f)
{
    // Every source lies at or below and at or right of its output, and the
    // traversal runs left to right, top to bottom: in place, each read finds
    // a sample not yet overwritten. (A YUY2 chroma read is the pair's byte,
    // which can sit beside a pixel already written; in place it then sees
    // the new value.)
    switch (f.kind) {
    case DIFFUSE_PIXELS: diffuse_pixels(rand, f); break;
    case DIFFUSE_I420:
        diffuse_planes(rand, f, 0, -1, f.width, f.height, PIXEL_SPREAD);
        if (f.width / 2 > 0 && f.height / 2 > 0)
            diffuse_planes(rand, f, 1, 2, f.width / 2, f.height / 2, CHROMA_SPREAD);
        break;
    case DIFFUSE_YUY2: diffuse_yuy2(rand, f); break;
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
    fx_video_diffuse(rand, diffuse_packed_frames(src, dst, width, height, format));
    return 0;
}

void fx_video_diffuse(RandStream *rand, const DiffuseFrames &frames)
{
    if (!diffuse_kernels().diffuse(rand, frames))
        fx_video_diffuse_plain(rand, frames);
}
