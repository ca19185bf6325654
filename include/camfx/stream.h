/*
 * Per-stream contexts of camfx: frames described by planes and strides,
 * face trackers, result codes, and the mapping of picture points through
 * the zoom.
 *
 * Every object here belongs to the caller, who creates and destroys it.
 * Objects on different threads never touch each other's state, so a host
 * runs one stream per thread with one object of each kind per stream and no
 * locking. One object must not be used by two threads at the same time.
 * The trackers share one read-only copy of the built-in cascade, built by
 * the first camfx_tracker_create.
 *
 * The functions returning camfx_result change nothing they were handed
 * (neither the frame nor an output argument) when they fail.
 *
 * Layouts: the tracker and the zoom take every camfx_layout but
 * CAMFX_LAYOUT_BGR, with strides. The effects on frames (below) take the
 * layouts each of them names, the animation and the random effects too.
 */
#ifndef CAMFX_STREAM_H
#define CAMFX_STREAM_H

#include <stdint.h>

#include "camfx/camfx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Result of the functions of this header. */
typedef int32_t camfx_result;
enum {
    CAMFX_OK = 0,
    /* A null pointer, a width or height of 0 or less, an unknown layout, a
     * stride below the plane's row bytes, or a frame the call cannot take
     * (see each function). */
    CAMFX_BAD_ARGUMENT = -1,
    /* The memory pool could not supply a block; nothing was written. */
    CAMFX_OUT_OF_MEMORY = -2
};

/* Pixel layouts of camfx_frame. Codes 0 to 4 are those of TrackFormat. */
typedef int32_t camfx_layout;
enum {
    CAMFX_LAYOUT_BGRX_BOTTOM_UP = 0, /* 4 bytes B G R x, first row in memory is the picture's bottom */
    CAMFX_LAYOUT_BGR_BOTTOM_UP = 1,  /* 3 bytes B G R, bottom-up */
    CAMFX_LAYOUT_I420 = 2,           /* planes Y, U, V; U and V (width/2) x (height/2) */
    CAMFX_LAYOUT_YUY2 = 3,           /* packed 4:2:2 Y0 U Y1 V */
    CAMFX_LAYOUT_UYVY = 4,           /* packed 4:2:2 U Y0 V Y1 */
    CAMFX_LAYOUT_BGRX = 5,           /* 4 bytes B G R x, top-down */
    CAMFX_LAYOUT_RGBX = 6,           /* 4 bytes R G B x, top-down */
    CAMFX_LAYOUT_BGRA = 7,           /* 4 bytes B G R A, top-down */
    CAMFX_LAYOUT_RGBA = 8,           /* 4 bytes R G B A, top-down */
    CAMFX_LAYOUT_BGR = 9             /* 3 bytes B G R, top-down: the effects' RGB24 (effects only) */
};

/* The most planes a layout has. */
#define CAMFX_MAX_PLANES 3

/* A frame as a pipeline hands it over: plane p starts at plane[p] (its
 * first row in memory) and each of its rows starts stride[p] bytes after
 * the one before. Only I420 uses planes 1 and 2; the other layouts have
 * their pixels in plane 0 and leave the rest unused. A stride must be at
 * least the plane's row bytes (width times the bytes per pixel, width for
 * the Y plane, width / 2 for U and V); bytes between the end of a row and
 * the next row are never read or written. Rows do not overlap. */
typedef struct camfx_frame {
    int32_t width;
    int32_t height;
    camfx_layout layout;
    uint8_t *plane[CAMFX_MAX_PLANES];
    int32_t stride[CAMFX_MAX_PLANES];
} camfx_frame;

/* A face tracker: the working memory of one stream's face detection. */
typedef struct camfx_tracker camfx_tracker;

/* A new tracker, or null when memory runs out. */
CAMFX_API camfx_tracker *camfx_tracker_create(void);

/* Releases a tracker and everything it holds; null does nothing. */
CAMFX_API void camfx_tracker_destroy(camfx_tracker *tracker);

/* Finds up to CAMFX_MAX_FACES upright faces in the frame (any layout of
 * this header but CAMFX_LAYOUT_BGR, which gives CAMFX_BAD_ARGUMENT) and
 * writes them to faces, their number to *face_count; rows are counted
 * in the frame's memory row order, as by FaceTrackDLL, whose results this
 * gives for the same pixels. The tracker keeps its
 * buffers from call to call while the frame's size and layout stay the
 * same. Returns CAMFX_OK, CAMFX_BAD_ARGUMENT or CAMFX_OUT_OF_MEMORY. */
