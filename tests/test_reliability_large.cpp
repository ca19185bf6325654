// Large frames: FaceTrackDLL on frames whose sides are both 1298 pixels or
// more (where the scan's 32-bit scale products need widening) and on 4K
// frames; every effect and zoom on 4K frames. Under the sanitizer build any
// overflow of an offset or a product, or an access outside a frame, fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "frame/frame.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;
using camfx_test::random_bytes;
using camfx_test::ScriptedRand;

constexpr int32_t W4K = 3840, H4K = 2160;

Bytes face_picture()
{
    std::ifstream file(std::string(CAMFX_SOURCE_DIR) + "/tests/fuzz/faces/face-140x140.gray", std::ios::binary);
    Bytes bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.size(), 140u * 140u);
    return bytes;
}

// An I420 frame of w x h: noisy mid-grey luma with the face picture
// magnified `scale` times at (x0, y0), neutral chroma. The magnification is
// bilinear, so that the large face looks like the small one seen closer, not
// like a mosaic of blocks.
Bytes face_frame(int32_t w, int32_t h, int32_t scale, int32_t x0, int32_t y0)
{
    static const Bytes face = face_picture();
    std::mt19937 engine(3);
    Bytes frame((size_t)track_frame_bytes(w, h, CAMFX_TRACK_I420), NEUTRAL_CHROMA);
    auto at = [&](int32_t fx, int32_t fy) {
        return (int32_t)face[(size_t)std::clamp(fy, 0, 139) * 140 + std::clamp(fx, 0, 139)];
    };
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const bool inside = x >= x0 && y >= y0 && x - x0 < 140 * scale && y - y0 < 140 * scale;
            if (!inside) {
                frame[(size_t)y * w + x] = (uint8_t)(110 + engine() % 20);
                continue;
            }
            // Pixel centres: face position (x - x0 + 0.5) / scale - 0.5, in
            // units of 1 / (2 scale).
            const int32_t u = 2 * (x - x0) + 1 - scale, v = 2 * (y - y0) + 1 - scale;
            const int32_t d = 2 * scale;
            const int32_t fx = (u >= 0 ? u : u - d + 1) / d, fy = (v >= 0 ? v : v - d + 1) / d;
            const int32_t ax = u - fx * d, ay = v - fy * d;
            const int32_t top = at(fx, fy) * (d - ax) + at(fx + 1, fy) * ax;
            const int32_t bottom = at(fx, fy + 1) * (d - ax) + at(fx + 1, fy + 1) * ax;
            frame[(size_t)y * w + x] = (uint8_t)((top * (d - ay) + bottom * ay + d * d / 2) / (d * d));
        }
    return frame;
}

struct Hits {
    int32_t count = -1;
    FaceHit faces[CAMFX_MAX_FACES];
};

constexpr FaceHit SENTINEL = {-1, -2, -3};

Hits track(Bytes &frame, int32_t w, int32_t h)
{
    Hits hits;
    for (FaceHit &f : hits.faces)
        f = SENTINEL;
    EXPECT_EQ(FaceTrackDLL(frame.data(), hits.faces, &hits.count, w, h, CAMFX_TRACK_I420), 0);
    return hits;
}

// The hits are well formed for a w x h frame whose smallest window is a
// tenth of its height (in half-size pixels), and the entries after the
// count are untouched.
void expect_well_formed(const Hits &hits, int32_t w, int32_t h)
{
    ASSERT_GE(hits.count, 0);
    ASSERT_LE(hits.count, CAMFX_MAX_FACES);
    for (int32_t i = 0; i < CAMFX_MAX_FACES; ++i) {
        const FaceHit &f = hits.faces[i];
        if (i >= hits.count) {
            EXPECT_TRUE(f.cx == SENTINEL.cx && f.cy == SENTINEL.cy && f.size == SENTINEL.size) << i;
            continue;
        }
        EXPECT_TRUE(f.cx >= 0 && f.cx < w && f.cy >= 0 && f.cy < h) << i << ": " << f.cx << "," << f.cy;
        EXPECT_EQ(f.size % 2, 0) << i;
        EXPECT_GE(f.size, 2 * ((h / 10) / 2) - 2) << i;
    }
}

bool has_hit_near(const Hits &hits, int32_t cx, int32_t cy, int32_t tolerance)
{
    for (int32_t i = 0; i < hits.count; ++i)
        if (std::abs(hits.faces[i].cx - cx) <= tolerance && std::abs(hits.faces[i].cy - cy) <= tolerance)
            return true;
    return false;
}

