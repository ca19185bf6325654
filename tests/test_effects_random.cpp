// Every effect export on random frames of random sizes, in every format and
// in invalid formats, with buffers of exactly the frame's size (so that the
// sanitizer build catches any access past them) and dst pre-filled with a
// pattern. For each byte of dst the table below says whether the effect
// never writes it, may write it, or always writes it:
//   - never: it keeps the pattern (in place: the input);
//   - always: it is written, and its value does not depend on what dst held
//     (two runs over two different patterns agree).
// An unknown format returns the code minus 2 and touches nothing; a size of
// 0 or less writes nothing and draws no rand.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "camfx/camfx.h"
#include "frame/frame.h"
#include "support/test_support.h"

using camfx_test::pattern_bytes;
using camfx_test::random_bytes;
using camfx_test::ScriptedRand;

using Bytes = std::vector<uint8_t>;

namespace {

// The numeric order is the strength of the claim, and mark() relies on it by keeping the larger
// value. NEVER must stay 0, the lowest, so that a fresh mask can be raised by any other mark.
enum Mark : uint8_t { NEVER = 0, MAYBE = 1, ALWAYS = 2 };
using Mask = std::vector<uint8_t>;

// The arguments besides the frames, drawn per case.
struct Params {
    // These defaults are replaced in full by random_params(). percent, left and top feed the
    // resize and zoom effects, which take them in different orders.
    int32_t percent = 100, left = 0, top = 0;
    int32_t amplitude = 0, column_divisor = 10, row_divisor = 8;
    int32_t sprite_width = 0, sprite_height = 0;
    // When set, FxVideoAnimate gets a null sprite pointer even though aux is still allocated, and
    // its mask then expects no byte of the frame to change.
    bool null_sprite = false;
};

// Signed on purpose: the size table holds zero and negative values as well, and every helper that
// multiplies w by h has to widen to 64 bits first or check the sign.
struct Size {
    int32_t w, h;
};

// Raises one mask byte to at least v. Keeping the maximum makes the order of marking irrelevant: a
// MAYBE after an ALWAYS does not weaken it. Indices outside the frame are dropped, so mask code
// may compute the V of an incomplete last pair without its own bounds check.
void mark(Mask &m, int64_t i, uint8_t v)
{
    if (i >= 0 && i < static_cast<int64_t>(m.size()))
        m[i] = std::max(m[i], v);
}

// The range is half open, and nothing is marked when end is not above begin.
void mark_range(Mask &m, int64_t begin, int64_t end, uint8_t v)
{
    for (int64_t i = begin; i < end; ++i)
        mark(m, i, v);
}

// The luma byte (or the three bytes of an RGB24 pixel) of pixel (y, x).
void mark_pixel(Mask &m, int32_t w, int32_t format, int32_t y, int32_t x, uint8_t v)
{
    // Widened before the multiplication so that the product is formed in 64 bits. Pixel (1, 2) of
    // a 5-wide frame is p = 7: bytes 21 to 23 in RGB24, byte 14 in YUY2, byte 7 in I420.
    const int64_t p = static_cast<int64_t>(y) * w + x;
    if (format == CAMFX_EFFECT_RGB24)
        mark_range(m, 3 * p, 3 * p + 3, v);
    else
        mark(m, format == CAMFX_EFFECT_YUY2 ? 2 * p : p, v);
}

// Marks the pixels that pred accepts. pred takes the row first, then the column, as all the
// lambdas below do; swapping them would still compile. A width or height of 0 or less gives no
// iterations.
template <typename Pred>
void mark_pixels(Mask &m, int32_t w, int32_t h, int32_t format, uint8_t v, Pred pred)
{
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            if (pred(y, x))
                mark_pixel(m, w, format, y, x, v);
}

// Offset of the first U byte in I420, which is also the number of luma bytes.
int64_t u_plane(int32_t w, int32_t h)
{
    return static_cast<int64_t>(w) * h;
}

// Multiplies before dividing, so an odd size rounds down just once. At 5x7 the V plane starts at
// 175 / 4 = 43, eight bytes after U at 35, although (w / 2) * (h / 2) is 6. The bytes between the
// two need care in each mask.
int64_t v_plane(int32_t w, int32_t h)
{
    return 5 * static_cast<int64_t>(w) * h / 4;
}

// All chroma the grey-producing effects neutralise: the n/2 bytes after the
// I420 luma plane, the n/2 whole YUY2 pairs.
void mark_neutral_chroma(Mask &m, int32_t w, int32_t h, int32_t format)
{
    // Counted over the whole frame, not row by row. At 3x3, n is 9: I420 marks bytes 9 to 12, and
    // YUY2 marks four pairs, so the chroma byte 17 of the ninth pixel stays NEVER. RGB24 has no
    // chroma and falls through both tests.
    const int64_t n = static_cast<int64_t>(w) * h;
    if (format == CAMFX_EFFECT_I420)
        mark_range(m, n, n + n / 2, ALWAYS);
    if (format == CAMFX_EFFECT_YUY2)
        for (int64_t i = 0; i < n / 2; ++i)
            mark(m, 4 * i + 1, ALWAYS), mark(m, 4 * i + 3, ALWAYS);
}

// Decides whether a chroma mask may claim ALWAYS. With an odd width or height the effects that ask
// this are held only to MAYBE on chroma.
bool even_size(int32_t w, int32_t h)
{
    return w % 2 == 0 && h % 2 == 0;
}

// One row of the test table: how to call an export, and what is expected of it. The run lambdas
// hide the differing signatures, so the test loop can treat every effect alike; supporting another
// export means filling in one more of these.
struct Effect {
    std::string name;
    std::vector<int32_t> formats; // formats handled
    // When false, the invalid format codes are not tried, since there is no argument to pass them
    // in.
    bool format_arg = true;       // takes a format argument
    // Turn off for exports whose run lambda just returns 0, or the result check for invalid
    // formats would fail.
    bool reports_unknown = true;  // returns format - 2 for an unknown one
    // The frame then starts as a copy of src, not as a pattern, and the effect is run once: a
    // second pattern would be a different input, not a different background.
    bool in_place = false;        // frame changed in place (passed as dst)
    // Prevents the second run, whose output could differ because the first one moved the state on.
    bool stateful = false;        // keeps state between calls
    // Applies to positive sizes. For an empty size the test expects no draw, whatever the format.
    int unknown_format_rand = 0;  // rand calls for an unknown format
    // Runs the effect; aux is the luma buffer, picture or sprite.
    std::function<int32_t(Bytes &src, Bytes &dst, Bytes &aux, Size s, int32_t format, const Params &)> run;
    // Called with a mask filled with NEVER, and only for a handled format and a positive size, so
    // implementations need not check for either.
    std::function<void(Mask &, Size s, int32_t format, const Params &)> mask;
    // Bytes of aux for a frame of this size and format (0: none).
    std::function<size_t(Size s, int32_t format, const Params &)> aux_bytes = [](Size, int32_t, const Params &) {
        // Effects that need no third buffer keep this default and receive an empty aux, which
        // data_or_null() turns into a null pointer.
        return size_t{0};
    };
    // Expected rand calls for a handled format and positive sizes.
    std::function<int64_t(Size s, int32_t format)> rand_calls = [](Size, int32_t) { return int64_t{0}; };
};

// data() of an empty vector may or may not be null; this makes the pointer definitely null, so
// empty frames reach the effects in the same way on every library.
uint8_t *data_or_null(Bytes &b)
{
    return b.empty() ? nullptr : b.data();
}

// One byte per pixel in every format. The sign check comes first because two negative dimensions
// would multiply to a positive size.
size_t luma_buffer_bytes(Size s, int32_t, const Params &)
{
    return s.w > 0 && s.h > 0 ? static_cast<size_t>(s.w) * s.h : 0;
}

// The two reliefs leave opposite borders alone: engrave skips row 0 and the last column, the other
// skips the last row and column 0. At 3x3, engrave marks rows 1 and 2 of columns 0 and 1. A frame
// one pixel wide or high has no marked pixels in either case.
void relief_mask(Mask &m, Size s, int32_t f, bool engrave)
{
    mark_pixels(m, s.w, s.h, f, ALWAYS,
                [&](int32_t y, int32_t x) { return engrave ? (y >= 1 && x + 1 < s.w) : (y + 1 < s.h && x >= 1); });
    if (f == CAMFX_EFFECT_I420)
        mark_neutral_chroma(m, s.w, s.h, f);
    // Goes pixel by pixel where mark_neutral_chroma() goes by whole pairs, so the chroma byte of
    // an odd last pixel is claimed too.
    if (f == CAMFX_EFFECT_YUY2)
        for (int64_t p = 0; p < static_cast<int64_t>(s.w) * s.h; ++p)
            mark(m, 2 * p + 1, ALWAYS);
}

// Chroma is claimed as a packed block of (w / 2) * (h / 2) samples per plane.
void resize_mask(Mask &m, Size s, int32_t f)
{
    const int32_t cw = s.w / 2, ch = s.h / 2;
    const int64_t n = static_cast<int64_t>(s.w) * s.h;
    mark_pixels(m, s.w, s.h, f, ALWAYS, [](int32_t, int32_t) { return true; });
    // Both planes are taken as one run from n, without the rounding gap of v_plane(). At 5x7 this
    // is bytes 35 to 46; whatever follows must keep its pattern.
    if (f == CAMFX_EFFECT_I420)
        mark_range(m, n, n + 2 * static_cast<int64_t>(cw) * ch, ALWAYS);
    // Pairs are numbered i * cw + k, so for an odd width the chroma rows drift away from the luma
    // rows. At width 5, row 1 starts its pairs at byte 8 while its luma starts at byte 10.
    if (f == CAMFX_EFFECT_YUY2)
        for (int64_t i = 0; i < s.h; ++i)
            for (int64_t k = 0; k < cw; ++k)
                mark(m, 4 * (i * cw + k) + 1, ALWAYS), mark(m, 4 * (i * cw + k) + 3, ALWAYS);
}

// Builds the table in a fixed order. Some entries start as copies of earlier ones (contour from
// pseudo, grid from negative, zoom from resize) and so inherit formats, flags and mask; a change
// to the original reaches the copy. The order also matters to the test, which draws parameters and
// seeds in sequence: an entry inserted in the middle changes the cases of all those after it.
std::vector<Effect> all_effects()
{
    const std::vector<int32_t> all = {0, 1, 2}, rgb = {0};
    std::vector<Effect> e;

    Effect gray;
    gray.name = "FxVideoGray", gray.formats = all, gray.in_place = true;
    gray.run = [](Bytes &, Bytes &dst, Bytes &, Size s, int32_t f, const Params &) {
        return FxVideoGray(data_or_null(dst), s.w, s.h, f);
    };
    // For I420 and YUY2 the luma bytes stay NEVER: grey is reached by neutralising chroma alone,
    // and the test then requires luma to equal the input.
    gray.mask = [](Mask &m, Size s, int32_t f, const Params &) {
        if (f == CAMFX_EFFECT_RGB24)
            mark_pixels(m, s.w, s.h, f, ALWAYS, [](int32_t, int32_t) { return true; });
        mark_neutral_chroma(m, s.w, s.h, f);
    };
    e.push_back(gray);

    Effect negative;
    negative.name = "FxVideoNegative", negative.formats = all;
    negative.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t f, const Params &) {
        return FxVideoNegative(data_or_null(src), data_or_null(dst), s.w, s.h, f);
    };
    // Covers the whole buffer, including bytes of odd sizes that belong to no complete chroma
    // sample. FxVideoPseudo, FxVideoContour and SFGrid share this mask.
    negative.mask = [](Mask &m, Size, int32_t, const Params &) { std::fill(m.begin(), m.end(), ALWAYS); };
    e.push_back(negative);

