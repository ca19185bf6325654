// The row-by-row fast paths of the relief effects against their plain
// versions: RGB24 frames made of grey and colour runs (the two luma paths
// and the changes between them), row lengths around the 32-pixel step and
// the 32-byte vectors of the YUV rows, and Wobble with dst overlapping src.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "camfx/camfx.h"
#include "platform/cpu.h"
#include "support/fast_paths.h"
#include "support/test_support.h"

using camfx_test::random_bytes;

using Bytes = std::vector<uint8_t>;

namespace {

// Grey runs (levels that lose a step among them), colours whose weighted
// luma sum is a multiple of 1000, and other colours, in runs of random
// length.
Bytes grey_and_colour_runs(uint32_t seed, size_t pixels)
{
    return camfx_test::grey_and_colour_runs(
        seed, pixels, {0, 23, 46, 57, 59, 63, 92, 114, 118, 127, 184, 205, 223, 228, 236, 241, 249, 254, 255}, 90);
}

// The frame and the luma buffer of one call, compared on every path from
// the same input and the same pre-filled luma buffer.
struct Outcome {
    Bytes frame, luma;
    bool operator==(const Outcome &) const = default;
};

template <typename Effect>
::testing::AssertionResult fast_equals_plain(const Bytes &frame, size_t luma_bytes, Effect effect)
{
    return camfx_test::fast_equals_plain(Outcome{frame, random_bytes(luma_bytes, 77)}, effect);
}

} // namespace

TEST(ReliefRowPaths, Rgb24GreyAndColourRunsAroundTheStepWidth)
{
    // Each effect on the frame in place, Wobble also from a copy of the
    // frame into a pre-filled dst.
    using Call = void (*)(const Bytes &src, Outcome &o, int32_t w, int32_t h);
    const struct {
        const char *name;
        bool separate_dst;
        Call call;
    } cases[] = {
        {"Relievo", false,
         [](const Bytes &, Outcome &o, int32_t w, int32_t h) {
             FxVideoRelievo(o.frame.data(), o.luma.data(), w, h, CAMFX_EFFECT_RGB24);
         }},
        {"Engrave", false,
         [](const Bytes &, Outcome &o, int32_t w, int32_t h) {
             FxVideoEngrave(o.frame.data(), o.luma.data(), w, h, CAMFX_EFFECT_RGB24);
         }},
        {"Wobble", true,
         [](const Bytes &src, Outcome &o, int32_t w, int32_t h) {
             Bytes in = src;
             FxVideoWobble(in.data(), o.frame.data(), o.luma.data(), w, h);
         }},
        {"Wobble in place", false,
         [](const Bytes &, Outcome &o, int32_t w, int32_t h) {
             FxVideoWobble(o.frame.data(), o.frame.data(), o.luma.data(), w, h);
         }},
    };
    uint32_t seed = 0;
    for (int32_t width : {1, 2, 3, 31, 32, 33, 34, 63, 64, 65, 95, 96, 97, 130, 641})
        for (int32_t height : {1, 2, 3, 6}) {
            const size_t n = static_cast<size_t>(width) * height;
            const Bytes frame = grey_and_colour_runs(++seed, n);
            for (const auto &c : cases) {
                const Bytes start = c.separate_dst ? random_bytes(3 * n, seed) : frame;
                EXPECT_TRUE(fast_equals_plain(start, n, [&](Outcome &o) { c.call(frame, o, width, height); }))
                    << c.name << " " << width << "x" << height;
            }
        }
}

TEST(ReliefRowPaths, YuvRowsAroundTheVectorWidth)
{
    uint32_t seed = 500;
    for (int32_t format : {CAMFX_EFFECT_I420, CAMFX_EFFECT_YUY2})
        for (int32_t width : {15, 16, 17, 31, 32, 33, 47, 48, 49, 63, 64, 65, 96, 97})
            for (int32_t height : {1, 2, 5}) {
                const Bytes frame = random_bytes(static_cast<size_t>(frame_bytes(width, height, format)), ++seed);
                for (auto effect : {FxVideoRelievo, FxVideoEngrave}) {
                    EXPECT_TRUE(fast_equals_plain(
                        frame, 0,
                        [&](Outcome &o) { EXPECT_EQ(effect(o.frame.data(), nullptr, width, height, format), 0); }))
                        << width << "x" << height << " format " << format;
                }
            }
}

// Wobble takes the whole luma plane first, so dst may overlap src anywhere:
// the fast path must not take the luma a row at a time then.
TEST(ReliefRowPaths, WobbleWithDstOverlappingSrc)
{
    const int32_t width = 70, height = 9;
    const int64_t row = 3 * width;
    const size_t bytes = 3 * static_cast<size_t>(width) * height, margin = 3 * row;
    for (int64_t shift : std::vector<int64_t>{-2 * row, -row, -5, -1, 1, 3, row, 2 * row + 5}) {
        const Bytes memory = random_bytes(bytes + 2 * margin, static_cast<uint32_t>(shift + 1000));
        EXPECT_TRUE(fast_equals_plain(memory, static_cast<size_t>(width) * height,
                                      [&](Outcome &o) {
                                          uint8_t *src = o.frame.data() + margin;
                                          FxVideoWobble(src, src + shift, o.luma.data(), width, height);
                                      }))
            << "shift " << shift;
    }
}