// The face at its own size in a small frame, found or not by the built-in
// cascade; the large frames must then find it where it was magnified (each
// magnified face leaves the scan room around it: a face that fills the
// frame has no window that fits).
TEST(LargeFrames, FaceTrackOnFramesOf1298PixelsAndMoreAnd4K)
{
    Bytes small = face_frame(200, 180, 1, 30, 20);
    const Hits small_hits = track(small, 200, 180);
    expect_well_formed(small_hits, 200, 180);
    const bool cascade_finds_the_face = has_hit_near(small_hits, 30 + 70, 20 + 70, 25);

    struct Case {
        int32_t w, h, scale, x0, y0;
    };
    for (const Case c : {Case{1298, 1298, 8, 80, 60}, Case{1300, 1311, 6, 200, 250}, Case{W4K, H4K, 14, 1500, 100}}) {
        SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
        Bytes frame = face_frame(c.w, c.h, c.scale, c.x0, c.y0);
        const Bytes before = frame;
        const Hits hits = track(frame, c.w, c.h);
        expect_well_formed(hits, c.w, c.h);
        EXPECT_TRUE(frame == before);
        if (cascade_finds_the_face) {
            EXPECT_TRUE(has_hit_near(hits, c.x0 + 70 * c.scale, c.y0 + 70 * c.scale, 25 * c.scale));
        }
        // The pool has grown to this frame: a second call takes no more.
        const int live = camfx_live_allocations();
        const Hits again = track(frame, c.w, c.h);
        EXPECT_EQ(camfx_live_allocations(), live);
        ASSERT_EQ(again.count, hits.count);
        for (int32_t i = 0; i < hits.count; ++i)
            EXPECT_TRUE(again.faces[i].cx == hits.faces[i].cx && again.faces[i].cy == hits.faces[i].cy &&
                        again.faces[i].size == hits.faces[i].size);
    }
}