    Effect pseudo;
    pseudo.name = "FxVideoPseudo", pseudo.formats = rgb, pseudo.format_arg = false, pseudo.reports_unknown = false;
    pseudo.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t, const Params &) {
        FxVideoPseudo(data_or_null(src), data_or_null(dst), s.w, s.h);
        return 0;
    };
    pseudo.mask = negative.mask;
    e.push_back(pseudo);

    // engrave is captured by value in both lambdas because they outlive the loop.
    for (int engrave = 0; engrave < 2; ++engrave) {
        Effect relief;
        relief.name = engrave ? "FxVideoEngrave" : "FxVideoRelievo";
        relief.formats = all, relief.in_place = true;
        relief.run = [engrave](Bytes &, Bytes &dst, Bytes &aux, Size s, int32_t f, const Params &) {
            // The conditional picks a function pointer, which works because both exports have the
            // same signature.
            return (engrave ? FxVideoEngrave : FxVideoRelievo)(data_or_null(dst), data_or_null(aux), s.w, s.h, f);
        };
        relief.mask = [engrave](Mask &m, Size s, int32_t f, const Params &) { relief_mask(m, s, f, engrave); };
        relief.aux_bytes = luma_buffer_bytes;
        e.push_back(relief);
    }

    Effect wobble;
    wobble.name = "FxVideoWobble", wobble.formats = rgb, wobble.format_arg = false, wobble.reports_unknown = false;
    wobble.run = [](Bytes &src, Bytes &dst, Bytes &aux, Size s, int32_t, const Params &) {
        FxVideoWobble(data_or_null(src), data_or_null(dst), data_or_null(aux), s.w, s.h);
        return 0;
    };
    // Rows and columns 0 and 1 must keep the pattern, so a frame under 3 pixels in either
    // direction is not written at all.
    wobble.mask = [](Mask &m, Size s, int32_t f, const Params &) {
        mark_pixels(m, s.w, s.h, f, ALWAYS, [](int32_t y, int32_t x) { return y >= 2 && x >= 2; });
    };
    wobble.aux_bytes = luma_buffer_bytes;
    e.push_back(wobble);

    Effect gauss;
    gauss.name = "FxVideoGauss", gauss.formats = rgb, gauss.format_arg = false, gauss.reports_unknown = false;
    gauss.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t, const Params &) {
        FxVideoGauss(data_or_null(src), data_or_null(dst), s.w, s.h);
        return 0;
    };
    // Interior pixels only: the one-pixel border keeps its pattern, and a width or height below 3
    // has no interior.
    gauss.mask = [](Mask &m, Size s, int32_t f, const Params &) {
        mark_pixels(m, s.w, s.h, f, ALWAYS,
                    [&](int32_t y, int32_t x) { return y >= 1 && x >= 1 && y + 1 < s.h && x + 1 < s.w; });
    };
    e.push_back(gauss);

    Effect contour = pseudo;
    contour.name = "FxVideoContour";
    contour.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t, const Params &) {
        FxVideoContour(data_or_null(src), data_or_null(dst), s.w, s.h);
        return 0;
    };
    e.push_back(contour);

    Effect edge;
    edge.name = "FxVideoEdge", edge.formats = all;
    edge.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t f, const Params &) {
        return FxVideoEdge(data_or_null(src), data_or_null(dst), s.w, s.h, f);
    };
    // Holds its own copy of gauss, since the local variable is gone when the mask is used. The
    // gauss mask works here for all three formats because mark_pixel() chooses the bytes from f,
    // which gives the luma interior for I420 and YUY2.
    edge.mask = [gauss](Mask &m, Size s, int32_t f, const Params &p) {
        gauss.mask(m, s, f, p);
        mark_neutral_chroma(m, s.w, s.h, f);
    };
    e.push_back(edge);

    Effect mosaic;
    mosaic.name = "FxVideoMosaic", mosaic.formats = all;
    mosaic.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t f, const Params &) {
        return FxVideoMosaic(data_or_null(src), data_or_null(dst), s.w, s.h, f);
    };
    mosaic.mask = [](Mask &m, Size s, int32_t f, const Params &) {
        // Only whole 8x8 blocks are processed. At 41x43 there are 5 by 5 blocks, so the last
        // column and the last three rows keep their pattern.
        const int32_t bw = s.w / 8, bh = s.h / 8, cw = s.w / 2;
        mark_pixels(m, s.w, s.h, f, ALWAYS, [&](int32_t y, int32_t x) { return y < 8 * bh && x < 8 * bw; });
        // A block covers 4x4 chroma samples in each plane. The row stride is cw, the halved width,
        // not 4 * bw, since the columns beyond the last block still take up room.
        for (int32_t cy = 0; cy < 4 * bh; ++cy)
            for (int32_t cx = 0; cx < 4 * bw; ++cx)
                if (f == CAMFX_EFFECT_I420)
                    for (int64_t plane : {u_plane(s.w, s.h), v_plane(s.w, s.h)})
                        mark(m, plane + static_cast<int64_t>(cy) * cw + cx, ALWAYS);
        if (f == CAMFX_EFFECT_YUY2)
            for (int32_t y = 0; y < 8 * bh; ++y)
                for (int32_t bx = 0; bx < bw; ++bx) {
                    // Eight pixels are 16 bytes, luma and chroma together. The luma is already
                    // marked above; marking it again changes nothing.
                    const int64_t first = 2 * (static_cast<int64_t>(y) * s.w + 8 * bx);
                    mark_range(m, first, first + 16, ALWAYS);
                }
    };
    e.push_back(mosaic);

    Effect diffuse;
    diffuse.name = "FxVideoDiffuse", diffuse.formats = all;
    diffuse.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t f, const Params &) {
        return FxVideoDiffuse(data_or_null(src), data_or_null(dst), s.w, s.h, f);
    };
    diffuse.mask = [](Mask &m, Size s, int32_t f, const Params &) {
        // Each dimension is halved before multiplying, so 5x7 has 2 * 3 = 6 samples per plane, not
        // 35 / 4 = 8; the two bytes left before the V plane must stay untouched.
        const int64_t n = static_cast<int64_t>(s.w) * s.h, chroma = static_cast<int64_t>(s.w / 2) * (s.h / 2);
        mark_pixels(m, s.w, s.h, f, ALWAYS,
                    [&](int32_t y, int32_t x) { return f != CAMFX_EFFECT_RGB24 || (y >= 1 && x >= 1); });
        if (f == CAMFX_EFFECT_I420) {
            mark_range(m, u_plane(s.w, s.h), u_plane(s.w, s.h) + chroma, ALWAYS);
            mark_range(m, v_plane(s.w, s.h), v_plane(s.w, s.h) + chroma, ALWAYS);
        }
        // With an odd pixel count the incomplete last pair has no V to read.
        if (f == CAMFX_EFFECT_YUY2)
            for (int64_t p = 0; p < n; ++p)
                mark(m, 2 * p + 1, n % 2 == 0 ? ALWAYS : MAYBE);
    };
    // One draw per written pixel, plus one per chroma position that U and V share. At 5x7 this
    // gives 24 for RGB24, 35 + 6 = 41 for I420 and 35 for YUY2.
    diffuse.rand_calls = [](Size s, int32_t f) -> int64_t {
        const int64_t n = static_cast<int64_t>(s.w) * s.h;
        if (f == CAMFX_EFFECT_RGB24)
            return static_cast<int64_t>(s.w - 1) * (s.h - 1);
        return f == CAMFX_EFFECT_I420 ? n + static_cast<int64_t>(s.w / 2) * (s.h / 2) : n;
    };
    e.push_back(diffuse);

    Effect grid = negative;
    grid.name = "SFGrid";
    grid.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t f, const Params &) {
        return SFGrid(data_or_null(src), data_or_null(dst), s.w, s.h, f);
    };
    // Two draws for each whole 40x40 cell: 81x83 has 2 by 2 cells and so 8 draws, and a frame
    // under 40 in either direction draws none.
    grid.rand_calls = [](Size s, int32_t) { return 2 * static_cast<int64_t>(s.w / 40) * (s.h / 40); };
    e.push_back(grid);

    Effect blow;
    blow.name = "SFBlow", blow.formats = all;
    blow.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t f, const Params &) {
        return SFBlow(data_or_null(src), data_or_null(dst), s.w, s.h, f);
    };
    // In I420 the chroma rows start at r * w / 2, evaluated from left to right, so they are not
    // evenly spaced for an odd width. At 5x7 they start at 0, 2 and 5 with two bytes each, which
    // leaves byte 4 of the plane at its pattern.
    blow.mask = [](Mask &m, Size s, int32_t f, const Params &) {
        if (f != CAMFX_EFFECT_I420) {
            std::fill(m.begin(), m.end(), ALWAYS);
            return;
        }
        mark_pixels(m, s.w, s.h, f, ALWAYS, [](int32_t, int32_t) { return true; });
        for (int64_t plane : {u_plane(s.w, s.h), v_plane(s.w, s.h)})
            for (int64_t r = 0; r < s.h / 2; ++r)
                mark_range(m, plane + r * s.w / 2, plane + r * s.w / 2 + s.w / 2, ALWAYS);
    };
    // One draw per row except for two; the clamp keeps a height of 1 at zero instead of minus one.
    blow.rand_calls = [](Size s, int32_t) { return static_cast<int64_t>(std::max(s.h - 2, 0)); };
    e.push_back(blow);

    Effect frame;
    frame.name = "FxVideoFrame", frame.formats = all;
    frame.run = [](Bytes &src, Bytes &dst, Bytes &aux, Size s, int32_t f, const Params &) {
        return FxVideoFrame(data_or_null(src), data_or_null(dst), data_or_null(aux), s.w, s.h, f);
    };
    frame.mask = [](Mask &m, Size s, int32_t f, const Params &) {
        mark_pixels(m, s.w, s.h, f, ALWAYS, [](int32_t, int32_t) { return true; });
        const uint8_t chroma = even_size(s.w, s.h) ? ALWAYS : MAYBE;
        for (int64_t y = 0; y < s.h; ++y)
            for (int64_t x = 0; x < s.w; ++x) {
                if (f == CAMFX_EFFECT_I420) {
                    // Evaluated as ((y / 2) * w) / 2 + x / 2, which is not the same as (y / 2) *
                    // (w / 2) for an odd width: at width 5, row pair 2 starts at 5, not 4. Up to
                    // four pixels share each k, and the repeated marks are harmless.
                    const int64_t k = (y / 2) * s.w / 2 + x / 2;
                    mark(m, u_plane(s.w, s.h) + k, chroma), mark(m, v_plane(s.w, s.h) + k, chroma);
                }
                if (f == CAMFX_EFFECT_YUY2) {
                    // The U byte of the pair, with V two bytes on. At 3x1 the last pixel gives u =
                    // 5 and V = 7, past the 6-byte frame, which mark() ignores.
                    const int64_t u = 2 * y * s.w + 4 * (x / 2) + 1;
                    mark(m, u, chroma), mark(m, u + 2, chroma);
                }
            }
    };
    // The picture: random, with about a third of its pixels magenta.
    frame.aux_bytes = [](Size s, int32_t f, const Params &) {
        // A negative size would turn into a huge value in the conversion to size_t, hence the
        // clamp.
        return static_cast<size_t>(std::max<int64_t>(frame_bytes(s.w, s.h, f), 0));
    };
    e.push_back(frame);

    Effect animate;
    animate.name = "FxVideoAnimate", animate.formats = all, animate.in_place = true, animate.reports_unknown = false;
    animate.run = [](Bytes &, Bytes &dst, Bytes &aux, Size s, int32_t f, const Params &p) {
        // The null case is driven by null_sprite, not by an empty buffer: for positive frame sizes
        // aux_bytes returns at least 1, so aux.data() is a real pointer even for a sprite of zero
        // or negative size.
        FxVideoAnimate(data_or_null(dst), p.null_sprite ? nullptr : aux.data(), s.w, s.h, p.sprite_width,
                       p.sprite_height, f);
        return 0;
    };
    // The sprite area is MAYBE and so is not checked; what the test enforces is that everything
    // outside it still equals the input. A sprite dimension of 0 or less runs no loop and leaves
    // the whole mask NEVER.
    animate.mask = [](Mask &m, Size s, int32_t f, const Params &p) {
        if (p.null_sprite)
            return;
        const int32_t sw = p.sprite_width >= s.w ? s.w : p.sprite_width;
        const int32_t sh = p.sprite_height >= s.h ? s.h : p.sprite_height;
        // First row of the sprite area: row 0 for RGB24, but the last sh rows for the other
        // formats. With h = 10 and sh = 3 those are rows 7 to 9.
        const int64_t b = f == CAMFX_EFFECT_RGB24 ? 0 : static_cast<int64_t>(s.h) - sh;
        for (int64_t i = 0; i < sh; ++i)
            for (int64_t j = 0; j < sw; ++j)
                mark_pixel(m, s.w, f, static_cast<int32_t>(b + i), static_cast<int32_t>(j), MAYBE);
        if (f == CAMFX_EFFECT_I420)
            for (int64_t i = 0; i < sh / 2; ++i)
                for (int64_t j = 0; j < sw / 2; ++j) {
                    // The starting row is halved on its own and the product with the width is
                    // halved afterwards, so the rounding follows that order for odd sizes.
                    const int64_t to = (b / 2 + i) * s.w / 2 + j;
                    mark(m, u_plane(s.w, s.h) + to, MAYBE), mark(m, v_plane(s.w, s.h) + to, MAYBE);
                }
        if (f == CAMFX_EFFECT_YUY2)
            for (int64_t i = 0; i < sh; ++i)
                for (int64_t mm = 0; 4 * mm < 2 * static_cast<int64_t>(sw); ++mm) {
                    // The loop above rounds the pair count up: a 3-wide sprite gives mm = 0 and 1,
                    // so the chroma of a fourth pixel may change as well.
                    const int64_t u = 2 * (b + i) * s.w + 4 * mm + 1;
                    mark(m, u, MAYBE), mark(m, u + 2, MAYBE);
                }
    };
    // The sprite is read as a picture of the limited width and height.
    animate.aux_bytes = [](Size s, int32_t f, const Params &p) -> size_t {
        const int32_t sw = p.sprite_width >= s.w ? s.w : p.sprite_width;
        const int32_t sh = p.sprite_height >= s.h ? s.h : p.sprite_height;
        // Uses the limited size, not the requested one, so any read beyond the limited sprite
        // leaves the buffer and shows up in the sanitizer build.
        const int64_t bytes = frame_bytes(sw, sh, f >= 0 && f <= 2 ? f : CAMFX_EFFECT_RGB24);
        return static_cast<size_t>(std::max<int64_t>(bytes, 1));
    };
    e.push_back(animate);

    Effect resize;
    resize.name = "FxVideoResize", resize.formats = all;
    resize.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t f, const Params &p) {
        return FxVideoResize(data_or_null(src), data_or_null(dst), s.w, s.h, p.percent, p.left, p.top, f);
    };
    resize.mask = [](Mask &m, Size s, int32_t f, const Params &) { resize_mask(m, s, f); };
    e.push_back(resize);

    Effect zoom = resize;
    zoom.name = "FxVideoZoom";
    zoom.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t f, const Params &p) {
        // FxVideoZoom takes left and top before percent, while FxVideoResize takes percent first.
        // All are int32_t, so a mix-up would compile without a warning.
        return FxVideoZoom(data_or_null(src), data_or_null(dst), s.w, s.h, p.left, p.top, p.percent, f);
    };
    e.push_back(zoom);

    Effect automatic;
    automatic.name = "FxVideoAuto", automatic.formats = all, automatic.stateful = true;
    automatic.reports_unknown = false;
    automatic.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t f, const Params &) {
        FxVideoAuto(data_or_null(src), data_or_null(dst), s.w, s.h, f);
        return 0;
    };
    // What gets written depends on the animation state, so no byte is claimed. The general checks
    // still apply: src unchanged, no rand drawn, and no access outside the buffers.
    automatic.mask = [](Mask &m, Size, int32_t, const Params &) { std::fill(m.begin(), m.end(), MAYBE); };
    e.push_back(automatic);

    Effect wave;
    wave.name = "SFWaveWrap", wave.formats = all;
    // Its one rand is drawn before the format is looked at.
    wave.unknown_format_rand = 1;
    wave.run = [](Bytes &src, Bytes &dst, Bytes &, Size s, int32_t f, const Params &p) {
        return SFWaveWrap(data_or_null(src), data_or_null(dst), s.w, s.h, p.amplitude, p.column_divisor, p.row_divisor,
                          f);
    };
    wave.mask = [](Mask &m, Size s, int32_t f, const Params &) {
        mark_pixels(m, s.w, s.h, f, ALWAYS, [](int32_t, int32_t) { return true; });
        const uint8_t chroma = even_size(s.w, s.h) ? ALWAYS : MAYBE;
        // Steps over pairs by even x, and I420 chroma is written on even rows only.
        for (int64_t i = 0; i < s.h; ++i)
            for (int64_t x = 0; x < s.w; x += 2) {
                if (f == CAMFX_EFFECT_I420 && i % 2 == 0) {
                    // The row stride is the halved width, unlike the frame effect's (y / 2) * w /
                    // 2; the two differ when w is odd.
                    const int64_t to = (i / 2) * (s.w / 2) + x / 2;
                    mark(m, u_plane(s.w, s.h) + to, chroma), mark(m, v_plane(s.w, s.h) + to, chroma);
                }
                if (f == CAMFX_EFFECT_YUY2) {
                    const int64_t at = 2 * (i * s.w + x);
                    mark(m, at + 1, chroma), mark(m, at + 3, chroma);
                }
            }
    };
    wave.rand_calls = [](Size, int32_t) { return int64_t{1}; };
    e.push_back(wave);
    return e;
}

