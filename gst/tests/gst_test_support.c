/*
 * Makes raw video frames for the tests, passes them to the library and to elements, and reads
 * results back. tight_init works out the plane sizes and allocates the pixels, and the noise,
 * photo and buffer readers all rely on it. A test typically fills one tight frame, gives
 * tight_view of it to the library and padded_buffer of it to an element, then compares
 * tight_from_buffer of the output byte for byte. Such a frame owns its pixels until tight_clear.
 * The box functions bring face metadata and tracker hits into one form that can be sorted and
 * compared.
 */
#include "gst_test_support.h"

#include <stdlib.h>
#include <string.h>

const GstVideoFormat TRACK_FORMATS[7] = {GST_VIDEO_FORMAT_BGRx, GST_VIDEO_FORMAT_RGBx, GST_VIDEO_FORMAT_BGRA,
                                         GST_VIDEO_FORMAT_RGBA, GST_VIDEO_FORMAT_I420, GST_VIDEO_FORMAT_YUY2,
                                         GST_VIDEO_FORMAT_UYVY};

/* Overwrites the struct without freeing, so a frame that still holds pixels must go through
   tight_clear first. */
void tight_init(TightFrame *frame, GstVideoFormat format, gint width, gint height)
{
    memset(frame, 0, sizeof *frame);
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->planes = 1;
    frame->rows[0] = height;
    switch (format) {
    case GST_VIDEO_FORMAT_BGR: frame->row_bytes[0] = 3 * (gsize)width; break;
    case GST_VIDEO_FORMAT_I420:
        frame->planes = 3;
        frame->row_bytes[0] = (gsize)width;
        /* Chroma is halved rounding up, so an odd width keeps its last column: 83 luma bytes go
           with 42 in each chroma row. */
        frame->row_bytes[1] = frame->row_bytes[2] = (gsize)(width + 1) / 2;
        frame->rows[1] = frame->rows[2] = (height + 1) / 2;
        break;
    case GST_VIDEO_FORMAT_YUY2:
    /* Two pixels share four bytes, so the width goes up to a whole pair: 83 pixels take 84 * 2 =
       168 bytes. */
    case GST_VIDEO_FORMAT_UYVY: frame->row_bytes[0] = 2 * (gsize)((width + 1) / 2 * 2); break;
    default: frame->row_bytes[0] = 4 * (gsize)width; break;
    }
    for (guint p = 0; p < frame->planes; ++p)
        frame->size += frame->row_bytes[p] * (gsize)frame->rows[p];
    frame->data = g_malloc0(frame->size);
}

TightFrame tight_copy(const TightFrame *frame)
{
    /* The struct copy shares the pixels until the next line gives the copy its own. */
    TightFrame copy = *frame;
    copy.data = g_memdup2(frame->data, frame->size);
    return copy;
}

void tight_clear(TightFrame *frame)
{
    g_free(frame->data);
    /* With NULL here a second call does no harm, as g_free accepts NULL. */
    frame->data = NULL;
}

void tight_noise(TightFrame *frame, GstVideoFormat format, gint width, gint height, guint32 seed)
{
    tight_init(frame, format, width, height);
    guint32 state = seed * 2654435761u + 1;
    for (gsize i = 0; i < frame->size; ++i) {
        state = state * 1664525u + 1013904223u;
        /* The top byte is taken because the low bits of such a generator repeat after short
           cycles. */
        frame->data[i] = (guint8)(state >> 24);
    }
}

TightFrame tight_from_buffer(GstBuffer *buffer, GstVideoFormat format, gint width, gint height)
{
    TightFrame frame;
    tight_init(&frame, format, width, height);
    GstVideoInfo info;
    gst_video_info_set_format(&info, format, (guint)width, (guint)height);
    GstVideoFrame mapped;
    /* The mapping follows the buffer's GstVideoMeta if it has one, otherwise GStreamer's default
       strides for this format and size. */
    fail_unless(gst_video_frame_map(&mapped, &info, buffer, GST_MAP_READ));
    guint8 *out = frame.data;
    for (guint p = 0; p < frame.planes; ++p)
        for (gint r = 0; r < frame.rows[p]; ++r) {
            const guint8 *row = (const guint8 *)GST_VIDEO_FRAME_PLANE_DATA(&mapped, p) +
                                (gssize)r * GST_VIDEO_FRAME_PLANE_STRIDE(&mapped, p);
            memcpy(out, row, frame.row_bytes[p]);
            out += frame.row_bytes[p];
        }
    gst_video_frame_unmap(&mapped);
    return frame;
}

