/* camfxeffect against the effect exports on packed copies of the same
 * frames, packed and with padded rows; caps it refuses; every effect in a
 * real pipeline. */
#include "gst_test_support.h"

#include "camfxpictures.h"

typedef struct {
    const gchar *name;
    gboolean rgb_only;
    const gchar *options;
    /* The settings the options give (left and top -1: centred). */
    gint percent, left, top, amplitude, column_divisor, row_divisor;
    guint seed;
} EffectCase;

#define DEFAULTS 50, -1, -1, 4, 10, 8, 1

static const EffectCase CASES[] = {
    {"gray", FALSE, "", DEFAULTS},
    {"negative", FALSE, "", DEFAULTS},
    {"pseudo", TRUE, "", DEFAULTS},
    {"relievo", FALSE, "", DEFAULTS},
    {"engrave", FALSE, "", DEFAULTS},
    {"wobble", TRUE, "", DEFAULTS},
    {"mosaic", FALSE, "", DEFAULTS},
    {"diffuse", FALSE, "seed=9", 50, -1, -1, 4, 10, 8, 9},
    {"gauss", TRUE, "", DEFAULTS},
    {"contour", TRUE, "", DEFAULTS},
    {"edge", FALSE, "", DEFAULTS},
    {"frame", FALSE, "", DEFAULTS},
    {"animate", FALSE, "", DEFAULTS},
    {"resize", FALSE, "", DEFAULTS},
    {"resize", FALSE, "percent=70 left=3 top=500", 70, 3, 500, 4, 10, 8, 1},
    {"auto", FALSE, "", DEFAULTS},
    {"zoom", FALSE, "percent=80", 80, -1, -1, 4, 10, 8, 1},
    {"zoom", FALSE, "percent=20 left=1000 top=2", 20, 1000, 2, 4, 10, 8, 1},
    {"wave", FALSE, "", DEFAULTS},
    {"wave", FALSE, "amplitude=-9000 column-divisor=7 row-divisor=-3 seed=4", 50, -1, -1, -9000, 7, -3, 4},
    {"grid", FALSE, "seed=2", 50, -1, -1, 4, 10, 8, 2},
    {"blow", FALSE, "seed=3", 50, -1, -1, 4, 10, 8, 3},
};

typedef struct {
    const EffectCase *c;
    gint width, height;
    int32_t format;
    camfx_generator generator;
    camfx_animation *animation;
    guint8 *luma, *auto_output, *decoration, *sprite;
    int32_t sprite_width, sprite_height;
    gsize size;
} Reference;

static void reference_init(Reference *r, const EffectCase *c, int32_t format, gint width, gint height)
{
    memset(r, 0, sizeof *r);
    r->c = c;
    r->width = width;
    r->height = height;
    r->format = format;
    r->size = (gsize)frame_bytes(width, height, format);
    camfx_generator_seed(&r->generator, c->seed);
    r->animation = camfx_animation_create();
    r->luma = g_malloc0((gsize)width * (gsize)height);
    r->auto_output = g_malloc0(r->size);
    r->decoration = g_malloc0(r->size);
    camfx_gst_draw_decoration(r->decoration, width, height, format);
    camfx_gst_sprite_size(width, height, &r->sprite_width, &r->sprite_height);
    r->sprite = g_malloc0((gsize)frame_bytes(r->sprite_width, r->sprite_height, format));
    camfx_gst_draw_sprite(r->sprite, width, height, format);
}

static void reference_clear(Reference *r)
{
    camfx_animation_destroy(r->animation);
    g_free(r->luma);
    g_free(r->auto_output);
    g_free(r->decoration);
    g_free(r->sprite);
}

/* The export's output for one frame; dst starts as a copy of src, so
 * bytes an effect does not write keep the input's. */
