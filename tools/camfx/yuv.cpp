#include "yuv.h"

#include <cmath>

namespace camfx_cli {

namespace {

// Rounds to nearest and clamps. The clamp matters even for valid colours: pure blue gives u = 128
// + 127.5 = 255.5, which rounds to 256 and would wrap to 0 in a byte.
uint8_t to_byte(double value)
{
    long rounded = std::lround(value);
    return (uint8_t)(rounded < 0 ? 0 : rounded > 255 ? 255 : rounded);
}

// The three weights add up to zero, so any grey gives exactly the neutral 128. The result stays
// unrounded so that a block average is rounded only once.
double u_of(double r, double g, double b)
{
    return 128.0 - 0.168736 * r - 0.331264 * g + 0.5 * b;
}

// As with u_of(), the weights cancel for greys; here pure red is the colour that reaches 255.5.
double v_of(double r, double g, double b)
{
    return 128.0 + 0.5 * r - 0.418688 * g - 0.081312 * b;
}

} // namespace

const char *chroma_name(Chroma chroma)
{
    switch (chroma) {
    case Chroma::C420: return "4:2:0";
    case Chroma::C422: return "4:2:2";
    case Chroma::C444: return "4:4:4";
    case Chroma::MONO: return "mono";
    }
    return "?";
}

// Rounds up so that the last column of an odd picture still has a chroma sample: width 5 gives 3.
// Mono has none.
int32_t YuvPicture::chroma_width() const
{
    switch (chroma) {
    case Chroma::C420:
    case Chroma::C422: return (width + 1) / 2;
    case Chroma::C444: return width;
    case Chroma::MONO: return 0;
    }
    return 0;
}

// Of the subsampled formats only 4:2:0 also halves the rows, again rounding up: 3 rows give 2.
int32_t YuvPicture::chroma_height() const
{
    switch (chroma) {
    case Chroma::C420: return (height + 1) / 2;
    case Chroma::C422:
    case Chroma::C444: return height;
    case Chroma::MONO: return 0;
    }
    return 0;
}

// Leaves a black picture: luma 0 and neutral chroma. Earlier contents are lost.
void YuvPicture::reset(int32_t w, int32_t h, Chroma c)
{
    width = w;
    height = h;
    chroma = c;
    y.assign((size_t)w * (size_t)h, 0);
    // Must follow the three assignments above, because both calls read the members just set.
    size_t chroma_samples = (size_t)chroma_width() * (size_t)chroma_height();
    u.assign(chroma_samples, 128);
    v.assign(chroma_samples, 128);
}

YuvPixel rgb_to_yuv(uint8_t r, uint8_t g, uint8_t b)
{
    YuvPixel p;
    p.y = to_byte(0.299 * r + 0.587 * g + 0.114 * b);
    p.u = to_byte(u_of(r, g, b));
    p.v = to_byte(v_of(r, g, b));
    return p;
}

// Undoes rgb_to_yuv() up to rounding. Pure red becomes (76, 85, 255) and comes back as (254, 0,
// 0), since red is 76 + 1.402 * 127 = 254.05.
void yuv_to_rgb(uint8_t y, uint8_t u, uint8_t v, uint8_t *r, uint8_t *g, uint8_t *b)
{
    double cb = (double)u - 128.0;
    double cr = (double)v - 128.0;
    *r = to_byte(y + 1.402 * cr);
    *g = to_byte(y - 0.344136 * cb - 0.714136 * cr);
    *b = to_byte(y + 1.772 * cb);
}

// Luma is computed for every pixel. Each chroma sample is the mean over the pixel block it covers,
// taken before rounding.
YuvPicture rgb_to_picture(const RgbImage &image, Chroma chroma)
{
    YuvPicture picture;
    picture.reset(image.width, image.height, chroma);
    const int32_t w = image.width, h = image.height;
    for (int32_t yy = 0; yy < h; ++yy)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t *p = image.at(x, yy);
            picture.y[(size_t)yy * w + x] = to_byte(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]);
        }
    // reset() made the chroma planes empty for mono, so nothing is left to fill.
    if (chroma == Chroma::MONO)
        return picture;
    // Horizontal and vertical subsampling factors of the chroma planes.
    const int32_t sx = chroma == Chroma::C444 ? 1 : 2;
    const int32_t sy = chroma == Chroma::C420 ? 2 : 1;
    const int32_t cw = picture.chroma_width(), ch = picture.chroma_height();
    for (int32_t cy = 0; cy < ch; ++cy)
        for (int32_t cx = 0; cx < cw; ++cx) {
            double su = 0, sv = 0;
            int n = 0;
            for (int32_t dy = 0; dy < sy; ++dy)
                for (int32_t dx = 0; dx < sx; ++dx) {
                    // At width 5 with halved chroma, the block cx = 2 covers x = 4 and x = 5; the
                    // second lies outside and is left out of the mean.
                    int32_t x = cx * sx + dx, yy = cy * sy + dy;
                    if (x >= w || yy >= h)
                        continue; // the half block at an odd edge
                    const uint8_t *p = image.at(x, yy);
                    su += u_of(p[0], p[1], p[2]);
                    sv += v_of(p[0], p[1], p[2]);
                    ++n;
                }
            // n is at least 1, because the plane sizes round up no further than needed to keep
            // each block's first pixel inside the picture.
            picture.u[(size_t)cy * cw + cx] = to_byte(su / n);
            picture.v[(size_t)cy * cw + cx] = to_byte(sv / n);
        }
    return picture;
}

