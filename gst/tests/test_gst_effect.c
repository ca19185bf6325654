/* camfxeffect against the library's frame functions on tight copies of the
 * same frames, handed to the element packed and with padded rows; the
 * layouts each effect offers, caps it refuses; every effect in a real
 * pipeline. */
#include "gst_test_support.h"

#include "camfxpictures.h"

/* Layouts, as bits. */
enum {
    BGR = 1 << 0,
    I420 = 1 << 1,
    YUY2 = 1 << 2,
    BGRX = 1 << 3,
    RGBX = 1 << 4,
    BGRA = 1 << 5,
    RGBA = 1 << 6,
    /* The layouts that have an export format in LAYOUTS. The frame and animate effects are limited
       to these, because their pictures are drawn in an export format. */
    EXPORT = BGR | I420 | YUY2,
    WIDE = BGRX | RGBX | BGRA | RGBA,
};

/* Ties each layout bit to the GStreamer format the element is given and to the export format in
   which the overlay pictures are drawn. */
static const struct {
    guint bit;
    GstVideoFormat format;
    int32_t export_format; /* -1: no export takes it */
} LAYOUTS[] = {
    {BGR, GST_VIDEO_FORMAT_BGR, CAMFX_EFFECT_RGB24},
    {I420, GST_VIDEO_FORMAT_I420, CAMFX_EFFECT_I420},
    {YUY2, GST_VIDEO_FORMAT_YUY2, CAMFX_EFFECT_YUY2},
    {BGRX, GST_VIDEO_FORMAT_BGRx, -1},
    {RGBX, GST_VIDEO_FORMAT_RGBx, -1},
    {BGRA, GST_VIDEO_FORMAT_BGRA, -1},
    {RGBA, GST_VIDEO_FORMAT_RGBA, -1},
};

/* One run of an effect, told twice: as text for the element and as numbers for the reference. The
   two must agree, or the comparison fails although both sides work. */
typedef struct {
    const gchar *name;
    /* The layouts its frame function takes. */
    guint layouts;
    /* Appended to the launch line as it stands, so it is written as property=value pairs separated
       by spaces. */
    const gchar *options;
    /* The settings the options give (left and top -1: centred). */
    gint percent, left, top, amplitude, column_divisor, row_divisor;
    guint seed;
} EffectCase;

/* Fills the fields from percent to seed for a case without options. These have to equal the
   element's own property defaults, as the element is told nothing in such a case. */
#define DEFAULTS 50, -1, -1, 4, 10, 8, 1

/* Effects with settings appear a second time with values out of range, so that the element's
   limits are tested too. A new effect needs a row here, a branch in reference_apply and a higher
   count in every_effect_runs_in_a_pipeline. */
static const EffectCase CASES[] = {
    {"gray", EXPORT | WIDE, "", DEFAULTS},
    {"negative", EXPORT | WIDE, "", DEFAULTS},
    {"pseudo", BGR | WIDE, "", DEFAULTS},
    {"relievo", EXPORT | WIDE, "", DEFAULTS},
    {"engrave", EXPORT | WIDE, "", DEFAULTS},
    {"wobble", BGR | WIDE, "", DEFAULTS},
    {"mosaic", EXPORT | WIDE, "", DEFAULTS},
    {"diffuse", EXPORT | WIDE, "seed=9", 50, -1, -1, 4, 10, 8, 9},
    {"gauss", BGR | WIDE, "", DEFAULTS},
    {"contour", BGR | WIDE, "", DEFAULTS},
    {"edge", EXPORT | WIDE, "", DEFAULTS},
    {"frame", EXPORT, "", DEFAULTS},
    {"animate", EXPORT, "", DEFAULTS},
    {"resize", EXPORT | WIDE, "", DEFAULTS},
    {"resize", EXPORT | WIDE, "percent=70 left=3 top=500", 70, 3, 500, 4, 10, 8, 1},
    {"auto", EXPORT | WIDE, "", DEFAULTS},
    {"zoom", EXPORT | WIDE, "percent=80", 80, -1, -1, 4, 10, 8, 1},
    {"zoom", EXPORT | WIDE, "percent=20 left=1000 top=2", 20, 1000, 2, 4, 10, 8, 1},
    {"wave", EXPORT | WIDE, "", DEFAULTS},
    {"wave", EXPORT | WIDE, "amplitude=-9000 column-divisor=7 row-divisor=-3 seed=4", 50, -1, -1, -9000, 7, -3, 4},
    {"grid", EXPORT | BGRX | RGBX, "seed=2", 50, -1, -1, 4, 10, 8, 2},
    {"blow", EXPORT | WIDE, "seed=3", 50, -1, -1, 4, 10, 8, 3},
};