// Starts with empty and negative sizes, then tiny ones, then sizes on and around multiples of 8
// and 40, where the block effects gain or lose a block. The seed is fixed and mt19937 is fully
// specified by the standard, so a failing size comes up again on every run.
std::vector<Size> test_sizes()
{
    std::vector<Size> sizes = {{0, 0},  {0, 5},   {5, 0},   {-3, 4},  {4, -3},  {-2, -2},  {1, 1},    {1, 2},
                               {2, 1},  {2, 2},   {3, 3},   {1, 9},   {9, 1},   {5, 7},    {7, 5},    {8, 8},
                               {9, 17}, {16, 16}, {40, 40}, {41, 43}, {81, 83}, {123, 45}, {640, 480}};
    std::mt19937 engine(20261222);
    for (int i = 0; i < 12; ++i)
        sizes.push_back({static_cast<int32_t>(1 + engine() % 100), static_cast<int32_t>(1 + engine() % 100)});
    return sizes;
}

// Picks from boundary values rather than a uniform range: the edges of the frame, just beyond
// them, zero and negative divisors, and the int32 limits, where plain arithmetic on an offset
// would overflow. Every call takes the same number of draws, which keeps the sequence of cases
// stable; adding a pick changes all later ones.
Params random_params(std::mt19937 &engine, Size s)
{
    auto pick = [&](std::initializer_list<int32_t> values) { return *(values.begin() + engine() % values.size()); };
    // Raised to at least 1 so that expressions such as w - 1 and h / 3 stay non-negative for empty
    // frames.
    const int32_t w = std::max(s.w, 1), h = std::max(s.h, 1);
    Params p;
    p.percent = pick({0, 1, 50, 51, 77, 99, 100, 101, 200, 255, 300, 356, -1});
    p.left = pick({0, 1, -1, -7, 5, w / 2, w - 1, w, 2 * w, INT32_MIN, INT32_MAX});
    p.top = pick({0, 1, -1, -5, 3, h / 2, h - 1, h, 3 * h, INT32_MIN, INT32_MAX});
    p.amplitude = pick({0, 1, 3, -4, 7, -20, w, -h, 500, 100000, INT32_MIN});
    p.column_divisor = pick({0, 2, -2, 1, 10, -7, 40});
    p.row_divisor = pick({0, 2, -2, 1, 8, 13, -1});
    p.sprite_width = pick({-1, 0, 1, w / 2, w - 1, w, w + 5, 3});
    p.sprite_height = pick({-2, 0, 1, h / 3, h - 1, h, h + 9, 2});
    p.null_sprite = engine() % 8 == 0;
    return p;
}

