/* Calls a few exports through the C view of the public headers. */
#include <stdio.h>
#include <string.h>

#include "camfx/camfx.h"
#include "camfx/platform.h"

/* Checks that the public headers compile as C and that several exports link and answer; the first
   mismatch prints a message and exits with 1. */
static int always_zero(void)
{
    return 0;
}

int main(void)
{
    uint8_t frame[3 * 2 * 2];
    FaceHit hit = {1, 2, 3};
    int64_t bytes = frame_bytes(2, 2, CAMFX_EFFECT_RGB24);

    if (bytes != (int64_t)sizeof frame || track_frame_bytes(2, 2, CAMFX_TRACK_UYVY) != 8) {
        fprintf(stderr, "frame sizes wrong\n");
        return 1;
    }
    memset(frame, 255, sizeof frame);
    /* Format 7 is unknown: the result is 7 - 2 = 5 and the frame keeps its 255s. */
    if (FxVideoGray(frame, 2, 2, 7) != 5 || frame[0] != 255) {
        fprintf(stderr, "unknown format not reported\n");
        return 1;
    }
    FxVideoNegative(frame, frame, 2, 2, CAMFX_EFFECT_RGB24);
    /* Byte 11 is the last of 2 * 2 * 3. */
    if (frame[11] != 0) {
        fprintf(stderr, "negative wrong\n");
        return 1;
    }
    camfx_set_rand(always_zero);
    camfx_set_rand(NULL);
    camfx_srand(1);
    camfx_fail_allocations_after(-1);
    if (DriverEntry(NULL, NULL) != 0 || DllUnload() != 0 || camfx_live_allocations() < 0 || hit.size != 3) {
        fprintf(stderr, "entry points wrong\n");
        return 1;
    }
    return 0;
}