CAMFX_API camfx_result camfx_tracker_run(camfx_tracker *tracker, const camfx_frame *frame, FaceHit *faces,
                                         int32_t *face_count);

/* Face-following zoom on frames of any layout of this header but
 * CAMFX_LAYOUT_BGR (CAMFX_BAD_ARGUMENT), in place.
 * The 32-bit layouts with an unused byte (BGRX, RGBX and the bottom-up
 * BGRX) set that byte to 0; BGRA and RGBA zoom the alpha byte like the
 * colours. I420 needs an even width and height, YUY2 and UYVY an even
 * width. */

/* The host's zoom state, as auto_zoom keeps it: the source point shown at
 * the output centre (rows in the frame's memory order) and the width of
 * the source window shown. Start with camfx_zoom_state_init. */
typedef struct camfx_zoom_state {
    int32_t cx;
    int32_t cy;
    int32_t width;
} camfx_zoom_state;

/* The state that shows the whole frame: its centre and its width. */
CAMFX_API void camfx_zoom_state_init(camfx_zoom_state *state, int32_t width, int32_t height);

/* zoom() on a frame: source point (src_cx, src_cy) shown at output point
 * (out_cx, out_cy), magnified percent / 100 times. CAMFX_BAD_ARGUMENT for
 * a bad frame, percent below 1, a side below 2 or an odd side the layout
 * cannot take. */
CAMFX_API camfx_result camfx_zoom(const camfx_frame *frame, int32_t out_cx, int32_t out_cy, int32_t src_cx,
                                  int32_t src_cy, int32_t percent);

/* auto_zoom() on a frame: moves *state a step towards the faces as mode
 * says (CAMFX_AUTO_ZOOM_NEAREST or CAMFX_AUTO_ZOOM_CENTROID) and zooms the
 * frame with the new state. faces may be null when face_count is 0. On
 * failure neither the frame nor *state changes. */
CAMFX_API camfx_result camfx_auto_zoom(const camfx_frame *frame, const FaceHit *faces, int32_t face_count,
                                       camfx_zoom_state *state, int32_t mode);

/* Where point (x, y) of the input picture lands in the picture that
 * camfx_auto_zoom (or auto_zoom) made with this state for a frame of
 * width x height: rows in memory order, rounded to the nearest output
 * pixel. The point may land outside the output (then it is not shown).
 * CAMFX_BAD_ARGUMENT for a null pointer or a width or height of 0 or
 * less. */
CAMFX_API camfx_result camfx_zoom_map_point(const camfx_zoom_state *state, int32_t width, int32_t height, int32_t x,
                                            int32_t y, int32_t *out_x, int32_t *out_y);

/* A face mapped the same way: its centre by camfx_zoom_map_point, its size
 * magnified with the picture. */
CAMFX_API camfx_result camfx_zoom_map_face(const camfx_zoom_state *state, int32_t width, int32_t height,
                                           const FaceHit *face, FaceHit *out);

/* FxVideoResize on frames: the window of percent per cent (its low byte) of
 * src's width and height with its top-left corner at (left, top), scaled
 * to the whole of dst. src and dst are separate frames (no byte shared) of
 * one size and layout and may differ in stride. Layouts: BGR, I420 (an
 * even width and height), YUY2 (an even width) and the top-down 32-bit
 * layouts, whose four bytes are all blended alike (the fourth as a fourth
 * colour). Where the window reaches the right edge the sample after a
 * row's last is the first sample of the next row, as in a packed frame.
 * CAMFX_OK, or CAMFX_BAD_ARGUMENT (see the effects on frames) with nothing
 * written. */
CAMFX_API camfx_result camfx_resize(const camfx_frame *src, const camfx_frame *dst, int32_t percent, int32_t left,
                                    int32_t top);

/* FxVideoZoom on frames: the percentage brought into 50..100 and the
 * corner into the frame, then camfx_resize. The same frames and results. */
CAMFX_API camfx_result camfx_crop_zoom(const camfx_frame *src, const camfx_frame *dst, int32_t left, int32_t top,
                                       int32_t percent);