// A picture for FxVideoFrame: random, with some pixels magenta in the
// keyed ranges of the format.
void add_key_pixels(Bytes &picture, Size s, int32_t f, uint32_t seed)
{
    std::mt19937 engine(seed);
    if (s.w <= 0 || s.h <= 0)
        return;
    const int64_t n = static_cast<int64_t>(s.w) * s.h;
    for (int64_t y = 0; y < s.h; ++y)
        for (int64_t x = 0; x < s.w; ++x) {
            // Keys about one pixel in three, so that keyed and unkeyed pixels sit side by side.
            if (engine() % 3 != 0)
                continue;
            const int64_t p = y * s.w + x;
            if (f == CAMFX_EFFECT_RGB24) {
                picture[3 * p] = 252, picture[3 * p + 1] = 3, picture[3 * p + 2] = 253;
            } else if (f == CAMFX_EFFECT_I420) {
                picture[p] = 105;
                const int64_t k = (y / 2) * s.w / 2 + x / 2;
                // V lies after U, so checking its index covers both writes. The chroma sample is
                // shared, so keying one pixel also changes the chroma of its neighbours, which
                // keep their random luma.
                if (v_plane(s.w, s.h) + k < static_cast<int64_t>(picture.size()))
                    picture[n + k] = 212, picture[v_plane(s.w, s.h) + k] = 235;
            } else if (f == CAMFX_EFFECT_YUY2) {
                picture[2 * p] = 105;
                const int64_t u = 2 * y * s.w + 4 * (x / 2) + 1;
                if (u + 2 < static_cast<int64_t>(picture.size()))
                    picture[u] = 212, picture[u + 2] = 235;
            }
        }
}

