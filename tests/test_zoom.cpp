// Window zoom: coordinate tables, the three-sample weights, every layout's
// sample rules, rejected arguments and pool exhaustion.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "facezoom/facezoom.h"
#include "platform/pool.h"
#include "support/test_support.h"

using camfx_test::pattern_bytes;
using camfx_test::random_bytes;

using Bytes = std::vector<uint8_t>;

namespace {

size_t bytes_of(int32_t width, int32_t height, int32_t format)
{
    return static_cast<size_t>(track_frame_bytes(width, height, format));
}

// Exchanges the two bytes of every pixel: turns YUY2 into UYVY and back.
Bytes swap_pixel_bytes(Bytes frame)
{
    for (size_t i = 0; i + 1 < frame.size(); i += 2)
        std::swap(frame[i], frame[i + 1]);
    return frame;
}

// An independent model of the zoom: each source position is worked out on
// its own from the exact position src + (i - out) * 100 / percent (no
// running offset), and each layout is read through its own accessors.
struct Position {
    int64_t index, frac;
};

Position source_position(int64_t src, int64_t out, int64_t i, int64_t percent, int64_t count)
{
    const int64_t scaled = src * percent + (i - out) * 100; // position * percent
    if (scaled < 0)
        return {0, 0};
    if (scaled / percent > count - 2)
        return {count - 2, 0};
    return {scaled / percent, scaled % percent};
}

Bytes model_zoom(const Bytes &src, int32_t w, int32_t h, int32_t out_cx, int32_t out_cy, int32_t src_cx, int32_t src_cy,
                 int32_t percent, int32_t format)
{
    const int64_t e = percent;
    Bytes out(src.size(), 0);
    // Weights wr and wd for the right and lower samples, the rest for p.
    auto mix = [](int64_t divisor, int64_t wr, int64_t wd, int p, int r, int d) {
        return static_cast<uint8_t>(((divisor - wr - wd) * p + wr * r + wd * d) / divisor);
    };
    const int64_t n = int64_t{w} * h;
    for (int32_t y = 0; y < h; ++y) {
        const Position row = source_position(src_cy, out_cy, y, e, h);
        for (int32_t x = 0; x < w; ++x) {
            const Position col = source_position(src_cx, out_cx, x, e, w);
            const int64_t xi = col.index, yi = row.index, fx = col.frac, fy = row.frac;
            if (format == 0 || format == 1) {
                const int bpp = format == 0 ? 4 : 3;
                auto at = [&](int64_t c, int64_t r, int ch) { return src[bpp * (r * w + c) + ch]; };
                for (int ch = 0; ch < 3; ++ch)
                    out[bpp * (int64_t{y} * w + x) + ch] =
                        mix(2 * e, fx, fy, at(xi, yi, ch), at(xi + 1, yi, ch), at(xi, yi + 1, ch));
            } else if (format == 2) {
                auto luma = [&](int64_t c, int64_t r) { return src[r * w + c]; };
                out[int64_t{y} * w + x] = mix(2 * e, fx, fy, luma(xi, yi), luma(xi + 1, yi), luma(xi, yi + 1));
                if (y % 2 == 0 && x % 2 == 0) {
                    const int64_t cw = w / 2, plane = n / 4;
                    const int64_t k = (yi / 2) * cw + xi / 2;
                    for (int64_t base : {n, n + plane}) {
                        auto s = [&](int64_t i) { return src[base + (i < plane ? i : k)]; };
                        out[base + (y / 2) * cw + x / 2] = mix(4 * e, fx, fy, s(k), s(k + 1), s(k + cw));
                    }
                }
            } else {
                const int luma_byte = format == 3 ? 0 : 1;
                const int chroma_byte = format == 3 ? 1 : 0;
                auto luma = [&](int64_t c, int64_t r) { return src[2 * (r * w + c) + luma_byte]; };
                const int64_t j = 2 * (int64_t{y} * w + x);
                out[j + luma_byte] = mix(2 * e, fx, fy, luma(xi, yi), luma(xi + 1, yi), luma(xi, yi + 1));
                if (x % 2 == 0) {
                    // The pair (4 bytes) that holds source pixel (xi, yi).
                    auto pair = [&](int64_t c, int64_t r, int which) {
                        return src[4 * ((r * w + c) / 2) + chroma_byte + 2 * which];
                    };
                    for (int which = 0; which < 2; ++which)
                        out[j + chroma_byte + 2 * which] = mix(4 * e, fx, 2 * fy, pair(xi, yi, which),
                                                               pair(xi + 2, yi, which), pair(xi, yi + 1, which));
                }
            }
        }
    }
    return out;
}

void zoom_bytes(Bytes &frame, int32_t w, int32_t h, int32_t out_cx, int32_t out_cy, int32_t src_cx, int32_t src_cy,
                int32_t percent, int32_t format)
{
    zoom(frame.data(), w, h, out_cx, out_cy, src_cx, src_cy, percent, format);
}

} // namespace

