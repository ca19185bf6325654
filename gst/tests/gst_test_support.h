/* Frames for the plugin's tests: the demo photo decoded by GStreamer in
 * any layout, tightly packed or with padded rows, and the region metadata
 * of a buffer. */
#ifndef CAMFX_GST_TEST_SUPPORT_H
#define CAMFX_GST_TEST_SUPPORT_H

#include <gst/check/gstcheck.h>
#include <gst/check/gstharness.h>
#include <gst/video/video.h>

#include "camfx/camfx.h"
#include "camfx/stream.h"

G_BEGIN_DECLS

typedef struct {
    GstVideoFormat format;
    gint width;
    gint height;
    guint planes;
    gsize row_bytes[3];
    gint rows[3];
    /* The planes one after the other, rows of row_bytes with no padding. */
    guint8 *data;
    gsize size;
} TightFrame;

/* The demo photo scaled into width x height in format (with black borders
 * where the shapes differ), decoded by
 * GStreamer's JPEG decoder; FALSE when the photo or a decoder is missing. */
gboolean tight_photo(TightFrame *frame, GstVideoFormat format, gint width, gint height);
/* A frame of the given size whose bytes are a pseudo-random sequence. */
void tight_noise(TightFrame *frame, GstVideoFormat format, gint width, gint height, guint32 seed);
void tight_init(TightFrame *frame, GstVideoFormat format, gint width, gint height);
TightFrame tight_copy(const TightFrame *frame);
void tight_clear(TightFrame *frame);

/* A buffer holding the frame with `pad` bytes after every row (its
 * GstVideoMeta gives the strides). */
GstBuffer *padded_buffer(const TightFrame *frame, gsize pad);
/* The pixels of a buffer of the frame's format and size, as a tight frame
 * (the buffer's GstVideoMeta says where its planes lie). */
TightFrame tight_from_buffer(GstBuffer *buffer, GstVideoFormat format, gint width, gint height);

/* A camfx_frame over a tight frame. */
camfx_frame tight_view(TightFrame *frame);
camfx_layout layout_of(GstVideoFormat format);

gchar *caps_string(GstVideoFormat format, gint width, gint height);

typedef struct {
    guint x, y, w, h;
} Box;
/* The regions of interest of type "face" on a buffer, in order. */
guint face_boxes(GstBuffer *buffer, Box *boxes, guint capacity);
/* The box of a face clipped to the picture, FALSE when none is left. */
gboolean box_of_face(const FaceHit *face, gint width, gint height, Box *box);

/* Boxes in a fixed order, for comparing sets of them. */
void sort_boxes(Box *boxes, guint count);

/* fail_unless_equals_int naming what was compared. */
#define fail_unless_equals_int_with_message(a, b, what)                                                                \
  fail_unless((a) == (b), "%s: %d, expected %d", (what), (int)(a), (int)(b))

/* The formats the face elements take. */
extern const GstVideoFormat TRACK_FORMATS[7];

G_END_DECLS

#endif
