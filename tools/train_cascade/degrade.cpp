// Picture degradations for the trainer's positive copies and negative images.
#include "degrade.h"

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace train {

namespace {

// Rounds to the nearest grey level and saturates at both ends: 127.5 gives 128, -3 gives 0 and 300
// gives 255. The comparisons come before the rounding, so the cast never wraps around.
uint8_t clamp_byte(double v)
{
    return static_cast<uint8_t>(v <= 0 ? 0 : v >= 255 ? 255 : std::lround(v));
}

// Uses two draws from rng per value and keeps only the cosine half of the Box-Muller pair.
// Changing the number or order of the draws changes everything made from the same seed afterwards.
double gaussian(Rng &rng)
{
    // Box-Muller on two uniforms in (0, 1].
    const double u = 1.0 - rng.uniform();
    const double v = rng.uniform();
    return std::sqrt(-2.0 * std::log(u)) * std::cos(6.283185307179586 * v);
}

// Extends libjpeg's error manager with a jump target. mgr must stay the first member, because
// on_error casts the pointer libjpeg holds to mgr back to the whole struct.
struct JpegError {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
// Replaces libjpeg's default error_exit, which ends the process. An error_exit handler must not
// return to the library, so it jumps back to the setjmp in jpeg_round_trip, which then returns 1.
void on_error(j_common_ptr info)
{
    longjmp(reinterpret_cast<JpegError *>(info->err)->jump, 1);
}

// Bilinear resampling of (w, h) to (nw, nh), pixel centres aligned.
std::vector<uint8_t> resize_bilinear(const uint8_t *px, int w, int h, int nw, int nh)
{
    std::vector<uint8_t> out(static_cast<size_t>(nw) * nh);
    for (int y = 0; y < nh; ++y) {
        // Doubling 14 rows to 28, output row 1 reads from 1.5 * 14 / 28 - 0.5 = 0.25, while row 0
        // would read from -0.25 and is clamped to 0.
        double sy = (y + 0.5) * h / nh - 0.5;
        sy = sy < 0 ? 0 : sy > h - 1 ? h - 1 : sy;
        const int y0 = static_cast<int>(sy);
        // On the last source row both neighbours are the same row, so nothing past the picture is
        // read.
        const int y1 = y0 + 1 < h ? y0 + 1 : y0;
        const double fy = sy - y0;
        for (int x = 0; x < nw; ++x) {
            double sx = (x + 0.5) * w / nw - 0.5;
            sx = sx < 0 ? 0 : sx > w - 1 ? w - 1 : sx;
            const int x0 = static_cast<int>(sx);
            const int x1 = x0 + 1 < w ? x0 + 1 : x0;
            const double fx = sx - x0;
            const double top = (1 - fx) * px[y0 * w + x0] + fx * px[y0 * w + x1];
            const double bottom = (1 - fx) * px[y1 * w + x0] + fx * px[y1 * w + x1];
            out[static_cast<size_t>(y) * nw + x] = clamp_byte((1 - fy) * top + fy * bottom);
        }
    }
    return out;
}

} // namespace

void blur_gaussian(uint8_t *px, int w, int h, double sigma)
{
    // degrade_face_window calls this with sigma 0 when no blur was drawn, and the picture must
    // then stay as it is. The check also keeps sigma out of the division below.
    if (sigma <= 0 || w <= 0 || h <= 0) {
        return;
    }
    // Three sigmas on each side hold nearly all of the bell: sigma 1.2 gives r = 4 and a kernel of
    // 9 taps.
    const int r = std::max(1, static_cast<int>(std::ceil(3 * sigma)));
    std::vector<float> k(2 * r + 1);
    double total = 0;
    for (int i = -r; i <= r; ++i) {
        total += std::exp(-0.5 * i * i / (sigma * sigma));
    }
    for (int i = -r; i <= r; ++i) {
        // Dividing by the total makes the taps add up to 1, so flat areas keep their grey level.
        k[i + r] = static_cast<float>(std::exp(-0.5 * i * i / (sigma * sigma)) / total);
    }
    // Rows first, into a float picture with the edge pixels repeated r times
    // on either side, then columns, row by row so that the inner loops run
    // along memory.
    std::vector<float> padded(static_cast<size_t>(w) + 2 * r);
    std::vector<float> tmp(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        const uint8_t *row = px + static_cast<size_t>(y) * w;
        for (int x = -r; x < w + r; ++x) {
            padded[x + r] = row[x < 0 ? 0 : x >= w ? w - 1 : x];
        }
        float *out = &tmp[static_cast<size_t>(y) * w];
        for (int x = 0; x < w; ++x) {
            float a = 0;
            for (int i = 0; i <= 2 * r; ++i) {
                // padded is shifted by r, so the index x + i stands for source pixel x + i - r and
                // the kernel is centred on x.
                a += k[i] * padded[x + i];
            }
            out[x] = a;
        }
    }
    std::vector<float> acc(w);
    for (int y = 0; y < h; ++y) {
        // One output row is summed in acc from the 2r + 1 rows around it. The sources come from
        // tmp, which is complete by now, so writing to px cannot disturb later rows.
        std::fill(acc.begin(), acc.end(), 0.0f);
        for (int i = -r; i <= r; ++i) {
            const int sy = y + i < 0 ? 0 : y + i >= h ? h - 1 : y + i;
            const float *src = &tmp[static_cast<size_t>(sy) * w];
            const float c = k[i + r];
            for (int x = 0; x < w; ++x) {
                acc[x] += c * src[x];
            }
        }
        uint8_t *out = px + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            out[x] = clamp_byte(acc[x]);
        }
    }
}

void add_noise(uint8_t *px, int w, int h, double sigma, Rng &rng)
{
    const size_t n = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < n; ++i) {
        px[i] = clamp_byte(px[i] + sigma * gaussian(rng));
    }
}