/* What the library side carries from frame to frame: the random generator, the animation, the luma
   plane and the last animation picture. One Reference therefore belongs to one harness and sees
   the same frames in the same order. */
typedef struct {
    const EffectCase *c;
    gint width, height;
    int32_t format;
    camfx_generator generator;
    camfx_animation *animation;
    guint8 *luma;
    TightFrame auto_output, decoration, sprite;
} Reference;

static void reference_init(Reference *r, const EffectCase *c, GstVideoFormat format, int32_t export_format, gint width,
                           gint height)
{
    memset(r, 0, sizeof *r);
    r->c = c;
    r->width = width;
    r->height = height;
    r->format = export_format;
    /* The element gets the same seed, through its options or its default, so both sides draw the
       same random numbers as long as they process the same frames. */
    camfx_generator_seed(&r->generator, c->seed);
    r->animation = camfx_animation_create();
    /* One byte per pixel at full size, whatever the layout; relievo, engrave and wobble are given
       it on every frame. */
    r->luma = g_malloc0((gsize)width * (gsize)height);
    /* The animation's last picture, all zero before its first. */
    tight_init(&r->auto_output, format, width, height);
    /* Layouts without an export format have no overlay pictures. The memset above leaves
       decoration and sprite with NULL data, which reference_clear can still free. */
    if (export_format < 0)
        return;
    /* The overlays' pictures as the element draws them: packed frames of
     * the export layout, which the tight frames are. */
    tight_init(&r->decoration, format, width, height);
    camfx_gst_draw_decoration(r->decoration.data, width, height, export_format);
    int32_t sw, sh;
    /* The sprite has a size of its own, derived from the frame's. The drawing call below still
       takes the frame's size, not sw and sh. */
    camfx_gst_sprite_size(width, height, &sw, &sh);
    tight_init(&r->sprite, format, sw, sh);
    camfx_gst_draw_sprite(r->sprite.data, width, height, export_format);
}

static void reference_clear(Reference *r)
{
    camfx_animation_destroy(r->animation);
    g_free(r->luma);
    tight_clear(&r->auto_output);
    tight_clear(&r->decoration);
    tight_clear(&r->sprite);
}

/* The library's output for one frame, by its frame functions on tight
 * frames; out starts as a copy of in, so bytes an effect does not write
 * keep the input's. */
