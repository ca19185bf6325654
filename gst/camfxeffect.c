/*
 * camfxeffect: the nineteen effects of camfx on the layouts each of them
 * takes: BGR (the effects' RGB24, B G R top-down), I420 and YUY2 for all
 * but the four RGB24-only ones, and the 32-bit BGRx, RGBx, BGRA and RGBA
 * for those whose frame functions take them. The effects that may write
 * over their input run in place; the others write a new buffer. Frames go
 * to the library with their planes and strides as GStreamer maps them,
 * without copies. The one copy is that of "auto": its animation writes
 * nothing on some frames, which then show its last picture again, so it
 * draws into a picture of the element's that is copied out.
 *
 * Each element owns what a stream of its own needs: a random number
 * generator for the random effects (seeded by the seed property when the
 * element starts), an animation for "auto", and the luma scratch of the
 * relief effects.
 */
#include "camfxelements.h"

#include "camfxgst.h"
#include "camfxpictures.h"

GST_DEBUG_CATEGORY_STATIC(camfx_effect_debug);
#define GST_CAT_DEFAULT camfx_effect_debug

typedef enum {
    EFFECT_GRAY,
    EFFECT_NEGATIVE,
    EFFECT_PSEUDO,
    EFFECT_RELIEVO,
    EFFECT_ENGRAVE,
    EFFECT_WOBBLE,
    EFFECT_MOSAIC,
    EFFECT_DIFFUSE,
    EFFECT_GAUSS,
    EFFECT_CONTOUR,
    EFFECT_EDGE,
    EFFECT_FRAME,
    EFFECT_ANIMATE,
    EFFECT_RESIZE,
    EFFECT_AUTO,
    EFFECT_ZOOM,
    EFFECT_WAVE,
    EFFECT_GRID,
    EFFECT_BLOW
} Effect;

/* The layouts of the effects, as bits of a mask. */
enum {
    L_BGR = 1 << 0,
    L_I420 = 1 << 1,
    L_YUY2 = 1 << 2,
    L_BGRX = 1 << 3,
    L_RGBX = 1 << 4,
    L_BGRA = 1 << 5,
    L_RGBA = 1 << 6,
    L_EXPORT = L_BGR | L_I420 | L_YUY2,
    L_32 = L_BGRX | L_RGBX | L_BGRA | L_RGBA,
};

/* What the element does with each effect. */
typedef struct {
    /* The layouts its frame function takes. */
    guint layouts;
    /* May write over its input: runs in place. */
    gboolean in_place;
    /* Leaves some output bytes unwritten, which then keep the input's. */
    gboolean partial;
} EffectTraits;

static const EffectTraits TRAITS[] = {
    [EFFECT_GRAY] = {L_EXPORT | L_32, TRUE, FALSE},    [EFFECT_NEGATIVE] = {L_EXPORT | L_32, TRUE, FALSE},
    [EFFECT_PSEUDO] = {L_BGR | L_32, TRUE, FALSE},     [EFFECT_RELIEVO] = {L_EXPORT | L_32, TRUE, FALSE},
    [EFFECT_ENGRAVE] = {L_EXPORT | L_32, TRUE, FALSE}, [EFFECT_WOBBLE] = {L_BGR | L_32, TRUE, FALSE},
    [EFFECT_MOSAIC] = {L_EXPORT | L_32, TRUE, FALSE},  [EFFECT_DIFFUSE] = {L_EXPORT | L_32, TRUE, FALSE},
    [EFFECT_GAUSS] = {L_BGR | L_32, FALSE, TRUE},      [EFFECT_CONTOUR] = {L_BGR | L_32, FALSE, FALSE},
    [EFFECT_EDGE] = {L_EXPORT | L_32, FALSE, TRUE},    [EFFECT_FRAME] = {L_EXPORT, FALSE, FALSE},
    [EFFECT_ANIMATE] = {L_EXPORT, TRUE, FALSE},        [EFFECT_RESIZE] = {L_EXPORT | L_32, FALSE, TRUE},
    [EFFECT_AUTO] = {L_EXPORT | L_32, FALSE, FALSE},   [EFFECT_ZOOM] = {L_EXPORT | L_32, FALSE, TRUE},
    [EFFECT_WAVE] = {L_EXPORT | L_32, FALSE, TRUE},    [EFFECT_GRID] = {L_EXPORT | L_BGRX | L_RGBX, FALSE, FALSE},
    [EFFECT_BLOW] = {L_EXPORT | L_32, FALSE, FALSE},
};

