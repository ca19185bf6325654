// Crop-and-scale: FxVideoResize scales a window of percent per cent of the
// frame, top-left corner at (left, top), up to the whole frame; FxVideoZoom
// brings the percentage into 50..100 and the corner into the frame first.
//
// Every output byte blends a source sample P with its right neighbour R and
// its lower neighbour D by the position's fractions (in hundredths):
// (fy*D + (200 - fx - fy)*P + fx*R) / 200. A half-way column thus weighs
// 150 : 50, and the diagonal neighbour never takes part.
#include "effects/crop_scale.h"

#include "camfx/stream.h"
#include "frame/frame.h"
#include "frame/planes.h"
#include "platform/dispatch.h"

namespace {

// The samples of one plane as the blend reads them: `columns` x `rows`
// samples, `step` bytes apart within a row, row r starting at byte
// (r * row_bytes) >> row_shift after `first`.
struct Plane {
    const uint8_t *first;
    int32_t columns;
    int32_t rows;
    int64_t step;
    int64_t row_bytes;
    int32_t row_shift;
    bool packed;
};

inline int64_t row_start(const Plane &plane, int32_t row)
{
    return ((int64_t)row * plane.row_bytes) >> plane.row_shift;
}

// R is the next sample, which at a row's end is the first sample of the
// next row (in a packed buffer the next sample in memory, the same place
// for even sizes); D is the sample one row down. A neighbour that would lie
// outside the plane (below its last row, past its last sample) is replaced
// by P itself, which leaves the value of every in-plane blend unchanged
// where its weight is 0.
inline uint8_t blend(const Plane &plane, ResizePosition row, ResizePosition column)
{
    const int64_t at = row_start(plane, row.index) + column.index * plane.step;
    const uint32_t p = plane.first[at];
    const bool last_row = row.index == plane.rows - 1, last_column = column.index == plane.columns - 1;
    uint32_t r;
    if (last_row && last_column)
        r = p;
    else if (last_column && !plane.packed)
        r = plane.first[row_start(plane, row.index + 1)];
    else
        r = plane.first[at + plane.step];
    const uint32_t d = last_row ? p : plane.first[row_start(plane, row.index + 1) + column.index * plane.step];
    const uint32_t fx = (uint32_t)column.fraction, fy = (uint32_t)row.fraction;
    return (uint8_t)((fy * d + (200 - fx - fy) * p + fx * r) / 200);
}

inline Plane source_plane(const ResizeFrames &f, int32_t index, int32_t offset, int32_t columns, int32_t rows,
                          int64_t step)
{
    const ResizeSource &s = f.src[index];
    return {s.first + offset, columns, rows, step, s.row_bytes, s.row_shift, f.packed};
}

// One plane of samples `step` bytes apart, read from `source` and written
// to `out` (`offset` bytes into each pixel), its window from (left, top).
void resize_plane(const Plane &source, const ResizeOutput &out, int32_t offset, int32_t p, int32_t left, int32_t top)
{
    for (int32_t i = 0; i < source.rows; ++i) {
        const ResizePosition row = window_position(top, p, i, source.rows);
        uint8_t *line = out.first + (int64_t)i * out.stride + offset;
        for (int32_t x = 0; x < source.columns; ++x)
            line[x * source.step] = blend(source, row, window_position(left, p, x, source.columns));
    }
}

} // namespace