bool jpeg_round_trip(uint8_t *px, int w, int h, int quality)
{
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    {
        jpeg_compress_struct info;
        JpegError err;
        // The error manager and the jump target are set before the compressor is created, so that
        // an error raised from there on already lands in the branch below.
        info.err = jpeg_std_error(&err.mgr);
        err.mgr.error_exit = on_error;
        if (setjmp(err.jump)) {
            jpeg_destroy_compress(&info);
            std::free(buffer);
            return false;
        }
        jpeg_create_compress(&info);
        // With a null buffer libjpeg allocates the output itself and grows it as needed; it
        // belongs to this function, which releases it with free on each way out.
        jpeg_mem_dest(&info, &buffer, &size);
        info.image_width = static_cast<JDIMENSION>(w);
        info.image_height = static_cast<JDIMENSION>(h);
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        jpeg_set_defaults(&info);
        jpeg_set_quality(&info, quality, TRUE);
        jpeg_start_compress(&info, TRUE);
        while (info.next_scanline < info.image_height) {
            // Rows are packed without padding, so the stride is w. jpeg_write_scanlines advances
            // next_scanline, which is what ends the loop.
            JSAMPROW row = px + static_cast<size_t>(info.next_scanline) * w;
            jpeg_write_scanlines(&info, &row, 1);
        }
        jpeg_finish_compress(&info);
        jpeg_destroy_compress(&info);
    }
    jpeg_decompress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = on_error;
    // The decoder has its own error manager, so it needs a jump target of its own; the one above
    // belongs to a block that has ended.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        std::free(buffer);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, buffer, size);
    jpeg_read_header(&info, TRUE);
    // Must come after jpeg_read_header, which fills in the default output settings, and before
    // jpeg_start_decompress, which acts on them.
    info.out_color_space = JCS_GRAYSCALE;
    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        // Decoding can overwrite the source pixels because the compressed copy is finished. No
        // scaling is asked for, so the rows have the width and number they were encoded with.
        JSAMPROW row = px + static_cast<size_t>(info.output_scanline) * w;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::free(buffer);
    return true;
}

// Moves every pixel towards the mean, which stays about where it was: with mean 100 and factor
// 0.5, 200 becomes 150 and 40 becomes 70.
void scale_contrast(uint8_t *px, int w, int h, double factor)
{
    const size_t n = static_cast<size_t>(w) * h;
    if (n == 0) {
        return;
    }
    double mean = 0;
    for (size_t i = 0; i < n; ++i) {
        mean += px[i];
    }
    mean /= static_cast<double>(n);
    for (size_t i = 0; i < n; ++i) {
        px[i] = clamp_byte(mean + factor * (px[i] - mean));
    }
}

// A table of 256 entries replaces a pow call per pixel. 0 and 255 stay fixed; a gamma above 1
// darkens the greys between them (gamma 2 takes 128 to 64) and one below 1 brightens them.
void apply_gamma(uint8_t *px, int w, int h, double gamma)
{
    uint8_t lut[256];
    for (int v = 0; v < 256; ++v) {
        lut[v] = clamp_byte(255.0 * std::pow(v / 255.0, gamma));
    }
    const size_t n = static_cast<size_t>(w) * h;
    for (size_t i = 0; i < n; ++i) {
        px[i] = lut[px[i]];
    }
}

void halftone(uint8_t *px, int w, int h, int period)
{
    if (period < 2) {
        period = 2;
    }
    // A dot grows from the centre of each cell as the grey darkens: the
    // points of a cell turn black in the order of their distance from its
    // centre, so that the share of black points is the darkness.
    const int cell = period * period;
    std::vector<int> order(cell);
    std::vector<double> dist(cell);
    for (int k = 0; k < cell; ++k) {
        const double u = (k % period + 0.5) / period - 0.5;
        const double v = (k / period + 0.5) / period - 0.5;
        dist[k] = u * u + v * v;
        order[k] = k;
    }
    // The stable sort keeps points at equal distance in index order, so the dot shape is the same
    // on every run.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return dist[a] < dist[b]; });
    std::vector<double> threshold(cell);
    for (int rank = 0; rank < cell; ++rank) {
        // Thresholds are spaced evenly over the grey range. For period 2 they are about 32, 96,
        // 159 and 223, so grey 128, with darkness 127, exceeds two of the four and half the cell
        // turns black.
        threshold[order[rank]] = 255.0 * (rank + 0.5) / cell;
    }
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t &p = px[static_cast<size_t>(y) * w + x];
            p = (255 - p) > threshold[(y % period) * period + x % period] ? 0 : 255;
        }
    }
    blur_gaussian(px, w, h, 0.4 * period);
}

