/* camfxfacedetect and camfxfacezoom against the library's own calls on the
 * same frames, packed and with padded rows, and in a pipeline with a tee. */
#include "gst_test_support.h"

#define PHOTO_WIDTH 240
#define PHOTO_HEIGHT 280
/* The photo with black bands left and right: its face is small enough in
 * this frame for the zoom to follow it. */
#define WIDE_WIDTH 360
/* Without and with bytes after each row; the second shows whether an element uses the strides of
   the buffer or assumes its own. */
static const gsize PADS[] = {0, 20};

/* Faces as camfx_tracker_run finds them on a tight copy of the frame. */
static guint reference_faces(TightFrame *frame, FaceHit *faces)
{
    /* A new tracker on each call, so the result depends on this frame alone, as it does for the
       first buffer of a new element. */
    camfx_tracker *tracker = camfx_tracker_create();
    camfx_frame view = tight_view(frame);
    int32_t count = -1;
    fail_unless_equals_int(camfx_tracker_run(tracker, &view, faces, &count), CAMFX_OK);
    camfx_tracker_destroy(tracker);
    return (guint)count;
}

#define fail_unless_equals_int_with_message(a, b, what)                                                                \
  fail_unless((a) == (b), "%s: %d, expected %d", (what), (int)(a), (int)(b))

/* Compares the faces on a buffer with the library's as sets. Hits that lie wholly outside the
   picture are dropped from the expected side, because no box is left of them. */
static void assert_boxes_equal(GstBuffer *buffer, const FaceHit *faces, guint count, gint width, gint height,
                               const gchar *what)
{
    /* The extra room in got lets a few surplus boxes be counted and stored. The sizes are compared
       before the sort, so m is never larger than the array when it is used. */
    Box expected[CAMFX_MAX_FACES], got[CAMFX_MAX_FACES + 4];
    guint n = 0;
    /* n moves on only when a box was written, so a hit that is clipped away leaves its slot to the
       next one. */
    for (guint i = 0; i < count; ++i)
        n += box_of_face(&faces[i], width, height, &expected[n]) ? 1 : 0;
    const guint m = face_boxes(buffer, got, G_N_ELEMENTS(got));
    fail_unless_equals_int_with_message(m, n, what);
    /* Sorted on both sides, so the order in which the metadata was attached does not matter. */
    sort_boxes(expected, n);
    sort_boxes(got, m);
    for (guint i = 0; i < n; ++i)
        fail_unless(memcmp(&expected[i], &got[i], sizeof(Box)) == 0,
                    "%s: box %u is (%u, %u, %u, %u), not (%u, %u, %u, %u)", what, i, got[i].x, got[i].y, got[i].w,
                    got[i].h, expected[i].x, expected[i].y, expected[i].w, expected[i].h);
}

/* The same caps on both ends, so the output can be compared with the input pixel by pixel. */
static GstHarness *face_harness(const gchar *launch, GstVideoFormat format, gint width, gint height)
{
    GstHarness *h = gst_harness_new_parse(launch);
    gchar *caps = caps_string(format, width, height);
    gst_harness_set_caps_str(h, caps, caps);
    g_free(caps);
    return h;
}

GST_START_TEST(detect_attaches_the_trackers_faces_in_every_layout)
{
    for (guint f = 0; f < G_N_ELEMENTS(TRACK_FORMATS); ++f) {
        TightFrame photo;
        fail_unless(tight_photo(&photo, TRACK_FORMATS[f], PHOTO_WIDTH, PHOTO_HEIGHT));
        FaceHit faces[CAMFX_MAX_FACES];
        /* Computed once for each layout and then expected for every padding, since padding must
           not change what is found. */
        const guint count = reference_faces(&photo, faces);
        /* Without a face the comparison below would hold for an element that attaches nothing. */
        fail_unless(count >= 1, "no face in the demo photo (%s)", gst_video_format_to_string(TRACK_FORMATS[f]));
        for (guint k = 0; k < G_N_ELEMENTS(PADS); ++k) {
            /* A new element for each padding, so that its tracker starts as fresh as the one in
               reference_faces. */
            GstHarness *h = face_harness("camfxfacedetect", TRACK_FORMATS[f], PHOTO_WIDTH, PHOTO_HEIGHT);
            fail_unless_equals_int(gst_harness_push(h, padded_buffer(&photo, PADS[k])), GST_FLOW_OK);
            GstBuffer *out = gst_harness_pull(h);
            gchar *what =
                g_strdup_printf("%s, %zu bytes of padding", gst_video_format_to_string(TRACK_FORMATS[f]), PADS[k]);
            assert_boxes_equal(out, faces, count, PHOTO_WIDTH, PHOTO_HEIGHT, what);
            /* Without draw-boxes the pixels stay as they came. */
            TightFrame after = tight_from_buffer(out, TRACK_FORMATS[f], PHOTO_WIDTH, PHOTO_HEIGHT);
            /* Compares tight copies, so this says nothing about the padding bytes. */
            fail_unless(memcmp(after.data, photo.data, photo.size) == 0, "%s: pixels changed", what);
            tight_clear(&after);
            g_free(what);
            gst_buffer_unref(out);
            gst_harness_teardown(h);
        }
        tight_clear(&photo);
    }
}
GST_END_TEST;

