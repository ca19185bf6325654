/* A plugin (a shared object) that links the static library and exports one
 * function of its own: camfx's functions stay inside it. */
#include "camfx/camfx.h"

__attribute__((visibility("default"))) int plugin_gray(uint8_t *frame, int32_t width, int32_t height)
{
    return FxVideoGray(frame, width, height, CAMFX_EFFECT_RGB24);
}
