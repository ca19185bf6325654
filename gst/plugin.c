/* The camfx plugin: its elements, registered when GStreamer loads it. */
#include "camfxelements.h"

#include "camfx/camfx.h"

static gboolean plugin_init(GstPlugin *plugin)
{
    gboolean ok = TRUE;
    /* The &= tries each registration even after an earlier one failed, and a single FALSE makes
       the whole plugin report failure. */
    ok &= GST_ELEMENT_REGISTER(camfxfacedetect, plugin);
    ok &= GST_ELEMENT_REGISTER(camfxfacezoom, plugin);
    ok &= GST_ELEMENT_REGISTER(camfxeffect, plugin);
    return ok;
}

#ifndef PACKAGE
/* GST_PLUGIN_DEFINE expands PACKAGE, so a build that sets none needs this. */
#  define PACKAGE "camfx"
#endif

GST_PLUGIN_DEFINE(GST_VERSION_MAJOR, GST_VERSION_MINOR, camfx,
                  "Video effects, face detection and a face-following zoom", plugin_init, CAMFX_VERSION_STRING,
                  "MIT/X11", "camfx", "camfx")
