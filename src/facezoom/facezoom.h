// Face-following zoom: pieces of zoom() that tests reach directly, and the
// table that chooses its kernel.
#ifndef CAMFX_FACEZOOM_FACEZOOM_H
#define CAMFX_FACEZOOM_FACEZOOM_H

#include <stdint.h>

#include "camfx/camfx.h"

// Fills the coordinate table of one axis with `count` entries: output
// position i shows source position src_c + (i - out_c) * 100 / percent,
// split into index[i] (whole source pixels) and frac[i] (0 .. percent - 1,
// in units of 1/percent pixel). Positions before the first pixel become
// 0 with fraction 0; positions past count - 2 become count - 2 with
// fraction 0, while a position at exactly count - 2 keeps its fraction so
// that the last pixel still contributes as the right (lower) neighbour.
// Needs count >= 2 and percent >= 1.
void zoom_build_table(int32_t *index, int32_t *frac, int32_t count, int32_t src_c, int32_t out_c, int32_t percent);

// zoom() itself, under the name the library's own callers use (auto_zoom),
// so that they run this code even where a host defines a function named
// zoom.
void zoom_frame(uint8_t *frame, int32_t width, int32_t height, int32_t out_cx, int32_t out_cy, int32_t src_cx,
                int32_t src_cy, int32_t percent, int32_t format);

// auto_zoom's step of the host's zoom state towards the faces (width and
// height positive), without the zoom: returns the magnification the zoom
// then applies around the output centre (width / 2, height / 2), or 0 when
// the window is the whole frame (or wider, or below 1) and the frame stays.
int32_t auto_zoom_follow(const FaceHit *faces, int32_t face_count, int32_t width, int32_t height, int32_t *zoom_cx,
                         int32_t *zoom_cy, int32_t *zoom_width, int32_t mode);

// The magnification of a zoom window width, 0 for none (see above).
int32_t auto_zoom_percent(int32_t width, int32_t zoom_width);

// True when zoom() can work on these arguments: percent >= 1, both sides
// at least 2, even widths for the 4:2:0 and 4:2:2 layouts and an even
// height for 4:2:0. Unknown format codes pass; zoom() leaves their frames
// alone after building its tables.
bool zoom_arguments_valid(int32_t width, int32_t height, int32_t percent, int32_t format);

// The coordinate tables of one zoom() call, `width` and `height` entries.
struct ZoomTables {
    const int32_t *column_index;
    const int32_t *column_frac;
    const int32_t *row_index;
    const int32_t *row_frac;
};

// The plain kernel, the definition: every output byte the weighted sum of
// its source pixel and that pixel's right and lower neighbours, formed per
// layout into the zero-filled working buffer `work` (frame_bytes bytes),
// which is then copied over `frame`. For a valid tracking layout and
// arguments that zoom_arguments_valid accepts; returns true.
bool zoom_fill_plain(uint8_t *frame, uint8_t *work, int32_t width, int32_t height, int32_t format,
                     const ZoomTables &tables, int32_t percent);

// A frame's planes for the zoom: the first row in memory of each and the
// bytes from one row to the next (only I420 has planes 1 and 2).
struct ZoomPlanes {
    uint8_t *plane[3];
    int64_t stride[3];
};

// The planes of a packed frame in a layout of camfx/stream.h.
ZoomPlanes packed_zoom_planes(uint8_t *frame, int32_t width, int32_t height, int32_t layout);

// Bytes of the working buffer for a layout of camfx/stream.h (its frame's
// packed size), 0 for an unknown layout.
int64_t zoom_work_bytes(int32_t width, int32_t height, int32_t layout);

// The plain kernel over planes with strides, in every layout of
// camfx/stream.h: the zoomed picture formed into `work`
// (zoom_work_bytes) and then copied row by row over the planes. The
// 32-bit layouts with an unused byte (BGRX, bottom-up or not) blend three
// bytes and set the fourth to 0; BGRA and RGBA blend all four.
void zoom_fill_planes(const ZoomPlanes &planes, uint8_t *work, int32_t width, int32_t height, int32_t layout,
                      const ZoomTables &tables, int32_t percent);

// zoom() over planes with strides in a layout of camfx/stream.h; `packed`
// says that they lie as in a packed frame, which lets the fast kernels run.
// Returns false, the frame untouched, when memory ran out; arguments that
// zoom_arguments_valid refuses leave the frame alone and return true.
bool zoom_planes_frame(const ZoomPlanes &planes, int32_t width, int32_t height, int32_t out_cx, int32_t out_cy,
                       int32_t src_cx, int32_t src_cy, int32_t percent, int32_t layout, bool packed);

// The kernels of one CPU level (platform/cpu.h): the plain kernel where the
// level has no faster one. An entry writes over `frame` what
// zoom_fill_plain writes and returns true, or returns false, having written
// nothing, when it does not take the arguments; zoom() then runs the plain
// kernel.
struct ZoomKernels {
    bool (*fill)(uint8_t *frame, uint8_t *work, int32_t width, int32_t height, int32_t format, const ZoomTables &tables,
                 int32_t percent);
};

// The table of `level` (CPU_PLAIN .. CPU_AVX2), and that of cpu_level().
const ZoomKernels &zoom_kernels_at(int32_t level);
const ZoomKernels &zoom_kernels();

#endif
