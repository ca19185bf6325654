// Relief effects: each pixel's luma differenced against one diagonal
// neighbour. Relievo looks one row down and one column left, Engrave one
// row up and one column right, Wobble two rows up and two columns left.
#include <string.h>

#include "effects/relief.h"

#include "platform/dispatch.h"
#include "frame/frame.h"

namespace {

// a - b + 128 limited to a byte.
inline uint8_t relief_value(int32_t a, int32_t b)
{
    return (uint8_t)clamp_int32(a - b + 128, 0, 255);
}

void fill_luma_buffer(const uint8_t *frame, uint8_t *luma_buffer, int32_t n)
{
    for (int64_t i = 0; i < n; ++i) {
        const uint8_t *pixel = frame + 3 * i;
        luma_buffer[i] = luma_bgr(pixel[0], pixel[1], pixel[2]);
    }
}

inline void write_grey(uint8_t *frame, int64_t pixel, uint8_t v)
{
    uint8_t *p = frame + 3 * pixel;
    p[0] = v;
    p[1] = v;
    p[2] = v;
}

// Luma byte of pixel index p: the Y plane of I420, the even bytes of YUY2.
inline int64_t luma_index(int64_t p, int32_t format)
{
    return format == CAMFX_EFFECT_YUY2 ? 2 * p : p;
}

// Both YUV layouts end with all chroma neutral.
void neutralise_chroma(uint8_t *frame, int32_t n, int32_t format)
{
    if (format == CAMFX_EFFECT_I420)
        memset(frame + n, NEUTRAL_CHROMA, (size_t)(n / 2));
    else
        yuy2_fill_chroma(frame, n, NEUTRAL_CHROMA);
}

} // namespace

bool fx_video_relievo_plain(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    if (format == CAMFX_EFFECT_RGB24) {
        fill_luma_buffer(frame, luma_buffer, n);
        for (int32_t y = 0; y + 1 < height; ++y)
            for (int32_t x = 1; x < width; ++x) {
                const int64_t here = (int64_t)y * width + x;
                write_grey(frame, here, relief_value(luma_buffer[here], luma_buffer[here + width - 1]));
            }
        return true;
    }
    // Top to bottom: row y is finished before row y + 1, its only other
    // input, changes.
    for (int32_t y = 0; y + 1 < height; ++y)
        for (int32_t x = 1; x < width; ++x) {
            const int64_t here = (int64_t)y * width + x;
            uint8_t *luma = frame + luma_index(here, format);
            *luma = relief_value(*luma, frame[luma_index(here + width - 1, format)]);
        }
    neutralise_chroma(frame, n, format);
    return true;
}

bool fx_video_engrave_plain(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    if (format == CAMFX_EFFECT_RGB24) {
        fill_luma_buffer(frame, luma_buffer, n);
        for (int32_t y = 1; y < height; ++y)
            for (int32_t x = 0; x + 1 < width; ++x) {
                const int64_t here = (int64_t)y * width + x;
                write_grey(frame, here, relief_value(luma_buffer[here], luma_buffer[here - width + 1]));
            }
        return true;
    }
    // Bottom to top, so that the row above is still the input.
    for (int32_t y = height - 1; y >= 1; --y)
        for (int32_t x = 0; x + 1 < width; ++x) {
            const int64_t here = (int64_t)y * width + x;
            uint8_t *luma = frame + luma_index(here, format);
            *luma = relief_value(*luma, frame[luma_index(here - width + 1, format)]);
        }
    neutralise_chroma(frame, n, format);
    return true;
}

bool fx_video_wobble_plain(const uint8_t *src, uint8_t *dst, uint8_t *luma_buffer, int32_t width, int32_t height)
{
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    // The whole luma plane is taken before any write, so dst may be src.
    fill_luma_buffer(src, luma_buffer, n);
    for (int32_t y = 2; y < height; ++y)
        for (int32_t x = 2; x < width; ++x) {
            const int64_t here = (int64_t)y * width + x;
            const int32_t d = luma_buffer[here] - luma_buffer[here - 2 * (int64_t)width - 2];
            write_grey(dst, here, (uint8_t)(d > 0 ? d / 2 : 0));
        }
    return true;
}

namespace {

constexpr ReliefKernels relief_kernels_at(int32_t level)
{
    ReliefKernels k = {fx_video_relievo_plain, fx_video_engrave_plain, fx_video_wobble_plain};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_SSE2)
        k = {fx_video_relievo_sse2, fx_video_engrave_sse2, fx_video_wobble_sse2};
    if (level >= CPU_AVX2)
        k = {fx_video_relievo_avx2, fx_video_engrave_avx2, fx_video_wobble_avx2};
#endif
    (void)level;
    return k;
}

} // namespace

const ReliefKernels &relief_kernels()
{
    return kernels_for_level<ReliefKernels, relief_kernels_at>();
}

extern "C" int32_t FxVideoRelievo(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (!relief_kernels().relievo(frame, luma_buffer, width, height, format))
        fx_video_relievo_plain(frame, luma_buffer, width, height, format);
    return 0;
}

extern "C" int32_t FxVideoEngrave(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (!relief_kernels().engrave(frame, luma_buffer, width, height, format))
        fx_video_engrave_plain(frame, luma_buffer, width, height, format);
    return 0;
}

extern "C" void FxVideoWobble(uint8_t *src, uint8_t *dst, uint8_t *luma_buffer, int32_t width, int32_t height)
{
    if (!relief_kernels().wobble(src, dst, luma_buffer, width, height))
        fx_video_wobble_plain(src, dst, luma_buffer, width, height);
}