/* The zoom-and-pan animation of FxVideoAuto, one per stream. */
typedef struct camfx_animation camfx_animation;

/* A new animation in the state of a library just loaded, or null when
 * memory runs out. */
CAMFX_API camfx_animation *camfx_animation_create(void);

/* Releases an animation; null does nothing. */
CAMFX_API void camfx_animation_destroy(camfx_animation *animation);

/* One FxVideoAuto step of this animation from src to dst: a sequence of
 * calls on one animation writes what the same sequence of FxVideoAuto
 * calls writes on a library just loaded for the same pixels (a copy of the
 * frame first, then the resizes of camfx_resize; some calls write
 * nothing). src and dst separate; the layouts of camfx_resize.
 * CAMFX_BAD_ARGUMENT for a null animation or see the effects on frames,
 * and then neither dst nor the animation changes. */
CAMFX_API camfx_result camfx_animation_run(camfx_animation *animation, const camfx_frame *src, const camfx_frame *dst);

/* A random number generator of the caller's, for the effects that draw
 * random numbers (FxVideoDiffuse, SFWaveWrap, SFGrid, SFBlow): the
 * built-in linear congruential generator's state, which the caller seeds
 * and may copy to replay a sequence. A stream's output then depends on its
 * own frames and generator only: a generator seeded with s gives the
 * numbers that camfx_srand(s) gives the global exports, whatever the host
 * generator of camfx_set_rand. The calls taking a generator share nothing
 * and take no lock: calls on different generators run in parallel. One
 * generator must not be used by two threads at the same time. */
typedef struct camfx_generator {
    uint32_t state;
} camfx_generator;

CAMFX_API void camfx_generator_seed(camfx_generator *generator, uint32_t seed);

/* FxVideoDiffuse on frames, drawing from *generator: the bytes the export
 * writes for the same pixels and numbers. src to dst or in place (dst the
 * same frame). Layouts: BGR, I420 (an even width and height), YUY2 (an
 * even width) and the top-down 32-bit layouts, whose pixels move whole
 * (all four bytes) as the BGR pixels do. CAMFX_OK, or CAMFX_BAD_ARGUMENT
 * (a null generator, or see the effects on frames) with nothing written
 * and the generator unchanged. */
CAMFX_API camfx_result camfx_diffuse(camfx_generator *generator, const camfx_frame *src, const camfx_frame *dst);

/* SFWaveWrap on frames, drawing its one number from *generator: the bytes
 * the export writes for the same pixels and number. src and dst separate.
 * Layouts: those of camfx_diffuse, the 32-bit pixels moving whole. Results
 * as camfx_diffuse. */
CAMFX_API camfx_result camfx_wave_wrap(camfx_generator *generator, const camfx_frame *src, const camfx_frame *dst,
                                       int32_t amplitude, int32_t column_divisor, int32_t row_divisor);

/* SFGrid on frames, drawing from *generator: the bytes the export writes
 * for the same pixels and numbers. src and dst separate. Layouts: BGR,
 * I420 (an even width and height), YUY2 (an even width), BGRX and RGBX
 * (tiles move whole pixels; the background is all zero bytes, the unused
 * byte too). BGRA and RGBA are refused: the background would need an
 * alpha of its own. Results as camfx_diffuse. */
CAMFX_API camfx_result camfx_grid(camfx_generator *generator, const camfx_frame *src, const camfx_frame *dst);

/* SFBlow on frames, drawing from *generator: the bytes the export writes
 * for the same pixels and numbers. src and dst separate. Layouts: those of
 * camfx_diffuse, the 32-bit pixels moving whole. A row's pixels shifted
 * past its ends come from the end of the row above or the start of the row
 * below, as in a packed frame. Results as camfx_diffuse. */
CAMFX_API camfx_result camfx_blow(camfx_generator *generator, const camfx_frame *src, const camfx_frame *dst);