GstBuffer *padded_buffer(const TightFrame *frame, gsize pad)
{
    gsize offset[GST_VIDEO_MAX_PLANES] = {0};
    gint stride[GST_VIDEO_MAX_PLANES] = {0};
    gsize total = 0;
    for (guint p = 0; p < frame->planes; ++p) {
        /* I420 at 84x46 with a pad of 12 gets strides 96, 54 and 54, offsets 0, 4416 and 5658, and
           6900 bytes in all. */
        offset[p] = total;
        stride[p] = (gint)(frame->row_bytes[p] + pad);
        total += (gsize)stride[p] * (gsize)frame->rows[p];
    }
    GstBuffer *buffer = gst_buffer_new_allocate(NULL, total, NULL);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    /* The padding holds a pattern that no effect writes. */
    memset(map.data, 0xA5, total);
    const guint8 *in = frame->data;
    for (guint p = 0; p < frame->planes; ++p)
        for (gint r = 0; r < frame->rows[p]; ++r) {
            memcpy(map.data + offset[p] + (gsize)r * (gsize)stride[p], in, frame->row_bytes[p]);
            in += frame->row_bytes[p];
        }
    gst_buffer_unmap(buffer, &map);
    /* Needed even with a pad of 0: a BGR row of 83 pixels is 249 bytes here, while GStreamer's
       default stride rounds it up to 252. */
    gst_buffer_add_video_meta_full(buffer, GST_VIDEO_FRAME_FLAG_NONE, frame->format, (guint)frame->width,
                                   (guint)frame->height, frame->planes, offset, stride);
    return buffer;
}

gboolean tight_photo(TightFrame *frame, GstVideoFormat format, gint width, gint height)
{
    gchar *contents = NULL;
    gsize length = 0;
    if (!g_file_get_contents(CAMFX_DEMO_PHOTO, &contents, &length, NULL))
        return FALSE;
    GstHarness *h = gst_harness_new_parse("jpegdec ! videoconvert ! videoscale add-borders=true");
    /* A still picture has no frame rate. */
    gchar *caps =
        g_strdup_printf("video/x-raw,format=%s,width=%d,height=%d", gst_video_format_to_string(format), width, height);
    gst_harness_set_caps_str(h, "image/jpeg,parsed=true", caps);
    g_free(caps);
    GstBuffer *out = NULL;
    /* The wrapped buffer takes over contents, so nothing frees it here. The EOS makes the decoder
       release what it holds before the pull, which does not wait. */
    if (gst_harness_push(h, gst_buffer_new_wrapped(contents, length)) == GST_FLOW_OK &&
        gst_harness_push_event(h, gst_event_new_eos()))
        out = gst_harness_try_pull(h);
    if (out) {
        *frame = tight_from_buffer(out, format, width, height);
        gst_buffer_unref(out);
    }
    gst_harness_teardown(h);
    return out != NULL;
}

camfx_layout layout_of(GstVideoFormat format)
{
    switch (format) {
    case GST_VIDEO_FORMAT_BGR: return CAMFX_LAYOUT_BGR;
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

/* The view borrows the frame's pixels: a library call that writes to it changes the frame, and it
   must not outlive tight_clear. */
camfx_frame tight_view(TightFrame *frame)
{
    camfx_frame view;
    memset(&view, 0, sizeof view);
    view.width = frame->width;
    view.height = frame->height;
    view.layout = layout_of(frame->format);
    guint8 *plane = frame->data;
    for (guint p = 0; p < frame->planes; ++p) {
        view.plane[p] = plane;
        view.stride[p] = (int32_t)frame->row_bytes[p];
        plane += frame->row_bytes[p] * (gsize)frame->rows[p];
    }
    return view;
}

gchar *caps_string(GstVideoFormat format, gint width, gint height)
{
    return g_strdup_printf("video/x-raw,format=%s,width=%d,height=%d,framerate=30/1",
                           gst_video_format_to_string(format), width, height);
}

guint face_boxes(GstBuffer *buffer, Box *boxes, guint capacity)
{
    guint count = 0;
    gpointer state = NULL;
    GstMeta *meta;
    while ((meta = gst_buffer_iterate_meta_filtered(buffer, &state, GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE))) {
        GstVideoRegionOfInterestMeta *roi = (GstVideoRegionOfInterestMeta *)meta;
        if (roi->roi_type != g_quark_from_static_string("face"))
            continue;
        /* Boxes beyond the capacity are counted but not stored, so a caller can tell that there
           were too many. */
        if (count < capacity)
            boxes[count] = (Box){roi->x, roi->y, roi->w, roi->h};
        ++count;
    }
    return count;
}

gboolean box_of_face(const FaceHit *face, gint width, gint height, Box *box)
{
    /* The box reaches size pixels to each side of the centre, then is clipped: cx 10 and size 16
       give left 0 and right 26. The 64-bit sums cannot overflow. */
    const gint64 left = CLAMP((gint64)face->cx - face->size, 0, width);
    const gint64 right = CLAMP((gint64)face->cx + face->size, 0, width);
    const gint64 top = CLAMP((gint64)face->cy - face->size, 0, height);
    const gint64 bottom = CLAMP((gint64)face->cy + face->size, 0, height);
    if (right <= left || bottom <= top)
        return FALSE;
    *box = (Box){(guint)left, (guint)top, (guint)(right - left), (guint)(bottom - top)};
    return TRUE;
}

static gint compare_boxes(gconstpointer a, gconstpointer b)
{
    /* Compared field by field, since a difference of unsigned values would wrap. */
    const Box *p = a, *q = b;
    if (p->x != q->x)
        return p->x < q->x ? -1 : 1;
    if (p->y != q->y)
        return p->y < q->y ? -1 : 1;
    if (p->w != q->w)
        return p->w < q->w ? -1 : 1;
    return p->h < q->h ? -1 : (p->h > q->h ? 1 : 0);
}

void sort_boxes(Box *boxes, guint count)
{
    qsort(boxes, count, sizeof *boxes, compare_boxes);
}