namespace {

// The chroma sample of the plane that covers pixel (x, y).
size_t chroma_index(const YuvPicture &picture, int32_t x, int32_t y)
{
    // In a 4:2:0 picture of width 5 the chroma rows hold 3 samples, so pixel (3, 2) uses index 1 *
    // 3 + 1 = 4. The default case is for 4:4:4; mono has no samples, so callers must exclude it
    // first.
    switch (picture.chroma) {
    case Chroma::C420: return (size_t)(y / 2) * picture.chroma_width() + (size_t)(x / 2);
    case Chroma::C422: return (size_t)y * picture.chroma_width() + (size_t)(x / 2);
    default: return (size_t)y * picture.width + (size_t)x;
    }
}

} // namespace

// Every pixel takes the chroma sample of its block as it stands, without interpolating between
// neighbours.
RgbImage picture_to_rgb(const YuvPicture &picture)
{
    RgbImage image(picture.width, picture.height);
    for (int32_t y = 0; y < picture.height; ++y)
        for (int32_t x = 0; x < picture.width; ++x) {
            // These neutral values remain for mono and make red, green and blue all equal to the
            // luma.
            uint8_t u = 128, v = 128;
            if (picture.chroma != Chroma::MONO) {
                size_t k = chroma_index(picture, x, y);
                u = picture.u[k];
                v = picture.v[k];
            }
            uint8_t *p = image.at(x, y);
            yuv_to_rgb(picture.y[(size_t)y * picture.width + x], u, v, &p[0], &p[1], &p[2]);
        }
    return image;
}

// Resamples chroma directly, without a detour through RGB, so luma comes through unchanged. An
// equal chroma format simply yields a copy.
YuvPicture convert_chroma(const YuvPicture &picture, Chroma chroma)
{
    if (picture.chroma == chroma)
        return picture;
    YuvPicture out;
    out.reset(picture.width, picture.height, chroma);
    out.y = picture.y;
    if (chroma == Chroma::MONO || picture.chroma == Chroma::MONO)
        return out; // no chroma to keep, or neutral chroma to fill
    // Each output sample is the mean of the input samples whose pixels it
    // covers: walk the output's pixel block and average the distinct input
    // samples met there.
    const int32_t sx = chroma == Chroma::C444 ? 1 : 2;
    const int32_t sy = chroma == Chroma::C420 ? 2 : 1;
    const int32_t cw = out.chroma_width(), ch = out.chroma_height();
    for (int32_t cy = 0; cy < ch; ++cy)
        for (int32_t cx = 0; cx < cw; ++cx) {
            int su = 0, sv = 0, n = 0;
            // Four entries suffice because the largest output block is 2x2 pixels.
            size_t seen[4];
            int seen_count = 0;
            for (int32_t dy = 0; dy < sy; ++dy)
                for (int32_t dx = 0; dx < sx; ++dx) {
                    int32_t x = cx * sx + dx, y = cy * sy + dy;
                    if (x >= picture.width || y >= picture.height)
                        continue;
                    // Several pixels of one output block can share an input sample. From 4:2:0 to
                    // 4:2:2 both pixels hit the same one, which is counted once; from 4:4:4 to
                    // 4:2:0 a full block meets four different ones.
                    size_t k = chroma_index(picture, x, y);
                    bool repeated = false;
                    for (int i = 0; i < seen_count; ++i)
                        repeated = repeated || seen[i] == k;
                    if (repeated)
                        continue;
                    seen[seen_count++] = k;
                    su += picture.u[k];
                    sv += picture.v[k];
                    ++n;
                }
            // Adding n / 2 rounds to nearest instead of down: samples 100 and 103 give (203 + 1) /
            // 2 = 102. n is never 0, as the block's first pixel is inside the picture.
            out.u[(size_t)cy * cw + cx] = (uint8_t)((su + n / 2) / n);
            out.v[(size_t)cy * cw + cx] = (uint8_t)((sv + n / 2) / n);
        }
    return out;
}

