/*
 * Fills and outlines rectangles, resamples windows of a picture and pastes one picture onto
 * another. draw_box is four fill_rect calls and leaves the clipping to them; scale_image is
 * view_window over the whole picture, and view_window takes its samples from bilinear. The
 * painting functions change the caller's picture in place, the resampling ones return a new
 * picture, and nothing is kept between calls.
 */
#include "draw.h"

#include <algorithm>
#include <cmath>

namespace camfx_cli {

void fill_rect(RgbImage *image, int32_t x, int32_t y, int32_t w, int32_t h, Colour colour)
{
    int32_t x0 = std::max(x, 0), y0 = std::max(y, 0);
    // The sum is taken in 64 bits because x + w can pass the 32-bit limit; capped at the width it
    // fits again. With x = -3 and w = 5, columns 0 and 1 are painted.
    int32_t x1 = std::min<int64_t>((int64_t)x + w, image->width);
    int32_t y1 = std::min<int64_t>((int64_t)y + h, image->height);
    for (int32_t yy = y0; yy < y1; ++yy)
        for (int32_t xx = x0; xx < x1; ++xx) {
            uint8_t *p = image->at(xx, yy);
            p[0] = colour.r;
            p[1] = colour.g;
            p[2] = colour.b;
        }
}

void draw_box(RgbImage *image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness, Colour colour)
{
    if (x1 < x0 || y1 < y0)
        return;
    int32_t w = x1 - x0 + 1, h = y1 - y0 + 1;
    fill_rect(image, x0, y0, w, thickness, colour);
    // y1 is inclusive: with y1 = 99 and thickness 3 the strip covers rows 97 to 99.
    fill_rect(image, x0, y1 - thickness + 1, w, thickness, colour);
    fill_rect(image, x0, y0, thickness, h, colour);
    fill_rect(image, x1 - thickness + 1, y0, thickness, h, colour);
}

namespace {

void bilinear(const RgbImage &image, double fx, double fy, uint8_t *out)
{
    // Points outside the picture take the edge pixel's colour, so a window may reach past the
    // border. The picture needs at least one pixel.
    fx = std::clamp(fx, 0.0, (double)image.width - 1);
    fy = std::clamp(fy, 0.0, (double)image.height - 1);
    int32_t x0 = (int32_t)fx, y0 = (int32_t)fy;
    int32_t x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
    double ax = fx - x0, ay = fy - y0;
    const uint8_t *a = image.at(x0, y0), *b = image.at(x1, y0);
    const uint8_t *c = image.at(x0, y1), *d = image.at(x1, y1);
    for (int k = 0; k < 3; ++k) {
        double top = a[k] + (b[k] - a[k]) * ax;
        double bottom = c[k] + (d[k] - c[k]) * ax;
        out[k] = (uint8_t)std::lround(top + (bottom - top) * ay);
    }
}

} // namespace

RgbImage view_window(const RgbImage &image, double x, double y, double w, double h, int32_t out_w, int32_t out_h)
{
    RgbImage out(out_w, out_h);
    // Picture pixels per output pixel: 1600 columns shown in 400 give sx = 4 and, by the rule
    // below, three taps.
    const double sx = w / out_w, sy = h / out_h;
    // Shrinking by more than 1.5 averages a few bilinear taps per pixel so
    // that fine detail does not alias.
    const int taps_x = std::max(1, (int)std::ceil(sx / 1.5));
    const int taps_y = std::max(1, (int)std::ceil(sy / 1.5));
    for (int32_t oy = 0; oy < out_h; ++oy)
        for (int32_t ox = 0; ox < out_w; ++ox) {
            int sum[3] = {0, 0, 0};
            for (int ty = 0; ty < taps_y; ++ty)
                for (int tx = 0; tx < taps_x; ++tx) {
                    // Pixel centres lie at whole numbers for bilinear, hence the half-pixel shift.
                    // At scale 1 with x = 0, ox = 5 gives 0 + 5.5 - 0.5 = 5, so an unscaled crop
                    // is an exact copy.
                    double fx = x + (ox + (tx + 0.5) / taps_x) * sx - 0.5;
                    double fy = y + (oy + (ty + 0.5) / taps_y) * sy - 0.5;
                    uint8_t v[3];
                    bilinear(image, fx, fy, v);
                    for (int k = 0; k < 3; ++k)
                        sum[k] += v[k];
                }
            uint8_t *p = out.at(ox, oy);
            const int n = taps_x * taps_y;
            for (int k = 0; k < 3; ++k)
                p[k] = (uint8_t)((sum[k] + n / 2) / n);
        }
    return out;
}

RgbImage scale_image(const RgbImage &image, int32_t w, int32_t h)
{
    return view_window(image, 0, 0, image.width, image.height, w, h);
}

void paste(RgbImage *target, const RgbImage &source, int32_t x, int32_t y)
{
    for (int32_t sy = 0; sy < source.height; ++sy) {
        int32_t ty = y + sy;
        if (ty < 0 || ty >= target->height)
            continue;
        for (int32_t sx = 0; sx < source.width; ++sx) {
            int32_t tx = x + sx;
            if (tx < 0 || tx >= target->width)
                continue;
            const uint8_t *p = source.at(sx, sy);
            uint8_t *q = target->at(tx, ty);
            q[0] = p[0];
            q[1] = p[1];
            q[2] = p[2];
        }
    }
}

} // namespace camfx_cli