ResizeFrames resize_packed_frames(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    const int64_t bytes = frame_bytes(width, height, format);
    ResizeFrames f = {};
    f.width = width;
    f.height = height;
    f.packed = true;
    f.src_end = src + bytes;
    f.overlap = frames_overlap(src, dst, bytes);
    switch (format) {
    case CAMFX_EFFECT_I420: {
        // The first chroma plane's output goes right after the luma and the
        // second one right after the first: for even sizes the planes' own
        // offsets.
        const int32_t cw = width / 2, ch = height / 2;
        const int64_t u = i420_u_offset(width, height), v = i420_v_offset(width, height);
        f.kind = RESIZE_I420;
        f.src[0] = {src, width, 0};
        f.src[1] = {src + u, width, 1};
        f.src[2] = {src + v, width, 1};
        f.dst[0] = {dst, width};
        f.dst[1] = {dst + u, cw};
        f.dst[2] = {dst + u + (int64_t)ch * cw, cw};
        break;
    }
    case CAMFX_EFFECT_YUY2: {
        // The chroma output of an odd width runs (width - 1) / 2 pairs to a
        // row, drifting from the rows.
        const int64_t stride = 2 * (int64_t)width, pair_stride = 4 * (int64_t)(width / 2);
        f.kind = RESIZE_YUY2;
        f.src[0] = {src, stride, 0};
        f.src[1] = {src + 1, stride, 0};
        f.src[2] = {src + 3, stride, 0};
        f.dst[0] = {dst, stride};
        f.dst[1] = {dst + 1, pair_stride};
        f.dst[2] = {dst + 3, pair_stride};
        break;
    }
    default:
        f.kind = RESIZE_BGR;
        f.src[0] = {src, 3 * (int64_t)width, 0};
        f.dst[0] = {dst, 3 * (int64_t)width};
        break;
    }
    return f;
}

ResizeFrames resize_strided_frames(const camfx_frame &src, const camfx_frame &dst)
{
    ResizeFrames f = {};
    f.width = src.width;
    f.height = src.height;
    f.packed = false;
    f.overlap = false;
    switch (src.layout) {
    case CAMFX_LAYOUT_I420:
        f.kind = RESIZE_I420;
        for (int32_t p = 0; p < 3; ++p) {
            f.src[p] = {src.plane[p], src.stride[p], 0};
            f.dst[p] = {dst.plane[p], dst.stride[p]};
        }
        break;
    case CAMFX_LAYOUT_YUY2: {
        f.kind = RESIZE_YUY2;
        const int32_t offsets[3] = {0, 1, 3};
        for (int32_t p = 0; p < 3; ++p) {
            f.src[p] = {src.plane[0] + offsets[p], src.stride[0], 0};
            f.dst[p] = {dst.plane[0] + offsets[p], dst.stride[0]};
        }
        break;
    }
    default:
        f.kind = src.layout == CAMFX_LAYOUT_BGR ? RESIZE_BGR : RESIZE_QUAD;
        f.src[0] = {src.plane[0], src.stride[0], 0};
        f.dst[0] = {dst.plane[0], dst.stride[0]};
        break;
    }
    return f;
}

bool fx_video_resize_plain(const ResizeFrames &f, int32_t p, int32_t left, int32_t top)
{
    const int32_t width = f.width, height = f.height;
    switch (f.kind) {
    case RESIZE_BGR:
    case RESIZE_QUAD: {
        // Pixel by pixel, its bytes together: in place the order of reads
        // and writes is part of the result.
        const int32_t n = f.kind == RESIZE_BGR ? 3 : 4;
        Plane channel[4];
        for (int32_t b = 0; b < n; ++b)
            channel[b] = source_plane(f, 0, b, width, height, n);
        for (int32_t i = 0; i < height; ++i) {
            const ResizePosition row = window_position(top, p, i, height);
            uint8_t *line = f.dst[0].first + (int64_t)i * f.dst[0].stride;
            for (int32_t x = 0; x < width; ++x) {
                const ResizePosition column = window_position(left, p, x, width);
                for (int32_t b = 0; b < n; ++b)
                    line[(int64_t)n * x + b] = blend(channel[b], row, column);
            }
        }
        break;
    }
    case RESIZE_I420: {
        resize_plane(source_plane(f, 0, 0, width, height, 1), f.dst[0], 0, p, left, top);
        const int32_t cw = width / 2, ch = height / 2;
        for (int32_t c = 1; c <= 2; ++c)
            resize_plane(source_plane(f, c, 0, cw, ch, 1), f.dst[c], 0, p, left / 2, top / 2);
        break;
    }
    case RESIZE_YUY2:
        resize_plane(source_plane(f, 0, 0, width, height, 2), f.dst[0], 0, p, left, top);
        // Chroma moves p/100 pairs per output pair and always reads both
        // chroma bytes of one source pair, whatever the parity of `left`.
        for (int32_t c = 1; c <= 2; ++c)
            resize_plane(source_plane(f, c, 0, width / 2, height, 4), f.dst[c], 0, p, left / 2, top);
        break;
    }
    return true;
}