// 211 pseudo-random values followed by both ends of the range, 32767 and 0. The seed is fixed, so
// every run of an effect sees the same sequence and two runs can be compared byte by byte.
std::vector<int> rand_script()
{
    std::vector<int> values;
    std::mt19937 engine(77);
    for (int i = 0; i < 211; ++i)
        values.push_back(static_cast<int>(engine() % 32768));
    values.push_back(32767);
    values.push_back(0);
    return values;
}

struct Outcome {
    int32_t result = 0;
    int calls = 0;
    Bytes src, dst, aux;
};

// Works on private copies of all three buffers, so the caller's originals stay available for
// comparison and a second run starts from the same state. The rand script restarts with each call,
// and the draw count is read while that script is still installed.
Outcome run_once(const Effect &effect, Size s, int32_t format, const Params &params, const Bytes &src, const Bytes &dst,
                 const Bytes &aux)
{
    Outcome out;
    out.src = src, out.dst = dst, out.aux = aux;
    ScriptedRand rand(rand_script(), true);
    out.result = effect.run(out.src, out.dst, out.aux, s, format, params);
    out.calls = ScriptedRand::calls();
    return out;
}

// Subtracts in unsigned arithmetic, because INT32_MIN - 2 would overflow as a signed value; here
// it wraps to 2147483646. Ordinary codes come out as expected: 3 gives 1 and -1 gives -3.
int32_t unknown_result(int32_t format)
{
    return static_cast<int32_t>(static_cast<uint32_t>(format) - 2u);
}

} // namespace