static void reference_apply(Reference *r, guint8 *src, guint8 *dst)
{
    const EffectCase *c = r->c;
    const int32_t w = r->width, h = r->height, f = r->format;
    memcpy(dst, src, r->size);
    const gchar *e = c->name;
    if (!strcmp(e, "gray"))
        FxVideoGray(dst, w, h, f);
    else if (!strcmp(e, "negative"))
        FxVideoNegative(src, dst, w, h, f);
    else if (!strcmp(e, "pseudo"))
        FxVideoPseudo(src, dst, w, h);
    else if (!strcmp(e, "relievo"))
        FxVideoRelievo(dst, r->luma, w, h, f);
    else if (!strcmp(e, "engrave"))
        FxVideoEngrave(dst, r->luma, w, h, f);
    else if (!strcmp(e, "wobble"))
        FxVideoWobble(src, dst, r->luma, w, h);
    else if (!strcmp(e, "mosaic"))
        FxVideoMosaic(src, dst, w, h, f);
    else if (!strcmp(e, "diffuse"))
        camfx_diffuse(&r->generator, src, dst, w, h, f);
    else if (!strcmp(e, "gauss"))
        FxVideoGauss(src, dst, w, h);
    else if (!strcmp(e, "contour"))
        FxVideoContour(src, dst, w, h);
    else if (!strcmp(e, "edge"))
        FxVideoEdge(src, dst, w, h, f);
    else if (!strcmp(e, "frame"))
        FxVideoFrame(src, dst, r->decoration, w, h, f);
    else if (!strcmp(e, "animate"))
        FxVideoAnimate(dst, r->sprite, w, h, r->sprite_width, r->sprite_height, f);
    else if (!strcmp(e, "resize")) {
        const int32_t max_left = (w - 1) - (c->percent * (w - 1)) / 100;
        const int32_t max_top = (h - 1) - (c->percent * (h - 1)) / 100;
        FxVideoResize(src, dst, w, h, c->percent, c->left < 0 ? max_left / 2 : MIN(c->left, max_left),
                      c->top < 0 ? max_top / 2 : MIN(c->top, max_top), f);
    } else if (!strcmp(e, "auto")) {
        camfx_animation_run(r->animation, src, r->auto_output, w, h, f);
        memcpy(dst, r->auto_output, r->size);
    } else if (!strcmp(e, "zoom")) {
        const int32_t p = CLAMP(c->percent, 50, 100);
        const int32_t max_left = w - (p * w) / 100, max_top = h - (p * h) / 100;
        FxVideoZoom(src, dst, w, h, c->left < 0 ? max_left / 2 : c->left, c->top < 0 ? max_top / 2 : c->top, p, f);
    } else if (!strcmp(e, "wave")) {
        const int32_t limit = MIN(w, h) - 1;
        camfx_wave_wrap(&r->generator, src, dst, w, h, CLAMP(c->amplitude, -limit, limit), c->column_divisor,
                        c->row_divisor, f);
    } else if (!strcmp(e, "grid"))
        camfx_grid(&r->generator, src, dst, w, h, f);
    else if (!strcmp(e, "blow"))
        camfx_blow(&r->generator, src, dst, w, h, f);
    else
        fail("unknown effect %s", e);
}

static const struct {
    GstVideoFormat format;
    int32_t code;
} FORMATS[] = {{GST_VIDEO_FORMAT_BGR, CAMFX_EFFECT_RGB24},
               {GST_VIDEO_FORMAT_I420, CAMFX_EFFECT_I420},
               {GST_VIDEO_FORMAT_YUY2, CAMFX_EFFECT_YUY2}};

/* The effects' I420 is GStreamer's with rows of exactly the width: the
 * tight frames of the tests are the exports' frames. */
#define FRAMES 5