const char *layout_name(Layout layout)
{
    switch (layout) {
    case Layout::RGB24: return "rgb24";
    case Layout::I420: return "i420";
    case Layout::YUY2: return "yuy2";
    case Layout::UYVY: return "uyvy";
    case Layout::BGR_BOTTOM_UP: return "bgr";
    case Layout::BGRX_BOTTOM_UP: return "bgrx";
    }
    return "?";
}

// Returns -1 for a layout without a code. These numbers differ from those of track_format_code(),
// where I420 is 2 rather than 1, so the two must not be interchanged.
int32_t effect_format_code(Layout layout)
{
    switch (layout) {
    case Layout::RGB24: return 0;
    case Layout::I420: return 1;
    case Layout::YUY2: return 2;
    default: return -1;
    }
}

// Covers the bottom-up RGB layouts and the three YUV ones. RGB24 yields -1 here although it has a
// code in effect_format_code().
int32_t track_format_code(Layout layout)
{
    switch (layout) {
    case Layout::BGRX_BOTTOM_UP: return 0;
    case Layout::BGR_BOTTOM_UP: return 1;
    case Layout::I420: return 2;
    case Layout::YUY2: return 3;
    case Layout::UYVY: return 4;
    default: return -1;
    }
}

// The product is formed in 64 bits. For I420 the division is exact only when the pixel count is
// even: 4x2 gives 12 bytes, while 3x3 would be cut from 13.5 to 13.
int64_t layout_frame_bytes(Layout layout, int32_t width, int32_t height)
{
    int64_t n = (int64_t)width * height;
    switch (layout) {
    case Layout::RGB24:
    case Layout::BGR_BOTTOM_UP: return 3 * n;
    case Layout::BGRX_BOTTOM_UP: return 4 * n;
    case Layout::I420: return (3 * n) / 2;
    case Layout::YUY2:
    case Layout::UYVY: return 2 * n;
    }
    return 0;
}

// An empty result means the size fits the layout. I420 needs both sides even because its chroma
// planes are exactly a quarter of the luma; YUY2 and UYVY pair pixels within a row, so only the
// width matters.
std::string layout_size_problem(Layout layout, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return "the picture is empty";
    switch (layout) {
    case Layout::I420:
        if (width % 2 != 0 || height % 2 != 0)
            return "width and height must be even";
        return "";
    case Layout::YUY2:
    case Layout::UYVY:
        if (width % 2 != 0)
            return "width must be even";
        return "";
    default: return "";
    }
}

std::vector<uint8_t> rgb_to_frame(const RgbImage &image, Layout layout)
{
    const int32_t w = image.width, h = image.height;
    std::vector<uint8_t> frame((size_t)layout_frame_bytes(layout, w, h));
    switch (layout) {
    case Layout::RGB24:
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t *p = image.at(x, y);
                uint8_t *q = &frame[((size_t)y * w + x) * 3];
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
            }
        return frame;
    case Layout::BGR_BOTTOM_UP:
    case Layout::BGRX_BOTTOM_UP: {
        const size_t bpp = layout == Layout::BGR_BOTTOM_UP ? 3 : 4;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t *p = image.at(x, y);
                uint8_t *q = &frame[((size_t)(h - 1 - y) * w + x) * bpp];
                q[0] = p[2];
                q[1] = p[1];
                q[2] = p[0];
                if (bpp == 4)
                    q[3] = 0;
            }
        return frame;
    }
    default:
        return picture_to_frame(rgb_to_picture(image, layout == Layout::I420 ? Chroma::C420 : Chroma::C422), layout);
    }
}