TEST(EffectsRandom, EveryEffectStaysInsideItsBuffersAndWritesOnlyItsSamples)
{
    const std::vector<Effect> effects = all_effects();
    const std::vector<Size> sizes = test_sizes();
    const std::vector<int32_t> invalid = {3, -1, 7, 100, INT32_MIN, INT32_MAX};
    std::mt19937 engine(4242);
    uint32_t seed = 1;
    for (const Effect &effect : effects)
        for (Size s : sizes) {
            std::vector<int32_t> formats = effect.formats;
            if (effect.format_arg)
                formats.insert(formats.end(), invalid.begin(), invalid.end());
            for (int32_t format : formats) {
                // Formats are looked up per effect, so the invalid codes appended above come out
                // as unknown.
                const bool known =
                    std::find(effect.formats.begin(), effect.formats.end(), format) != effect.formats.end();
                const bool empty = s.w <= 0 || s.h <= 0;
                const Params params = random_params(engine, s);
                // Exactly the frame's bytes; the largest layout for codes the
                // effect must not touch; a small guard area for empty sizes.
                int64_t bytes = frame_bytes(s.w, s.h, known ? format : CAMFX_EFFECT_RGB24);
                if (empty)
                    bytes = 48;
                const std::string where = effect.name + " " + std::to_string(s.w) + "x" + std::to_string(s.h) +
                                          " format " + std::to_string(format);
                SCOPED_TRACE(where);
                const Bytes src = random_bytes(static_cast<size_t>(bytes), ++seed);
                // Sized first and filled on the next statement, since the size depends on the
                // format and on the parameters.
                Bytes aux(empty ? 0 : effect.aux_bytes(s, known ? format : CAMFX_EFFECT_RGB24, params));
                aux = random_bytes(aux.size(), ++seed);
                if (effect.name == "FxVideoFrame" && known)
                    add_key_pixels(aux, s, format, seed);
                // In place the frame is the input; otherwise dst holds a pattern.
                const Bytes pattern_a = effect.in_place ? src : pattern_bytes(bytes, 0x5A);
                const Bytes pattern_b = pattern_bytes(bytes, 0xC3);
                const Outcome a = run_once(effect, s, format, params, src, pattern_a, aux);

                if (!effect.in_place) {
                    ASSERT_EQ(a.src, src) << "src changed";
                }
                if (!known || empty) {
                    // For an in-place effect pattern_a is the input itself, so this one check
                    // covers both kinds.
                    ASSERT_EQ(a.dst, pattern_a) << "wrote for an unknown format or an empty size";
                    ASSERT_EQ(a.aux, aux);
                    if (!known && effect.reports_unknown) {
                        ASSERT_EQ(a.result, unknown_result(format));
                    }
                    // The format is considered only for positive sizes: SFWaveWrap draws once for
                    // an unknown format on a real frame, and not at all on an empty one.
                    ASSERT_EQ(a.calls, !known && !empty ? effect.unknown_format_rand : 0);
                    continue;
                }
                const int64_t expect_calls = effect.rand_calls(s, format);
                ASSERT_EQ(a.calls, expect_calls);

                Mask mask(static_cast<size_t>(bytes), NEVER);
                effect.mask(mask, s, format, params);
                // Two runs over different patterns tell written bytes apart.
                const bool twice = !effect.in_place && !effect.stateful;
                // When one run has to do, b is a copy of a and the comparisons between the two are
                // skipped.
                const Outcome b = twice ? run_once(effect, s, format, params, src, pattern_b, aux) : a;
                for (size_t i = 0; i < mask.size(); ++i) {
                    if (mask[i] == NEVER) {
                        ASSERT_EQ(a.dst[i], pattern_a[i]) << "byte " << i << " written";
                        if (twice) {
                            ASSERT_EQ(b.dst[i], pattern_b[i]) << "byte " << i << " written";
                        }
                    }
                    if (mask[i] == ALWAYS && twice) {
                        // A written byte may equal one pattern by chance, so only a match with
                        // both counts as not written. The next check then requires the two runs to
                        // agree, which fails if an effect mixes old dst content into its result.
                        ASSERT_FALSE(a.dst[i] == pattern_a[i] && b.dst[i] == pattern_b[i])
                            << "byte " << i << " not written";
                        ASSERT_EQ(a.dst[i], b.dst[i]) << "byte " << i << " depends on dst";
                    }
                }
                // The luma buffer of the relief effects holds the input's luma
                // for RGB24 and is not touched otherwise.
                if (!aux.empty() && effect.name != "FxVideoFrame" && effect.name != "FxVideoAnimate") {
                    // Compared with src and not with the frame, because the relief effects have
                    // already overwritten the frame by now.
                    if (format == CAMFX_EFFECT_RGB24) {
                        for (size_t p = 0; p < a.aux.size(); ++p)
                            ASSERT_EQ(a.aux[p], luma_bgr(src[3 * p], src[3 * p + 1], src[3 * p + 2])) << p;
                    } else {
                        ASSERT_EQ(a.aux, aux);
                    }
                } else {
                    ASSERT_EQ(a.aux, aux) << "picture or sprite changed";
                }
            }
        }
}