/* Turns on both options at once and checks the first face only: its outline in the pixels, and its
   centre and size in the message. */
GST_START_TEST(detect_draws_boxes_and_posts_the_faces_when_asked)
{
    TightFrame photo;
    fail_unless(tight_photo(&photo, GST_VIDEO_FORMAT_BGRx, PHOTO_WIDTH, PHOTO_HEIGHT));
    FaceHit faces[CAMFX_MAX_FACES];
    const guint count = reference_faces(&photo, faces);
    fail_unless(count >= 1);
    GstHarness *h = face_harness("camfxfacedetect draw-boxes=true post-messages=true", GST_VIDEO_FORMAT_BGRx,
                                 PHOTO_WIDTH, PHOTO_HEIGHT);
    /* The test supplies the bus, as it needs somewhere to read the element's messages from. */
    GstBus *bus = gst_bus_new();
    gst_element_set_bus(h->element, bus);
    fail_unless_equals_int(gst_harness_push(h, padded_buffer(&photo, 8)), GST_FLOW_OK);
    GstBuffer *out = gst_harness_pull(h);
    TightFrame after = tight_from_buffer(out, GST_VIDEO_FORMAT_BGRx, PHOTO_WIDTH, PHOTO_HEIGHT);
    Box box;
    /* Clipping may leave nothing of a face, so the pixel checks below need this to hold first. */
    fail_unless(box_of_face(&faces[0], PHOTO_WIDTH, PHOTO_HEIGHT, &box));
    /* The box's corner pixel is green (B G R x), the pixel inside the
     * outline is the photo's. */
    const guint8 *corner = after.data + 4 * ((gsize)box.y * PHOTO_WIDTH + box.x);
    fail_unless(corner[0] == 0 && corner[1] == 255 && corner[2] == 0);
    /* Three pixels in from the left and the top edge, so the outline may be up to three pixels
       thick. */
    const gsize inside = 4 * ((gsize)(box.y + 3) * PHOTO_WIDTH + box.x + 3);
    fail_unless(memcmp(after.data + inside, photo.data + inside, 4) == 0);

    /* Does not wait, so the element must have posted the message by the time the push returned. */
    GstMessage *message = gst_bus_pop_filtered(bus, GST_MESSAGE_ELEMENT);
    fail_unless(message != NULL);
    const GstStructure *s = gst_message_get_structure(message);
    fail_unless(gst_structure_has_name(s, "camfx-faces"));
    const GValue *list = gst_structure_get_value(s, "faces");
    /* The list has to hold as many faces as the tracker found, including those that clipping would
       remove from the metadata. */
    fail_unless_equals_int(gst_value_list_get_size(list), count);
    /* Entry 0 is compared with hit 0, so the list is expected in the tracker's order. */
    const GstStructure *face = gst_value_get_structure(gst_value_list_get_value(list, 0));
    gint cx = 0, cy = 0, size = 0;
    fail_unless(gst_structure_get_int(face, "cx", &cx) && gst_structure_get_int(face, "cy", &cy) &&
                gst_structure_get_int(face, "size", &size));
    /* The message carries the tracker's own centre and size, not the clipped box. */
    fail_unless(cx == faces[0].cx && cy == faces[0].cy && size == faces[0].size);
    gst_message_unref(message);

    tight_clear(&after);
    tight_clear(&photo);
    gst_buffer_unref(out);
    gst_element_set_bus(h->element, NULL);
    gst_object_unref(bus);
    gst_harness_teardown(h);
}
GST_END_TEST;