static const struct {
    guint bit;
    const gchar *name;
    GstVideoFormat format;
    camfx_layout layout;
} LAYOUTS[] = {
    {L_BGR, "BGR", GST_VIDEO_FORMAT_BGR, CAMFX_LAYOUT_BGR},
    {L_I420, "I420", GST_VIDEO_FORMAT_I420, CAMFX_LAYOUT_I420},
    {L_YUY2, "YUY2", GST_VIDEO_FORMAT_YUY2, CAMFX_LAYOUT_YUY2},
    {L_BGRX, "BGRx", GST_VIDEO_FORMAT_BGRx, CAMFX_LAYOUT_BGRX},
    {L_RGBX, "RGBx", GST_VIDEO_FORMAT_RGBx, CAMFX_LAYOUT_RGBX},
    {L_BGRA, "BGRA", GST_VIDEO_FORMAT_BGRA, CAMFX_LAYOUT_BGRA},
    {L_RGBA, "RGBA", GST_VIDEO_FORMAT_RGBA, CAMFX_LAYOUT_RGBA},
};

#define DEFAULT_EFFECT EFFECT_GRAY
#define DEFAULT_PERCENT 50
#define DEFAULT_LEFT -1
#define DEFAULT_TOP -1
#define DEFAULT_AMPLITUDE 4
#define DEFAULT_COLUMN_DIVISOR 10
#define DEFAULT_ROW_DIVISOR 8
#define DEFAULT_SEED 1

struct _CamfxEffect {
    GstVideoFilter parent;
    /* The negotiated frames: their layout, and for the export layouts the
     * EffectFormat (-1 for the 32-bit ones). */
    guint layout_bit;
    camfx_layout layout;
    int32_t format;
    int32_t width;
    int32_t height;
    gsize frame_size;
    /* Per stream. */
    camfx_generator generator;
    camfx_animation *animation;
    /* Scratch: the relief effects' luma, the last picture of the animation
     * (tight rows), the overlays' pictures (packed export frames). */
    guint8 *luma;
    guint8 *auto_output;
    guint8 *decoration;
    guint8 *sprite;
    int32_t sprite_width;
    int32_t sprite_height;
    /* Properties, under the object lock. */
    Effect effect;
    gint percent;
    gint left;
    gint top;
    gint amplitude;
    gint column_divisor;
    gint row_divisor;
    guint seed;
};

enum {
    PROP_0,
    PROP_EFFECT,
    PROP_PERCENT,
    PROP_LEFT,
    PROP_TOP,
    PROP_AMPLITUDE,
    PROP_COLUMN_DIVISOR,
    PROP_ROW_DIVISOR,
    PROP_SEED
};

G_DEFINE_TYPE(CamfxEffect, camfx_effect, GST_TYPE_VIDEO_FILTER);
GST_ELEMENT_REGISTER_DEFINE(camfxeffect, "camfxeffect", GST_RANK_NONE, CAMFX_TYPE_EFFECT);

#define EFFECT_CAPS GST_VIDEO_CAPS_MAKE("{ BGR, I420, YUY2, BGRx, RGBx, BGRA, RGBA }")

static GstStaticPadTemplate sink_template =
    GST_STATIC_PAD_TEMPLATE("sink", GST_PAD_SINK, GST_PAD_ALWAYS, GST_STATIC_CAPS(EFFECT_CAPS));
static GstStaticPadTemplate src_template =
    GST_STATIC_PAD_TEMPLATE("src", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS(EFFECT_CAPS));

