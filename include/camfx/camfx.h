/*
 * camfx: real-time video effects, a fixed-point face detector and a
 * face-following digital zoom for camera pipelines.
 *
 * Every export is a plain function over caller-owned buffers and 32-bit
 * signed integers. It runs to completion on the caller's thread and starts
 * no threads.
 *
 * Threads: FaceTrackDLL and FxVideoAuto keep one stream's state in the
 * library (a default tracker and a default animation): they serve a single
 * stream. Called from two threads at once they take turns on a lock and do
 * not crash, but the streams then share that state. Hosts with several
 * streams use the per-stream objects of camfx/stream.h. The effects that
 * draw random numbers share one generator (see camfx/platform.h) and take
 * turns on its lock; every other export keeps no state and may run
 * concurrently on different buffers.
 *
 * Floating point: FxVideoGray and FxVideoRelievo / FxVideoEngrave on RGB24
 * frames, FxVideoWobble, FxVideoPseudo, FxVideoDiffuse and SFWaveWrap compute
 * in double precision. A kernel-mode caller must make floating point usable
 * (save and restore the FPU/vector state) around those calls; the
 * kernel-mode image camfx.sys does it itself in every export.
 *
 * Buffers: a frame buffer holds exactly frame_bytes() (effects) or
 * track_frame_bytes() (face tracking and zoom) bytes for its width, height
 * and format. A width or height of 0 or less makes every export write
 * nothing.
 *
 * What the shared library exports:
 *   - the interface: the 23 functions of this header from DllUnload to
 *     SFBlow (DllUnload, FaceTrackDLL, zoom, auto_zoom and the nineteen
 *     effects), whose arguments and results never change;
 *   - the driver entry, DriverEntry, which the driver model calls on load;
 *   - camfx_version, the version of the library actually loaded;
 *   - the per-stream objects of camfx/stream.h (not in the kernel-mode
 *     image);
 *   - the host hooks of camfx/platform.h (random number source and memory
 *     pool failure injection), meant for tests and for hosts that need a
 *     reproducible generator, not for ordinary use.
 */
#ifndef CAMFX_CAMFX_H
#define CAMFX_CAMFX_H

#include <stdint.h>

/* CAMFX_API marks the exports. Those of the static library are hidden, so
 * that a shared object that links it does not export them again. */
#if defined(_WIN32)
#  if defined(CAMFX_BUILDING)
#    define CAMFX_API __declspec(dllexport)
#  else
#    define CAMFX_API
#  endif
#elif defined(__GNUC__) && defined(CAMFX_STATIC_LIBRARY)
#  define CAMFX_API __attribute__((visibility("hidden")))
#elif defined(__GNUC__)
#  define CAMFX_API __attribute__((visibility("default")))
#else
#  define CAMFX_API
#endif

/* The version of this header; camfx_version() gives that of the library
 * loaded at run time. CAMFX_VERSION is MAJOR * 10000 + MINOR * 100 + PATCH. */
#define CAMFX_VERSION_MAJOR 0
#define CAMFX_VERSION_MINOR 1
#define CAMFX_VERSION_PATCH 0
#define CAMFX_VERSION (CAMFX_VERSION_MAJOR * 10000 + CAMFX_VERSION_MINOR * 100 + CAMFX_VERSION_PATCH)
#define CAMFX_VERSION_STRING "0.1.0"