/* Frames of the photo through tracker + camfx_auto_zoom with one state,
 * as the element runs them; the faces mapped onto each output. */
typedef struct {
    /* The zoomed picture, owned by the step: whoever calls reference_zoom clears it. */
    TightFrame out;
    /* Already in the coordinates of the zoomed picture, ready to be compared with the metadata on
       the output. */
    FaceHit faces[CAMFX_MAX_FACES];
    guint count;
} ZoomStep;

#define ZOOM_FRAMES 4

/* Fills ZOOM_FRAMES steps, the expected output for the same photo sent that many times. Tracker
   and zoom state live across the loop because each step builds on the one before. */
static void reference_zoom(const TightFrame *photo, gint mode, ZoomStep *steps)
{
    camfx_tracker *tracker = camfx_tracker_create();
    camfx_zoom_state state;
    camfx_zoom_state_init(&state, photo->width, photo->height);
    for (guint i = 0; i < ZOOM_FRAMES; ++i) {
        /* Every step starts from the untouched photo, not from the last result, as the element
           also receives the plain photo each time. */
        steps[i].out = tight_copy(photo);
        camfx_frame view = tight_view(&steps[i].out);
        FaceHit faces[CAMFX_MAX_FACES];
        int32_t count = 0;
        /* The tracker has to run first, since the zoom rewrites the same pixels in place and would
           otherwise move the faces it looks for. */
        fail_unless_equals_int(camfx_tracker_run(tracker, &view, faces, &count), CAMFX_OK);
        fail_unless_equals_int(camfx_auto_zoom(&view, faces, count, &state, mode), CAMFX_OK);
        steps[i].count = (guint)count;
        /* Mapped after the zoom, when the state describes the magnification of this very frame. */
        for (int32_t k = 0; k < count; ++k)
            fail_unless_equals_int(
                camfx_zoom_map_face(&state, photo->width, photo->height, &faces[k], &steps[i].faces[k]), CAMFX_OK);
    }
    camfx_tracker_destroy(tracker);
}

GST_START_TEST(zoom_follows_the_faces_as_the_library_does)
{
    static const gint modes[] = {CAMFX_AUTO_ZOOM_NEAREST, CAMFX_AUTO_ZOOM_CENTROID};
    for (guint f = 0; f < G_N_ELEMENTS(TRACK_FORMATS); ++f) {
        TightFrame photo;
        fail_unless(tight_photo(&photo, TRACK_FORMATS[f], WIDE_WIDTH, PHOTO_HEIGHT));
        for (guint m = 0; m < G_N_ELEMENTS(modes); ++m) {
            /* One reference for each mode, shared by all paddings, so it is freed only after the
               loop over PADS. */
            ZoomStep steps[ZOOM_FRAMES];
            reference_zoom(&photo, modes[m], steps);
            for (guint k = 0; k < G_N_ELEMENTS(PADS); ++k) {
                gchar *launch = g_strdup_printf("camfxfacezoom mode=%s",
                                                modes[m] == CAMFX_AUTO_ZOOM_NEAREST ? "nearest" : "centroid");
                /* One element for all the frames of a mode and padding, since its zoom state must
                   grow as the reference's did. */
                GstHarness *h = face_harness(launch, TRACK_FORMATS[f], WIDE_WIDTH, PHOTO_HEIGHT);
                g_free(launch);
                for (guint i = 0; i < ZOOM_FRAMES; ++i) {
                    fail_unless_equals_int(gst_harness_push(h, padded_buffer(&photo, PADS[k])), GST_FLOW_OK);
                    GstBuffer *out = gst_harness_pull(h);
                    gchar *what = g_strdup_printf("%s, mode %d, padding %zu, frame %u",
                                                  gst_video_format_to_string(TRACK_FORMATS[f]), modes[m], PADS[k], i);
                    /* Read back before the faces are compared, so a wrong zoom is reported as
                       differing pixels and not as moved boxes. */
                    TightFrame got = tight_from_buffer(out, TRACK_FORMATS[f], WIDE_WIDTH, PHOTO_HEIGHT);
                    fail_unless(memcmp(got.data, steps[i].out.data, got.size) == 0, "%s: pixels differ", what);
                    assert_boxes_equal(out, steps[i].faces, steps[i].count, WIDE_WIDTH, PHOTO_HEIGHT, what);
                    tight_clear(&got);
                    g_free(what);
                    gst_buffer_unref(out);
                }
                gst_harness_teardown(h);
            }
            /* The photo's face is followed: the last frame is magnified. */
            fail_unless(memcmp(steps[ZOOM_FRAMES - 1].out.data, photo.data, photo.size) != 0);
            for (guint i = 0; i < ZOOM_FRAMES; ++i)
                tight_clear(&steps[i].out);
        }
        tight_clear(&photo);
    }
}
GST_END_TEST;

