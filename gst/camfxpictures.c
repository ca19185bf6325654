#include "camfxpictures.h"

#include <string.h>

#include "camfx/camfx.h"

typedef struct {
    uint8_t r, g, b;
    int key; /* magenta: the video shows through */
} Colour;

typedef Colour (*Painter)(int32_t x, int32_t y, int32_t width, int32_t height);

static uint8_t clamp_byte(int32_t v)
{
    return (uint8_t)(v < 0 ? 0 : (v > 255 ? 255 : v));
}

/* Full-range BT.601, the range in which the overlays' keys are magenta:
 * magenta itself is written as the key values Y 105, U 212, V 235. */
static void to_yuv(Colour c, uint8_t *y, uint8_t *u, uint8_t *v)
{
    if (c.key) {
        *y = 105;
        *u = 212;
        *v = 235;
        return;
    }
    *y = clamp_byte((299 * c.r + 587 * c.g + 114 * c.b + 500) / 1000);
    *u = clamp_byte(128 + (-169 * c.r - 331 * c.g + 500 * c.b + 500) / 1000);
    *v = clamp_byte(128 + (500 * c.r - 419 * c.g - 81 * c.b + 500) / 1000);
}

static void paint(uint8_t *out, int32_t width, int32_t height, int32_t format, Painter painter)
{
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            /* One colour per 2 x 2 group, so that the chroma of the YUV
             * layouts, which the keys test with the luma, is never half
             * key and half not. */
            const Colour c = painter(x & ~1, y & ~1, width, height);
            uint8_t luma, u, v;
            to_yuv(c, &luma, &u, &v);
            const size_t p = (size_t)y * (size_t)width + (size_t)x;
            switch (format) {
            case CAMFX_EFFECT_RGB24:
                out[3 * p] = c.key ? 255 : c.b;
                out[3 * p + 1] = c.key ? 0 : c.g;
                out[3 * p + 2] = c.key ? 255 : c.r;
                break;
            case CAMFX_EFFECT_I420: {
                const size_t n = (size_t)width * (size_t)height;
                out[p] = luma;
                /* Chroma from the top-left pixel of each 2 x 2 group. */
                if (x % 2 == 0 && y % 2 == 0 && x / 2 < width / 2 && y / 2 < height / 2) {
                    const size_t k = (size_t)(y / 2) * (size_t)(width / 2) + (size_t)(x / 2);
                    out[n + k] = u;
                    out[(5 * n) / 4 + k] = v;
                }
                break;
            }
            case CAMFX_EFFECT_YUY2:
                out[2 * p] = luma;
                if (x % 2 == 0) {
                    out[2 * p + 1] = u;
                    if (2 * p + 3 < 2 * (size_t)width * (size_t)height)
                        out[2 * p + 3] = v;
                }
                break;
            default: break;
            }
        }
}

static Colour decoration_pixel(int32_t x, int32_t y, int32_t width, int32_t height)
{
    const int32_t side = width < height ? width : height;
    const int32_t band = side / 10 > 1 ? side / 10 : 1;
    const int32_t edge_x = x < width - 1 - x ? x : width - 1 - x;
    const int32_t edge_y = y < height - 1 - y ? y : height - 1 - y;
    const int32_t edge = edge_x < edge_y ? edge_x : edge_y;
    if (edge >= band)
        return (Colour){255, 0, 255, 1};
    /* Gold, darker towards the opening. */
    const int32_t shade = 100 - 40 * edge / band;
    return (Colour){(uint8_t)(205 * shade / 100), (uint8_t)(160 * shade / 100), (uint8_t)(72 * shade / 100), 0};
}

static Colour sprite_pixel(int32_t x, int32_t y, int32_t width, int32_t height)
{
    /* Twice the coordinates, so that the centre of an even side is whole. */
    const int32_t dx = 2 * x + 1 - width, dy = 2 * y + 1 - height;
    const int32_t r = (width < height ? width : height) - 1;
    if ((int64_t)dx * dx + (int64_t)dy * dy <= (int64_t)r * r)
        return (Colour){250, 214, 40, 0};
    return (Colour){255, 0, 255, 1};
}

void camfx_gst_sprite_size(int32_t width, int32_t height, int32_t *sprite_width, int32_t *sprite_height)
{
    int32_t sw = (width / 4) & ~1, sh = (height / 4) & ~1;
    sw = sw < 2 ? 2 : sw;
    sh = sh < 2 ? 2 : sh;
    *sprite_width = sw > width ? width : sw;
    *sprite_height = sh > height ? height : sh;
}

void camfx_gst_draw_decoration(uint8_t *picture, int32_t width, int32_t height, int32_t format)
{
    paint(picture, width, height, format, decoration_pixel);
}

void camfx_gst_draw_sprite(uint8_t *sprite, int32_t width, int32_t height, int32_t format)
{
    int32_t sw, sh;
    camfx_gst_sprite_size(width, height, &sw, &sh);
    paint(sprite, sw, sh, format, sprite_pixel);
}
