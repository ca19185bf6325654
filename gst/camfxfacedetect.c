/*
 * camfxfacedetect: finds the faces of every frame with a tracker of its
 * own and attaches one GstVideoRegionOfInterestMeta of type "face" per
 * face; optionally posts them in an element message and draws their boxes.
 *
 * The frame is mapped for reading only unless the boxes are drawn, so a
 * buffer shared with other branches (after a tee) is not copied.
 */
#include "camfxelements.h"

#include "camfxgst.h"

/* Runs a face tracker over each negotiated video frame in place and passes the results on as
   buffer metadata, with optional boxes and bus messages. Starting the element creates the tracker
   and stopping it frees it; in between, caps negotiation fixes the layout through which frames are
   handed to the tracker. The per-frame function then takes a snapshot of the properties, maps the
   buffer, runs the tracker, attaches and draws the results, and unmaps before posting. The
   properties can change while frames flow, so both sides use the object lock. */
GST_DEBUG_CATEGORY_STATIC(camfx_face_detect_debug);
#define GST_CAT_DEFAULT camfx_face_detect_debug

struct _CamfxFaceDetect {
    GstVideoFilter parent;
    /* Owned by the element from start to stop, and NULL outside that span. */
    camfx_tracker *tracker;
    /* Set at each caps negotiation, and -1 until the first one. */
    camfx_layout layout;
    /* Properties, under the object lock. */
    gboolean draw_boxes;
    gboolean post_messages;
};

/* PROP_0 only takes up id 0, which GObject does not accept for a property. */
enum { PROP_0, PROP_DRAW_BOXES, PROP_POST_MESSAGES };

#define DEFAULT_DRAW_BOXES FALSE
#define DEFAULT_POST_MESSAGES FALSE

G_DEFINE_TYPE(CamfxFaceDetect, camfx_face_detect, GST_TYPE_VIDEO_FILTER);
/* With rank NONE, autoplugging does not pick the element; a pipeline has to name it. */
GST_ELEMENT_REGISTER_DEFINE(camfxfacedetect, "camfxfacedetect", GST_RANK_NONE, CAMFX_TYPE_FACE_DETECT);

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(CAMFX_GST_TRACK_CAPS));
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(CAMFX_GST_TRACK_CAPS));

static void camfx_face_detect_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    CamfxFaceDetect *self = CAMFX_FACE_DETECT(object);
    /* The application may set a property while the streaming thread is in the middle of a frame.
       That frame works on the copies it took, so a change shows from a later frame on. */
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_DRAW_BOXES: self->draw_boxes = g_value_get_boolean(value); break;
    case PROP_POST_MESSAGES: self->post_messages = g_value_get_boolean(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static void camfx_face_detect_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    CamfxFaceDetect *self = CAMFX_FACE_DETECT(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_DRAW_BOXES: g_value_set_boolean(value, self->draw_boxes); break;
    case PROP_POST_MESSAGES: g_value_set_boolean(value, self->post_messages); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

static gboolean camfx_face_detect_start(GstBaseTransform *trans)
{
    CamfxFaceDetect *self = CAMFX_FACE_DETECT(trans);
    self->tracker = camfx_tracker_create();
    if (!self->tracker) {
        /* The error goes to the bus, and returning FALSE keeps the element from starting, so
           frames do not reach a NULL tracker. */
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("Out of memory for the face tracker"), (NULL));
        return FALSE;
    }
    return TRUE;
}

static gboolean camfx_face_detect_stop(GstBaseTransform *trans)
{
    CamfxFaceDetect *self = CAMFX_FACE_DETECT(trans);
    camfx_tracker_destroy(self->tracker);
    self->tracker = NULL;
    return TRUE;
}

static gboolean camfx_face_detect_set_info(GstVideoFilter *filter, GstCaps *incaps, GstVideoInfo *in_info,
                                           GstCaps *outcaps, GstVideoInfo *out_info)
{
    (void)incaps;
    (void)outcaps;
    (void)out_info;
    CamfxFaceDetect *self = CAMFX_FACE_DETECT(filter);
    /* A change of caps in mid-stream replaces the layout but keeps the tracker, which then goes on
       with frames of the new size or format. */
    self->layout = camfx_gst_track_layout(GST_VIDEO_INFO_FORMAT(in_info));
    if (self->layout < 0 || !camfx_gst_size_supported(in_info)) {
        GST_WARNING_OBJECT(self, "cannot track faces in %s frames of %dx%d",
                           gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(in_info)), GST_VIDEO_INFO_WIDTH(in_info),
                           GST_VIDEO_INFO_HEIGHT(in_info));
        /* GstVideoFilter records this result in its negotiated flag, which the per-frame function
           checks before it uses in_info. */
        return FALSE;
    }
    return TRUE;
}

/* Handles one buffer: the tracker reads the picture first, and only then are boxes drawn into it,
   so a box never disturbs the search in its own frame. Every path that returns after a successful
   map unmaps the frame first. */