/* Chains both elements and expects exactly what the zoom alone gives. If the detector's face
   stayed beside the zoom's own, there would be two boxes for one face and the count would differ. */
GST_START_TEST(zoom_after_detect_attaches_each_face_once)
{
    /* The detector's faces are moved with the zoom and are the zoom's own:
     * each is on the buffer once. */
    TightFrame photo;
    fail_unless(tight_photo(&photo, GST_VIDEO_FORMAT_I420, WIDE_WIDTH, PHOTO_HEIGHT));
    ZoomStep steps[ZOOM_FRAMES];
    /* The detector needs no reference of its own: without draw-boxes it leaves the pixels alone,
       so the zoom sees the plain photo. */
    reference_zoom(&photo, CAMFX_AUTO_ZOOM_NEAREST, steps);
    GstHarness *h = face_harness("camfxfacedetect ! camfxfacezoom", GST_VIDEO_FORMAT_I420, WIDE_WIDTH, PHOTO_HEIGHT);
    for (guint i = 0; i < ZOOM_FRAMES; ++i) {
        fail_unless_equals_int(gst_harness_push(h, padded_buffer(&photo, 0)), GST_FLOW_OK);
        GstBuffer *out = gst_harness_pull(h);
        assert_boxes_equal(out, steps[i].faces, steps[i].count, WIDE_WIDTH, PHOTO_HEIGHT, "detect ! zoom");
        gst_buffer_unref(out);
        /* Freed as soon as it is compared, since each step is needed only once here. */
        tight_clear(&steps[i].out);
    }
    gst_harness_teardown(h);
    tight_clear(&photo);
}
GST_END_TEST;

GST_START_TEST(zoom_keeps_within_its_bounds)
{
    TightFrame photo;
    fail_unless(tight_photo(&photo, GST_VIDEO_FORMAT_I420, PHOTO_WIDTH, PHOTO_HEIGHT));
    /* max-zoom=100 allows no magnification: the frames leave unchanged. */
    GstHarness *h = face_harness("camfxfacezoom max-zoom=100", GST_VIDEO_FORMAT_I420, PHOTO_WIDTH, PHOTO_HEIGHT);
    /* Several frames, because a zoom that grows step by step might still be at its start in the
       first one. */
    for (guint i = 0; i < ZOOM_FRAMES; ++i) {
        fail_unless_equals_int(gst_harness_push(h, padded_buffer(&photo, 4)), GST_FLOW_OK);
        GstBuffer *out = gst_harness_pull(h);
        TightFrame got = tight_from_buffer(out, GST_VIDEO_FORMAT_I420, PHOTO_WIDTH, PHOTO_HEIGHT);
        fail_unless(memcmp(got.data, photo.data, photo.size) == 0, "frame %u was zoomed", i);
        tight_clear(&got);
        gst_buffer_unref(out);
    }
    gst_harness_teardown(h);

    /* min-zoom=200 on a picture without faces: a twofold zoom on the
     * centre from the first frame on. */
    TightFrame flat;
    /* Noise serves as the picture without faces: a face found in it would pull the zoom off the
       centre and break the comparison. */
    tight_noise(&flat, GST_VIDEO_FORMAT_I420, 64, 48, 7);
    TightFrame expected = tight_copy(&flat);
    camfx_frame view = tight_view(&expected);
    /* 32 and 24 are the centre of a 64x48 picture, and 200 is the magnification in percent. */
    fail_unless_equals_int(camfx_zoom(&view, 32, 24, 32, 24, 200), CAMFX_OK);
    /* The first harness is already torn down, so the variable is free for the second one. */
    h = face_harness("camfxfacezoom min-zoom=200", GST_VIDEO_FORMAT_I420, 64, 48);
    fail_unless_equals_int(gst_harness_push(h, padded_buffer(&flat, 0)), GST_FLOW_OK);
    GstBuffer *out = gst_harness_pull(h);
    TightFrame got = tight_from_buffer(out, GST_VIDEO_FORMAT_I420, 64, 48);
    fail_unless(memcmp(got.data, expected.data, got.size) == 0);
    tight_clear(&got);
    gst_buffer_unref(out);
    gst_harness_teardown(h);
    tight_clear(&flat);
    tight_clear(&expected);
    tight_clear(&photo);
}
GST_END_TEST;