std::vector<uint8_t> picture_to_frame(const YuvPicture &picture, Layout layout)
{
    const int32_t w = picture.width, h = picture.height;
    switch (layout) {
    case Layout::I420: {
        YuvPicture p = convert_chroma(picture, Chroma::C420);
        std::vector<uint8_t> frame((size_t)layout_frame_bytes(layout, w, h));
        // At 640x480 n is 307200 and quarter 76800, so U starts at byte 307200 and V at 384000.
        size_t n = (size_t)w * h, quarter = n / 4;
        std::copy(p.y.begin(), p.y.end(), frame.begin());
        std::copy(p.u.begin(), p.u.begin() + (long)quarter, frame.begin() + (long)n);
        std::copy(p.v.begin(), p.v.begin() + (long)quarter, frame.begin() + (long)(n + quarter));
        return frame;
    }
    case Layout::YUY2:
    case Layout::UYVY: {
        YuvPicture p = convert_chroma(picture, Chroma::C422);
        std::vector<uint8_t> frame((size_t)layout_frame_bytes(layout, w, h));
        const int32_t cw = p.chroma_width();
        // Offsets of Y0, U, Y1, V within a pair.
        const int oy = layout == Layout::YUY2 ? 0 : 1, oc = layout == Layout::YUY2 ? 1 : 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t pair = 0; pair < w / 2; ++pair) {
                // A pair of pixels takes four bytes, so pair 3 of the first row starts at byte 12.
                // YUY2 orders them Y0 U Y1 V, and UYVY has U Y0 V Y1.
                uint8_t *q = &frame[((size_t)y * w + 2 * (size_t)pair) * 2];
                q[oy] = p.y[(size_t)y * w + 2 * pair];
                q[oy + 2] = p.y[(size_t)y * w + 2 * pair + 1];
                q[oc] = p.u[(size_t)y * cw + pair];
                q[oc + 2] = p.v[(size_t)y * cw + pair];
            }
        return frame;
    }
    // The RGB layouts go through RGB, and rgb_to_frame() writes them directly without calling
    // back.
    default: return rgb_to_frame(picture_to_rgb(picture), layout);
    }
}

YuvPicture frame_to_picture(const std::vector<uint8_t> &frame, Layout layout, int32_t width, int32_t height)
{
    YuvPicture p;
    const int32_t w = width, h = height;
    switch (layout) {
    case Layout::I420: {
        p.reset(w, h, Chroma::C420);
        size_t n = (size_t)w * h, quarter = n / 4;
        std::copy(frame.begin(), frame.begin() + (long)n, p.y.begin());
        std::copy(frame.begin() + (long)n, frame.begin() + (long)(n + quarter), p.u.begin());
        std::copy(frame.begin() + (long)(n + quarter), frame.begin() + (long)(n + 2 * quarter), p.v.begin());
        return p;
    }
    case Layout::YUY2:
    case Layout::UYVY: {
        p.reset(w, h, Chroma::C422);
        const int32_t cw = p.chroma_width();
        const int oy = layout == Layout::YUY2 ? 0 : 1, oc = layout == Layout::YUY2 ? 1 : 0;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t pair = 0; pair < w / 2; ++pair) {
                const uint8_t *q = &frame[((size_t)y * w + 2 * (size_t)pair) * 2];
                p.y[(size_t)y * w + 2 * pair] = q[oy];
                p.y[(size_t)y * w + 2 * pair + 1] = q[oy + 2];
                p.u[(size_t)y * cw + pair] = q[oc];
                p.v[(size_t)y * cw + pair] = q[oc + 2];
            }
        return p;
    }
    default: return rgb_to_picture(frame_to_rgb(frame, layout, w, h), Chroma::C444);
    }
}

RgbImage frame_to_rgb(const std::vector<uint8_t> &frame, Layout layout, int32_t width, int32_t height)
{
    const int32_t w = width, h = height;
    switch (layout) {
    case Layout::RGB24:
    case Layout::BGR_BOTTOM_UP:
    case Layout::BGRX_BOTTOM_UP: {
        RgbImage image(w, h);
        const size_t bpp = layout == Layout::BGRX_BOTTOM_UP ? 4 : 3;
        const bool flip = layout != Layout::RGB24;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t *q = &frame[((size_t)(flip ? h - 1 - y : y) * w + x) * bpp];
                uint8_t *p = image.at(x, y);
                p[0] = q[2];
                p[1] = q[1];
                p[2] = q[0];
            }
        return image;
    }
    default: return picture_to_rgb(frame_to_picture(frame, layout, w, h));
    }
}

} // namespace camfx_cli
