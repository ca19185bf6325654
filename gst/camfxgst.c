/*
 * Bridges GStreamer's video types and the library's: formats become layout codes, mapped frames
 * become plane views, and faces become clipped boxes, drawn outlines or a bus message. An element
 * settles the layout and checks the size while caps are negotiated, then builds a view for each
 * mapped frame. Nothing is kept between calls, so the caller holds the layout and keeps the frame
 * mapped while a view of it is in use.
 */
#include "camfxgst.h"

camfx_layout camfx_gst_track_layout(GstVideoFormat format)
{
    switch (format) {
    case GST_VIDEO_FORMAT_BGRx: return CAMFX_LAYOUT_BGRX;
    case GST_VIDEO_FORMAT_RGBx: return CAMFX_LAYOUT_RGBX;
    case GST_VIDEO_FORMAT_BGRA: return CAMFX_LAYOUT_BGRA;
    case GST_VIDEO_FORMAT_RGBA: return CAMFX_LAYOUT_RGBA;
    case GST_VIDEO_FORMAT_I420: return CAMFX_LAYOUT_I420;
    case GST_VIDEO_FORMAT_YUY2: return CAMFX_LAYOUT_YUY2;
    case GST_VIDEO_FORMAT_UYVY: return CAMFX_LAYOUT_UYVY;
    default: return -1;
    }
}

gboolean camfx_gst_size_supported(const GstVideoInfo *info)
{
    const gint width = GST_VIDEO_INFO_WIDTH(info), height = GST_VIDEO_INFO_HEIGHT(info);
    if (width < 2 || height < 2)
        return FALSE;
    /* Packed YUV shares chroma between two neighbours in a row only, so its height may be odd:
       640x481 passes as YUY2 but fails as I420. The four-byte RGB formats share nothing and take
       any size from 2x2. */
    switch (GST_VIDEO_INFO_FORMAT(info)) {
    case GST_VIDEO_FORMAT_I420: return width % 2 == 0 && height % 2 == 0;
    case GST_VIDEO_FORMAT_YUY2:
    case GST_VIDEO_FORMAT_UYVY: return width % 2 == 0;
    default: return TRUE;
    }
}

void camfx_gst_frame_view(GstVideoFrame *video_frame, camfx_layout layout, camfx_frame *frame)
{
    /* Packed formats fill only plane 0; clearing first leaves the other pointers null and their
       strides 0. */
    memset(frame, 0, sizeof *frame);
    frame->width = GST_VIDEO_FRAME_WIDTH(video_frame);
    frame->height = GST_VIDEO_FRAME_HEIGHT(video_frame);
    frame->layout = layout;
    /* The cap keeps the loop within the view's fixed plane arrays. */
    const guint planes = MIN(GST_VIDEO_FRAME_N_PLANES(video_frame), CAMFX_MAX_PLANES);
    for (guint p = 0; p < planes; ++p) {
        frame->plane[p] = GST_VIDEO_FRAME_PLANE_DATA(video_frame, p);
        frame->stride[p] = GST_VIDEO_FRAME_PLANE_STRIDE(video_frame, p);
    }
}

gboolean camfx_gst_face_box(const FaceHit *face, gint width, gint height, guint *x, guint *y, guint *w, guint *h)
{
    /* 64 bits: a mapped face far outside the picture may have huge
     * coordinates. */
    gint64 left = (gint64)face->cx - face->size, top = (gint64)face->cy - face->size;
    gint64 right = (gint64)face->cx + face->size, bottom = (gint64)face->cy + face->size;
    /* With cx 10, size 20 and width 640, the sides -10 and 30 become 0 and 30, so the box is 30
       wide, not 40. A face wholly outside collapses to an empty range, and the outputs are then
       left unwritten. */
    left = CLAMP(left, 0, width);
    right = CLAMP(right, 0, width);
    top = CLAMP(top, 0, height);
    bottom = CLAMP(bottom, 0, height);
    if (right <= left || bottom <= top)
        return FALSE;
    *x = (guint)left;
    *y = (guint)top;
    *w = (guint)(right - left);
    *h = (guint)(bottom - top);
    return TRUE;
}

