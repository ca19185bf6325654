// Face-following zoom over a frame sequence: a bright textured disc crosses a
// dark background and then stops; auto_zoom follows the hand-made face
// records of the disc in every layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "camfx/camfx.h"
#include "camfx/platform.h"

using Bytes = std::vector<uint8_t>;

namespace {

constexpr int32_t W = 320, H = 240;
constexpr int32_t FRAMES = 60, MOVING_FRAMES = 40;
constexpr int32_t RADIUS = 30;

struct Point {
    int32_t x, y;
};

// Disc centre in frame i: from (60, 80) to (240, 150) in memory rows, then
// still.
Point disc_centre(int32_t i)
{
    const int32_t t = std::min(i, MOVING_FRAMES - 1);
    return {60 + 180 * t / (MOVING_FRAMES - 1), 80 + 70 * t / (MOVING_FRAMES - 1)};
}

// The byte of pixel (x, y) that holds its luma (green for the colour layouts).
size_t luma_offset(int32_t format, int32_t x, int32_t y)
{
    const size_t p = static_cast<size_t>(y) * W + x;
    switch (format) {
    case 0: return 4 * p + 1;
    case 1: return 3 * p + 1;
    case 2: return p;
    case 3: return 2 * p;
    default: return 2 * p + 1;
    }
}

Bytes draw_frame(int32_t format, Point centre)
{
    Bytes frame(static_cast<size_t>(track_frame_bytes(W, H, format)));
    const int32_t n = W * H;
    for (int32_t y = 0; y < H; ++y) {
        for (int32_t x = 0; x < W; ++x) {
            const int32_t dx = x - centre.x, dy = y - centre.y;
            const bool inside = dx * dx + dy * dy <= RADIUS * RADIUS;
            // Texture: a checker of 4-pixel cells on the disc, a slow
            // gradient on the background.
            const uint8_t luma = inside ? static_cast<uint8_t>(((x / 4 + y / 4) & 1) ? 230 : 190)
                                        : static_cast<uint8_t>(30 + (x + y) / 20);
            const uint8_t u = inside ? 90 : 128, v = inside ? 170 : 128;
            const size_t p = static_cast<size_t>(y) * W + x;
            switch (format) {
            case 0:
            case 1: {
                const size_t bpp = format == 0 ? 4 : 3;
                frame[bpp * p] = static_cast<uint8_t>(luma / 2);
                frame[bpp * p + 1] = luma;
                frame[bpp * p + 2] = static_cast<uint8_t>(inside ? 255 : luma);
                if (format == 0)
                    frame[bpp * p + 3] = 255;
                break;
            }
            case 2:
                frame[p] = luma;
                if (x % 2 == 0 && y % 2 == 0) {
                    const size_t c = static_cast<size_t>(y / 2) * (W / 2) + x / 2;
                    frame[n + c] = u;
                    frame[n + n / 4 + c] = v;
                }
                break;
            default: {
                const size_t luma_byte = format == 3 ? 0 : 1;
                frame[2 * p + luma_byte] = luma;
                frame[2 * p + 1 - luma_byte] = x % 2 == 0 ? u : v;
                break;
            }
            }
        }
    }
    return frame;
}

int bright_pixels(const Bytes &frame, int32_t format)
{
    int count = 0;
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x)
            count += frame[luma_offset(format, x, y)] >= 150;
    return count;
}

} // namespace

TEST(ZoomEndToEnd, FollowsAMovingDiscAndSettlesInTheDeadBands)
{
    for (int32_t format = 0; format <= 4; ++format) {
        SCOPED_TRACE(testing::Message() << "format " << format);
        const int live = camfx_live_allocations();
        int32_t x = W / 2, y = H / 2, z = W;
        std::vector<int32_t> history;
        int zoomed_frames = 0;
        for (int32_t i = 0; i < FRAMES; ++i) {
            const Point c = disc_centre(i);
            const Bytes source = draw_frame(format, c);
            Bytes frame = source;
            FaceHit faces[CAMFX_MAX_FACES] = {{c.x, c.y, RADIUS}};
            auto_zoom(frame.data(), faces, 1, W, H, &x, &y, &z, format, 1);

            ASSERT_GE(x, 0) << "frame " << i;
            ASSERT_LT(x, W) << "frame " << i;
            ASSERT_GE(y, 0) << "frame " << i;
            ASSERT_LT(y, H) << "frame " << i;
            ASSERT_GT(z, 0) << "frame " << i;
            ASSERT_LE(z, W) << "frame " << i;
            if (z < W) {
                ++zoomed_frames;
                // The zoom centre is shown at the middle of the output with
                // fraction 0, so that pixel is the source pixel (x, y).
                EXPECT_EQ(frame[luma_offset(format, W / 2, H / 2)], source[luma_offset(format, x, y)]) << "frame " << i;
                EXPECT_NE(frame, source) << "frame " << i;
            } else {
                EXPECT_EQ(frame, source) << "frame " << i;
            }
            history.push_back(x);
            history.push_back(y);
            history.push_back(z);
            if (i == FRAMES - 1) {
                // Settled on the still disc, zoomed in, so it covers more of
                // the picture than in the source.
                EXPECT_LT(z, W);
                EXPECT_GT(bright_pixels(frame, format), bright_pixels(source, format) * 5 / 4);
            }
        }
        EXPECT_GT(zoomed_frames, FRAMES / 2);

        // The last frames do not move any more, and the centre is within the
        // 10-pixel dead band of the goal (2/3 of the way from the frame
        // centre to the disc).
        const Point c = disc_centre(FRAMES - 1);
        const int32_t gx = 2 * c.x / 3 + W / 6, gy = 2 * c.y / 3 + H / 6;
        EXPECT_LE(std::abs(gx - x), 10);
        EXPECT_LE(std::abs(gy - y), 10);
        for (int32_t i = FRAMES - 5; i < FRAMES; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(history[3 * i + k], history[3 * (FRAMES - 1) + k]) << "frame " << i;
        EXPECT_EQ(camfx_live_allocations(), live);
    }
}
