/*
 * What the camfx elements share: the pixel layouts they take, the view of
 * a mapped GstVideoFrame as a camfx_frame, face boxes and their region of
 * interest metadata.
 */
#ifndef CAMFX_GST_H
#define CAMFX_GST_H

#include <gst/gst.h>
#include <gst/video/video.h>
#include <gst/video/gstvideofilter.h>

#include "camfx/camfx.h"
#include "camfx/stream.h"

G_BEGIN_DECLS

/* The raw video caps of the tracker and the zoom: every top-down layout of
 * camfx_frame. */
#define CAMFX_GST_TRACK_CAPS GST_VIDEO_CAPS_MAKE("{ BGRx, RGBx, BGRA, RGBA, I420, YUY2, UYVY }")

/* The camfx_layout of a video format, or -1 for one the tracker and the
 * zoom do not take. */
camfx_layout camfx_gst_track_layout(GstVideoFormat format);

/* Whether the library takes frames of this size in this format: sides of
 * at least 2, even widths for the 4:2:0 and 4:2:2 formats and even heights
 * for the 4:2:0 ones (their chroma would otherwise cover a half pixel). */
gboolean camfx_gst_size_supported(const GstVideoInfo *info);

/* A camfx_frame over the planes of a mapped frame, without copying. */
void camfx_gst_frame_view(GstVideoFrame *video_frame, camfx_layout layout, camfx_frame *frame);

/* The box of a face (centre, half side) clipped to a width x height
 * picture; FALSE when nothing of it is inside. */
gboolean camfx_gst_face_box(const FaceHit *face, gint width, gint height, guint *x, guint *y, guint *w, guint *h);

/* Draws the outline of a box, two pixels wide, in green. */
void camfx_gst_draw_box(GstVideoFrame *video_frame, guint x, guint y, guint w, guint h);

/* An element message named camfx-faces listing the faces of the buffer
 * (its timestamps and one structure "face" per face, with the centre,
 * the size and the clipped box). */
GstMessage *camfx_gst_faces_message(GstObject *source, GstBuffer *buffer, const FaceHit *faces, gint count, gint width,
                                    gint height);

G_END_DECLS

#endif /* CAMFX_GST_H */
