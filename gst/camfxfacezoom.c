/*
 * camfxfacezoom: a face-following digital zoom. Every frame goes through
 * the element's tracker, then camfx_auto_zoom moves the element's zoom
 * state a step towards the faces and zooms the frame in place. The faces
 * leave as GstVideoRegionOfInterestMeta of type "face" placed where they
 * show in the zoomed picture, and region metadata that came with the
 * buffer is moved the same way (or dropped when it leaves the picture);
 * a face that came with the buffer is not attached twice.
 *
 * min-zoom and max-zoom bound the magnification. When one of them is set,
 * the element keeps a copy of the frame; a step that goes past a bound is
 * redone from the copy with camfx_zoom and the bounded state.
 */
#include "camfxelements.h"

#include "camfxgst.h"

GST_DEBUG_CATEGORY_STATIC(camfx_face_zoom_debug);
#define GST_CAT_DEFAULT camfx_face_zoom_debug

/* Beyond every magnification auto_zoom reaches (about three times), so
 * the default max-zoom adds no bound of its own. */
#define ZOOM_PERCENT_MAX 1000
#define DEFAULT_MIN_ZOOM 100
#define DEFAULT_MAX_ZOOM ZOOM_PERCENT_MAX
#define DEFAULT_MODE CAMFX_AUTO_ZOOM_NEAREST

struct _CamfxFaceZoom {
    GstVideoFilter parent;
    camfx_tracker *tracker;
    camfx_layout layout;
    camfx_zoom_state state;
    /* The frame before the zoom, while a bound is set. */
    guint8 *saved;
    gsize saved_size;
    /* Properties, under the object lock. */
    gint mode;
    gint min_zoom;
    gint max_zoom;
};

enum { PROP_0, PROP_MODE, PROP_MIN_ZOOM, PROP_MAX_ZOOM };

G_DEFINE_TYPE(CamfxFaceZoom, camfx_face_zoom, GST_TYPE_VIDEO_FILTER);
GST_ELEMENT_REGISTER_DEFINE(camfxfacezoom, "camfxfacezoom", GST_RANK_NONE, CAMFX_TYPE_FACE_ZOOM);

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(CAMFX_GST_TRACK_CAPS));
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(CAMFX_GST_TRACK_CAPS));

#define CAMFX_TYPE_FACE_ZOOM_MODE (camfx_face_zoom_mode_get_type())
static GType camfx_face_zoom_mode_get_type(void)
{
    static GType type = 0;
    static const GEnumValue values[] = {
        {CAMFX_AUTO_ZOOM_NEAREST, "Follow the face nearest the zoom centre, zoomed by its size", "nearest"},
        {CAMFX_AUTO_ZOOM_CENTROID, "Follow the mean centre of all faces with the widest window", "centroid"},
        {0, NULL, NULL}};
    if (g_once_init_enter(&type)) {
        GType registered = g_enum_register_static("CamfxFaceZoomMode", values);
        g_once_init_leave(&type, registered);
    }
    return type;
}

static void camfx_face_zoom_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    CamfxFaceZoom *self = CAMFX_FACE_ZOOM(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_MODE: self->mode = g_value_get_enum(value); break;
    case PROP_MIN_ZOOM: self->min_zoom = g_value_get_int(value); break;
    case PROP_MAX_ZOOM: self->max_zoom = g_value_get_int(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void camfx_face_zoom_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    CamfxFaceZoom *self = CAMFX_FACE_ZOOM(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_MODE: g_value_set_enum(value, self->mode); break;
    case PROP_MIN_ZOOM: g_value_set_int(value, self->min_zoom); break;
    case PROP_MAX_ZOOM: g_value_set_int(value, self->max_zoom); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static gboolean camfx_face_zoom_start(GstBaseTransform *trans)
{
    CamfxFaceZoom *self = CAMFX_FACE_ZOOM(trans);
    self->tracker = camfx_tracker_create();
    if (!self->tracker) {
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("Out of memory for the face tracker"), (NULL));
        return FALSE;
    }
    /* A width of 0 marks the state as not yet made for a frame size. */
    self->state.width = 0;
    return TRUE;
}

static gboolean camfx_face_zoom_stop(GstBaseTransform *trans)
{
    CamfxFaceZoom *self = CAMFX_FACE_ZOOM(trans);
    camfx_tracker_destroy(self->tracker);
    self->tracker = NULL;
    g_free(self->saved);
    self->saved = NULL;
    self->saved_size = 0;
    return TRUE;
}

static gboolean camfx_face_zoom_set_info(GstVideoFilter *filter, GstCaps *incaps, GstVideoInfo *in_info,
                                         GstCaps *outcaps, GstVideoInfo *out_info)
{
    (void)incaps;
    (void)outcaps;
    (void)out_info;
    CamfxFaceZoom *self = CAMFX_FACE_ZOOM(filter);
    self->layout = camfx_gst_track_layout(GST_VIDEO_INFO_FORMAT(in_info));
    if (self->layout < 0 || !camfx_gst_size_supported(in_info)) {
        GST_WARNING_OBJECT(self, "cannot zoom %s frames of %dx%d",
                           gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(in_info)), GST_VIDEO_INFO_WIDTH(in_info),
                           GST_VIDEO_INFO_HEIGHT(in_info));
        return FALSE;
    }
    /* A new frame size starts with the whole picture. */
    camfx_zoom_state_init(&self->state, GST_VIDEO_INFO_WIDTH(in_info), GST_VIDEO_INFO_HEIGHT(in_info));
    return TRUE;
}

/* Rows of plane p: the chroma planes of I420 have half the rows. */
static gint plane_rows(const GstVideoFrame *video_frame, guint p)
{
    const gint height = GST_VIDEO_FRAME_HEIGHT(video_frame);
    return GST_VIDEO_FRAME_FORMAT(video_frame) == GST_VIDEO_FORMAT_I420 && p > 0 ? height / 2 : height;
}

static gboolean save_frame(CamfxFaceZoom *self, const GstVideoFrame *video_frame, gboolean restore)
{
    gsize total = 0;
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(video_frame); ++p)
        total += (gsize)plane_rows(video_frame, p) * (gsize)GST_VIDEO_FRAME_PLANE_STRIDE(video_frame, p);
    if (!restore && total > self->saved_size) {
        g_free(self->saved);
        self->saved = g_try_malloc(total);
        self->saved_size = self->saved ? total : 0;
        if (!self->saved)
            return FALSE;
    }
    guint8 *copy = self->saved;
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(video_frame); ++p) {
        const gsize bytes = (gsize)plane_rows(video_frame, p) * (gsize)GST_VIDEO_FRAME_PLANE_STRIDE(video_frame, p);
        guint8 *plane = GST_VIDEO_FRAME_PLANE_DATA(video_frame, p);
        if (restore)
            memcpy(plane, copy, bytes);
        else
            memcpy(copy, plane, bytes);
        copy += bytes;
    }
    return TRUE;
}

