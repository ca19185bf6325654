/* A host program that runs tracking, zoom and the exports that call other
 * exports, and prints a hash of every output. Built with HOST_OWN_NAMES it
 * also defines functions and data of its own under names the library uses
 * (an export and internal globals): the library must still run its own
 * code, so both builds print the same hash, and the host's zoom and resize
 * are only ever called by the host. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "camfx/camfx.h"

#ifdef HOST_OWN_NAMES
static int host_calls;

void zoom(uint8_t *frame, int32_t width, int32_t height, int32_t out_cx, int32_t out_cy, int32_t src_cx, int32_t src_cy,
          int32_t percent, int32_t format)
{
    (void)frame, (void)width, (void)height, (void)out_cx, (void)out_cy;
    (void)src_cx, (void)src_cy, (void)percent, (void)format;
    ++host_calls;
}

int32_t FxVideoResize(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t percent, int32_t left,
                      int32_t top, int32_t format)
{
    (void)src, (void)dst, (void)width, (void)height, (void)percent, (void)left, (void)top;
    (void)format;
    ++host_calls;
    return 0;
}

const int32_t square_table[4] = {-1, -1, -1, -1};
void *face_cascade = (void *)&host_calls;
int memory_hooks = 7;
int32_t auto_left = 1000;
int32_t auto_step = -5;
#endif

static uint64_t hash = 1469598103934665603ull;

static void add(const void *bytes, size_t n)
{
    const uint8_t *p = (const uint8_t *)bytes;
    for (size_t i = 0; i < n; ++i)
        hash = (hash ^ p[i]) * 1099511628211ull;
}

int main(int argc, char **argv)
{
    enum { W = 140, H = 140 };
    static uint8_t face[W * H], frame[W * H * 3 / 2], out[W * H * 3 / 2];
    FILE *f = argc > 1 ? fopen(argv[1], "rb") : NULL;
    if (!f || fread(face, 1, sizeof face, f) != sizeof face) {
        fprintf(stderr, "usage: link_host FACE-140x140.gray\n");
        return 2;
    }
    fclose(f);

    /* I420 frame: the face as luma, neutral chroma. */
    memcpy(frame, face, sizeof face);
    memset(frame + W * H, 128, W * H / 2);

    FaceHit faces[CAMFX_MAX_FACES];
    int32_t count = 0;
    memset(faces, 0, sizeof faces);
    FaceTrackDLL(frame, faces, &count, W, H, CAMFX_TRACK_I420);
    add(&count, sizeof count);
    add(faces, sizeof faces);

    int32_t zoom_cx = W / 2, zoom_cy = H / 2, zoom_width = W;
    FaceHit target = {50, 60, 20};
    for (int i = 0; i < 8; ++i) {
        memcpy(out, frame, sizeof out);
        auto_zoom(out, &target, 1, W, H, &zoom_cx, &zoom_cy, &zoom_width, CAMFX_TRACK_I420, 1);
        add(out, sizeof out);
    }
    add(&zoom_cx, sizeof zoom_cx);
    add(&zoom_width, sizeof zoom_width);

    FxVideoZoom(frame, out, W, H, 10, 20, 150, CAMFX_EFFECT_I420);
    add(out, sizeof out);
    for (int i = 0; i < 6; ++i) {
        FxVideoAuto(frame, out, W, H, CAMFX_EFFECT_I420);
        add(out, sizeof out);
    }

#ifdef HOST_OWN_NAMES
    if (host_calls != 0) {
        fprintf(stderr, "the library called the host's own functions %d times\n", host_calls);
        return 1;
    }
    zoom(out, W, H, 0, 0, 0, 0, 100, 0);
    if (host_calls != 1) {
        fprintf(stderr, "the host's own zoom was not the one the host called\n");
        return 1;
    }
#endif
    printf("%016llx\n", (unsigned long long)hash);
    return 0;
}