#define CAMFX_TYPE_EFFECT_KIND (camfx_effect_kind_get_type())
static GType camfx_effect_kind_get_type(void)
{
    static GType type = 0;
    static const GEnumValue values[] = {
        {EFFECT_GRAY, "Grey picture (YUV: neutral chroma)", "gray"},
        {EFFECT_NEGATIVE, "Every byte inverted", "negative"},
        {EFFECT_PSEUDO, "False colour by brightness (RGB layouts)", "pseudo"},
        {EFFECT_RELIEVO, "Grey relief", "relievo"},
        {EFFECT_ENGRAVE, "Grey relief, mirrored", "engrave"},
        {EFFECT_WOBBLE, "Dark relief (RGB layouts)", "wobble"},
        {EFFECT_MOSAIC, "8x8 blocks", "mosaic"},
        {EFFECT_DIFFUSE, "Random scatter", "diffuse"},
        {EFFECT_GAUSS, "3x3 blur (RGB layouts)", "gauss"},
        {EFFECT_CONTOUR, "Pencil outline (RGB layouts)", "contour"},
        {EFFECT_EDGE, "Dark edges on white", "edge"},
        {EFFECT_FRAME, "A gilt decoration around the video", "frame"},
        {EFFECT_ANIMATE, "A sprite pasted at the picture's edge", "animate"},
        {EFFECT_RESIZE, "A window of percent per cent at (left, top) scaled to the frame", "resize"},
        {EFFECT_AUTO, "Zoom-and-pan animation, one step every second frame", "auto"},
        {EFFECT_ZOOM, "Guarded crop-and-scale of a window of 50..100 per cent", "zoom"},
        {EFFECT_WAVE, "Sine-wave warp", "wave"},
        {EFFECT_GRID, "Jittered 36x36 tiles on black", "grid"},
        {EFFECT_BLOW, "Rows shifted at random", "blow"},
        {0, NULL, NULL}};
    if (g_once_init_enter(&type)) {
        GType registered = g_enum_register_static("CamfxEffectKind", values);
        g_once_init_leave(&type, registered);
    }
    return type;
}

/* Makes the base class run the new effect in place or not, and negotiate
 * again when it takes other layouts. */
static void camfx_effect_configure(CamfxEffect *self, Effect previous, Effect effect)
{
    GstBaseTransform *trans = GST_BASE_TRANSFORM(self);
    gst_base_transform_set_in_place(trans, TRAITS[effect].in_place);
    if (TRAITS[previous].in_place != TRAITS[effect].in_place || TRAITS[previous].layouts != TRAITS[effect].layouts) {
        gst_base_transform_reconfigure_sink(trans);
        gst_base_transform_reconfigure_src(trans);
    }
}

static void camfx_effect_set_property(GObject *object, guint id, const GValue *value, GParamSpec *pspec)
{
    CamfxEffect *self = CAMFX_EFFECT(object);
    GST_OBJECT_LOCK(self);
    const Effect previous = self->effect;
    switch (id) {
    case PROP_EFFECT: self->effect = (Effect)g_value_get_enum(value); break;
    case PROP_PERCENT: self->percent = g_value_get_int(value); break;
    case PROP_LEFT: self->left = g_value_get_int(value); break;
    case PROP_TOP: self->top = g_value_get_int(value); break;
    case PROP_AMPLITUDE: self->amplitude = g_value_get_int(value); break;
    case PROP_COLUMN_DIVISOR: self->column_divisor = g_value_get_int(value); break;
    case PROP_ROW_DIVISOR: self->row_divisor = g_value_get_int(value); break;
    case PROP_SEED: self->seed = g_value_get_uint(value); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    const Effect effect = self->effect;
    GST_OBJECT_UNLOCK(self);
    if (id == PROP_EFFECT)
        camfx_effect_configure(self, previous, effect);
}

static void camfx_effect_get_property(GObject *object, guint id, GValue *value, GParamSpec *pspec)
{
    CamfxEffect *self = CAMFX_EFFECT(object);
    GST_OBJECT_LOCK(self);
    switch (id) {
    case PROP_EFFECT: g_value_set_enum(value, self->effect); break;
    case PROP_PERCENT: g_value_set_int(value, self->percent); break;
    case PROP_LEFT: g_value_set_int(value, self->left); break;
    case PROP_TOP: g_value_set_int(value, self->top); break;
    case PROP_AMPLITUDE: g_value_set_int(value, self->amplitude); break;
    case PROP_COLUMN_DIVISOR: g_value_set_int(value, self->column_divisor); break;
    case PROP_ROW_DIVISOR: g_value_set_int(value, self->row_divisor); break;
    case PROP_SEED: g_value_set_uint(value, self->seed); break;
    default: G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec); break;
    }
    GST_OBJECT_UNLOCK(self);
}

