// Chroma-key overlays: a full-size decoration picture over the live frame
// (FxVideoFrame) and a sprite pasted in place along one edge of the frame
// (FxVideoAnimate). Magenta is the key: a B, G, R test in RGB24, value
// ranges around magenta's Y 105, U 212, V 235 in I420 and YUY2.
#include "effects/overlay.h"

#include "platform/dispatch.h"
#include "frame/frame.h"

namespace {

// Takes dst[i] from live when `from_live`, else from picture; nothing when i
// lies outside the frame (odd sizes put some chroma positions there).
inline void pick(uint8_t *dst, const uint8_t *live, const uint8_t *picture, int64_t i, int64_t bytes, bool from_live)
{
    if (i < bytes)
        dst[i] = from_live ? live[i] : picture[i];
}

void frame_rgb24(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int64_t pixels)
{
    for (int64_t p = 0; p < pixels; ++p) {
        const int64_t at = 3 * p;
        const uint8_t *from = is_key_bgr(picture + at) ? live + at : picture + at;
        dst[at] = from[0];
        dst[at + 1] = from[1];
        dst[at + 2] = from[2];
    }
}

// Each chroma sample is written by all four pixels of its 2x2 group, so the
// group's last pixel in row order decides it. A pixel whose chroma would lie
// past the frame (odd sizes) cannot pass the key test: it shows the picture.
void frame_i420(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height)
{
    const int64_t bytes = frame_bytes(width, height, CAMFX_EFFECT_I420);
    const int64_t u_plane = i420_u_offset(width, height);
    const int64_t v_plane = i420_v_offset(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int64_t luma = (int64_t)y * width + x;
            const int64_t k = ((int64_t)(y / 2) * width) / 2 + x / 2;
            const int64_t u = u_plane + k, v = v_plane + k;
            const bool key = v < bytes && is_frame_key_yuv(picture[luma], picture[u], picture[v]);
            dst[luma] = key ? live[luma] : picture[luma];
            pick(dst, live, picture, u, bytes, key);
            pick(dst, live, picture, v, bytes, key);
        }
}

// The pair's chroma is written by both of its pixels, so the second decides.
// Pairs are counted from the start of each row (byte 4*(x/2) of the row).
void frame_yuy2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height)
{
    const int64_t bytes = frame_bytes(width, height, CAMFX_EFFECT_YUY2);
    for (int32_t y = 0; y < height; ++y) {
        const int64_t row = 2 * (int64_t)y * width;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t luma = row + 2 * (int64_t)x;
            const int64_t u = row + 4 * (int64_t)(x / 2) + 1, v = u + 2;
            const bool key = v < bytes && is_frame_key_yuv(picture[luma], picture[u], picture[v]);
            dst[luma] = key ? live[luma] : picture[luma];
            pick(dst, live, picture, u, bytes, key);
            pick(dst, live, picture, v, bytes, key);
        }
    }
}

// The sprite is a picture of sw x sh pixels laid over frame rows b .. b+sh-1
// from column 0; sw <= width and 0 <= b, b + sh <= height hold.
void animate_rgb24(uint8_t *frame, const uint8_t *sprite, int32_t width, int32_t sw, int32_t sh, int32_t b)
{
    for (int32_t i = 0; i < sh; ++i)
        for (int32_t j = 0; j < sw; ++j) {
            const uint8_t *from = sprite + 3 * ((int64_t)i * sw + j);
            if (is_key_bgr(from))
                continue;
            uint8_t *to = frame + 3 * ((int64_t)(b + i) * width + j);
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
        }
}

// With b + sh <= height every chroma position read or written lies inside
// its buffer, odd sizes included: chroma row b/2 + i stays below height/2
// and column j below width/2.
void animate_i420(uint8_t *frame, const uint8_t *sprite, int32_t width, int32_t height, int32_t sw, int32_t sh,
                  int32_t b)
{
    for (int32_t i = 0; i < sh; ++i)
        for (int32_t j = 0; j < sw; ++j) {
            const uint8_t y = sprite[(int64_t)i * sw + j];
            if (y != SPRITE_KEY_LUMA)
                frame[(int64_t)(b + i) * width + j] = y;
        }
    const int64_t sprite_u = i420_u_offset(sw, sh), sprite_v = i420_v_offset(sw, sh);
    const int64_t frame_u = i420_u_offset(width, height), frame_v = i420_v_offset(width, height);
    for (int32_t i = 0; i < sh / 2; ++i)
        for (int32_t j = 0; j < sw / 2; ++j) {
            const int64_t from = ((int64_t)i * sw) / 2 + j;
            const uint8_t u = sprite[sprite_u + from], v = sprite[sprite_v + from];
            if (is_sprite_key_chroma(u, v))
                continue;
            const int64_t to = ((int64_t)(b / 2 + i) * width) / 2 + j;
            frame[frame_u + to] = u;
            frame[frame_v + to] = v;
        }
}

