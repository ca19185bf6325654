/*
 * Builds frames with padded rows inside randomly filled buffers, keeps a packed copy of each
 * frame's pixels beside them, and checks both after a call. The plane helpers define the geometry
 * that the copying loops walk, so a layout change starts there. add() records offsets, strides and
 * a snapshot of the whole buffer; frame() turns these into pointers on demand; matches() compares
 * pixels with the packed copy and the remaining bytes with the snapshot. The last functions
 * convert 32-bit pixels, plant overlay keys and label failures.
 */
#include "support/strided_frames.h"

#include <algorithm>
#include <random>
#include <sstream>

namespace camfx_test {

namespace {

int32_t pixel_bytes(int32_t layout)
{
    // For I420 this is the luma plane's byte; chroma rows are sized in frame_row_bytes. Layouts
    // not named here count as 32-bit pixels.
    switch (layout) {
    case CAMFX_LAYOUT_BGR_BOTTOM_UP:
    case CAMFX_LAYOUT_BGR: return 3;
    case CAMFX_LAYOUT_I420: return 1;
    case CAMFX_LAYOUT_YUY2:
    case CAMFX_LAYOUT_UYVY: return 2;
    default: return 4;
    }
}

} // namespace

int32_t frame_plane_count(int32_t layout)
{
    return layout == CAMFX_LAYOUT_I420 ? 3 : 1;
}

int64_t frame_row_bytes(int32_t layout, int32_t width, int32_t p)
{
    return p == 0 ? (int64_t)width * pixel_bytes(layout) : width / 2;
}

int32_t frame_plane_rows(int32_t layout, int32_t height, int32_t p)
{
    (void)layout;
    return p == 0 ? height : height / 2;
}

size_t packed_size(int32_t width, int32_t height, int32_t layout)
{
    // 640x480 in I420 gives 307200 + 76800 + 76800 = 460800 bytes.
    size_t n = 0;
    for (int32_t p = 0; p < frame_plane_count(layout); ++p)
        n += (size_t)frame_row_bytes(layout, width, p) * (size_t)frame_plane_rows(layout, height, p);
    return n;
}

int FrameSet::add(int32_t width, int32_t height, int32_t layout, int32_t pad, uint32_t seed)
{
    Stored s{};
    s.width = width;
    s.height = height;
    s.layout = layout;
    std::mt19937 engine(seed);
    // The lead is 1 to 61 bytes, so a padded frame's first plane never begins at the buffer's
    // start.
    size_t at = pad == 0 ? 0 : 1 + engine() % 61;
    for (int32_t p = 0; p < frame_plane_count(layout); ++p) {
        const int64_t row = frame_row_bytes(layout, width, p);
        // Chroma strides get one byte more, so code that derives them by halving the luma stride
        // goes wrong: I420 at width 642 with pad 7 has strides 649 and 329.
        s.stride[p] = (int32_t)row + (pad == 0 ? 0 : (p == 0 ? pad : pad + 1));
        s.offset[p] = at;
        at += (size_t)s.stride[p] * (size_t)frame_plane_rows(layout, height, p);
        if (pad != 0)
            at += engine() % 13;
    }
    s.bytes.resize(at + (pad == 0 ? 0 : 1 + engine() % 29));
    for (auto &b : s.bytes)
        b = (uint8_t)(engine() >> 24);
    s.before = s.bytes;
    frames_.push_back(s);
    const int i = (int)frames_.size() - 1;
    // pixels() reads the stored frame, so this has to follow the push_back.
    frames_.back().packed = pixels(i);
    return i;
}

camfx_frame *FrameSet::frame(int i)
{
    Stored &s = frames_[(size_t)i];
    // Rebuilt from offsets on each call, because a copied set has its bytes elsewhere and callers
    // may have altered the last view.
    s.view = camfx_frame{};
    s.view.width = s.width;
    s.view.height = s.height;
    s.view.layout = s.layout;
    for (int32_t p = 0; p < frame_plane_count(s.layout); ++p) {
        s.view.plane[p] = s.bytes.data() + s.offset[p];
        s.view.stride[p] = s.stride[p];
    }
    return &s.view;
}

std::vector<uint8_t> FrameSet::pixels(int i) const
{
    const Stored &s = frames_[(size_t)i];
    std::vector<uint8_t> out;
    out.reserve(packed_size(s.width, s.height, s.layout));
    for (int32_t p = 0; p < frame_plane_count(s.layout); ++p) {
        const int64_t row = frame_row_bytes(s.layout, s.width, p);
        for (int32_t r = 0; r < frame_plane_rows(s.layout, s.height, p); ++r) {
            const auto first = s.bytes.begin() + (long)(s.offset[p] + (size_t)r * (size_t)s.stride[p]);
            out.insert(out.end(), first, first + row);
        }
    }
    return out;
}

void FrameSet::set_pixels(int i, const std::vector<uint8_t> &pixels)
{
    Stored &s = frames_[(size_t)i];
    size_t at = 0;
    for (int32_t p = 0; p < frame_plane_count(s.layout); ++p) {
        const int64_t row = frame_row_bytes(s.layout, s.width, p);
        for (int32_t r = 0; r < frame_plane_rows(s.layout, s.height, p); ++r, at += (size_t)row)
            std::copy(pixels.begin() + (long)at, pixels.begin() + (long)at + row,
                      s.bytes.begin() + (long)(s.offset[p] + (size_t)r * (size_t)s.stride[p]));
    }
    // The whole buffer becomes the new baseline, so padding changed before this call no longer
    // shows up in matches() or untouched().
    s.before = s.bytes;
    s.packed = pixels;
}

::testing::AssertionResult FrameSet::matches() const
{
    for (size_t i = 0; i < frames_.size(); ++i) {
        const Stored &s = frames_[i];
        const std::vector<uint8_t> got = pixels((int)i);
        if (got != s.packed) {
            const auto at = std::mismatch(got.begin(), got.end(), s.packed.begin()).first - got.begin();
            return ::testing::AssertionFailure()
                   << "frame " << i << ": pixel byte " << at << " of " << got.size() << " is " << int(got[(size_t)at])
                   << ", packed gives " << int(s.packed[(size_t)at]);
        }
        // Every byte outside the pixels as add() left it.
        std::vector<bool> pixel(s.bytes.size(), false);
        // Marks the pixel bytes; what stays false is the lead, gaps, row padding and tail, which
        // the loop below holds to the snapshot.
        for (int32_t p = 0; p < frame_plane_count(s.layout); ++p)
            for (int32_t r = 0; r < frame_plane_rows(s.layout, s.height, p); ++r) {
                const size_t first = s.offset[p] + (size_t)r * (size_t)s.stride[p];
                std::fill(pixel.begin() + (long)first,
                          pixel.begin() + (long)first + frame_row_bytes(s.layout, s.width, p), true);
            }
        for (size_t b = 0; b < s.bytes.size(); ++b)
            if (!pixel[b] && s.bytes[b] != s.before[b])
                return ::testing::AssertionFailure()
                       << "frame " << i << ": byte " << b << " of its buffer, outside its pixels, changed";
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult FrameSet::untouched() const
{
    for (size_t i = 0; i < frames_.size(); ++i)
        if (frames_[i].bytes != frames_[i].before)
            return ::testing::AssertionFailure() << "frame " << i << " changed";
    return ::testing::AssertionSuccess();
}

bool FrameSet::operator==(const FrameSet &o) const
{
    if (frames_.size() != o.frames_.size())
        return false;
    // Only the buffers are compared; sizes, layouts and packed copies are not, so both sets should
    // come from the same add() calls.
    for (size_t i = 0; i < frames_.size(); ++i)
        if (frames_[i].bytes != o.frames_[i].bytes)
            return false;
    return true;
}

std::vector<uint8_t> quad_to_bgr(const std::vector<uint8_t> &quad, int32_t layout)
{
    // For these two layouts R is byte 0 and B byte 2, the reverse of the others; G is byte 1 in
    // both cases.
    const bool rgb = layout == CAMFX_LAYOUT_RGBX || layout == CAMFX_LAYOUT_RGBA;
    std::vector<uint8_t> bgr(quad.size() / 4 * 3);
    for (size_t p = 0; p < quad.size() / 4; ++p) {
        bgr[3 * p] = quad[4 * p + (rgb ? 2 : 0)];
        bgr[3 * p + 1] = quad[4 * p + 1];
        bgr[3 * p + 2] = quad[4 * p + (rgb ? 0 : 2)];
    }
    return bgr;
}

void bgr_into_quad(const std::vector<uint8_t> &bgr, std::vector<uint8_t> &quad, int32_t layout)
{
    const bool rgb = layout == CAMFX_LAYOUT_RGBX || layout == CAMFX_LAYOUT_RGBA;
    for (size_t p = 0; p < quad.size() / 4; ++p) {
        quad[4 * p + (rgb ? 2 : 0)] = bgr[3 * p];
        quad[4 * p + 1] = bgr[3 * p + 1];
        quad[4 * p + (rgb ? 0 : 2)] = bgr[3 * p + 2];
    }
}

// The overlays: pictures and sprites where about half the pixels carry
// the key (magenta in BGR; Y 105 and U 212, V 235 in the YUV layouts, each
// drawn apart so that luma and chroma keys mix).
std::vector<uint8_t> keyed_pixels(std::vector<uint8_t> pixels, int32_t w, int32_t h, int32_t layout, uint32_t seed)
{
    uint32_t r = seed;
    // A small linear congruential generator whose unsigned arithmetic wraps, so a seed gives the
    // same keys on every run; bit 16 of the state is the coin.
    const auto coin = [&r] {
        r = r * 1103515245u + 12345u;
        return (r >> 16) & 1;
    };
    if (layout == CAMFX_LAYOUT_BGR) {
        for (size_t p = 0; p < pixels.size() / 3; ++p)
            if (coin()) {
                pixels[3 * p] = 255;
                pixels[3 * p + 1] = 0;
                pixels[3 * p + 2] = 255;
            }
    } else if (layout == CAMFX_LAYOUT_YUY2) {
        for (size_t p = 0; p < pixels.size() / 2; ++p) {
            if (coin())
                pixels[2 * p] = 105;
            // A pair of pixels shares its chroma, so the coin for it is tossed on even p only: p =
            // 4 has luma at 8, U at 9 and V at 11.
            if (p % 2 == 0 && coin()) {
                pixels[2 * p + 1] = 212;
                pixels[2 * p + 3] = 235;
            }
        }
    } else {
        // Planar: n luma bytes, then c of U, then c of V. For 4x2, n = 8 and c = 2, so U starts at
        // 8 and V at 10.
        const size_t n = (size_t)w * (size_t)h, c = n / 4;
        for (size_t p = 0; p < n; ++p)
            if (coin())
                pixels[p] = 105;
        for (size_t k = 0; k < c; ++k)
            if (coin()) {
                pixels[n + k] = 212;
                pixels[n + c + k] = 235;
            }
    }
    return pixels;
}

std::string describe_frame(int32_t width, int32_t height, int32_t layout, int32_t pad)
{
    std::ostringstream s;
    s << width << "x" << height << " layout " << layout << " pad " << pad;
    return s.str();
}

} // namespace camfx_test