static GstFlowReturn camfx_face_detect_transform_ip(GstBaseTransform *trans, GstBuffer *buffer)
{
    CamfxFaceDetect *self = CAMFX_FACE_DETECT(trans);
    GstVideoFilter *filter = GST_VIDEO_FILTER(trans);
    /* GstVideoFilter makes this check in its own transform_ip, which this function replaces, so it
       has to be repeated here. */
    if (!filter->negotiated)
        return GST_FLOW_NOT_NEGOTIATED;
    /* Both flags are read once: the mapping mode chosen from draw must still match when the boxes
       are drawn, or pixels would be written through a read-only mapping. */
    GST_OBJECT_LOCK(self);
    const gboolean draw = self->draw_boxes, post = self->post_messages;
    GST_OBJECT_UNLOCK(self);

    GstVideoFrame video_frame;
    /* Without a reference of its own, so that the buffer stays writable
     * for the metadata. */
    const GstMapFlags flags = (draw ? GST_MAP_READWRITE : GST_MAP_READ) | GST_VIDEO_FRAME_MAP_FLAG_NO_REF;
    if (!gst_video_frame_map(&video_frame, &filter->in_info, buffer, flags)) {
        GST_ELEMENT_ERROR(self, STREAM, FAILED, ("Could not map the frame"), (NULL));
        return GST_FLOW_ERROR;
    }
    camfx_frame frame;
    camfx_gst_frame_view(&video_frame, self->layout, &frame);
    FaceHit faces[CAMFX_MAX_FACES];
    int32_t count = 0;
    const camfx_result result = camfx_tracker_run(self->tracker, &frame, faces, &count);
    if (result != CAMFX_OK) {
        gst_video_frame_unmap(&video_frame);
        /* Only lack of memory stops the stream. Other refusals let the frame through with a
           warning, and since they return early, it gets no metadata and no message, even with
           post-messages on. */
        if (result == CAMFX_OUT_OF_MEMORY) {
            GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("Out of memory for face tracking"), (NULL));
            return GST_FLOW_ERROR;
        }
        /* A frame whose planes the tracker refuses (a negative stride, say)
         * goes on without faces. */
        GST_WARNING_OBJECT(self, "the tracker refused the frame");
        return GST_FLOW_OK;
    }
    const gint width = frame.width, height = frame.height;
    for (int32_t i = 0; i < count; ++i) {
        guint x, y, w, h;
        /* A face without a usable box gets neither metadata nor drawing, but it stays in the array
           and in count. With 3 hits and 1 skipped here, the buffer gains 2 metas while the log
           line says 3. */
        if (!camfx_gst_face_box(&faces[i], width, height, &x, &y, &w, &h))
            continue;
        gst_buffer_add_video_region_of_interest_meta(buffer, "face", x, y, w, h);
        if (draw)
            camfx_gst_draw_box(&video_frame, x, y, w, h);
    }
    /* Drawing writes through the mapping, so this has to come after the loop. */
    gst_video_frame_unmap(&video_frame);
    GST_LOG_OBJECT(self, "%d faces", count);
    /* Posted for a frame without faces too, with count 0, so a listener can tell that the faces
       have gone. The message goes out before the base class pushes the buffer downstream, and
       posting takes ownership of it. */
    if (post)
        gst_element_post_message(GST_ELEMENT(self),
                                 camfx_gst_faces_message(GST_OBJECT(self), buffer, faces, count, width, height));
    return GST_FLOW_OK;
}

static void camfx_face_detect_class_init(CamfxFaceDetectClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass *trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass *filter_class = GST_VIDEO_FILTER_CLASS(klass);

    /* The category has to exist before an instance logs to it, and class initialisation runs
       before the first instance is made. */
    GST_DEBUG_CATEGORY_INIT(camfx_face_detect_debug, "camfxfacedetect", 0, "camfx face detection");
    object_class->set_property = camfx_face_detect_set_property;
    object_class->get_property = camfx_face_detect_get_property;
    g_object_class_install_property(
        object_class, PROP_DRAW_BOXES,
        g_param_spec_boolean("draw-boxes", "Draw boxes", "Draw a green box around every face found", DEFAULT_DRAW_BOXES,
                             G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));
    g_object_class_install_property(
        object_class, PROP_POST_MESSAGES,
        g_param_spec_boolean("post-messages", "Post messages",
                             "Post an element message camfx-faces with the faces of every frame", DEFAULT_POST_MESSAGES,
                             G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING));

    gst_element_class_set_static_metadata(element_class, "camfx face detection", "Filter/Analyzer/Video",
                                          "Finds upright faces and attaches them as region of interest metadata",
                                          "The camfx developers");
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);

    trans_class->start = GST_DEBUG_FUNCPTR(camfx_face_detect_start);
    trans_class->stop = GST_DEBUG_FUNCPTR(camfx_face_detect_stop);
    /* The frame is mapped here rather than by GstVideoFilter, which would
     * map it for writing. */
    trans_class->transform_ip = GST_DEBUG_FUNCPTR(camfx_face_detect_transform_ip);
    /* Still goes through GstVideoFilter, whose caps handling parses the video info and fills the
       in_info that the per-frame function maps with. */
    filter_class->set_info = GST_DEBUG_FUNCPTR(camfx_face_detect_set_info);
}

static void camfx_face_detect_init(CamfxFaceDetect *self)
{
    self->draw_boxes = DEFAULT_DRAW_BOXES;
    self->post_messages = DEFAULT_POST_MESSAGES;
    self->layout = -1;
    /* In place, the output is the input buffer with metadata added, which is why both pad
       templates carry the same caps. */
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRUE);
}