/* Moves a region of the source picture to where the zoom shows it; FALSE
 * when it is no longer in the picture. */
static gboolean map_region(const camfx_zoom_state *state, gint width, gint height, guint *x, guint *y, guint *w,
                           guint *h)
{
    int32_t left, top, right, bottom;
    const gint64 x1 = (gint64)*x + *w, y1 = (gint64)*y + *h;
    if (camfx_zoom_map_point(state, width, height, (int32_t)MIN(*x, G_MAXINT32), (int32_t)MIN(*y, G_MAXINT32), &left,
                             &top) != CAMFX_OK ||
        camfx_zoom_map_point(state, width, height, (int32_t)MIN(x1, G_MAXINT32), (int32_t)MIN(y1, G_MAXINT32), &right,
                             &bottom) != CAMFX_OK)
        return FALSE;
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

typedef struct {
    const camfx_zoom_state *state;
    gint width;
    gint height;
    /* This frame's faces before the zoom. */
    const FaceHit *faces;
    gint count;
} RegionMapping;

/* Whether a region is the box of one of the frame's faces: an upstream
 * camfxfacedetect on the same pixels finds the same faces, which the
 * element attaches itself. */
static gboolean is_own_face(const RegionMapping *mapping, const GstVideoRegionOfInterestMeta *roi)
{
    if (roi->roi_type != g_quark_from_static_string("face"))
        return FALSE;
    for (gint i = 0; i < mapping->count; ++i) {
        guint x, y, w, h;
        if (camfx_gst_face_box(&mapping->faces[i], mapping->width, mapping->height, &x, &y, &w, &h) && roi->x == x &&
            roi->y == y && roi->w == w && roi->h == h)
            return TRUE;
    }
    return FALSE;
}

static gboolean map_region_meta(GstBuffer *buffer, GstMeta **meta, gpointer user_data)
{
    (void)buffer;
    const RegionMapping *mapping = user_data;
    if ((*meta)->info->api != GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE)
        return TRUE;
    GstVideoRegionOfInterestMeta *roi = (GstVideoRegionOfInterestMeta *)*meta;
    if (is_own_face(mapping, roi) ||
        !map_region(mapping->state, mapping->width, mapping->height, &roi->x, &roi->y, &roi->w, &roi->h))
        *meta = NULL; /* removed */
    return TRUE;
}

static GstFlowReturn camfx_face_zoom_transform_frame_ip(GstVideoFilter *filter, GstVideoFrame *video_frame)
{
    CamfxFaceZoom *self = CAMFX_FACE_ZOOM(filter);
    GST_OBJECT_LOCK(self);
    const gint mode = self->mode, min_zoom = self->min_zoom, max_zoom = self->max_zoom;
    GST_OBJECT_UNLOCK(self);

    camfx_frame frame;
    camfx_gst_frame_view(video_frame, self->layout, &frame);
    const gint width = frame.width, height = frame.height;
    FaceHit faces[CAMFX_MAX_FACES];
    int32_t count = 0;
    camfx_result result = camfx_tracker_run(self->tracker, &frame, faces, &count);
    if (result == CAMFX_OUT_OF_MEMORY) {
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("Out of memory for face tracking"), (NULL));
        return GST_FLOW_ERROR;
    }
    if (result != CAMFX_OK) {
        GST_WARNING_OBJECT(self, "the tracker refused the frame");
        return GST_FLOW_OK;
    }

    const gboolean bounded = min_zoom > 100 || max_zoom < ZOOM_PERCENT_MAX;
    if (bounded && !save_frame(self, video_frame, FALSE)) {
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("Out of memory for a copy of the frame"), (NULL));
        return GST_FLOW_ERROR;
    }
    if (self->state.width <= 0)
        camfx_zoom_state_init(&self->state, width, height);
    result = camfx_auto_zoom(&frame, faces, count, &self->state, mode);
    if (result != CAMFX_OK) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("The zoom refused the frame"), ("camfx result %d", result));
        return GST_FLOW_ERROR;
    }
    if (bounded) {
        /* The window widths that show the frame magnified between the
         * bounds: width * 100 / window lies in min_zoom .. max_zoom. */
        const gint64 narrowest = ((gint64)width * 100 + max_zoom - 1) / max_zoom;
        const gint64 widest = (gint64)width * 100 / min_zoom;
        gint64 window = self->state.width;
        /* A state that shows the whole picture is within the bounds unless
         * min-zoom asks for a magnification. */
        if (window < width || min_zoom > 100)
            window = CLAMP(window, narrowest, MAX(widest, narrowest));
        if (window != self->state.width) {
            self->state.width = (int32_t)window;
            save_frame(self, video_frame, TRUE);
            if (window < width) {
                const int32_t percent = (int32_t)((gint64)width * 100 / window);
                camfx_zoom(&frame, width / 2, height / 2, self->state.cx, self->state.cy, percent);
            }
        }
    }

    RegionMapping mapping = {&self->state, width, height, faces, count};
    gst_buffer_foreach_meta(video_frame->buffer, map_region_meta, &mapping);
    for (int32_t i = 0; i < count; ++i) {
        FaceHit shown;
        guint x, y, w, h;
        if (camfx_zoom_map_face(&self->state, width, height, &faces[i], &shown) == CAMFX_OK &&
            camfx_gst_face_box(&shown, width, height, &x, &y, &w, &h))
            gst_buffer_add_video_region_of_interest_meta(video_frame->buffer, "face", x, y, w, h);
    }
    GST_LOG_OBJECT(self, "%d faces, centre (%d, %d), window %d", count, self->state.cx, self->state.cy,
                   self->state.width);
    return GST_FLOW_OK;
}