/* The raw video caps of the layouts of a mask. */
static GstCaps *layout_caps(guint layouts)
{
    GValue list = G_VALUE_INIT;
    g_value_init(&list, GST_TYPE_LIST);
    for (guint i = 0; i < G_N_ELEMENTS(LAYOUTS); ++i)
        if (layouts & LAYOUTS[i].bit) {
            GValue name = G_VALUE_INIT;
            g_value_init(&name, G_TYPE_STRING);
            g_value_set_static_string(&name, LAYOUTS[i].name);
            gst_value_list_append_and_take_value(&list, &name);
        }
    GstCaps *caps = gst_caps_new_empty_simple("video/x-raw");
    gst_caps_set_value(caps, "format", &list);
    g_value_unset(&list);
    return caps;
}

static GstCaps *camfx_effect_transform_caps(GstBaseTransform *trans, GstPadDirection direction, GstCaps *caps,
                                            GstCaps *filter)
{
    (void)direction;
    CamfxEffect *self = CAMFX_EFFECT(trans);
    GST_OBJECT_LOCK(self);
    const guint layouts = TRAITS[self->effect].layouts;
    GST_OBJECT_UNLOCK(self);
    /* The effects keep the size and the layout. */
    GstCaps *allowed = layout_caps(layouts);
    GstCaps *result = gst_caps_intersect_full(caps, allowed, GST_CAPS_INTERSECT_FIRST);
    gst_caps_unref(allowed);
    if (filter) {
        GstCaps *filtered = gst_caps_intersect_full(filter, result, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(result);
        result = filtered;
    }
    return result;
}

static void free_buffers(CamfxEffect *self)
{
    g_clear_pointer(&self->luma, g_free);
    g_clear_pointer(&self->auto_output, g_free);
    g_clear_pointer(&self->decoration, g_free);
    g_clear_pointer(&self->sprite, g_free);
}

static gboolean camfx_effect_start(GstBaseTransform *trans)
{
    CamfxEffect *self = CAMFX_EFFECT(trans);
    GST_OBJECT_LOCK(self);
    camfx_generator_seed(&self->generator, self->seed);
    GST_OBJECT_UNLOCK(self);
    self->animation = camfx_animation_create();
    if (!self->animation) {
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("Out of memory for the animation"), (NULL));
        return FALSE;
    }
    return TRUE;
}

static gboolean camfx_effect_stop(GstBaseTransform *trans)
{
    CamfxEffect *self = CAMFX_EFFECT(trans);
    camfx_animation_destroy(self->animation);
    self->animation = NULL;
    free_buffers(self);
    return TRUE;
}

/* Bytes of a row of plane p in a frame of the layout with rows that follow
 * each other (0 for a plane the layout does not have), and its rows. */
static gsize tight_row_bytes(camfx_layout layout, guint p, int32_t width)
{
    switch (layout) {
    case CAMFX_LAYOUT_BGR: return p == 0 ? 3 * (gsize)width : 0;
    case CAMFX_LAYOUT_YUY2: return p == 0 ? 2 * (gsize)width : 0;
    case CAMFX_LAYOUT_I420: return p == 0 ? (gsize)width : (gsize)width / 2;
    default: return p == 0 ? 4 * (gsize)width : 0;
    }
}

static gint plane_rows(camfx_layout layout, guint p, int32_t height)
{
    return layout == CAMFX_LAYOUT_I420 && p > 0 ? height / 2 : height;
}