static void reference_apply(Reference *r, TightFrame *in, TightFrame *out)
{
    const EffectCase *c = r->c;
    const int32_t w = r->width, h = r->height;
    /* Both views point into the callers' frames, so what an effect writes to dst lands directly in
       out. */
    camfx_frame src = tight_view(in), dst = tight_view(out);
    const gchar *e = c->name;
    /* A name that matches no branch keeps this value and fails at the check on the last line, so a
       new case cannot pass by being overlooked. */
    camfx_result result = CAMFX_BAD_ARGUMENT;
    if (!strcmp(e, "gray"))
        result = camfx_gray(&dst);
    else if (!strcmp(e, "negative"))
        result = camfx_negative(&src, &dst);
    else if (!strcmp(e, "pseudo"))
        result = camfx_pseudo(&src, &dst);
    else if (!strcmp(e, "relievo"))
        result = camfx_relievo(&dst, r->luma);
    else if (!strcmp(e, "engrave"))
        result = camfx_engrave(&dst, r->luma);
    else if (!strcmp(e, "wobble"))
        result = camfx_wobble(&src, &dst, r->luma);
    else if (!strcmp(e, "mosaic"))
        result = camfx_mosaic(&src, &dst);
    else if (!strcmp(e, "diffuse"))
        result = camfx_diffuse(&r->generator, &src, &dst);
    else if (!strcmp(e, "gauss"))
        result = camfx_gauss(&src, &dst);
    else if (!strcmp(e, "contour"))
        result = camfx_contour(&src, &dst);
    else if (!strcmp(e, "edge"))
        result = camfx_edge(&src, &dst);
    else if (!strcmp(e, "frame")) {
        const camfx_frame picture = tight_view(&r->decoration);
        result = camfx_frame_overlay(&src, &dst, &picture);
    } else if (!strcmp(e, "animate")) {
        const camfx_frame sprite = tight_view(&r->sprite);
        result = camfx_animate(&dst, &sprite);
    } else if (!strcmp(e, "resize")) {
        /* Positions are counted on w - 1 and h - 1. At 83 pixels and 50 percent the largest left
           is 82 - 41 = 41, and centring gives 20. With percent=70 and top=500 on 46 rows the top
           is held to 45 - 31 = 14. */
        const int32_t max_left = (w - 1) - (c->percent * (w - 1)) / 100;
        const int32_t max_top = (h - 1) - (c->percent * (h - 1)) / 100;
        result = camfx_resize(&src, &dst, c->percent, c->left < 0 ? max_left / 2 : MIN(c->left, max_left),
                              c->top < 0 ? max_top / 2 : MIN(c->top, max_top));
    } else if (!strcmp(e, "auto")) {
        /* The animation draws into a picture that lasts across frames, and the output is a copy of
           it. Where a call writes nothing, the earlier picture shows, not the input. */
        const camfx_frame picture = tight_view(&r->auto_output);
        result = camfx_animation_run(r->animation, &src, &picture);
        memcpy(out->data, r->auto_output.data, out->size);
    } else if (!strcmp(e, "zoom")) {
        /* Percentages below 50 are raised, so the case with percent=20 runs at 50. */
        const int32_t p = CLAMP(c->percent, 50, 100);
        /* Unlike resize this counts on the full width and height: 83 pixels at 80 percent leave 83
           - 66 = 17, centred at 8. A given left or top goes to the library unlimited, as with
           left=1000. */
        const int32_t max_left = w - (p * w) / 100, max_top = h - (p * h) / 100;
        result =
            camfx_crop_zoom(&src, &dst, c->left < 0 ? max_left / 2 : c->left, c->top < 0 ? max_top / 2 : c->top, p);
    } else if (!strcmp(e, "wave")) {
        /* The amplitude stays below the shorter side in both directions: on 46 rows the limit is
           45, so -9000 becomes -45. */
        const int32_t limit = MIN(w, h) - 1;
        result = camfx_wave_wrap(&r->generator, &src, &dst, CLAMP(c->amplitude, -limit, limit), c->column_divisor,
                                 c->row_divisor);
    } else if (!strcmp(e, "grid"))
        result = camfx_grid(&r->generator, &src, &dst);
    else if (!strcmp(e, "blow"))
        result = camfx_blow(&r->generator, &src, &dst);
    fail_unless_equals_int_with_message(result, CAMFX_OK, e);
}

/* More than one frame, because an error in state that is carried over shows only from the second
   frame on. */
#define FRAMES 5

/* Runs one case through the element and the reference side by side, frame by frame. Both keep
   their state over all the frames, so neither may be created anew inside the loop. */