// With an odd sprite width the last pair of a sprite row reaches one byte
// into the next row; on the last row that byte lies past the sprite, and
// such a pair's chroma is left alone (likewise past the frame's end).
void animate_yuy2(uint8_t *frame, const uint8_t *sprite, int32_t width, int32_t height, int32_t sw, int32_t sh,
                  int32_t b)
{
    const int64_t sprite_bytes = frame_bytes(sw, sh, CAMFX_EFFECT_YUY2);
    const int64_t bytes = frame_bytes(width, height, CAMFX_EFFECT_YUY2);
    for (int32_t i = 0; i < sh; ++i) {
        const int64_t from_row = 2 * (int64_t)i * sw;
        const int64_t to_row = 2 * (int64_t)(b + i) * width;
        for (int32_t j = 0; j < sw; ++j) {
            const uint8_t y = sprite[from_row + 2 * (int64_t)j];
            if (y != SPRITE_KEY_LUMA)
                frame[to_row + 2 * (int64_t)j] = y;
        }
        for (int64_t m = 0; 4 * m < 2 * (int64_t)sw; ++m) {
            const int64_t from = from_row + 4 * m + 1, to = to_row + 4 * m + 1;
            if (from + 2 >= sprite_bytes || to + 2 >= bytes)
                continue;
            const uint8_t u = sprite[from], v = sprite[from + 2];
            if (is_sprite_key_chroma(u, v))
                continue;
            frame[to] = u;
            frame[to + 2] = v;
        }
    }
}

} // namespace

bool fx_video_frame_plain(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                          int32_t format)
{
    switch (format) {
    case CAMFX_EFFECT_RGB24: frame_rgb24(live, dst, picture, (int64_t)width * height); break;
    case CAMFX_EFFECT_I420: frame_i420(live, dst, picture, width, height); break;
    case CAMFX_EFFECT_YUY2: frame_yuy2(live, dst, picture, width, height); break;
    }
    return true;
}

namespace {

constexpr OverlayKernels overlay_kernels_at(int32_t level)
{
    OverlayKernels k = {fx_video_frame_plain};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_SSE2)
        k.frame = fx_video_frame_sse2;
    if (level >= CPU_AVX2)
        k.frame = fx_video_frame_avx2;
#endif
    (void)level;
    return k;
}

} // namespace

const OverlayKernels &overlay_kernels()
{
    return kernels_for_level<OverlayKernels, overlay_kernels_at>();
}

void fx_video_frame(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                    int32_t format)
{
    if (!overlay_kernels().frame(live, dst, picture, width, height, format))
        fx_video_frame_plain(live, dst, picture, width, height, format);
}

extern "C" int32_t FxVideoFrame(uint8_t *live, uint8_t *dst, uint8_t *picture, int32_t width, int32_t height,
                                int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (width <= 0 || height <= 0)
        return 0;
    fx_video_frame(live, dst, picture, width, height, format);
    return 0;
}

extern "C" void FxVideoAnimate(uint8_t *frame, uint8_t *sprite, int32_t width, int32_t height, int32_t sprite_width,
                               int32_t sprite_height, int32_t format)
{
    if (width <= 0 || height <= 0)
        return;
    // From here on the sprite is a picture of the limited size: its row
    // strides and plane offsets follow the limited width and height.
    if (sprite_height >= height)
        sprite_height = height;
    if (sprite_width >= width)
        sprite_width = width;
    if (sprite_width <= 0 || sprite_height <= 0)
        return;
    // Along the first rows in memory for RGB24, along the last ones otherwise.
    const int32_t b = format == CAMFX_EFFECT_RGB24 ? 0 : height - sprite_height;
    if (sprite == nullptr)
        return;
    switch (format) {
    case CAMFX_EFFECT_RGB24: animate_rgb24(frame, sprite, width, sprite_width, sprite_height, b); break;
    case CAMFX_EFFECT_I420: animate_i420(frame, sprite, width, height, sprite_width, sprite_height, b); break;
    case CAMFX_EFFECT_YUY2: animate_yuy2(frame, sprite, width, height, sprite_width, sprite_height, b); break;
    default: break;
    }
}