static void check_effect(const EffectCase *c, GstVideoFormat format, int32_t code, gint width, gint height, gsize pad)
{
    gchar *launch = g_strdup_printf("camfxeffect effect=%s %s", c->name, c->options);
    GstHarness *h = gst_harness_new_parse(launch);
    gchar *caps = caps_string(format, width, height);
    gst_harness_set_caps_str(h, caps, caps);
    Reference r;
    reference_init(&r, c, code, width, height);
    for (guint i = 0; i < FRAMES; ++i) {
        TightFrame in;
        tight_noise(&in, format, width, height, 100 * i + (guint)pad);
        fail_unless_equals_int(in.size, r.size);
        TightFrame expected = tight_copy(&in);
        TightFrame source = tight_copy(&in);
        reference_apply(&r, source.data, expected.data);
        fail_unless_equals_int(gst_harness_push(h, padded_buffer(&in, pad)), GST_FLOW_OK);
        GstBuffer *out = gst_harness_pull(h);
        TightFrame got = tight_from_buffer(out, format, width, height);
        fail_unless(memcmp(got.data, expected.data, got.size) == 0, "%s: %s %dx%d, padding %zu, frame %u differs",
                    launch, gst_video_format_to_string(format), width, height, pad, i);
        gst_buffer_unref(out);
        tight_clear(&got);
        tight_clear(&expected);
        tight_clear(&source);
        tight_clear(&in);
    }
    reference_clear(&r);
    gst_harness_teardown(h);
    g_free(caps);
    g_free(launch);
}

GST_START_TEST(every_effect_writes_what_its_export_writes)
{
    static const gsize pads[] = {0, 12};
    for (guint k = 0; k < G_N_ELEMENTS(CASES); ++k)
        for (guint f = 0; f < G_N_ELEMENTS(FORMATS); ++f) {
            if (CASES[k].rgb_only && FORMATS[f].format != GST_VIDEO_FORMAT_BGR)
                continue;
            /* An odd width where the layout allows it. */
            const gint width = FORMATS[f].format == GST_VIDEO_FORMAT_BGR ? 83 : 84;
            for (guint p = 0; p < G_N_ELEMENTS(pads); ++p)
                check_effect(&CASES[k], FORMATS[f].format, FORMATS[f].code, width, 46, pads[p]);
        }
}
GST_END_TEST;

static GstFlowReturn push_one(const gchar *launch, const gchar *caps)
{
    GstHarness *h = gst_harness_new_parse(launch);
    gst_harness_set_src_caps_str(h, caps);
    GstVideoInfo info;
    GstCaps *parsed = gst_caps_from_string(caps);
    gsize size = 4096;
    if (gst_video_info_from_caps(&info, parsed))
        size = GST_VIDEO_INFO_SIZE(&info);
    gst_caps_unref(parsed);
    const GstFlowReturn result = gst_harness_push(h, gst_buffer_new_allocate(NULL, size, NULL));
    gst_harness_teardown(h);
    return result;
}