GST_START_TEST(zoom_moves_the_regions_that_came_with_the_buffer)
{
    /* A min-zoom of 200 on a featureless frame: the region around the
     * centre doubles, one near the corner leaves the picture. */
    TightFrame flat;
    tight_noise(&flat, GST_VIDEO_FORMAT_BGRx, 64, 48, 3);
    GstHarness *h = face_harness("camfxfacezoom min-zoom=200", GST_VIDEO_FORMAT_BGRx, 64, 48);
    GstBuffer *in = padded_buffer(&flat, 0);
    /* Seen from the centre (32, 24) this region runs from -8 to 8 both ways. Doubled, it runs from
       -16 to 16, which puts it at (16, 8) with a size of 32x32. */
    gst_buffer_add_video_region_of_interest_meta(in, "hand", 24, 16, 16, 16);
    /* This one runs from -32 to -24 across, which doubles to -64 to -48. That lies 16 pixels and
       more left of the picture, so the region has to go. */
    gst_buffer_add_video_region_of_interest_meta(in, "hand", 0, 0, 8, 8);
    fail_unless_equals_int(gst_harness_push(h, in), GST_FLOW_OK);
    GstBuffer *out = gst_harness_pull(h);
    guint regions = 0;
    gpointer state = NULL;
    GstMeta *meta;
    while ((meta = gst_buffer_iterate_meta_filtered(out, &state, GST_VIDEO_REGION_OF_INTEREST_META_API_TYPE))) {
        const GstVideoRegionOfInterestMeta *roi = (const GstVideoRegionOfInterestMeta *)meta;
        fail_unless(roi->x == 16 && roi->y == 8 && roi->w == 32 && roi->h == 32, "(%u, %u, %u, %u)", roi->x, roi->y,
                    roi->w, roi->h);
        ++regions;
    }
    /* Also catches the case where both regions are gone and the loop above checked nothing. */
    fail_unless_equals_int(regions, 1);
    gst_buffer_unref(out);
    gst_harness_teardown(h);
    tight_clear(&flat);
}
GST_END_TEST;

/* Runs the photo through a pipeline and returns the face boxes of every
 * buffer reaching each of the named fakesinks, one string per sink. */
static void on_handoff(GstElement *sink, GstBuffer *buffer, GstPad *pad, gpointer user_data)
{
    (void)sink;
    (void)pad;
    /* Each sink has a log of its own, so two branches of a tee never write to the same string. */
    GString *log = user_data;
    Box boxes[CAMFX_MAX_FACES];
    /* face_boxes also counts what did not fit, so the number is cut to what the array holds. */
    const guint n = MIN(face_boxes(buffer, boxes, G_N_ELEMENTS(boxes)), G_N_ELEMENTS(boxes));
    /* Sorted, so that two logs of the same faces are equal as text. */
    sort_boxes(boxes, n);
    /* A buffer without faces adds "[0:]" and one with a single face adds something like "[1:
       10,20,30,40]", so the count can be searched for. */
    g_string_append_printf(log, "[%u:", n);
    for (guint i = 0; i < n; ++i)
        g_string_append_printf(log, " %u,%u,%u,%u", boxes[i].x, boxes[i].y, boxes[i].w, boxes[i].h);
    g_string_append(log, "]");
}

/* Plays the description to its end. sinks ends with NULL, logs needs a place for each name before
   it, and the caller frees the strings. */
