// Chroma-key overlays: a full-size decoration picture over the live frame
// (FxVideoFrame) and a sprite pasted in place along one edge of the frame
// (FxVideoAnimate). Magenta is the key: a B, G, R test in RGB24, value
// ranges around magenta's Y 105, U 212, V 235 in I420 and YUY2.
#include "effects/overlay.h"

#include "platform/dispatch.h"
#include "frame/frame.h"
#include "frame/planes.h"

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

// The four pixels of each group in row order, the last deciding the
// chroma, as frame_i420 writes them.
void frame_i420_rows_plain(const I420Rows &live, const I420RowsOut &dst, const I420Rows &picture, int32_t chroma_width)
{
    for (int32_t cx = 0; cx < chroma_width; ++cx) {
        bool key = false;
        for (int32_t k = 0; k < 4; ++k) {
            const int64_t x = 2 * (int64_t)cx + k % 2;
            const uint8_t *l = k < 2 ? live.y0 : live.y1, *p = k < 2 ? picture.y0 : picture.y1;
            key = is_frame_key_yuv(p[x], picture.u[cx], picture.v[cx]);
            (k < 2 ? dst.y0 : dst.y1)[x] = key ? l[x] : p[x];
        }
        dst.u[cx] = key ? live.u[cx] : picture.u[cx];
        dst.v[cx] = key ? live.v[cx] : picture.v[cx];
    }
}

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
    OverlayKernels k = {fx_video_frame_plain, frame_i420_rows_plain};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_SSE2)
        k = {fx_video_frame_sse2, frame_i420_rows_sse2};
    if (level >= CPU_AVX2)
        k = {fx_video_frame_avx2, frame_i420_rows_avx2};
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

// The overlays on frames, in the export layouts. The 32-bit layouts are
// not taken: which frame's fourth byte the output should carry where the
// picture or the sprite shows is a choice the exports do not make.
namespace {

uint8_t *row_of(const camfx_frame &frame, int32_t p, int32_t y)
{
    return frame.plane[p] + (int64_t)y * frame.stride[p];
}

// The rows of chroma row cy of an I420 frame.
I420Rows rows_of(const camfx_frame &f, int32_t cy)
{
    return {row_of(f, 0, 2 * cy), row_of(f, 0, 2 * cy + 1), row_of(f, 1, cy), row_of(f, 2, cy)};
}

I420RowsOut rows_out_of(const camfx_frame &f, int32_t cy)
{
    return {row_of(f, 0, 2 * cy), row_of(f, 0, 2 * cy + 1), row_of(f, 1, cy), row_of(f, 2, cy)};
}

} // namespace

extern "C" camfx_result camfx_frame_overlay(const camfx_frame *live, const camfx_frame *dst, const camfx_frame *picture)
{
    if (check_effect_frames(live, dst, EFFECT_LAYOUTS, FrameSharing::SEPARATE) != CAMFX_OK ||
        check_effect_frames(picture, dst, EFFECT_LAYOUTS, FrameSharing::SEPARATE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    const camfx_frame &l = *live, &d = *dst, &p = *picture;
    const int32_t format = effect_format_of(l.layout);
    if (frame_is_packed(l) && frame_is_packed(d) && frame_is_packed(p)) {
        fx_video_frame(l.plane[0], d.plane[0], p.plane[0], l.width, l.height, format);
    } else if (l.layout == CAMFX_LAYOUT_I420) {
        // Each chroma row with its two luma rows.
        for (int32_t cy = 0; cy < l.height / 2; ++cy)
            overlay_kernels().i420_rows(rows_of(l, cy), rows_out_of(d, cy), rows_of(p, cy), l.width / 2);
    } else {
        // BGR pixels and YUY2 pairs (even widths) are rows of their own.
        for (int32_t y = 0; y < l.height; ++y)
            fx_video_frame(row_of(l, 0, y), row_of(d, 0, y), row_of(p, 0, y), l.width, 1, format);
    }
    return CAMFX_OK;
}

extern "C" camfx_result camfx_animate(const camfx_frame *frame, const camfx_frame *sprite)
{
    if (check_effect_frame(frame, EFFECT_LAYOUTS) != CAMFX_OK ||
        check_effect_frame(sprite, layout_bit(frame->layout)) != CAMFX_OK || frames_share_memory(*frame, *sprite))
        return CAMFX_BAD_ARGUMENT;
    const camfx_frame &f = *frame, &s = *sprite;
    // The sprite's top-left part that fits; even sides stay even.
    const int32_t sw = min_int32(s.width, f.width), sh = min_int32(s.height, f.height);
    // Along the first rows in memory for BGR, along the last ones otherwise.
    const int32_t b = f.layout == CAMFX_LAYOUT_BGR ? 0 : f.height - sh;
    for (int32_t i = 0; i < sh; ++i) {
        const uint8_t *from = row_of(s, 0, i);
        uint8_t *to = row_of(f, 0, b + i);
        for (int32_t j = 0; j < sw; ++j) {
            if (f.layout == CAMFX_LAYOUT_BGR) {
                if (!is_key_bgr(from + 3 * j)) {
                    to[3 * j] = from[3 * j];
                    to[3 * j + 1] = from[3 * j + 1];
                    to[3 * j + 2] = from[3 * j + 2];
                }
                continue;
            }
            const int32_t step = f.layout == CAMFX_LAYOUT_YUY2 ? 2 : 1;
            if (from[step * j] != SPRITE_KEY_LUMA)
                to[step * j] = from[step * j];
        }
        // YUY2: each pair's U and V, both or neither.
        if (f.layout == CAMFX_LAYOUT_YUY2)
            for (int32_t m = 0; m < sw / 2; ++m)
                if (!is_sprite_key_chroma(from[4 * m + 1], from[4 * m + 3])) {
                    to[4 * m + 1] = from[4 * m + 1];
                    to[4 * m + 3] = from[4 * m + 3];
                }
    }
    if (f.layout == CAMFX_LAYOUT_I420)
        for (int32_t i = 0; i < sh / 2; ++i) {
            const uint8_t *su = row_of(s, 1, i), *sv = row_of(s, 2, i);
            uint8_t *fu = row_of(f, 1, b / 2 + i), *fv = row_of(f, 2, b / 2 + i);
            for (int32_t j = 0; j < sw / 2; ++j)
                if (!is_sprite_key_chroma(su[j], sv[j])) {
                    fu[j] = su[j];
                    fv[j] = sv[j];
                }
        }
    return CAMFX_OK;
}