GST_START_TEST(caps_the_library_cannot_take_are_refused)
{
    static const struct {
        const gchar *launch;
        const gchar *caps;
    } refused[] = {
        {"camfxeffect", "video/x-raw,format=RGBx,width=64,height=48,framerate=30/1"},
        {"camfxeffect", "video/x-raw,format=NV12,width=64,height=48,framerate=30/1"},
        {"camfxeffect effect=gauss", "video/x-raw,format=I420,width=64,height=48,framerate=30/1"},
        {"camfxeffect effect=pseudo", "video/x-raw,format=YUY2,width=64,height=48,framerate=30/1"},
        {"camfxeffect", "video/x-raw,format=I420,width=63,height=48,framerate=30/1"},
        {"camfxeffect", "video/x-raw,format=I420,width=64,height=47,framerate=30/1"},
        {"camfxeffect", "video/x-raw,format=YUY2,width=63,height=48,framerate=30/1"},
        {"camfxeffect", "video/x-raw,format=BGR,width=1,height=48,framerate=30/1"},
        {"camfxfacedetect", "video/x-raw,format=BGR,width=64,height=48,framerate=30/1"},
        {"camfxfacedetect", "video/x-raw,format=GRAY8,width=64,height=48,framerate=30/1"},
        {"camfxfacedetect", "video/x-raw,format=UYVY,width=63,height=48,framerate=30/1"},
        {"camfxfacezoom", "video/x-raw,format=NV12,width=64,height=48,framerate=30/1"},
        {"camfxfacezoom", "video/x-raw,format=I420,width=64,height=47,framerate=30/1"},
        {"camfxfacezoom", "video/x-raw,format=RGBA,width=64,height=1,framerate=30/1"},
        {"camfxfacezoom", "video/x-bayer,format=bggr,width=64,height=48,framerate=30/1"},
    };
    for (guint i = 0; i < G_N_ELEMENTS(refused); ++i)
        fail_unless_equals_int_with_message(push_one(refused[i].launch, refused[i].caps), GST_FLOW_NOT_NEGOTIATED,
                                            refused[i].caps);
    /* The accepted neighbours of some of them. */
    fail_unless_equals_int(push_one("camfxeffect effect=gauss", "video/x-raw,format=BGR,width=63,height=47"),
                           GST_FLOW_OK);
    fail_unless_equals_int(push_one("camfxfacezoom", "video/x-raw,format=RGBA,width=63,height=2"), GST_FLOW_OK);

    /* What the sink pad offers follows the effect. */
    GstElement *element = gst_element_factory_make("camfxeffect", NULL);
    GstPad *sink = gst_element_get_static_pad(element, "sink");
    g_object_set(element, "effect", 8 /* gauss */, NULL);
    GstCaps *offered = gst_pad_query_caps(sink, NULL);
    GstCaps *bgr = gst_caps_from_string("video/x-raw,format=BGR");
    fail_unless(gst_caps_can_intersect(offered, bgr));
    GstCaps *i420 = gst_caps_from_string("video/x-raw,format=I420");
    fail_if(gst_caps_can_intersect(offered, i420));
    gst_caps_unref(offered);
    g_object_set(element, "effect", 0 /* gray */, NULL);
    offered = gst_pad_query_caps(sink, NULL);
    fail_unless(gst_caps_can_intersect(offered, i420));
    gst_caps_unref(offered);
    gst_caps_unref(bgr);
    gst_caps_unref(i420);
    gst_object_unref(sink);
    gst_object_unref(element);
}
GST_END_TEST;

GST_START_TEST(every_effect_runs_in_a_pipeline)
{
    /* The effect property's values, once the plugin is loaded. */
    GstElement *element = gst_element_factory_make("camfxeffect", NULL);
    fail_unless(element != NULL);
    GParamSpec *spec = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "effect");
    GEnumClass *effects = g_type_class_ref(spec->value_type);
    gst_object_unref(element);
    fail_unless(effects != NULL && effects->n_values == 19);
    for (guint i = 0; i < effects->n_values; ++i) {
        gchar *description =
            g_strdup_printf("videotestsrc num-buffers=4 ! video/x-raw,width=96,height=72 ! videoconvert ! "
                            "camfxeffect effect=%s ! videoconvert ! fakesink",
                            effects->values[i].value_nick);
        GError *error = NULL;
        GstElement *pipeline = gst_parse_launch(description, &error);
        fail_unless(pipeline != NULL, "%s", error ? error->message : description);
        fail_unless(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
        GstBus *bus = gst_element_get_bus(pipeline);
        GstMessage *message =
            gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        fail_unless(message != NULL && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS, "%s did not finish", description);
        gst_message_unref(message);
        gst_object_unref(bus);
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        g_free(description);
    }
    g_type_class_unref(effects);
}
GST_END_TEST;

static Suite *effect_suite(void)
{
    Suite *s = suite_create("camfx effect");
    TCase *tc = tcase_create("effect");
    tcase_set_timeout(tc, 120);
    tcase_add_test(tc, every_effect_writes_what_its_export_writes);
    tcase_add_test(tc, caps_the_library_cannot_take_are_refused);
    tcase_add_test(tc, every_effect_runs_in_a_pipeline);
    suite_add_tcase(s, tc);
    return s;
}

GST_CHECK_MAIN(effect);
