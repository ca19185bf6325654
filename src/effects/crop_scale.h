// Crop-and-scale internals: the window positions that every FxVideoResize
// kernel shares, the plain kernel (the definition) and the row-table
// kernels beside it, which must give the same bytes; they are chosen
// through crop_scale_kernels() (see platform/dispatch.h).
#ifndef CAMFX_EFFECTS_CROP_SCALE_H
#define CAMFX_EFFECTS_CROP_SCALE_H

#include <stdint.h>

#include "platform/simd.h"

// A source row or column index with its fraction in hundredths.
struct ResizePosition {
    int32_t index;
    int32_t fraction;
};

// Output position `out` of a window starting at source index `origin`,
// advancing p/100 samples per output sample. A window that leaves the plane
// (p above 100, a corner outside the frame) is held at the plane's edge
// with fraction 0.
inline ResizePosition window_position(int32_t origin, int32_t p, int32_t out, int32_t limit)
{
    const int64_t q = (int64_t)p * out;
    int64_t index = origin + q / 100;
    int32_t fraction = (int32_t)(q % 100);
    if (index > limit - 1) {
        index = limit - 1;
        fraction = 0;
    } else if (index < 0) {
        index = 0;
        fraction = 0;
    }
    return {(int32_t)index, fraction};
}

// The blend's sum s = fy*D + (200 - fx - fy)*P + fx*R lies in 0..200*255,
// where s / 200 equals ((s + 1) * 41943) >> 23: the vector code divides so
// in 16-bit lanes (s + 1 still fits), a high-half multiply and a shift by 7.
constexpr uint32_t RESIZE_SUM_MAX = 200 * 255;
constexpr uint32_t RESIZE_DIV200_PLUS_ONE_MULTIPLIER = 41943;

inline uint32_t resize_divide_by_200(uint32_t sum)
{
    return ((sum + 1) * RESIZE_DIV200_PLUS_ONE_MULTIPLIER) >> 23;
}

// The frames of one resize as the kernels see them, for the packed
// exports and for frames with strides alike.
enum ResizeKind : int32_t {
    RESIZE_BGR,  // 3 bytes per pixel, plane 0
    RESIZE_QUAD, // 4 bytes per pixel, plane 0 (BGRX, RGBX, BGRA, RGBA)
    RESIZE_I420, // planes Y, U, V
    RESIZE_YUY2, // plane 0 from the luma, 1 from the U bytes, 2 from the V bytes
};

// Source row r of a plane starts at first + ((r * row_bytes) >> row_shift):
// a stride, or for the packed I420 chroma (r * width) / 2, which is not a
// whole stride for odd widths.
struct ResizeSource {
    const uint8_t *first;
    int64_t row_bytes;
    int32_t row_shift;
};

// Output row i of a plane starts at first + i * stride.
struct ResizeOutput {
    uint8_t *first;
    int64_t stride;
};

struct ResizeFrames {
    int32_t width;
    int32_t height;
    ResizeKind kind;
    ResizeSource src[3];
    ResizeOutput dst[3];
    // The packed buffer of an export: the sample after a row's last is the
    // next one in memory (the first of the next row for even sizes). In a
    // frame with strides it is the first sample of the next row.
    bool packed;
    // The source's last byte plus one (packed), or that of the rows of its
    // plane 0 (strides): no read reaches it.
    const uint8_t *src_end;
    // Source and output share bytes (the packed exports allow it).
    bool overlap;
};

// The frames of FxVideoResize's packed buffers.
ResizeFrames resize_packed_frames(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

// The frames of camfx_resize, checked: separate, of one size and a layout
// of the effects or a top-down 32-bit one.
struct camfx_frame;
ResizeFrames resize_strided_frames(const camfx_frame &src, const camfx_frame &dst);

// The kernels take frames of a width and height above 0 and p in 0..255
// (the percentage's low byte); they write the whole frame, or return false
// to leave the call to the plain kernel.
struct CropScaleKernels {
    bool (*resize)(const ResizeFrames &frames, int32_t p, int32_t left, int32_t top);
};

const CropScaleKernels &crop_scale_kernels();

// The definition; takes every call.
bool fx_video_resize_plain(const ResizeFrames &frames, int32_t p, int32_t left, int32_t top);

// The row tables in portable code, the entry of every level without AVX2
// (crop_scale_fast.cpp); it leaves overlapping buffers, odd YUY2 widths and
// rows too long for 32-bit offsets to the plain kernel.
bool fx_video_resize_rows(const ResizeFrames &frames, int32_t p, int32_t left, int32_t top);

#ifdef CAMFX_X86_KERNELS
// The row tables with AVX2 blocks; declines what fx_video_resize_rows does.
bool fx_video_resize_avx2(const ResizeFrames &frames, int32_t p, int32_t left, int32_t top);
#endif

// A resize after its checks: the kernel of the level in use, or the plain
// one where that kernel declines.
void fx_video_resize(const ResizeFrames &frames, int32_t p, int32_t left, int32_t top);

// FxVideoResize itself, checks included, under the name the library's own
// callers use (FxVideoZoom, FxVideoAuto), so that they run this code even
// where a host defines a function named FxVideoResize.
int32_t fx_video_resize_checked(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t percent,
                                int32_t left, int32_t top, int32_t format);

// FxVideoZoom's percentage and corner: p into 50..100 and the corner into
// the frame, so that a whole window of p per cent fits.
void crop_zoom_window(int32_t width, int32_t height, int32_t percent, int32_t *p, int32_t *left, int32_t *top);

#endif