FaceDegradation draw_face_degradation(Rng &rng)
{
    FaceDegradation d;
    // All six kinds miss in about 6% of the tries, and only then is there another, so d still
    // holds its defaults when a new try starts. After 16 misses it is returned as it is.
    for (int tries = 0; tries < 16; ++tries) {
        if (rng.uniform() < 0.3) {
            d.low_res = 10 + static_cast<int>(rng.uniform() * 5); // 10..14
        }
        if (rng.uniform() < 0.4) {
            d.blur = 0.3 + 0.9 * rng.uniform();
        }
        if (rng.uniform() < 0.4) {
            d.contrast = 0.4 + 0.6 * rng.uniform();
        }
        if (rng.uniform() < 0.3) {
            // Uniform in the logarithm, so that darkening and brightening by the same ratio are
            // equally likely.
            d.gamma = std::exp(std::log(0.6) + rng.uniform() * (std::log(1.6) - std::log(0.6)));
        }
        if (rng.uniform() < 0.4) {
            d.noise = 2 + 4 * rng.uniform();
        }
        if (rng.uniform() < 0.4) {
            d.jpeg_quality = 20 + static_cast<int>(rng.uniform() * 41); // 20..60
        }
        if (d.low_res || d.blur > 0 || d.contrast != 1 || d.gamma != 1 || d.noise > 0 || d.jpeg_quality) {
            break;
        }
    }
    return d;
}

// The steps run in a fixed order: resolution, blur, contrast, gamma, noise, JPEG. Noise is thus
// added after the blur and not smoothed by it, and the JPEG step compresses the noise too.
void degrade_face_window(const uint8_t big[DEGRADE_SIDE * DEGRADE_SIDE], const FaceDegradation &d, Rng &rng,
                         uint8_t out[WIN * WIN])
{
    std::vector<uint8_t> px(big, big + DEGRADE_SIDE * DEGRADE_SIDE);
    if (d.low_res > 0) {
        // low_res counts pixels across the 20-pixel window, so the cut with its margins is scaled
        // in proportion: low_res 10 gives 28 * 10 / 20 = 14 pixels.
        const int n = std::max(2, static_cast<int>(std::lround(DEGRADE_SIDE * d.low_res / static_cast<double>(WIN))));
        Image src;
        src.w = src.h = DEGRADE_SIDE;
        src.px = px;
        const Image small = downscale_area(src, n, n);
        px = resize_bilinear(small.px.data(), n, n, DEGRADE_SIDE, DEGRADE_SIDE);
    }
    blur_gaussian(px.data(), DEGRADE_SIDE, DEGRADE_SIDE, d.blur);
    if (d.contrast != 1) {
        scale_contrast(px.data(), DEGRADE_SIDE, DEGRADE_SIDE, d.contrast);
    }
    if (d.gamma != 1) {
        apply_gamma(px.data(), DEGRADE_SIDE, DEGRADE_SIDE, d.gamma);
    }
    if (d.noise > 0) {
        add_noise(px.data(), DEGRADE_SIDE, DEGRADE_SIDE, d.noise, rng);
    }
    if (d.jpeg_quality > 0) {
        jpeg_round_trip(px.data(), DEGRADE_SIDE, DEGRADE_SIDE, d.jpeg_quality);
    }
    for (int y = 0; y < WIN; ++y) {
        for (int x = 0; x < WIN; ++x) {
            // Drops the margin, and with it the pixels where the clamped edges of the blur weigh
            // most: out[0] comes from row 4, column 4 of the larger cut.
            out[y * WIN + x] = px[static_cast<size_t>(y + DEGRADE_MARGIN) * DEGRADE_SIDE + x + DEGRADE_MARGIN];
        }
    }
}

// kind picks the degradation and rng only its strength: blur sigma 0.6 to 1.6, noise sigma 3 to 8,
// JPEG quality 15 to 50, or a halftone period of 3 to 6 pixels.
void degrade_image(Image &img, int kind, Rng &rng)
{
    switch (kind % 4) {
    case 0: blur_gaussian(img.px.data(), img.w, img.h, 0.6 + 1.0 * rng.uniform()); break;
    case 1: add_noise(img.px.data(), img.w, img.h, 3 + 5 * rng.uniform(), rng); break;
    case 2: jpeg_round_trip(img.px.data(), img.w, img.h, 15 + static_cast<int>(rng.uniform() * 36)); break;
    default: halftone(img.px.data(), img.w, img.h, 3 + static_cast<int>(rng.uniform() * 4)); break;
    }
}

} // namespace train
