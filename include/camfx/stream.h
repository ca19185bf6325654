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
    CAMFX_LAYOUT_RGBA = 8            /* 4 bytes R G B A, top-down */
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
 * this header) and writes them to faces, their number to *face_count;
 * rows are counted in the frame's memory row order, as by FaceTrackDLL,
 * whose results this gives for the same pixels. The tracker keeps its
 * buffers from call to call while the frame's size and layout stay the
 * same. Returns CAMFX_OK, CAMFX_BAD_ARGUMENT or CAMFX_OUT_OF_MEMORY. */
CAMFX_API camfx_result camfx_tracker_run(camfx_tracker *tracker, const camfx_frame *frame,
                                         FaceHit *faces, int32_t *face_count);

/* The zoom-and-pan animation of FxVideoAuto, one per stream. */
typedef struct camfx_animation camfx_animation;

/* A new animation in the state of a library just loaded, or null when
 * memory runs out. */
CAMFX_API camfx_animation *camfx_animation_create(void);

/* Releases an animation; null does nothing. */
CAMFX_API void camfx_animation_destroy(camfx_animation *animation);

/* One FxVideoAuto step of this animation on packed frames (format an
 * EffectFormat; src and dst frame_bytes() bytes each): a sequence of calls
 * on one animation writes what the same sequence of FxVideoAuto calls
 * writes on a library just loaded. CAMFX_BAD_ARGUMENT for a null
 * animation or buffer, a width or height of 0 or less, or an unknown
 * format, and then neither dst nor the animation changes. */
CAMFX_API camfx_result camfx_animation_run(camfx_animation *animation, uint8_t *src, uint8_t *dst,
                                           int32_t width, int32_t height, int32_t format);

#ifdef __cplusplus
}
#endif

#endif /* CAMFX_STREAM_H */