namespace {

// The row tables replace the plain loops on every level; the plain loops
// stay for the calls the tables decline.
constexpr CropScaleKernels crop_scale_kernels_at(int32_t level)
{
    CropScaleKernels k = {fx_video_resize_rows};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_AVX2)
        k.resize = fx_video_resize_avx2;
#endif
    (void)level;
    return k;
}

} // namespace

const CropScaleKernels &crop_scale_kernels()
{
    return kernels_for_level<CropScaleKernels, crop_scale_kernels_at>();
}

void fx_video_resize(const ResizeFrames &frames, int32_t p, int32_t left, int32_t top)
{
    if (!crop_scale_kernels().resize(frames, p, left, top))
        fx_video_resize_plain(frames, p, left, top);
}

int32_t fx_video_resize_checked(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t percent,
                                int32_t left, int32_t top, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    if (width <= 0 || height <= 0)
        return 0;
    fx_video_resize(resize_packed_frames(src, dst, width, height, format), percent & 0xFF, left, top);
    return 0;
}

extern "C" int32_t FxVideoResize(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t percent,
                                 int32_t left, int32_t top, int32_t format)
{
    return fx_video_resize_checked(src, dst, width, height, percent, left, top, format);
}

void crop_zoom_window(int32_t width, int32_t height, int32_t percent, int32_t *p_out, int32_t *left, int32_t *top)
{
    int32_t p = percent & 0xFF;
    if (p > 100)
        p = 100;
    if (p < 51)
        p = 50;
    // The largest corner keeps a whole window of p per cent inside the frame.
    const int32_t max_left = (int32_t)(width - ((int64_t)p * width) / 100);
    const int32_t max_top = (int32_t)(height - ((int64_t)p * height) / 100);
    *left = *left < 0 ? 0 : *left;
    *left = *left > max_left ? max_left : *left;
    *top = *top < 0 ? 0 : *top;
    *top = *top > max_top ? max_top : *top;
    *p_out = p;
}

extern "C" int32_t FxVideoZoom(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t left, int32_t top,
                               int32_t percent, int32_t format)
{
    int32_t p = 0;
    crop_zoom_window(width, height, percent, &p, &left, &top);
    return fx_video_resize_checked(src, dst, width, height, p, left, top, format);
}

namespace {

constexpr uint32_t RESIZE_LAYOUTS = EFFECT_LAYOUTS | QUAD_LAYOUTS;

} // namespace

extern "C" camfx_result camfx_resize(const camfx_frame *src, const camfx_frame *dst, int32_t percent, int32_t left,
                                     int32_t top)
{
    if (check_effect_frames(src, dst, RESIZE_LAYOUTS, FrameSharing::SEPARATE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    fx_video_resize(resize_strided_frames(*src, *dst), percent & 0xFF, left, top);
    return CAMFX_OK;
}

extern "C" camfx_result camfx_crop_zoom(const camfx_frame *src, const camfx_frame *dst, int32_t left, int32_t top,
                                        int32_t percent)
{
    if (check_effect_frames(src, dst, RESIZE_LAYOUTS, FrameSharing::SEPARATE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    int32_t p = 0;
    crop_zoom_window(src->width, src->height, percent, &p, &left, &top);
    fx_video_resize(resize_strided_frames(*src, *dst), p, left, top);
    return CAMFX_OK;
}
