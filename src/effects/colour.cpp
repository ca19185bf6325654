// Per-pixel colour effects: grey, negative and the pseudo-colour ramp.
#include <string.h>

#include "effects/colour.h"
#include "frame/frame.h"
#include "platform/cpu.h"

// Works in place and returns 0 for every format; a code outside the three cases leaves the frame
// untouched.
int32_t fx_video_gray_plain(uint8_t *frame, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    // Must come before the switch: a negative n turned into size_t would make the I420 memset
    // length enormous.
    if (n <= 0)
        return 0;
    switch (format) {
    case CAMFX_EFFECT_RGB24:
        for (int32_t i = 0; i < n; ++i) {
            // Widened before use as an offset, since 3 * i passes the 32-bit range once i exceeds
            // 715827882.
            uint8_t *pixel = frame + 3 * (int64_t)i;
            const uint8_t luma = luma_rbg(pixel[0], pixel[1], pixel[2]);
            pixel[0] = luma;
            pixel[1] = luma;
            pixel[2] = luma;
        }
        break;
    // U and V lie back to back after the n luma bytes, so one fill covers both: at 640x480, 153600
    // bytes from offset 307200.
    case CAMFX_EFFECT_I420:
        // Luma stays; both chroma planes become neutral.
        memset(frame + n, NEUTRAL_CHROMA, (size_t)(n / 2));
        break;
    case CAMFX_EFFECT_YUY2:
        // Each step covers two pixels in four bytes, Y0 U Y1 V. With an odd n the last pixel is
        // left as it is.
        for (int32_t i = 0; i < n / 2; ++i) {
            frame[4 * (int64_t)i + 1] = NEUTRAL_CHROMA;
            frame[4 * (int64_t)i + 3] = NEUTRAL_CHROMA;
        }
        break;
    }
    return 0;
}

int32_t fx_video_negative_plain(uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                                int32_t format)
{
    // The format matters only for the byte count: luma and chroma bytes are inverted alike, and a
    // count of 0 skips the loop.
    const int64_t bytes = frame_bytes(width, height, format);
    // Byte i is read before it is written, so src == dst works.
    for (int64_t i = 0; i < bytes; ++i)
        dst[i] = (uint8_t)(255 - src[i]);
    return 0;
}

void fx_video_pseudo_plain(uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    const int32_t n = pixel_count(width, height);
    for (int32_t i = 0; i < n; ++i) {
        const uint8_t *in = src + 3 * (int64_t)i;
        const int32_t luma = luma_bgr(in[0], in[1], in[2]);
        int32_t b, g, r;
        // Four segments, each running 0..252 or 252..0: the ramp steps by
        // 3 at the seams (63 -> (255, 252, 0), 64 -> (252, 255, 0)).
        if (luma < 64) {
            // For example, luma 100 falls in the second segment and gives b = 4 * 27 = 108, g =
            // 255, r = 0.
            b = 255, g = 4 * luma, r = 0;
        } else if (luma < 128) {
            b = 4 * (127 - luma), g = 255, r = 0;
        } else if (luma < 192) {
            b = 0, g = 255, r = 4 * (luma - 128);
        } else {
            b = 0, g = 4 * (255 - luma), r = 255;
        }
        uint8_t *out = dst + 3 * (int64_t)i;
        out[0] = (uint8_t)b;
        out[1] = (uint8_t)g;
        out[2] = (uint8_t)r;
    }
}

// The exports: format checks here, then the vector version when the build
// and the processor have one, else the plain one.
extern "C" int32_t FxVideoGray(uint8_t *frame, int32_t width, int32_t height, int32_t format)
{
    // Checked before the dispatch because the plain version would return 0 for an unknown code and
    // the vector version accepts known formats only.
    if (format < CAMFX_EFFECT_RGB24 || format > CAMFX_EFFECT_YUY2)
        return unknown_format_result(format);
#ifdef CAMFX_SIMD
    if (cpu_level() != CPU_PLAIN)
        return fx_video_gray_simd(frame, width, height, format);
#endif
    return fx_video_gray_plain(frame, width, height, format);
}

extern "C" int32_t FxVideoNegative(uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                                   int32_t format)
{
    if (format < CAMFX_EFFECT_RGB24 || format > CAMFX_EFFECT_YUY2)
        return unknown_format_result(format);
#ifdef CAMFX_SIMD
    // The vector version hands buffers where dst starts inside src back to the plain loop, so
    // overlap gives the same bytes either way.
    if (cpu_level() != CPU_PLAIN)
        return fx_video_negative_simd(src, dst, width, height, format);
#endif
    return fx_video_negative_plain(src, dst, width, height, format);
}

extern "C" void FxVideoPseudo(uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
#ifdef CAMFX_SIMD
    // Below AVX2 this call still ends in the plain version, which also finishes the last n % 32
    // pixels of the AVX2 path.
    if (cpu_level() != CPU_PLAIN) {
        fx_video_pseudo_simd(src, dst, width, height);
        return;
    }
#endif
    fx_video_pseudo_plain(src, dst, width, height);
}