TEST(ZoomTable, PositionsClampsAndKeptFraction)
{
    struct Case {
        int32_t count, src, out, percent, i, index, frac;
    } cases[] = {
        // 200 percent around source column 100 shown at output column 160.
        {320, 100, 160, 200, 0, 20, 0},
        {320, 100, 160, 200, 1, 20, 100},
        {320, 100, 160, 200, 160, 100, 0},
        {320, 100, 160, 200, 319, 179, 100},
        // Centre near the left edge at 400 percent: everything left of the
        // frame shows column 0 with fraction 0.
        {320, 5, 160, 400, 0, 0, 0},
        {320, 5, 160, 400, 139, 0, 0},
        {320, 5, 160, 400, 141, 0, 100},
        {320, 5, 160, 400, 145, 1, 100},
        // Reduction to 50 percent runs past count - 2 and repeats it.
        {8, 4, 4, 50, 3, 2, 0},
        {8, 4, 4, 50, 5, 6, 0},
        {8, 4, 4, 50, 7, 6, 0},
        // At exactly count - 2 the fraction stays; past it, it is dropped.
        {4, 2, 0, 300, 0, 2, 0},
        {4, 2, 0, 300, 1, 2, 100},
        {4, 2, 0, 300, 2, 2, 200},
        {4, 2, 0, 300, 3, 2, 0},
        // Far-off centres clamp instead of wrapping around 32 bits.
        {6, INT32_MAX, 0, INT32_MAX, 0, 4, 0},
        {6, INT32_MIN, 0, 1000, 5, 0, 0},
        {6, 0, INT32_MIN, 100, 0, 4, 0},
        {6, 0, INT32_MAX, 100, 5, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> index(c.count, -1), frac(c.count, -1);
        zoom_build_table(index.data(), frac.data(), c.count, c.src, c.out, c.percent);
        EXPECT_EQ(index[c.i], c.index) << c.count << " " << c.src << " " << c.out << " " << c.percent << " at " << c.i;
        EXPECT_EQ(frac[c.i], c.frac) << c.count << " " << c.src << " " << c.out << " " << c.percent << " at " << c.i;
    }
}

TEST(Zoom, ColourWeightsAreNotBilinear)
{
    // 4x4 picture, channel ch of pixel (c, r) = 10c + 60r + ch. 200 percent
    // with source pixel (1, 1) shown at output (0, 0): columns and rows map
    // to (1, 0), (1, 100), (2, 0), (2, 100), the last one at exactly
    // count - 2 and so keeping its fraction.
    for (int32_t format : {0, 1}) {
        const int bpp = format == 0 ? 4 : 3;
        Bytes frame(bytes_of(4, 4, format), 0xEE);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                for (int ch = 0; ch < 3; ++ch)
                    frame[bpp * (r * 4 + c) + ch] = static_cast<uint8_t>(10 * c + 60 * r + ch);
        zoom_bytes(frame, 4, 4, 0, 0, 1, 1, 200, format);
        auto out = [&](int c, int r, int ch) { return int{frame[bpp * (r * 4 + c) + ch]}; };
        for (int ch = 0; ch < 3; ++ch) {
            SCOPED_TRACE(testing::Message() << "format " << format << " channel " << ch);
            EXPECT_EQ(out(0, 0, ch), 70 + ch);
            EXPECT_EQ(out(2, 2, ch), 140 + ch);
            // Half-way between columns weighs 3/4 and 1/4: (300*70 + 100*80)/400.
            EXPECT_EQ(out(1, 0, ch), 72 + ch);
            // Column 3 still contributes to output column 3: (300*80 + 100*90)/400.
            EXPECT_EQ(out(3, 0, ch), 82 + ch);
            // (200*P + 100*R + 100*D)/400 = 157.5; the diagonal (210) is never
            // read, where bilinear weights would give 175.
            EXPECT_EQ(out(3, 3, ch), 157 + ch);
        }
        if (format == 0) {
            for (int p = 0; p < 16; ++p)
                EXPECT_EQ(frame[4 * p + 3], 0) << p;
        }
    }
}

TEST(Zoom, FullScaleRepeatsTheLastColumnAndRowOnly)
{
    const int32_t w = 6, h = 4;
    for (int32_t format = 0; format <= 4; ++format) {
        const Bytes src = random_bytes(bytes_of(w, h, format), 40 + format);
        Bytes frame = src;
        zoom_bytes(frame, w, h, 3, 2, 3, 2, 100, format);
        Bytes expect(src.size(), 0);
        for (int y = 0; y < h; ++y) {
            const int sy = std::min(y, h - 2);
            for (int x = 0; x < w; ++x) {
                const int sx = std::min(x, w - 2);
                if (format <= 1) {
                    const int bpp = format == 0 ? 4 : 3;
                    for (int ch = 0; ch < 3; ++ch)
                        expect[bpp * (y * w + x) + ch] = src[bpp * (sy * w + sx) + ch];
                } else if (format == 2) {
                    expect[y * w + x] = src[sy * w + sx];
                } else {
                    const int luma = format == 3 ? 0 : 1;
                    expect[2 * (y * w + x) + luma] = src[2 * (sy * w + sx) + luma];
                    // Chroma of the pair itself, from row h - 2 for the last row.
                    expect[2 * (y * w + x) + 1 - luma] = src[2 * (sy * w + x) + 1 - luma];
                }
            }
        }
        if (format == 2) { // chroma planes come through as they are
            for (size_t i = w * h; i < src.size(); ++i)
                expect[i] = src[i];
        }
        EXPECT_EQ(frame, expect) << "format " << format;
    }
}

TEST(Zoom, PlanarChromaFromEvenPositionsWithinThePlanes)
{
    // 4x4 I420: luma 0..15, first chroma plane at 16, second at 20, 2x2 each.
    Bytes src = pattern_bytes(24);
    const uint8_t first[4] = {10, 40, 100, 190}, second[4] = {200, 20, 60, 0};
    for (int i = 0; i < 4; ++i) {
        src[16 + i] = first[i];
        src[20 + i] = second[i];
    }
    // 300 percent, source (2, 0) at output (0, 0): even output columns show
    // column 2 with fractions 0 and 200, even rows row 0 with 0 and 200.
    // Chroma sample 1 is the last of its row: its right neighbour is the
    // first sample of the next row, its lower neighbour sample 3.
    Bytes frame = src;
    zoom_bytes(frame, 4, 4, 0, 0, 2, 0, 300, CAMFX_TRACK_I420);
    EXPECT_EQ(Bytes(frame.begin() + 16, frame.begin() + 20), (Bytes{40, 50, 65, 75}));
    EXPECT_EQ(Bytes(frame.begin() + 20, frame.end()), (Bytes{20, 26, 16, 23}));

    // Source (2, 2): every chroma sample comes from the plane's last one,
    // whose right and lower neighbours lie beyond the plane (for the second
    // plane, beyond the frame) and are replaced by the sample itself.
    frame = src;
    zoom_bytes(frame, 4, 4, 0, 0, 2, 2, 300, CAMFX_TRACK_I420);
    EXPECT_EQ(Bytes(frame.begin() + 16, frame.begin() + 20), (Bytes{190, 190, 190, 190}));
    EXPECT_EQ(Bytes(frame.begin() + 20, frame.end()), (Bytes{0, 0, 0, 0}));
}

TEST(Zoom, PackedChromaDoublesTheVerticalWeightAndUyvyMirrorsIt)
{
    // 4x3 YUY2 at 200 percent, source (0, 0) at output (1, 0). Output pixel
    // (2, 1) maps to source (0, 0) with fx = fy = 100; pixel (3, 1) to
    // (1, 0) with fx = 0, fy = 100.
    Bytes yuy2 = pattern_bytes(24);
    yuy2[0] = 20, yuy2[2] = 60, yuy2[8] = 100, yuy2[10] = 140; // luma
    yuy2[1] = 80, yuy2[5] = 160, yuy2[9] = 240;                // first chroma
    yuy2[3] = 8, yuy2[7] = 16, yuy2[11] = 24;                  // second chroma
    Bytes frame = yuy2;
    zoom_bytes(frame, 4, 3, 1, 0, 0, 0, 200, CAMFX_TRACK_YUY2);
    // Luma (200*20 + 100*60 + 100*100)/400; chroma (500*P + 100*R + 200*D)/800.
    EXPECT_EQ(Bytes(frame.begin() + 12, frame.begin() + 16), (Bytes{50, 130, 80, 13}));

    Bytes uyvy = swap_pixel_bytes(yuy2);
    zoom_bytes(uyvy, 4, 3, 1, 0, 0, 0, 200, CAMFX_TRACK_UYVY);
    EXPECT_EQ(Bytes(uyvy.begin() + 12, uyvy.begin() + 16), (Bytes{130, 50, 13, 80}));
    EXPECT_EQ(uyvy, swap_pixel_bytes(frame));
}

TEST(Zoom, PackedChromaComesFromThePairHoldingTheSourcePixel)
{
    // 4x2 at 100 percent, source column 1 at output column 0: output pixel 0
    // shows source pixel 1 (odd), whose pair is pair 0, so its chroma is
    // bytes 1 and 3; output pixel 2 shows pixel 2, pair 1.
    const Bytes src = pattern_bytes(16);
    Bytes frame = src;
    zoom_bytes(frame, 4, 2, 0, 0, 1, 0, 100, CAMFX_TRACK_YUY2);
    const Bytes row = {src[2], src[1], src[4], src[3], src[4], src[5], src[4], src[7]};
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 8), row);
    EXPECT_EQ(Bytes(frame.begin() + 8, frame.end()), row);
}