static void check_effect(const EffectCase *c, GstVideoFormat format, int32_t export_format, gint width, gint height,
                         gsize pad)
{
    gchar *launch = g_strdup_printf("camfxeffect effect=%s %s", c->name, c->options);
    GstHarness *h = gst_harness_new_parse(launch);
    gchar *caps = caps_string(format, width, height);
    /* The same caps on both ends: the output has to come in the layout and size of the input,
       which the byte comparison depends on. */
    gst_harness_set_caps_str(h, caps, caps);
    Reference r;
    reference_init(&r, c, format, export_format, width, height);
    for (guint i = 0; i < FRAMES; ++i) {
        TightFrame in;
        /* Each frame has its own seed, for example 212 for frame 2 with a padding of 12, so output
           left over from an earlier frame would not match. */
        tight_noise(&in, format, width, height, 100 * i + (guint)pad);
        TightFrame expected = tight_copy(&in);
        /* Works on the copy, so that the input pushed below is still the original noise. */
        reference_apply(&r, &in, &expected);
        fail_unless_equals_int(gst_harness_push(h, padded_buffer(&in, pad)), GST_FLOW_OK);
        GstBuffer *out = gst_harness_pull(h);
        TightFrame got = tight_from_buffer(out, format, width, height);
        /* Both sides are tight here, so the bytes of the padding take no part in the comparison. */
        fail_unless(memcmp(got.data, expected.data, got.size) == 0, "%s: %s %dx%d, padding %zu, frame %u differs",
                    launch, gst_video_format_to_string(format), width, height, pad, i);
        gst_buffer_unref(out);
        tight_clear(&got);
        tight_clear(&expected);
        tight_clear(&in);
    }
    reference_clear(&r);
    gst_harness_teardown(h);
    g_free(caps);
    g_free(launch);
}

/* Goes through 136 pairs of case and layout, each with both paddings, which makes 272 harnesses
   and 1360 frames. */
GST_START_TEST(every_effect_writes_what_the_library_writes)
{
    static const gsize pads[] = {0, 12};
    for (guint k = 0; k < G_N_ELEMENTS(CASES); ++k)
        for (guint f = 0; f < G_N_ELEMENTS(LAYOUTS); ++f) {
            if (!(CASES[k].layouts & LAYOUTS[f].bit))
                continue;
            /* An odd width where the layout allows it. */
            const gboolean pairs = LAYOUTS[f].bit == I420 || LAYOUTS[f].bit == YUY2;
            /* I420 and YUY2 are refused at odd widths, so they get 84. The height of 46 is even
               because I420 also needs that. */
            const gint width = pairs ? 84 : 83;
            for (guint p = 0; p < G_N_ELEMENTS(pads); ++p)
                check_effect(&CASES[k], LAYOUTS[f].format, LAYOUTS[f].export_format, width, 46, pads[p]);
        }
}
GST_END_TEST;

/* Asks the sink pad for its caps while the element is still in the NULL state, with no peer and
   nothing negotiated. What it offers then depends on the effect property alone. */
GST_START_TEST(every_effect_offers_its_layouts_only)
{
    for (guint k = 0; k < G_N_ELEMENTS(CASES); ++k) {
        GstElement *element = gst_element_factory_make("camfxeffect", NULL);
        gst_util_set_object_arg(G_OBJECT(element), "effect", CASES[k].name);
        GstPad *sink = gst_element_get_static_pad(element, "sink");
        GstCaps *offered = gst_pad_query_caps(sink, NULL);
        for (guint f = 0; f < G_N_ELEMENTS(LAYOUTS); ++f) {
            GstCaps *one = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING,
                                               gst_video_format_to_string(LAYOUTS[f].format), NULL);
            /* Checked in both directions: a layout of the effect must be offered, and any other
               one in LAYOUTS must not be. */
            fail_unless(gst_caps_can_intersect(offered, one) == ((CASES[k].layouts & LAYOUTS[f].bit) != 0), "%s and %s",
                        CASES[k].name, gst_video_format_to_string(LAYOUTS[f].format));
            gst_caps_unref(one);
        }
        gst_caps_unref(offered);
        gst_object_unref(sink);
        gst_object_unref(element);
    }
}
GST_END_TEST;

/* Pushes one buffer with the given caps and returns the flow result, which is where refused caps
   show up. Only the source side has caps set, so a refusal comes from the element and not from the
   harness sink. */