static gboolean camfx_effect_set_info(GstVideoFilter *filter, GstCaps *incaps, GstVideoInfo *in_info, GstCaps *outcaps,
                                      GstVideoInfo *out_info)
{
    (void)incaps;
    (void)outcaps;
    (void)out_info;
    CamfxEffect *self = CAMFX_EFFECT(filter);
    GST_OBJECT_LOCK(self);
    const Effect effect = self->effect;
    GST_OBJECT_UNLOCK(self);
    guint bit = 0;
    camfx_layout layout = -1;
    for (guint i = 0; i < G_N_ELEMENTS(LAYOUTS); ++i)
        if (LAYOUTS[i].format == GST_VIDEO_INFO_FORMAT(in_info)) {
            bit = LAYOUTS[i].bit;
            layout = LAYOUTS[i].layout;
        }
    if (!(TRAITS[effect].layouts & bit) || !camfx_gst_size_supported(in_info)) {
        GST_WARNING_OBJECT(self, "cannot apply the effect to %s frames of %dx%d",
                           gst_video_format_to_string(GST_VIDEO_INFO_FORMAT(in_info)), GST_VIDEO_INFO_WIDTH(in_info),
                           GST_VIDEO_INFO_HEIGHT(in_info));
        return FALSE;
    }
    free_buffers(self);
    self->layout_bit = bit;
    self->layout = layout;
    self->format = bit == L_BGR    ? CAMFX_EFFECT_RGB24
                   : bit == L_I420 ? CAMFX_EFFECT_I420
                   : bit == L_YUY2 ? CAMFX_EFFECT_YUY2
                                   : -1;
    self->width = GST_VIDEO_INFO_WIDTH(in_info);
    self->height = GST_VIDEO_INFO_HEIGHT(in_info);
    const gsize pixels = (gsize)self->width * (gsize)self->height;
    self->frame_size = 0;
    for (guint p = 0; p < 3; ++p)
        self->frame_size +=
            tight_row_bytes(self->layout, p, self->width) * (gsize)plane_rows(self->layout, p, self->height);
    self->luma = g_try_malloc(pixels);
    self->auto_output = g_try_malloc0(self->frame_size);
    if (!self->luma || !self->auto_output)
        goto out_of_memory;
    if (self->format >= 0) {
        /* The overlays' pictures, packed frames of the export layout. */
        self->decoration = g_try_malloc(self->frame_size);
        camfx_gst_sprite_size(self->width, self->height, &self->sprite_width, &self->sprite_height);
        self->sprite = g_try_malloc((gsize)frame_bytes(self->sprite_width, self->sprite_height, self->format));
        if (!self->decoration || !self->sprite)
            goto out_of_memory;
        camfx_gst_draw_decoration(self->decoration, self->width, self->height, self->format);
        camfx_gst_draw_sprite(self->sprite, self->width, self->height, self->format);
    }
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRAITS[effect].in_place);
    return TRUE;

out_of_memory:
    free_buffers(self);
    GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("Out of memory for the effect's buffers"), (NULL));
    return FALSE;
}

/* A camfx_frame over a buffer of tight rows (for the export layouts, the
 * exports' packed frame). */
static camfx_frame tight_view(const CamfxEffect *self, guint8 *data, int32_t width, int32_t height)
{
    camfx_frame frame;
    memset(&frame, 0, sizeof frame);
    frame.width = width;
    frame.height = height;
    frame.layout = self->layout;
    for (guint p = 0; p < CAMFX_MAX_PLANES && tight_row_bytes(self->layout, p, width) > 0; ++p) {
        frame.plane[p] = data;
        frame.stride[p] = (int32_t)tight_row_bytes(self->layout, p, width);
        data += tight_row_bytes(self->layout, p, width) * (gsize)plane_rows(self->layout, p, height);
    }
    return frame;
}

