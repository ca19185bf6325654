/* Buffers of random caps and sizes through each element: whatever it is
 * handed (formats it refuses, odd and tiny sizes, buffers too short or too
 * long, padded rows), an element negotiates, processes or fails cleanly,
 * and never reads or writes outside the buffer (the sanitizer build checks
 * that). CAMFX_GST_FUZZ_SEED picks another sequence. */
#include "gst_test_support.h"

#include <stdlib.h>

/* Only the first eight names appear in random_buffer's tight_known list; a kind 0 draw for any of
   the other six gives an unpadded buffer instead. */
static const gchar *const FORMATS[] = {"BGR",  "BGRx", "RGBx",  "BGRA", "RGBA", "I420", "YUY2",
                                       "UYVY", "NV12", "GRAY8", "RGB",  "xRGB", "YV12", "v210"};

/* Kinds 0 to 3 mean padded, shortened, lengthened and exact size. The caller owns the returned
   buffer. Picture bytes come from the same generator as the choices, so one extra draw here shifts
   every later case. */
static GstBuffer *random_buffer(GRand *rand, GstVideoFormat format, gint width, gint height)
{
    const guint kind = (guint)g_rand_int_range(rand, 0, 4);
    GstVideoInfo info;
    /* Fallback size for a format that GStreamer cannot describe, so that there is still something
       to push. */
    gsize size = 64;
    /* The size includes GStreamer's default row alignment: BGR at 5x2 has 15 pixel bytes per row,
       rounded up to 16, hence 32 bytes. */
    if (format != GST_VIDEO_FORMAT_UNKNOWN && gst_video_info_set_format(&info, format, (guint)width, (guint)height))
        size = GST_VIDEO_INFO_SIZE(&info);
    const gboolean tight_known = format == GST_VIDEO_FORMAT_BGR || format == GST_VIDEO_FORMAT_I420 ||
                                 format == GST_VIDEO_FORMAT_YUY2 || format == GST_VIDEO_FORMAT_UYVY ||
                                 format == GST_VIDEO_FORMAT_BGRx || format == GST_VIDEO_FORMAT_RGBx ||
                                 format == GST_VIDEO_FORMAT_BGRA || format == GST_VIDEO_FORMAT_RGBA;
    if (kind == 0 && tight_known) {
        /* Padded rows, described by a GstVideoMeta. */
        TightFrame frame;
        tight_noise(&frame, format, width, height, g_rand_int(rand));
        GstBuffer *buffer = padded_buffer(&frame, (gsize)g_rand_int_range(rand, 0, 40));
        tight_clear(&frame);
        return buffer;
    }
    /* The upper bound is exclusive, so size + 1 lets the draw run from an empty buffer up to the
       full size. */
    if (kind == 1)
        size = (gsize)g_rand_int_range(rand, 0, (gint32)MIN(size + 1, G_MAXINT32)); /* too short */
    else if (kind == 2)
        size += (gsize)g_rand_int_range(rand, 1, 100); /* too long */
    GstBuffer *buffer = gst_buffer_new_allocate(NULL, size, NULL);
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    for (gsize i = 0; i < map.size; ++i)
        map.data[i] = (guint8)g_rand_int(rand);
    gst_buffer_unmap(buffer, &map);
    return buffer;
}

/* Each call builds a fresh harness, so no element state passes between cases. The three buffers
   share one set of caps but draw their kinds separately, so a well-formed frame can follow a
   malformed one. */
static void push_random(GRand *rand, const gchar *launch)
{
    const gchar *format_name = FORMATS[g_rand_int_range(rand, 0, G_N_ELEMENTS(FORMATS))];
    /* Widths run from 1 to 96 and heights from 1 to 80, odd values included. */
    const gint width = g_rand_int_range(rand, 1, 97), height = g_rand_int_range(rand, 1, 81);
    gchar *caps =
        g_strdup_printf("video/x-raw,format=%s,width=%d,height=%d,framerate=30/1", format_name, width, height);
    GstHarness *h = gst_harness_new_parse(launch);
    gst_harness_set_src_caps_str(h, caps);
    const GstVideoFormat format = gst_video_format_from_string(format_name);
    for (guint i = 0; i < 3; ++i) {
        const GstFlowReturn result = gst_harness_push(h, random_buffer(rand, format, width, height));
        /* The push takes over the buffer, so it is not unreferenced here. Refused caps and a
           reported error both pass; any other result, such as EOS or flushing, fails the test. */
        fail_unless(result == GST_FLOW_OK || result == GST_FLOW_NOT_NEGOTIATED || result == GST_FLOW_ERROR,
                    "%s with %s: %s", launch, caps, gst_flow_get_name(result));
        GstBuffer *out;
        while ((out = gst_harness_try_pull(h)))
            gst_buffer_unref(out);
    }
    gst_harness_teardown(h);
    g_free(caps);
}

static GRand *fuzz_rand(void)
{
    const gchar *seed = g_getenv("CAMFX_GST_FUZZ_SEED");
    /* The text is read as decimal, and text without leading digits gives seed 0. Each test creates
       its own generator, so running one test alone repeats the same cases. */
    return g_rand_new_with_seed(seed ? (guint32)strtoul(seed, NULL, 10) : 20261231u);
}

GST_START_TEST(face_elements_take_random_caps_and_sizes)
{
    GRand *rand = fuzz_rand();
    for (guint i = 0; i < 40; ++i) {
        push_random(rand, "camfxfacedetect draw-boxes=true post-messages=true");
        push_random(rand, "camfxfacezoom min-zoom=150");
        push_random(rand, "camfxfacezoom");
    }
    g_rand_free(rand);
}
GST_END_TEST;

GST_START_TEST(effects_take_random_caps_and_sizes)
{
    static const gchar *const effects[] = {"gray",    "negative", "pseudo",  "relievo", "engrave", "wobble",  "mosaic",
                                           "diffuse", "gauss",    "contour", "edge",    "frame",   "animate", "resize",
                                           "auto",    "zoom",     "wave",    "grid",    "blow"};
    GRand *rand = fuzz_rand();
    for (guint i = 0; i < 120; ++i) {
        /* Every property is set whatever the effect. left goes up to 199, beyond the widest frame
           of 96, and amplitude covers -200 to 199. */
        gchar *launch =
            g_strdup_printf("camfxeffect effect=%s percent=%d left=%d amplitude=%d",
                            effects[g_rand_int_range(rand, 0, G_N_ELEMENTS(effects))], g_rand_int_range(rand, 0, 101),
                            g_rand_int_range(rand, -1, 200), g_rand_int_range(rand, -200, 200));
        push_random(rand, launch);
        g_free(launch);
    }
    g_rand_free(rand);
}
GST_END_TEST;

static Suite *random_caps_suite(void)
{
    Suite *s = suite_create("camfx random caps");
    TCase *tc = tcase_create("random caps");
    /* The limit is in seconds and applies to each test, replacing Check's short default. */
    tcase_set_timeout(tc, 120);
    tcase_add_test(tc, face_elements_take_random_caps_and_sizes);
    tcase_add_test(tc, effects_take_random_caps_and_sizes);
    suite_add_tcase(s, tc);
    return s;
}

/* The macro builds main around random_caps_suite, so its argument must match that function's name. */
GST_CHECK_MAIN(random_caps);