// Uses no mask: it checks that src is unchanged and, for an unknown format or a frame of zero
// bytes, that dst is too. The rest is left to the exact-size buffers, with any stray access
// showing up in the sanitizer build.
TEST(EffectsRandom, AutoAnimationSurvivesChangingSizesAndFormats)
{
    // The animation state is shared; frames of other sizes than the first
    // call's (a pan that overshoots a smaller frame) must stay in bounds.
    std::mt19937 engine(99);
    const std::vector<Size> sizes = test_sizes();
    for (int call = 0; call < 1500; ++call) {
        const Size s = sizes[engine() % sizes.size()];
        // Codes 0 to 3, so about a quarter of the calls pass an unknown format in the middle of
        // the animation.
        const int32_t format = static_cast<int32_t>(engine() % 4);
        const int64_t bytes = frame_bytes(s.w, s.h, format);
        // Skips the 640x480 entry. The engine has already been advanced, so the following calls
        // are the same as if the frame had been processed.
        if (s.w > 200)
            continue;
        Bytes src = random_bytes(static_cast<size_t>(std::max<int64_t>(bytes, 0)), call);
        Bytes dst = pattern_bytes(src.size());
        const Bytes before = dst, src_before = src;
        FxVideoAuto(data_or_null(src), data_or_null(dst), s.w, s.h, format);
        ASSERT_EQ(src, src_before);
        if (format == 3 || bytes == 0) {
            ASSERT_EQ(dst, before) << s.w << "x" << s.h << " " << format;
        }
    }
}

