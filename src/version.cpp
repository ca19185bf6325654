// The version of the library as built, for hosts that check at run time
// which library they loaded.
#include "camfx/camfx.h"

extern "C" int32_t camfx_version(void)
{
    return CAMFX_VERSION;
}