TEST(Zoom, MatchesModelOnRandomFramesInEveryFormat)
{
    std::mt19937 rng(2024);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int32_t percents[] = {1, 7, 50, 99, 100, 101, 150, 200, 300, 1000, 5000000};
    for (int32_t format = 0; format <= 4; ++format) {
        for (int round = 0; round < 60; ++round) {
            int32_t w = pick(2, 19), h = pick(2, 15);
            if (format >= 2)
                w += w & 1;
            if (format == 2)
                h += h & 1;
            const int32_t percent = percents[round % std::size(percents)];
            const int32_t out_cx = pick(-5, w + 5), out_cy = pick(-5, h + 5);
            const int32_t src_cx = pick(-20, w + 20), src_cy = pick(-20, h + 20);
            const Bytes src = random_bytes(bytes_of(w, h, format), 1000 * format + round);
            Bytes frame = src;
            zoom_bytes(frame, w, h, out_cx, out_cy, src_cx, src_cy, percent, format);
            ASSERT_EQ(frame, model_zoom(src, w, h, out_cx, out_cy, src_cx, src_cy, percent, format))
                << "format " << format << " " << w << "x" << h << " out " << out_cx << "," << out_cy << " src "
                << src_cx << "," << src_cy << " percent " << percent;
            if (format == 3) {
                // UYVY zooms to the YUY2 result with each pixel's bytes swapped.
                Bytes uyvy = swap_pixel_bytes(src);
                zoom_bytes(uyvy, w, h, out_cx, out_cy, src_cx, src_cy, percent, CAMFX_TRACK_UYVY);
                ASSERT_EQ(uyvy, swap_pixel_bytes(frame));
            }
        }
    }
}

