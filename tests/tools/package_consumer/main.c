/* A host program built against the installed camfx package. */
#include <stdio.h>
#include <string.h>

#include <camfx/camfx.h>
#include <camfx/platform.h>

/* Calls the load entry, inverts a small frame in place and calls the unload entry, returning 1 on
   the first unexpected result. */
int main(void)
{
    uint8_t frame[3 * 4 * 2];
    memset(frame, 200, sizeof frame);
    if (DriverEntry(NULL, NULL) != 0) {
        fprintf(stderr, "load entry failed\n");
        return 1;
    }
    FxVideoNegative(frame, frame, 4, 2, CAMFX_EFFECT_RGB24);
    /* Each byte starts at 200, so its negative is 255 - 200 = 55. */
    if (frame[0] != 55 || frame[sizeof frame - 1] != 55) {
        fprintf(stderr, "negative gave %d\n", frame[0]);
        return 1;
    }
    if (camfx_live_allocations() != 0 || DllUnload() != 0) {
        fprintf(stderr, "unexpected library state\n");
        return 1;
    }
    printf("camfx consumer ok\n");
    return 0;
}