// Effects on 4K frames in every format they take. Where an effect's
// arguments make it an identity (a full-size window, no displacement, a
// zero offset, an all-key picture) the bytes are compared; the others must
// at least keep their source and stay inside the frames.
TEST(LargeFrames, EffectsOn4KFrames)
{
    for (int32_t f = 0; f <= 2; ++f) {
        SCOPED_TRACE(::testing::Message() << "format " << f);
        const size_t n = (size_t)frame_bytes(W4K, H4K, f);
        Bytes src = random_bytes(n, 40 + f);
        const Bytes src_before = src;
        const Bytes prior = random_bytes(n, 50 + f);
        Bytes dst;
        Bytes luma((size_t)W4K * H4K);

        dst = prior;
        FxVideoNegative(src.data(), dst.data(), W4K, H4K, f);
        for (size_t i = 0; i < n; ++i)
            if (dst[i] != (uint8_t)(255 - src[i])) {
                ADD_FAILURE() << "negative, byte " << i;
                break;
            }

        dst = prior;
        FxVideoResize(src.data(), dst.data(), W4K, H4K, 100, 0, 0, f);
        EXPECT_TRUE(dst == src) << "resize 100%";
        dst = prior;
        FxVideoZoom(src.data(), dst.data(), W4K, H4K, 0, 0, 100, f);
        EXPECT_TRUE(dst == src) << "zoom 100%";
        dst = prior;
        SFWaveWrap(src.data(), dst.data(), W4K, H4K, 0, 10, 8, f);
        EXPECT_TRUE(dst == src) << "wave amplitude 0";
        {
            ScriptedRand zero({0});
            dst = prior;
            FxVideoDiffuse(src.data(), dst.data(), W4K, H4K, f);
        }
        Bytes want = src;
        if (f == CAMFX_EFFECT_RGB24) {
            // Row 0 and column 0 are not written.
            for (int32_t x = 0; x < W4K; ++x)
                for (int b = 0; b < 3; ++b)
                    want[3 * (size_t)x + b] = prior[3 * (size_t)x + b];
            for (int32_t y = 0; y < H4K; ++y)
                for (int b = 0; b < 3; ++b)
                    want[3 * (size_t)y * W4K + b] = prior[3 * (size_t)y * W4K + b];
        }
        EXPECT_TRUE(dst == want) << "diffuse with offset 0";
        {
            ScriptedRand no_shift({3}); // row_shifts[3] = 0
            dst = prior;
            SFBlow(src.data(), dst.data(), W4K, H4K, f);
        }
        EXPECT_TRUE(dst == src) << "row jitter of 0";

        // A decoration picture that is all key shows the live frame.
        Bytes key(n);
        for (size_t i = 0; i < n; ++i) {
            if (f == CAMFX_EFFECT_RGB24)
                key[i] = i % 3 == 1 ? 0 : 255;
            else if (f == CAMFX_EFFECT_I420)
                key[i] = i < (size_t)W4K * H4K ? 105 : (i < (size_t)W4K * H4K * 5 / 4 ? 212 : 235);
            else
                key[i] = i % 2 == 0 ? 105 : (i % 4 == 1 ? 212 : 235);
        }
        dst = prior;
        FxVideoFrame(src.data(), dst.data(), key.data(), W4K, H4K, f);
        EXPECT_TRUE(dst == src) << "all-key picture";

        dst = src;
        FxVideoGray(dst.data(), W4K, H4K, f);
        bool gray_ok = true;
        if (f == CAMFX_EFFECT_RGB24) {
            for (size_t p = 0; p < (size_t)W4K * H4K && gray_ok; ++p) {
                const uint8_t l = luma_rbg(src[3 * p], src[3 * p + 1], src[3 * p + 2]);
                gray_ok = dst[3 * p] == l && dst[3 * p + 1] == l && dst[3 * p + 2] == l;
            }
        } else {
            for (size_t i = 0; i < n && gray_ok; ++i) {
                const bool is_luma = f == CAMFX_EFFECT_I420 ? i < (size_t)W4K * H4K : i % 2 == 0;
                gray_ok = dst[i] == (is_luma ? src[i] : NEUTRAL_CHROMA);
            }
        }
        EXPECT_TRUE(gray_ok) << "gray";

        // The rest: inside the frames, source kept.
        dst = prior;
        FxVideoMosaic(src.data(), dst.data(), W4K, H4K, f);
        dst = prior;
        FxVideoEdge(src.data(), dst.data(), W4K, H4K, f);
        dst = prior;
        SFGrid(src.data(), dst.data(), W4K, H4K, f);
        dst = prior;
        SFWaveWrap(src.data(), dst.data(), W4K, H4K, 40, 30, 25, f);
        dst = prior;
        FxVideoResize(src.data(), dst.data(), W4K, H4K, 50, W4K / 2, H4K / 2, f);
        dst = src;
        FxVideoRelievo(dst.data(), luma.data(), W4K, H4K, f);
        dst = src;
        FxVideoEngrave(dst.data(), luma.data(), W4K, H4K, f);
        dst = src;
        FxVideoAnimate(dst.data(), key.data(), W4K, H4K, W4K, H4K, f);
        if (f == CAMFX_EFFECT_RGB24) {
            dst = prior;
            FxVideoWobble(src.data(), dst.data(), luma.data(), W4K, H4K);
            dst = prior;
            FxVideoPseudo(src.data(), dst.data(), W4K, H4K);
            dst = prior;
            FxVideoGauss(src.data(), dst.data(), W4K, H4K);
            dst = prior;
            FxVideoContour(src.data(), dst.data(), W4K, H4K);
        }
        EXPECT_TRUE(src == src_before);
    }
}

// zoom at 100 per cent around the frame's own centre on a 4K frame: every
// pixel stays but the last column and row, which repeat the ones before
// them, and byte 3 of every pixel becomes 0.
TEST(LargeFrames, ZoomAtFullScaleOn4K)
{
    const Bytes src = random_bytes((size_t)track_frame_bytes(W4K, H4K, CAMFX_TRACK_BGRX_BOTTOM_UP), 9);
    Bytes frame = src;
    const int live = camfx_live_allocations();
    zoom(frame.data(), W4K, H4K, W4K / 2, H4K / 2, W4K / 2, H4K / 2, 100, CAMFX_TRACK_BGRX_BOTTOM_UP);
    EXPECT_EQ(camfx_live_allocations(), live);
    bool ok = true;
    for (int32_t y = 0; y < H4K && ok; ++y)
        for (int32_t x = 0; x < W4K && ok; ++x) {
            const size_t out = 4 * ((size_t)y * W4K + x);
            const size_t in = 4 * ((size_t)(y < H4K - 1 ? y : H4K - 2) * W4K + (x < W4K - 1 ? x : W4K - 2));
            ok = frame[out] == src[in] && frame[out + 1] == src[in + 1] && frame[out + 2] == src[in + 2] &&
                 frame[out + 3] == 0;
            if (!ok)
                ADD_FAILURE() << "pixel " << x << "," << y;
        }
    for (int32_t format = 1; format <= 4; ++format) {
        Bytes other = random_bytes((size_t)track_frame_bytes(W4K, H4K, format), 10 + format);
        zoom(other.data(), W4K, H4K, W4K / 2, H4K / 2, 1000, 700, 250, format);
        EXPECT_EQ(camfx_live_allocations(), live) << format;
    }
}

} // namespace