static gboolean run_pipeline(const gchar *description, const gchar *const *sinks, GString **logs)
{
    GError *error = NULL;
    GstElement *pipeline = gst_parse_launch(description, &error);
    fail_unless(pipeline != NULL, "%s: %s", description, error ? error->message : "");
    for (guint i = 0; sinks[i]; ++i) {
        GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), sinks[i]);
        fail_unless(sink != NULL);
        logs[i] = g_string_new(NULL);
        /* fakesink emits the handoff signal only when this is set. */
        g_object_set(sink, "signal-handoffs", TRUE, NULL);
        g_signal_connect(sink, "handoff", G_CALLBACK(on_handoff), logs[i]);
        gst_object_unref(sink);
    }
    fail_unless(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message =
        gst_bus_timed_pop_filtered(bus, 60 * GST_SECOND, (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    fail_unless(message != NULL, "the pipeline did not finish");
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *e = NULL;
        gst_message_parse_error(message, &e, NULL);
        fail("pipeline error: %s", e->message);
    }
    gst_message_unref(message);
    gst_object_unref(bus);
    /* Stops the streaming threads, so the logs no longer change when the caller reads them. */
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
    return TRUE;
}

/* Decodes one picture and lets imagefreeze repeat it six times. It ends with a link sign, so a
   test only appends the string for the next element. */
#define PHOTO_SOURCE                                                                                                   \
  "filesrc location=\"" CAMFX_DEMO_PHOTO "\" ! jpegdec ! videoconvert ! videoscale ! "                                 \
  "video/x-raw,format=I420,width=240,height=280 ! imagefreeze num-buffers=6 ! "

/* A tee hands the same buffers to both branches. A zoom that wrote into a shared buffer would
   spoil the other branch's picture, and the logs would differ from that of the zoom running alone. */
GST_START_TEST(two_zooms_after_a_tee_find_what_one_finds)
{
    static const gchar *const one[] = {"a", NULL};
    static const gchar *const two[] = {"a", "b", NULL};
    GString *alone[1] = {NULL}, *teed[2] = {NULL, NULL};
    if (!run_pipeline(PHOTO_SOURCE "camfxfacezoom ! fakesink name=a sync=false", one, alone))
        return;
    /* Each branch needs its queue: without one, the tee would block in the first sink's preroll
       and the second would never get a buffer. */
    fail_unless(run_pipeline(PHOTO_SOURCE "tee name=t ! queue ! camfxfacezoom ! fakesink name=a sync=false "
                                          "t. ! queue ! camfxfacezoom ! fakesink name=b sync=false",
                             two, teed));
    /* Six buffers, each with the photo's face. */
    fail_unless(strstr(alone[0]->str, "[0:") == NULL, "%s", alone[0]->str);
    fail_unless_equals_string(teed[0]->str, alone[0]->str);
    fail_unless_equals_string(teed[1]->str, alone[0]->str);
    g_string_free(alone[0], TRUE);
    g_string_free(teed[0], TRUE);
    g_string_free(teed[1], TRUE);
}
GST_END_TEST;

/* Checks the first buffer only and expects exactly one face on it, at any position. */
GST_START_TEST(detect_finds_the_face_of_the_demo_photo_in_a_pipeline)
{
    static const gchar *const sinks[] = {"a", NULL};
    GString *log[1] = {NULL};
    if (!run_pipeline(PHOTO_SOURCE "camfxfacedetect ! fakesink name=a sync=false", sinks, log))
        return;
    fail_unless(g_str_has_prefix(log[0]->str, "[1:"), "%s", log[0]->str);
    g_string_free(log[0], TRUE);
}
GST_END_TEST;

static Suite *faces_suite(void)
{
    Suite *s = suite_create("camfx faces");
    TCase *tc = tcase_create("elements");
    /* Room for the tests that repeat the tracker over all seven layouts, and for the 60 seconds a
       pipeline may take. */
    tcase_set_timeout(tc, 120);
    tcase_add_test(tc, detect_attaches_the_trackers_faces_in_every_layout);
    tcase_add_test(tc, detect_draws_boxes_and_posts_the_faces_when_asked);
    tcase_add_test(tc, zoom_follows_the_faces_as_the_library_does);
    tcase_add_test(tc, zoom_after_detect_attaches_each_face_once);
    tcase_add_test(tc, zoom_keeps_within_its_bounds);
    tcase_add_test(tc, zoom_moves_the_regions_that_came_with_the_buffer);
    tcase_add_test(tc, two_zooms_after_a_tee_find_what_one_finds);
    tcase_add_test(tc, detect_finds_the_face_of_the_demo_photo_in_a_pipeline);
    suite_add_tcase(s, tc);
    return s;
}

/* Builds main around faces_suite, whose name has to begin with this argument. */
GST_CHECK_MAIN(faces);
