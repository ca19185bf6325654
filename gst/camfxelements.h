/* The element types of the camfx plugin. */
#ifndef CAMFX_GST_ELEMENTS_H
#define CAMFX_GST_ELEMENTS_H

#include <gst/video/gstvideofilter.h>

/* Declares the plugin's three video filter types and their registration functions for code outside
   their sources; the types are final, so each instance struct stays private to the source that
   defines it and cannot be subclassed. */
G_BEGIN_DECLS

#define CAMFX_TYPE_FACE_DETECT (camfx_face_detect_get_type())
G_DECLARE_FINAL_TYPE(CamfxFaceDetect, camfx_face_detect, CAMFX, FACE_DETECT, GstVideoFilter)

#define CAMFX_TYPE_FACE_ZOOM (camfx_face_zoom_get_type())
G_DECLARE_FINAL_TYPE(CamfxFaceZoom, camfx_face_zoom, CAMFX, FACE_ZOOM, GstVideoFilter)

#define CAMFX_TYPE_EFFECT (camfx_effect_get_type())
G_DECLARE_FINAL_TYPE(CamfxEffect, camfx_effect, CAMFX, EFFECT, GstVideoFilter)

GST_ELEMENT_REGISTER_DECLARE(camfxfacedetect);
GST_ELEMENT_REGISTER_DECLARE(camfxfacezoom);
GST_ELEMENT_REGISTER_DECLARE(camfxeffect);

G_END_DECLS

#endif /* CAMFX_GST_ELEMENTS_H */