static GstFlowReturn push_one(const gchar *launch, const gchar *caps)
{
    GstHarness *h = gst_harness_new_parse(launch);
    gst_harness_set_src_caps_str(h, caps);
    GstVideoInfo info;
    GstCaps *parsed = gst_caps_from_string(caps);
    /* Stands in for the frame size with caps that are not raw video, such as the x-bayer row, for
       which no GstVideoInfo can be made. */
    gsize size = 4096;
    if (gst_video_info_from_caps(&info, parsed))
        size = GST_VIDEO_INFO_SIZE(&info);
    gst_caps_unref(parsed);
    /* The pixels are left unset, since the output is never looked at. */
    const GstFlowReturn result = gst_harness_push(h, gst_buffer_new_allocate(NULL, size, NULL));
    gst_harness_teardown(h);
    return result;
}

GST_START_TEST(caps_the_library_cannot_take_are_refused)
{
    /* The rows mix formats an element never takes, formats that only the chosen effect lacks, odd
       sizes in layouts with shared chroma, a side of one pixel, and caps that are not raw video. */
    static const struct {
        const gchar *launch;
        const gchar *caps;
    } refused[] = {
        {"camfxeffect", "video/x-raw,format=UYVY,width=64,height=48,framerate=30/1"},
        {"camfxeffect effect=frame", "video/x-raw,format=BGRx,width=64,height=48,framerate=30/1"},
        {"camfxeffect effect=grid", "video/x-raw,format=RGBA,width=64,height=48,framerate=30/1"},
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
    /* Height 2 passes where height 1 is refused above, and an odd width is fine in a layout that
       stores every pixel whole. */
    fail_unless_equals_int(push_one("camfxfacezoom", "video/x-raw,format=RGBA,width=63,height=2"), GST_FLOW_OK);

    /* An effect changed while the element stands renegotiates. */
    GstHarness *h = gst_harness_new("camfxeffect");
    gst_harness_set_src_caps_str(h, "video/x-raw,format=I420,width=64,height=48,framerate=30/1");
    /* An I420 frame has a full luma plane and two quarter planes: 64 * 48 * 3 / 2 = 4608 bytes. */
    fail_unless_equals_int(gst_harness_push(h, gst_buffer_new_allocate(NULL, 64 * 48 * 3 / 2, NULL)), GST_FLOW_OK);
    gst_buffer_unref(gst_harness_pull(h));
    /* gauss does not take I420, and the harness keeps sending it. No other layout can be agreed
       on, so the next push has to fail. */
    gst_util_set_object_arg(G_OBJECT(h->element), "effect", "gauss");
    fail_unless_equals_int(gst_harness_push(h, gst_buffer_new_allocate(NULL, 64 * 48 * 3 / 2, NULL)),
                           GST_FLOW_NOT_NEGOTIATED);
    gst_harness_teardown(h);
}
GST_END_TEST;

GST_START_TEST(every_effect_runs_in_a_pipeline)
{
    /* The effect property's values, once the plugin is loaded. */
    GstElement *element = gst_element_factory_make("camfxeffect", NULL);
    fail_unless(element != NULL);
    GParamSpec *property = g_object_class_find_property(G_OBJECT_GET_CLASS(element), "effect");
    /* This reference keeps the enum class valid after the element is released, since the loop
       below reads its values. */
    GEnumClass *effects = g_type_class_ref(property->value_type);
    gst_object_unref(element);
    /* Equal to the number of different names in CASES, whose 22 rows repeat resize, zoom and wave. */
    fail_unless(effects != NULL && effects->n_values == 19);
    for (guint i = 0; i < effects->n_values; ++i) {
        /* The converters on both sides let each effect pick a layout it takes, and the even size
           suits all of them. */
        gchar *description =
            g_strdup_printf("videotestsrc num-buffers=4 ! video/x-raw,width=96,height=72 ! videoconvert ! "
                            "camfxeffect effect=%s ! videoconvert ! fakesink",
                            effects->values[i].value_nick);
        GError *error = NULL;
        GstElement *pipeline = gst_parse_launch(description, &error);
        fail_unless(pipeline != NULL, "%s", error ? error->message : description);
        fail_unless(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
        GstBus *bus = gst_element_get_bus(pipeline);
        /* A pipeline that hangs gives NULL after 30 seconds, which the next check reports as not
           finished. */
        GstMessage *message =
            gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        fail_unless(message != NULL && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS, "%s did not finish", description);
        gst_message_unref(message);
        gst_object_unref(bus);
        /* An element has to be back in the NULL state before its last reference goes. */
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        g_free(description);
    }
    g_type_class_unref(effects);
}
GST_END_TEST;

static void switch_effect(GstElement *sink, GstBuffer *buffer, GstPad *pad, gpointer user_data)
{
    (void)buffer;
    /* Counts in the streaming thread; the test reads the number only after EOS has arrived. */
    guint *count = user_data;
    /* The tenth buffer triggers the switch. Buffers 10 to 14 are not checked for their layout,
       because some may already be on their way in the old one. */
    if (++*count == 10) {
        GstElement *effect = gst_bin_get_by_name(GST_BIN(GST_ELEMENT_PARENT(sink)), "e");
        gst_util_set_object_arg(G_OBJECT(effect), "effect", "gauss");
        gst_object_unref(effect);
    }
    /* The caps are read from the sink's pad, so they tell what really arrived and not what the
       effect was asked for. */
    GstCaps *caps = gst_pad_get_current_caps(pad);
    GstVideoInfo info;
    fail_unless(gst_video_info_from_caps(&info, caps));
    /* I420 until the switch, a layout of gauss soon after it. */
    if (*count < 10)
        fail_unless_equals_int(GST_VIDEO_INFO_FORMAT(&info), GST_VIDEO_FORMAT_I420);
    if (*count > 14)
        fail_unless(GST_VIDEO_INFO_IS_RGB(&info), "%s", gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(&info)));
    gst_caps_unref(caps);
}

/* The source is fixed to I420, which mosaic takes and gauss does not. After the switch the
   converter in front must start to produce an RGB layout, and fakesink accepts whatever comes out. */
GST_START_TEST(an_effect_changed_while_playing_renegotiates)
{
    GError *error = NULL;
    GstElement *pipeline =
        gst_parse_launch("videotestsrc num-buffers=30 ! video/x-raw,format=I420,width=64,height=48 ! "
                         "videoconvert ! camfxeffect name=e effect=mosaic ! "
                         "fakesink name=s sync=false signal-handoffs=true",
                         &error);
    fail_unless(pipeline != NULL, "%s", error ? error->message : "");
    guint count = 0;
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), "s");
    /* Connected before the pipeline starts, so that the first buffer is counted too. */
    g_signal_connect(sink, "handoff", G_CALLBACK(switch_effect), &count);
    gst_object_unref(sink);
    fail_unless(gst_element_set_state(pipeline, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE);
    GstBus *bus = gst_element_get_bus(pipeline);
    GstMessage *message =
        gst_bus_timed_pop_filtered(bus, 30 * GST_SECOND, (GstMessageType)(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    fail_unless(message != NULL && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS);
    /* Every buffer of the source has arrived, so the change of layout in mid-stream dropped none. */
    fail_unless_equals_int(count, 30);
    gst_message_unref(message);
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);
}
GST_END_TEST;

static Suite *effect_suite(void)
{
    Suite *s = suite_create("camfx effect");
    TCase *tc = tcase_create("effect");
    /* Longer than Check's default, since the first test alone runs 272 harnesses and the pipeline
       tests may wait up to 30 seconds for one message. */
    tcase_set_timeout(tc, 120);
    tcase_add_test(tc, every_effect_writes_what_the_library_writes);
    tcase_add_test(tc, every_effect_offers_its_layouts_only);
    tcase_add_test(tc, caps_the_library_cannot_take_are_refused);
    tcase_add_test(tc, every_effect_runs_in_a_pipeline);
    tcase_add_test(tc, an_effect_changed_while_playing_renegotiates);
    suite_add_tcase(s, tc);
    return s;
}

/* Expands to a main that runs effect_suite, so the argument and the function's name have to match. */
GST_CHECK_MAIN(effect);
