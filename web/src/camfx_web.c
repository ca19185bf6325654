/*
 * Frame conversions of the web build: the routes from what a browser hands
 * out (VideoFrame planes, canvas pixels) into the layouts the library takes,
 * and back into what a VideoFrame can be made from. They live beside the
 * library in the module so that no per-pixel loop runs in JavaScript.
 *
 * Colours use the full-range BT.601 formulas in 16.16 fixed point, rounded
 * to nearest, the range in which the library's key colours and neutral
 * chroma are defined.
 */
#include <stdint.h>

#define WEB_API __attribute__((used, visibility("default")))

static inline uint8_t clamp255(int32_t v)
{
    return (uint8_t)(v < 0 ? 0 : v > 255 ? 255 : v);
}

static inline uint8_t luma_of(int32_t r, int32_t g, int32_t b)
{
    return clamp255((19595 * r + 38470 * g + 7471 * b + 32768) >> 16);
}

/* Chroma of the mean of a 2x2 block whose sums are r, g, b (four pixels). */
static inline void chroma_of4(int32_t r, int32_t g, int32_t b, uint8_t *u, uint8_t *v)
{
    *u = clamp255(((-11059 * r - 21709 * g + 32768 * b + 2 * 65536) >> 18) + 128);
    *v = clamp255(((32768 * r - 27439 * g - 5329 * b + 2 * 65536) >> 18) + 128);
}

/*
 * Packed 4-byte pixels, rows top to bottom with `stride` bytes each, to
 * I420. r_at and b_at are the byte offsets of red and blue in a pixel
 * (0 and 2 for RGBA/RGBX, 2 and 0 for BGRA/BGRX). Width and height even.
 */
WEB_API void web_rgbx_to_i420(const uint8_t *src, int32_t stride, int32_t r_at, int32_t b_at, uint8_t *dst,
                              int32_t width, int32_t height)
{
    uint8_t *y_plane = dst;
    uint8_t *u_plane = dst + width * height;
    uint8_t *v_plane = u_plane + (width / 2) * (height / 2);
    for (int32_t row = 0; row < height; row += 2) {
        const uint8_t *a = src + row * stride;
        const uint8_t *b = a + stride;
        uint8_t *ya = y_plane + row * width;
        uint8_t *yb = ya + width;
        uint8_t *u = u_plane + (row / 2) * (width / 2);
        uint8_t *v = v_plane + (row / 2) * (width / 2);
        for (int32_t x = 0; x < width; x += 2) {
            const uint8_t *p[4] = {a + 4 * x, a + 4 * x + 4, b + 4 * x, b + 4 * x + 4};
            int32_t rs = 0, gs = 0, bs = 0;
            for (int k = 0; k < 4; ++k) {
                rs += p[k][r_at];
                gs += p[k][1];
                bs += p[k][b_at];
            }
            ya[x] = luma_of(p[0][r_at], p[0][1], p[0][b_at]);
            ya[x + 1] = luma_of(p[1][r_at], p[1][1], p[1][b_at]);
            yb[x] = luma_of(p[2][r_at], p[2][1], p[2][b_at]);
            yb[x + 1] = luma_of(p[3][r_at], p[3][1], p[3][b_at]);
            chroma_of4(rs, gs, bs, &u[x / 2], &v[x / 2]);
        }
    }
}

/*
 * Packed 4-byte pixels (top-down, `stride` bytes a row, red at r_at, blue
 * at b_at) to the tracker's bottom-up BGRX layout.
 */
WEB_API void web_rgbx_to_bgrx_bottom_up(const uint8_t *src, int32_t stride, int32_t r_at, int32_t b_at, uint8_t *dst,
                                        int32_t width, int32_t height)
{
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t *s = src + row * stride;
        uint8_t *d = dst + (height - 1 - row) * width * 4;
        if (r_at == 2 && b_at == 0) {
            for (int32_t x = 0; x < 4 * width; ++x)
                d[x] = s[x];
            continue;
        }
        for (int32_t x = 0; x < width; ++x, s += 4, d += 4) {
            d[0] = s[b_at];
            d[1] = s[1];
            d[2] = s[r_at];
            d[3] = s[3];
        }
    }
}

/* Packed 4-byte pixels (top-down) to the effects' RGB24 layout (B G R). */
WEB_API void web_rgbx_to_bgr24(const uint8_t *src, int32_t stride, int32_t r_at, int32_t b_at, uint8_t *dst,
                               int32_t width, int32_t height)
{
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t *s = src + row * stride;
        uint8_t *d = dst + row * width * 3;
        for (int32_t x = 0; x < width; ++x, s += 4, d += 3) {
            d[0] = s[b_at];
            d[1] = s[1];
            d[2] = s[r_at];
        }
    }
}

/* NV12 (Y plane, then one plane of U V pairs) to I420, planes given apart. */
WEB_API void web_nv12_to_i420(const uint8_t *y_src, int32_t y_stride, const uint8_t *uv_src, int32_t uv_stride,
                              uint8_t *dst, int32_t width, int32_t height)
{
    for (int32_t row = 0; row < height; ++row)
        for (int32_t x = 0; x < width; ++x)
            dst[row * width + x] = y_src[row * y_stride + x];
    uint8_t *u = dst + width * height;
    uint8_t *v = u + (width / 2) * (height / 2);
    for (int32_t row = 0; row < height / 2; ++row) {
        const uint8_t *s = uv_src + row * uv_stride;
        for (int32_t x = 0; x < width / 2; ++x) {
            *u++ = s[2 * x];
            *v++ = s[2 * x + 1];
        }
    }
}

/* I420 to the effects' RGB24 layout (B G R, top-down). */
WEB_API void web_i420_to_bgr24(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    const uint8_t *y_plane = src;
    const uint8_t *u_plane = src + width * height;
    const uint8_t *v_plane = u_plane + (width / 2) * (height / 2);
    for (int32_t row = 0; row < height; ++row) {
        const uint8_t *u = u_plane + (row / 2) * (width / 2);
        const uint8_t *v = v_plane + (row / 2) * (width / 2);
        for (int32_t x = 0; x < width; ++x) {
            const int32_t y = y_plane[row * width + x] << 16;
            const int32_t cb = u[x / 2] - 128;
            const int32_t cr = v[x / 2] - 128;
            uint8_t *d = dst + 3 * (row * width + x);
            d[0] = clamp255((y + 116130 * cb + 32768) >> 16);
            d[1] = clamp255((y - 22554 * cb - 46802 * cr + 32768) >> 16);
            d[2] = clamp255((y + 91881 * cr + 32768) >> 16);
        }
    }
}

/* RGB24 (B G R) to BGRX top-down, the layout a VideoFrame takes as "BGRX". */
WEB_API void web_bgr24_to_bgrx(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    const int32_t n = width * height;
    for (int32_t i = 0; i < n; ++i, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 255;
    }
}