/* Sets the pixel (x, y) to the colour of each component, through the
 * format's description, so that every packed and planar layout is served
 * by one loop. */
static void put_pixel(GstVideoFrame *video_frame, guint x, guint y, const guint8 *colour)
{
    const GstVideoFormatInfo *info = video_frame->info.finfo;
    for (guint c = 0; c < GST_VIDEO_FORMAT_INFO_N_COMPONENTS(info); ++c) {
        /* Subsampled components land on a shared sample: in I420, pixel (5, 3) writes chroma
           sample (2, 1), which also colours its three neighbours. */
        const guint cx = x >> GST_VIDEO_FORMAT_INFO_W_SUB(info, c);
        const guint cy = y >> GST_VIDEO_FORMAT_INFO_H_SUB(info, c);
        guint8 *row = (guint8 *)GST_VIDEO_FRAME_COMP_DATA(video_frame, c) +
                      (gsize)cy * GST_VIDEO_FRAME_COMP_STRIDE(video_frame, c);
        row[cx * GST_VIDEO_FRAME_COMP_PSTRIDE(video_frame, c)] = colour[c];
    }
}

void camfx_gst_draw_box(GstVideoFrame *video_frame, guint x, guint y, guint w, guint h)
{
    /* Components in GStreamer's order: R, G, B, A or Y, U, V (green in
     * BT.601 limited range). */
    static const guint8 rgb_green[4] = {0, 255, 0, 255};
    static const guint8 yuv_green[4] = {145, 54, 34, 255};
    const guint8 *colour = GST_VIDEO_FORMAT_INFO_IS_RGB(video_frame->info.finfo) ? rgb_green : yuv_green;
    const guint thickness = 2;
    for (guint j = y; j < y + h; ++j)
        for (guint i = x; i < x + w; ++i) {
            /* Adding the thickness on the left avoids an unsigned wrap for boxes narrower than it.
               With x 10 and w 8, columns 10, 11, 16 and 17 are edge; a side of 4 or less is filled
               completely. Nothing is clipped here, so the box must already lie inside the picture. */
            const gboolean edge =
                i < x + thickness || i + thickness >= x + w || j < y + thickness || j + thickness >= y + h;
            if (edge)
                put_pixel(video_frame, i, j, colour);
        }
}

GstMessage *camfx_gst_faces_message(GstObject *source, GstBuffer *buffer, const FaceHit *faces, gint count, gint width,
                                    gint height)
{
    GValue list = G_VALUE_INIT;
    g_value_init(&list, GST_TYPE_LIST);
    for (gint i = 0; i < count; ++i) {
        /* Zeros stand for the box of a face outside the picture, which is still listed with its
           centre and size. */
        guint x = 0, y = 0, w = 0, h = 0;
        camfx_gst_face_box(&faces[i], width, height, &x, &y, &w, &h);
        GValue entry = G_VALUE_INIT;
        g_value_init(&entry, GST_TYPE_STRUCTURE);
        GstStructure *face = gst_structure_new("face", "cx", G_TYPE_INT, faces[i].cx, "cy", G_TYPE_INT, faces[i].cy,
                                               "size", G_TYPE_INT, faces[i].size, "x", G_TYPE_UINT, x, "y", G_TYPE_UINT,
                                               y, "width", G_TYPE_UINT, w, "height", G_TYPE_UINT, h, NULL);
        g_value_take_boxed(&entry, face);
        /* Ownership moves inwards at each step, structure to entry, entry to list, list to
           message, so nothing is unset or freed here. */
        gst_value_list_append_and_take_value(&list, &entry);
    }
    GstStructure *s = gst_structure_new("camfx-faces", "timestamp", G_TYPE_UINT64, GST_BUFFER_PTS(buffer), "duration",
                                        G_TYPE_UINT64, GST_BUFFER_DURATION(buffer), NULL);
    gst_structure_take_value(s, "faces", &list);
    return gst_message_new_element(source, s);
}
