// Picture loading as grey and the two resamplers of the trainer: an area
// average for the negative pyramids, and a supersampled bilinear window cut
// for the (turned, scaled, shifted) positives. Both box-filter when they
// shrink, as the detector's scaled rectangles do.
#include <cmath>
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include "../common/image_load.h"
#include "train_cascade.h"

namespace train {

// Fills out only once loading has succeeded; on failure it returns false, leaves out as it was and
// drops the loader's error text.
bool load_grey(const std::string &path, Image &out)
{
    const camfx_tools::LoadOptions options = camfx_tools::stored_grey_options();
    camfx_tools::Image loaded;
    std::string error;
    if (!camfx_tools::load_image(path, options, &loaded, &error)) {
        return false;
    }
    out.w = loaded.width;
    out.h = loaded.height;
    out.px = std::move(loaded.pixels);
    return true;
}

namespace {
// Weights of the source samples covering each output sample, for area
// averaging by the ratio n_src / n_dst along one axis.
struct Span {
    int first;
    // Weights of the samples first, first + 1 and so on; they add up to 1 apart from rounding.
    std::vector<float> w;
};
// Output sample i covers the source interval from i * r to (i + 1) * r, and each source sample
// weighs by its overlap with it. Shrinking 5 to 2 gives r = 2.5: the first span starts at 0 with
// weights 0.4, 0.4, 0.2, the second at 2 with 0.2, 0.4, 0.4.
std::vector<Span> area_spans(int n_src, int n_dst)
{
    std::vector<Span> spans(n_dst);
    const double r = static_cast<double>(n_src) / n_dst;
    for (int i = 0; i < n_dst; ++i) {
        const double a = i * r;
        const double b = (i + 1) * r;
        const int first = static_cast<int>(std::floor(a));
        int last = static_cast<int>(std::ceil(b)) - 1;
        // Rounding in (i + 1) * r can push the end just past the source, which would add a sample
        // that does not exist.
        if (last >= n_src) {
            last = n_src - 1;
        }
        spans[i].first = first;
        for (int k = first; k <= last; ++k) {
            const double lo = std::fmax(a, k);
            const double hi = std::fmin(b, k + 1.0);
            spans[i].w.push_back(static_cast<float>((hi - lo) / r));
        }
    }
    return spans;
}
} // namespace

// Averages along the rows first, then down the columns. The intermediate picture stays in float,
// so each pixel is rounded only once, at the end.
Image downscale_area(const Image &src, int nw, int nh)
{
    const std::vector<Span> sx = area_spans(src.w, nw);
    const std::vector<Span> sy = area_spans(src.h, nh);
    std::vector<float> tmp(static_cast<size_t>(src.h) * nw);
    for (int y = 0; y < src.h; ++y) {
        const uint8_t *row = src.px.data() + static_cast<size_t>(y) * src.w;
        for (int x = 0; x < nw; ++x) {
            float a = 0;
            for (size_t k = 0; k < sx[x].w.size(); ++k) {
                a += sx[x].w[k] * row[sx[x].first + k];
            }
            tmp[static_cast<size_t>(y) * nw + x] = a;
        }
    }
    Image out;
    out.w = nw;
    out.h = nh;
    out.px.resize(static_cast<size_t>(nw) * nh);
    for (int y = 0; y < nh; ++y) {
        for (int x = 0; x < nw; ++x) {
            float a = 0;
            for (size_t k = 0; k < sy[y].w.size(); ++k) {
                a += sy[y].w[k] * tmp[static_cast<size_t>(sy[y].first + k) * nw + x];
            }
            const int v = static_cast<int>(std::lround(a));
            out.px[static_cast<size_t>(y) * nw + x] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
    return out;
}

// Cuts a square of the given side around (cx, cy), turned by angle in radians, into n x n bytes at
// out. Each output pixel is the mean of k x k bilinear samples spread over its cell.
void sample_patch(const Image &img, double cx, double cy, double side, double angle, bool mirror, int n, uint8_t *out)
{
    int k = static_cast<int>(std::ceil(side / n));
    // About one sample per source pixel along each axis: side 70 cut to 20 gives k = 4, so 16
    // samples per output pixel. The cap of 6 bounds the cost for very large windows.
    k = k < 1 ? 1 : k > 6 ? 6 : k;
    const double ca = std::cos(angle);
    const double sa = std::sin(angle);
    const double cell = side / n;
    auto at = [&](int x, int y) -> double {
        // Coordinates outside the picture take the nearest edge pixel, so a window may hang over
        // the border.
        x = x < 0 ? 0 : x >= img.w ? img.w - 1 : x;
        y = y < 0 ? 0 : y >= img.h ? img.h - 1 : y;
        return img.px[static_cast<size_t>(y) * img.w + x];
    };
    for (int j = 0; j < n; ++j) {
        for (int i = 0; i < n; ++i) {
            double acc = 0;
            for (int sj = 0; sj < k; ++sj) {
                for (int si = 0; si < k; ++si) {
                    // Offset from the box centre in window cells.
                    double u = i + (si + 0.5) / k - 0.5 * n;
                    const double v = j + (sj + 0.5) / k - 0.5 * n;
                    if (mirror) {
                        // Mirrors in the window's own axes, before the turn, so angle keeps its
                        // direction in the source picture.
                        u = -u;
                    }
                    // Edge coordinates in the source, then pixel-centre indices.
                    const double px = cx + cell * (ca * u - sa * v) - 0.5;
                    const double py = cy + cell * (sa * u + ca * v) - 0.5;
                    // floor rather than a plain cast, which would round negative positions towards
                    // zero and give fractions outside 0 to 1.
                    const int x0 = static_cast<int>(std::floor(px));
                    const int y0 = static_cast<int>(std::floor(py));
                    const double fx = px - x0;
                    const double fy = py - y0;
                    acc += (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                           fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
                }
            }
            const int v = static_cast<int>(std::lround(acc / (k * k)));
            out[j * n + i] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    }
}

void sample_window(const Image &img, double cx, double cy, double side, double angle, bool mirror,
                   uint8_t out[WIN * WIN])
{
    sample_patch(img, cx, cy, side, angle, mirror, WIN, out);
}

} // namespace train