TEST(Zoom, RejectedArgumentsLeaveTheFrameAndThePoolAlone)
{
    struct Case {
        int32_t w, h, percent, format;
    } cases[] = {
        {8, 6, 0, 0},     {8, 6, -100, 3}, {1, 6, 100, 1}, {8, 1, 100, 0}, {0, 0, 100, 1},
        {-8, -6, 100, 0}, {7, 6, 100, 2},  {8, 5, 100, 2}, {7, 6, 100, 3}, {7, 6, 100, 4},
    };
    for (const Case &c : cases) {
        Bytes frame = pattern_bytes(8 * 6 * 4);
        const Bytes before = frame;
        const int64_t allocations = pool_stats().allocations;
        zoom_bytes(frame, c.w, c.h, 1, 1, 3, 2, c.percent, c.format);
        EXPECT_EQ(frame, before) << c.w << "x" << c.h << " " << c.percent << " " << c.format;
        EXPECT_EQ(pool_stats().allocations, allocations) << c.w << "x" << c.h << " " << c.format;
    }
    // Odd heights are fine in the packed layout, odd widths in the colour ones.
    Bytes frame = pattern_bytes(bytes_of(8, 5, 3));
    zoom_bytes(frame, 8, 5, 4, 2, 3, 2, 150, CAMFX_TRACK_YUY2);
    EXPECT_NE(frame, pattern_bytes(frame.size()));
}