/* Copies a buffer of tight rows into a mapped frame, plane by plane. */
static void copy_to_frame(const CamfxEffect *self, const guint8 *tight, GstVideoFrame *frame)
{
    for (guint p = 0; p < GST_VIDEO_FRAME_N_PLANES(frame); ++p) {
        const gsize row_bytes = tight_row_bytes(self->layout, p, self->width);
        guint8 *plane = GST_VIDEO_FRAME_PLANE_DATA(frame, p);
        const gint stride = GST_VIDEO_FRAME_PLANE_STRIDE(frame, p);
        for (gint r = 0; r < plane_rows(self->layout, p, self->height); ++r) {
            memcpy(plane + (gssize)r * stride, tight, row_bytes);
            tight += row_bytes;
        }
    }
}

typedef struct {
    Effect effect;
    gint percent, left, top, amplitude, column_divisor, row_divisor;
} Settings;

static Settings settings(CamfxEffect *self)
{
    GST_OBJECT_LOCK(self);
    const Settings s = {self->effect,    self->percent,        self->left,       self->top,
                        self->amplitude, self->column_divisor, self->row_divisor};
    GST_OBJECT_UNLOCK(self);
    return s;
}

/* Runs the effect from src to dst; both are the same frame for an effect
 * in place. */
static camfx_result apply(CamfxEffect *self, const Settings *s, GstVideoFrame *in, GstVideoFrame *out)
{
    camfx_frame src, dst;
    camfx_gst_frame_view(in, self->layout, &src);
    camfx_gst_frame_view(out, self->layout, &dst);
    const int32_t w = self->width, h = self->height;
    switch (s->effect) {
    case EFFECT_GRAY: return camfx_gray(&dst);
    case EFFECT_NEGATIVE: return camfx_negative(&src, &dst);
    case EFFECT_PSEUDO: return camfx_pseudo(&src, &dst);
    case EFFECT_RELIEVO: return camfx_relievo(&dst, self->luma);
    case EFFECT_ENGRAVE: return camfx_engrave(&dst, self->luma);
    case EFFECT_WOBBLE: return camfx_wobble(&src, &dst, self->luma);
    case EFFECT_MOSAIC: return camfx_mosaic(&src, &dst);
    case EFFECT_DIFFUSE: return camfx_diffuse(&self->generator, &src, &dst);
    case EFFECT_GAUSS: return camfx_gauss(&src, &dst);
    case EFFECT_CONTOUR: return camfx_contour(&src, &dst);
    case EFFECT_EDGE: return camfx_edge(&src, &dst);
    case EFFECT_FRAME: {
        const camfx_frame picture = tight_view(self, self->decoration, w, h);
        return camfx_frame_overlay(&src, &dst, &picture);
    }
    case EFFECT_ANIMATE: {
        const camfx_frame sprite = tight_view(self, self->sprite, self->sprite_width, self->sprite_height);
        return camfx_animate(&dst, &sprite);
    }
    case EFFECT_RESIZE: {
        /* The window stays inside the frame: its last sampled column and
         * row are the frame's at most. Centred when left or top is -1. */
        const int32_t max_left = (w - 1) - (s->percent * (w - 1)) / 100;
        const int32_t max_top = (h - 1) - (s->percent * (h - 1)) / 100;
        const int32_t left = s->left < 0 ? max_left / 2 : MIN(s->left, max_left);
        const int32_t top = s->top < 0 ? max_top / 2 : MIN(s->top, max_top);
        return camfx_resize(&src, &dst, s->percent, left, top);
    }
    case EFFECT_AUTO: {
        /* The animation writes nothing on some frames: its last picture
         * stays in auto_output and is shown again. */
        const camfx_frame picture = tight_view(self, self->auto_output, w, h);
        const camfx_result r = camfx_animation_run(self->animation, &src, &picture);
        copy_to_frame(self, self->auto_output, out);
        return r;
    }
    case EFFECT_ZOOM: {
        const int32_t p = CLAMP(s->percent, 50, 100);
        const int32_t max_left = w - (p * w) / 100, max_top = h - (p * h) / 100;
        const int32_t left = s->left < 0 ? max_left / 2 : s->left;
        const int32_t top = s->top < 0 ? max_top / 2 : s->top;
        return camfx_crop_zoom(&src, &dst, left, top, p);
    }
    case EFFECT_WAVE: {
        /* One wrap brings a displaced sample back only while the amplitude
         * stays below the smaller side. */
        const int32_t limit = MIN(w, h) - 1;
        const int32_t amplitude = CLAMP(s->amplitude, -limit, limit);
        return camfx_wave_wrap(&self->generator, &src, &dst, amplitude, s->column_divisor, s->row_divisor);
    }
    case EFFECT_GRID: return camfx_grid(&self->generator, &src, &dst);
    case EFFECT_BLOW: return camfx_blow(&self->generator, &src, &dst);
    }
    return CAMFX_BAD_ARGUMENT;
}