/* The effects on frames.
 *
 * Each function takes camfx_frames where its export takes buffers and
 * writes the bytes the export of the same name writes for the same pixels;
 * bytes between rows are never touched, and the frame is never copied. The
 * export layouts are CAMFX_LAYOUT_BGR (RGB24), CAMFX_LAYOUT_I420 (an even
 * width and height) and CAMFX_LAYOUT_YUY2 (an even width): the exports run
 * the chroma of odd sizes across row ends, which planes cannot describe.
 * Where a function takes the top-down 32-bit layouts (BGRX, RGBX, BGRA,
 * RGBA), B, G and R are those of the BGR pixel and the fourth byte of
 * every pixel the function writes is that of the source pixel (so in place
 * it stays).
 *
 * The source and destination of a function have one size and layout. The
 * destination shares no byte (counting the bytes between rows) with the
 * source, except where a function works in place: then the destination may
 * also be the very same frame (the same planes and strides); any other
 * overlap is refused.
 *
 * Results: CAMFX_OK, or CAMFX_BAD_ARGUMENT with nothing written: a null
 * frame or plane, a width or height of 0 or less, a stride below its
 * plane's row bytes, I420 planes that overlap, sizes or layouts that
 * differ, a layout the function does not take, an odd size the layout
 * cannot take, a refused overlap. None of them allocates, so none returns
 * CAMFX_OUT_OF_MEMORY. The functions of the exports that compute in
 * floating point do so here too (see camfx.h). */

/* FxVideoGray in place. Export layouts and the 32-bit ones. */
CAMFX_API camfx_result camfx_gray(const camfx_frame *frame);

/* FxVideoNegative, src to dst or in place. Export layouts and the 32-bit
 * ones. */
CAMFX_API camfx_result camfx_negative(const camfx_frame *src, const camfx_frame *dst);

/* FxVideoPseudo, src to dst or in place. BGR and the 32-bit layouts. */
CAMFX_API camfx_result camfx_pseudo(const camfx_frame *src, const camfx_frame *dst);

/* FxVideoGauss, src to dst (no overlap). BGR and the 32-bit layouts. */
CAMFX_API camfx_result camfx_gauss(const camfx_frame *src, const camfx_frame *dst);

/* FxVideoContour, src to dst (no overlap). BGR and the 32-bit layouts. The
 * pixels of the first and last column read the row above's last or the
 * row below's first pixel, as the export's do. */
CAMFX_API camfx_result camfx_contour(const camfx_frame *src, const camfx_frame *dst);

/* FxVideoEdge, src to dst (no overlap). Export layouts and the 32-bit
 * ones. */
CAMFX_API camfx_result camfx_edge(const camfx_frame *src, const camfx_frame *dst);

/* The reliefs. luma_buffer is the export's: width * height bytes, packed
 * rows, filled with the frame's luma for the colour layouts (it must not
 * overlap a frame; null is refused there) and unused, null or not, for
 * I420 and YUY2. */

/* FxVideoRelievo in place. Export layouts and the 32-bit ones. */
CAMFX_API camfx_result camfx_relievo(const camfx_frame *frame, uint8_t *luma_buffer);

/* FxVideoEngrave in place. Export layouts and the 32-bit ones. */
CAMFX_API camfx_result camfx_engrave(const camfx_frame *frame, uint8_t *luma_buffer);

/* FxVideoWobble, src to dst or in place. BGR and the 32-bit layouts. */
CAMFX_API camfx_result camfx_wobble(const camfx_frame *src, const camfx_frame *dst, uint8_t *luma_buffer);

/* FxVideoMosaic, src to dst or in place. Export layouts and the 32-bit
 * ones (8x8 blocks of B, G and R). */
CAMFX_API camfx_result camfx_mosaic(const camfx_frame *src, const camfx_frame *dst);

/* The chroma-key overlays, in the export layouts only: in the 32-bit
 * layouts the fourth byte of a pixel the picture or sprite gives would
 * have to come from one frame or the other, a choice the exports do not
 * make. */

/* FxVideoFrame: the picture over the live frame into dst. All three of one
 * size and layout; dst shares no byte with live or picture (which may
 * overlap each other). */
CAMFX_API camfx_result camfx_frame_overlay(const camfx_frame *live, const camfx_frame *dst, const camfx_frame *picture);

/* FxVideoAnimate in place: the sprite, a frame of its own size in the
 * frame's layout sharing no byte with it, pasted along the first rows of a
 * BGR frame or the last rows of an I420 or YUY2 one, from column 0. A
 * sprite wider or taller than the frame shows its top-left part of the
 * frame's size (the export instead reads its bytes as a sprite of the
 * smaller size). */
CAMFX_API camfx_result camfx_animate(const camfx_frame *frame, const camfx_frame *sprite);

#ifdef __cplusplus
}
#endif

#endif /* CAMFX_STREAM_H */