#ifdef __cplusplus
extern "C" {
#endif

/* Pixel layout code of the effect exports. */
typedef int32_t EffectFormat;
enum {
    CAMFX_EFFECT_RGB24 = 0, /* 3 bytes per pixel, B G R, rows top to bottom in memory */
    CAMFX_EFFECT_I420 = 1,  /* Y plane w*h, U plane (w/2)*(h/2) at w*h, V plane at (5*w*h)/4 */
    CAMFX_EFFECT_YUY2 = 2   /* 2 bytes per pixel, pairs Y0 U Y1 V */
};

/* Pixel layout code of FaceTrackDLL, zoom and auto_zoom. */
typedef int32_t TrackFormat;
enum {
    CAMFX_TRACK_BGRX_BOTTOM_UP = 0, /* 4 bytes per pixel, first row in memory is the picture's bottom */
    CAMFX_TRACK_BGR_BOTTOM_UP = 1,  /* 3 bytes per pixel B G R, bottom-up */
    CAMFX_TRACK_I420 = 2,           /* planar 4:2:0 as CAMFX_EFFECT_I420 */
    CAMFX_TRACK_YUY2 = 3,           /* packed 4:2:2 Y0 U Y1 V */
    CAMFX_TRACK_UYVY = 4            /* packed 4:2:2 U Y0 V Y1 */
};

/* The mode argument of auto_zoom. */
enum {
    /* Follow the face nearest the zoom centre and zoom by its size: a face
     * smaller than a twelfth of the frame height gets a threefold zoom, one
     * of a quarter of the height or more the widest window that the centre
     * allows, the sizes between linearly in between. */
    CAMFX_AUTO_ZOOM_NEAREST = 1,
    /* Follow the mean centre of all faces with the widest window that the
     * centre allows. */
    CAMFX_AUTO_ZOOM_CENTROID = 2
    /* Other values are not modes: with faces present the target is then
     * the point (0, 0), so the zoom drifts towards the top-left. */
};

/* The most faces FaceTrackDLL writes per call. */
#define CAMFX_MAX_FACES 10

/* One detected face in full-frame pixels. */
typedef struct FaceHit {
    int32_t cx;   /* centre column */
    int32_t cy;   /* centre row, counted in the frame's memory row order */
    int32_t size; /* half the mean side of the face box (centre to edge), even */
} FaceHit;

/* Byte size of an effect frame (EffectFormat), 0 for an unknown format or
 * a width or height of 0 or less. Computed in 64 bits; sizes whose byte
 * count would not fit (no such buffer can exist) give INT64_MAX. */
static inline int64_t frame_bytes(int32_t width, int32_t height, int32_t format)
{
    if (width <= 0 || height <= 0)
        return 0;
    int64_t n = (int64_t)width * (int64_t)height;
    if (n > INT64_MAX / 4)
        return (format >= CAMFX_EFFECT_RGB24 && format <= CAMFX_EFFECT_YUY2) ? INT64_MAX : 0;
    switch (format) {
    case CAMFX_EFFECT_RGB24: return 3 * n;
    case CAMFX_EFFECT_I420: return (3 * n) / 2;
    case CAMFX_EFFECT_YUY2: return 2 * n;
    default: return 0;
    }
}

/* Byte size of a face tracking / zoom frame (TrackFormat), 0 for an
 * unknown format or a width or height of 0 or less; INT64_MAX for sizes
 * whose byte count would not fit in 64 bits. */
static inline int64_t track_frame_bytes(int32_t width, int32_t height, int32_t format)
{
    if (width <= 0 || height <= 0)
        return 0;
    int64_t n = (int64_t)width * (int64_t)height;
    if (n > INT64_MAX / 4)
        return (format >= CAMFX_TRACK_BGRX_BOTTOM_UP && format <= CAMFX_TRACK_UYVY) ? INT64_MAX : 0;
    switch (format) {
    case CAMFX_TRACK_BGRX_BOTTOM_UP: return 4 * n;
    case CAMFX_TRACK_BGR_BOTTOM_UP: return 3 * n;
    case CAMFX_TRACK_I420: return (3 * n) / 2;
    case CAMFX_TRACK_YUY2: return 2 * n;
    case CAMFX_TRACK_UYVY: return 2 * n;
    default: return 0;
    }
}

/* Load and unload entries of the driver model; both return 0. DriverEntry
 * does nothing; DllUnload releases FaceTrackDLL's default tracker (its next
 * call builds it again). */
CAMFX_API int32_t DriverEntry(void *driver_object, void *registry_path);
CAMFX_API int32_t DllUnload(void);

/* The version of the library loaded at run time, as CAMFX_VERSION: a host
 * built against one header can check that it runs with a library at least
 * as new. */
CAMFX_API int32_t camfx_version(void);

/* Face tracking and zoom.
 *
 * FaceTrackDLL finds up to CAMFX_MAX_FACES upright faces in frame (format
 * is a TrackFormat), writes them to faces and their number to *face_count
 * (0 when there are none). It always returns 0: the count is the result,
 * and there is no error code (a frame it cannot use gives no faces). */
CAMFX_API int32_t FaceTrackDLL(uint8_t *frame, FaceHit *faces, int32_t *face_count, int32_t width, int32_t height,
                               int32_t format);
CAMFX_API void zoom(uint8_t *frame, int32_t width, int32_t height, int32_t out_cx, int32_t out_cy, int32_t src_cx,
                    int32_t src_cy, int32_t percent, int32_t format);
/* auto_zoom moves the host-held zoom state (*zoom_cx, *zoom_cy, *zoom_width;
 * start with the frame centre and the frame width) a smoothed step towards
 * the faces, as mode says (CAMFX_AUTO_ZOOM_NEAREST or
 * CAMFX_AUTO_ZOOM_CENTROID), and zooms the frame in place with zoom. */
CAMFX_API void auto_zoom(uint8_t *frame, FaceHit *faces, int32_t face_count, int32_t width, int32_t height,
                         int32_t *zoom_cx, int32_t *zoom_cy, int32_t *zoom_width, int32_t format, int32_t mode);

/* Effects. Those returning int32_t return format - 2 for a format code they
 * do not handle (and write nothing); any other result has no meaning. */
CAMFX_API int32_t FxVideoRelievo(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
CAMFX_API int32_t FxVideoEngrave(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format);
CAMFX_API void FxVideoWobble(uint8_t *src, uint8_t *dst, uint8_t *luma_buffer, int32_t width, int32_t height);
CAMFX_API int32_t FxVideoMosaic(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
CAMFX_API int32_t FxVideoGray(uint8_t *frame, int32_t width, int32_t height, int32_t format);
CAMFX_API int32_t FxVideoNegative(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
CAMFX_API void FxVideoPseudo(uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
CAMFX_API int32_t FxVideoDiffuse(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
CAMFX_API void FxVideoGauss(uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
CAMFX_API void FxVideoContour(uint8_t *src, uint8_t *dst, int32_t width, int32_t height);
CAMFX_API int32_t FxVideoEdge(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
CAMFX_API int32_t FxVideoFrame(uint8_t *live, uint8_t *dst, uint8_t *picture, int32_t width, int32_t height,
                               int32_t format);
CAMFX_API void FxVideoAnimate(uint8_t *frame, uint8_t *sprite, int32_t width, int32_t height, int32_t sprite_width,
                              int32_t sprite_height, int32_t format);
CAMFX_API int32_t FxVideoResize(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t percent,
                                int32_t left, int32_t top, int32_t format);
CAMFX_API void FxVideoAuto(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
CAMFX_API int32_t FxVideoZoom(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t left, int32_t top,
                              int32_t percent, int32_t format);
CAMFX_API int32_t SFWaveWrap(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t amplitude,
                             int32_t column_divisor, int32_t row_divisor, int32_t format);
CAMFX_API int32_t SFGrid(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);
CAMFX_API int32_t SFBlow(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format);

#ifdef __cplusplus
}
#endif

#endif /* CAMFX_CAMFX_H */