static void camfx_face_zoom_class_init(CamfxFaceZoomClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass *trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass *filter_class = GST_VIDEO_FILTER_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(camfx_face_zoom_debug, "camfxfacezoom", 0, "camfx face-following zoom");
    object_class->set_property = camfx_face_zoom_set_property;
    object_class->get_property = camfx_face_zoom_get_property;
    const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING;
    g_object_class_install_property(
        object_class, PROP_MODE,
        g_param_spec_enum("mode", "Mode", "What the zoom follows", CAMFX_TYPE_FACE_ZOOM_MODE, DEFAULT_MODE, flags));
    g_object_class_install_property(
        object_class, PROP_MIN_ZOOM,
        g_param_spec_int("min-zoom", "Least magnification",
                         "The least magnification in per cent (100: the whole picture when no face asks for more)", 100,
                         ZOOM_PERCENT_MAX, DEFAULT_MIN_ZOOM, flags));
    g_object_class_install_property(
        object_class, PROP_MAX_ZOOM,
        g_param_spec_int("max-zoom", "Greatest magnification",
                         "The greatest magnification in per cent (the zoom alone goes up to about 300)", 100,
                         ZOOM_PERCENT_MAX, DEFAULT_MAX_ZOOM, flags));

    gst_element_class_set_static_metadata(element_class, "camfx face zoom", "Filter/Effect/Video",
                                          "Zooms in on the faces of the picture and follows them",
                                          "The camfx developers");
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_type_mark_as_plugin_api(CAMFX_TYPE_FACE_ZOOM_MODE, 0);

    trans_class->start = GST_DEBUG_FUNCPTR(camfx_face_zoom_start);
    trans_class->stop = GST_DEBUG_FUNCPTR(camfx_face_zoom_stop);
    filter_class->set_info = GST_DEBUG_FUNCPTR(camfx_face_zoom_set_info);
    filter_class->transform_frame_ip = GST_DEBUG_FUNCPTR(camfx_face_zoom_transform_frame_ip);
}

static void camfx_face_zoom_init(CamfxFaceZoom *self)
{
    self->mode = DEFAULT_MODE;
    self->min_zoom = DEFAULT_MIN_ZOOM;
    self->max_zoom = DEFAULT_MAX_ZOOM;
    self->layout = -1;
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}