static GstFlowReturn flow(CamfxEffect *self, camfx_result result)
{
    if (result == CAMFX_OK)
        return GST_FLOW_OK;
    GST_ELEMENT_ERROR(self, STREAM, FAILED, ("The effect refused the frame"), ("camfx result %d", result));
    return GST_FLOW_ERROR;
}

/* Whether the effect takes the negotiated layout: an effect changed while
 * playing runs from the first frame after the renegotiation, and frames
 * before it pass unchanged. */
static gboolean takes_layout(const CamfxEffect *self, const Settings *s)
{
    if (TRAITS[s->effect].layouts & self->layout_bit)
        return TRUE;
    GST_DEBUG_OBJECT(self, "the effect waits for a layout it takes");
    return FALSE;
}

static GstFlowReturn camfx_effect_transform_frame_ip(GstVideoFilter *filter, GstVideoFrame *frame)
{
    CamfxEffect *self = CAMFX_EFFECT(filter);
    const Settings s = settings(self);
    if (!takes_layout(self, &s))
        return GST_FLOW_OK;
    if (TRAITS[s.effect].in_place)
        return flow(self, apply(self, &s, frame, frame));
    /* The effect changed to one that needs an output of its own before the
     * base class could follow: from a copy of the frame into it. */
    GstVideoFrame copy;
    GstBuffer *buffer = gst_buffer_new_allocate(NULL, GST_VIDEO_INFO_SIZE(&filter->in_info), NULL);
    if (!buffer || !gst_video_frame_map(&copy, &filter->in_info, buffer, GST_MAP_READWRITE)) {
        if (buffer)
            gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, NO_SPACE_LEFT, ("Out of memory for a copy of the frame"), (NULL));
        return GST_FLOW_ERROR;
    }
    gst_video_frame_copy(&copy, frame);
    const camfx_result result = apply(self, &s, &copy, frame);
    gst_video_frame_unmap(&copy);
    gst_buffer_unref(buffer);
    return flow(self, result);
}

static GstFlowReturn camfx_effect_transform_frame(GstVideoFilter *filter, GstVideoFrame *in, GstVideoFrame *out)
{
    CamfxEffect *self = CAMFX_EFFECT(filter);
    const Settings s = settings(self);
    if (!takes_layout(self, &s)) {
        gst_video_frame_copy(out, in);
        return GST_FLOW_OK;
    }
    /* Bytes an effect leaves alone keep the input's, as in place; an effect
     * in place works on that copy. */
    if (TRAITS[s.effect].partial || TRAITS[s.effect].in_place)
        gst_video_frame_copy(out, in);
    return flow(self, apply(self, &s, TRAITS[s.effect].in_place ? out : in, out));
}