TEST(Zoom, UnknownFormatsChangeNothing)
{
    for (int32_t format : {5, -1, 100, INT32_MIN}) {
        Bytes frame = pattern_bytes(8 * 6 * 4);
        const Bytes before = frame;
        const int live = camfx_live_allocations();
        zoom_bytes(frame, 8, 6, 4, 3, 2, 2, 200, format);
        EXPECT_EQ(frame, before) << format;
        EXPECT_EQ(camfx_live_allocations(), live) << format;
    }
}

TEST(Zoom, EveryFailedAllocationReleasesAndLeavesTheFrame)
{
    for (int32_t format = 0; format <= 4; ++format) {
        const Bytes src = random_bytes(bytes_of(10, 6, format), 77 + format);
        Bytes expect = src;
        zoom_bytes(expect, 10, 6, 5, 3, 3, 2, 250, format);
        ASSERT_NE(expect, src);
        for (int n = 0; n <= 5; ++n) {
            Bytes frame = src;
            const int live = camfx_live_allocations();
            const int64_t allocations = pool_stats().allocations;
            camfx_fail_allocations_after(n);
            zoom_bytes(frame, 10, 6, 5, 3, 3, 2, 250, format);
            camfx_fail_allocations_after(-1);
            EXPECT_EQ(camfx_live_allocations(), live) << "format " << format << " n " << n;
            // Four tables and the working buffer; five successes zoom.
            EXPECT_EQ(frame, n < 5 ? src : expect) << "format " << format << " n " << n;
            if (n == 5) {
                EXPECT_EQ(pool_stats().allocations - allocations, 5);
                EXPECT_EQ(pool_stats().last_request, src.size());
            }
        }
    }
}