TEST(EffectsRandom, HostRandOutsideItsRangeStaysInsideTheFrame)
{
    // A host generator should return 0..32767; one that does not must still
    // not lead the random effects out of their buffers (exact-size buffers:
    // the sanitizer build sees any stray access). A table pick folds a stray
    // value back as C's remainder does, so each stray run must give what
    // its folded values give, worked out here by hand: modulo 3 (the grid's
    // nudges, the wave's jitter) and modulo 7 (the row shifts). A negative
    // diffuse offset counts as 0; the large values stay large in both runs.
    const std::vector<int> strays = {-1, -32768, 40000, INT_MAX, INT_MIN, 5, -7};
    // folded lists, position by position, the in-range value each stray stands for, so both lists
    // must have the same length or the cycled scripts would fall out of step. For modulo 3, -32768
    // leaves -2, and adding 3 gives 1; 40000 leaves 1. For modulo 7, -32768 leaves -1 and becomes
    // 6, while -7 becomes 0.
    const struct {
        const char *name;
        std::vector<int> folded;
        std::function<int32_t(uint8_t *, uint8_t *, Size, int32_t)> call;
    } effects[] = {
        {"FxVideoDiffuse",
         {0, 0, 40000, INT_MAX, 0, 5, 0},
         [](uint8_t *src, uint8_t *dst, Size s, int32_t f) { return FxVideoDiffuse(src, dst, s.w, s.h, f); }},
        {"SFGrid",
         {2, 1, 1, 1, 1, 2, 2},
         [](uint8_t *src, uint8_t *dst, Size s, int32_t f) { return SFGrid(src, dst, s.w, s.h, f); }},
        {"SFBlow",
         {6, 6, 2, 1, 5, 5, 0},
         [](uint8_t *src, uint8_t *dst, Size s, int32_t f) { return SFBlow(src, dst, s.w, s.h, f); }},
        {"SFWaveWrap",
         {2, 1, 1, 1, 1, 2, 2},
         [](uint8_t *src, uint8_t *dst, Size s, int32_t f) { return SFWaveWrap(src, dst, s.w, s.h, 3, 10, 8, f); }},
    };
    // SFGrid draws only at 81x83, where its 8 draws use all seven values and start over. SFBlow
    // draws h - 2 values, so 17x9 goes through the list exactly once.
    const Size sizes[] = {{3, 3}, {17, 9}, {81, 83}};
    for (const auto &effect : effects)
        for (Size s : sizes)
            for (int32_t format = 0; format < 3; ++format) {
                const size_t bytes = static_cast<size_t>(frame_bytes(s.w, s.h, format));
                const Bytes src = random_bytes(bytes, 3);
                // Each run starts from the same source and the same pattern, so the rand script is
                // the only difference between the two results. The checks inside use EXPECT
                // because ASSERT needs a function returning void.
                auto run = [&](const std::vector<int> &script) {
                    Bytes in = src, dst = pattern_bytes(bytes);
                    ScriptedRand rand(script, true);
                    EXPECT_EQ(effect.call(in.data(), dst.data(), s, format), 0) << effect.name;
                    EXPECT_EQ(in, src) << effect.name << " wrote its source";
                    return dst;
                };
                EXPECT_EQ(run(strays), run(effect.folded)) << effect.name << " " << s.w << "x" << s.h << " " << format;
            }
}