static void camfx_effect_class_init(CamfxEffectClass *klass)
{
    GObjectClass *object_class = G_OBJECT_CLASS(klass);
    GstElementClass *element_class = GST_ELEMENT_CLASS(klass);
    GstBaseTransformClass *trans_class = GST_BASE_TRANSFORM_CLASS(klass);
    GstVideoFilterClass *filter_class = GST_VIDEO_FILTER_CLASS(klass);

    GST_DEBUG_CATEGORY_INIT(camfx_effect_debug, "camfxeffect", 0, "camfx video effects");
    object_class->set_property = camfx_effect_set_property;
    object_class->get_property = camfx_effect_get_property;
    const GParamFlags flags = G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | GST_PARAM_MUTABLE_PLAYING;
    g_object_class_install_property(
        object_class, PROP_EFFECT,
        g_param_spec_enum("effect", "Effect", "The effect", CAMFX_TYPE_EFFECT_KIND, DEFAULT_EFFECT, flags));
    g_object_class_install_property(
        object_class, PROP_PERCENT,
        g_param_spec_int("percent", "Window size",
                         "resize and zoom: the window's size in per cent of the frame's (zoom: 50 at least)", 0, 100,
                         DEFAULT_PERCENT, flags));
    g_object_class_install_property(
        object_class, PROP_LEFT,
        g_param_spec_int("left", "Window left",
                         "resize and zoom: the window's left column, kept inside the frame (-1: centred)", -1, G_MAXINT,
                         DEFAULT_LEFT, flags));
    g_object_class_install_property(
        object_class, PROP_TOP,
        g_param_spec_int("top", "Window top",
                         "resize and zoom: the window's top row, kept inside the frame (-1: centred)", -1, G_MAXINT,
                         DEFAULT_TOP, flags));
    g_object_class_install_property(
        object_class, PROP_AMPLITUDE,
        g_param_spec_int("amplitude", "Wave amplitude",
                         "wave: the waves' height in pixels, within the frame's smaller side less 1", -100000, 100000,
                         DEFAULT_AMPLITUDE, flags));
    g_object_class_install_property(
        object_class, PROP_COLUMN_DIVISOR,
        g_param_spec_int("column-divisor", "Column divisor",
                         "wave: columns per radian of the vertical waves (moved by -2, 0 or 2 at random)", G_MININT,
                         G_MAXINT, DEFAULT_COLUMN_DIVISOR, flags));
    g_object_class_install_property(
        object_class, PROP_ROW_DIVISOR,
        g_param_spec_int("row-divisor", "Row divisor",
                         "wave: rows per radian of the horizontal waves (moved by -2, 0 or 2 at random)", G_MININT,
                         G_MAXINT, DEFAULT_ROW_DIVISOR, flags));
    g_object_class_install_property(
        object_class, PROP_SEED,
        g_param_spec_uint("seed", "Seed",
                          "diffuse, wave, grid and blow: the seed of the element's random numbers, taken when it "
                          "starts",
                          0, G_MAXUINT32, DEFAULT_SEED, flags));

    gst_element_class_set_static_metadata(element_class, "camfx effect", "Filter/Effect/Video",
                                          "Applies one of nineteen video effects", "The camfx developers");
    gst_element_class_add_static_pad_template(element_class, &sink_template);
    gst_element_class_add_static_pad_template(element_class, &src_template);
    gst_type_mark_as_plugin_api(CAMFX_TYPE_EFFECT_KIND, 0);

    trans_class->start = GST_DEBUG_FUNCPTR(camfx_effect_start);
    trans_class->stop = GST_DEBUG_FUNCPTR(camfx_effect_stop);
    trans_class->transform_caps = GST_DEBUG_FUNCPTR(camfx_effect_transform_caps);
    filter_class->set_info = GST_DEBUG_FUNCPTR(camfx_effect_set_info);
    filter_class->transform_frame = GST_DEBUG_FUNCPTR(camfx_effect_transform_frame);
    filter_class->transform_frame_ip = GST_DEBUG_FUNCPTR(camfx_effect_transform_frame_ip);
}

static void camfx_effect_init(CamfxEffect *self)
{
    self->effect = DEFAULT_EFFECT;
    self->percent = DEFAULT_PERCENT;
    self->left = DEFAULT_LEFT;
    self->top = DEFAULT_TOP;
    self->amplitude = DEFAULT_AMPLITUDE;
    self->column_divisor = DEFAULT_COLUMN_DIVISOR;
    self->row_divisor = DEFAULT_ROW_DIVISOR;
    self->seed = DEFAULT_SEED;
    self->format = -1;
    self->layout = -1;
    gst_base_transform_set_in_place(GST_BASE_TRANSFORM(self), TRAITS[DEFAULT_EFFECT].in_place);
}
