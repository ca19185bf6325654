// Per-pixel colour effects: grey, negative and the pseudo-colour ramp.
#include <string.h>

#include "effects/colour.h"
#include "platform/dispatch.h"
#include "frame/frame.h"

bool fx_video_gray_plain(uint8_t *frame, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    switch (format) {
    case CAMFX_EFFECT_RGB24:
        for (int32_t i = 0; i < n; ++i) {
            uint8_t *pixel = frame + 3 * (int64_t)i;
            const uint8_t luma = luma_rbg(pixel[0], pixel[1], pixel[2]);
            pixel[0] = luma;
            pixel[1] = luma;
            pixel[2] = luma;
        }
        break;
    case CAMFX_EFFECT_I420:
        // Luma stays; both chroma planes become neutral.
        memset(frame + n, NEUTRAL_CHROMA, (size_t)(n / 2));
        break;
    case CAMFX_EFFECT_YUY2: yuy2_fill_pair_chroma(frame, n, NEUTRAL_CHROMA); break;
    }
    return true;
}

bool fx_video_negative_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    const int64_t bytes = frame_bytes(width, height, format);
    // Byte i is read before it is written, so src == dst works.
    for (int64_t i = 0; i < bytes; ++i)
        dst[i] = (uint8_t)(255 - src[i]);
    return true;
}

bool fx_video_pseudo_plain(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    const int32_t n = pixel_count(width, height);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t *in = src + 3 * (int64_t)i;
        pseudo_ramp(luma_bgr(in[0], in[1], in[2]), dst + 3 * (int64_t)i);
    }
    return true;
}

namespace {

constexpr ColourKernels colour_kernels_at(int32_t level)
{
    ColourKernels k = {fx_video_gray_plain, fx_video_negative_plain, fx_video_pseudo_plain};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_SSE2) {
        k.gray = fx_video_gray_sse2;
        k.negative = fx_video_negative_sse2;
    }
    if (level >= CPU_AVX2) {
        k.gray = fx_video_gray_avx2;
        k.negative = fx_video_negative_avx2;
        k.pseudo = fx_video_pseudo_avx2;
    }
#endif
    (void)level;
    return k;
}

} // namespace

const ColourKernels &colour_kernels()
{
    return kernels_for_level<ColourKernels, colour_kernels_at>();
}

// The exports: format checks here, then the kernel of the level in use, or
// the plain one where that kernel leaves the call to it.
extern "C" int32_t FxVideoGray(uint8_t *frame, int32_t width, int32_t height, int32_t format)
{
    if (format < CAMFX_EFFECT_RGB24 || format > CAMFX_EFFECT_YUY2)
        return unknown_format_result(format);
    if (!colour_kernels().gray(frame, width, height, format))
        fx_video_gray_plain(frame, width, height, format);
    return 0;
}

extern "C" int32_t FxVideoNegative(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    if (format < CAMFX_EFFECT_RGB24 || format > CAMFX_EFFECT_YUY2)
        return unknown_format_result(format);
    if (!colour_kernels().negative(src, dst, width, height, format))
        fx_video_negative_plain(src, dst, width, height, format);
    return 0;
}

extern "C" void FxVideoPseudo(uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    if (!colour_kernels().pseudo(src, dst, width, height))
        fx_video_pseudo_plain(src, dst, width, height);
}
