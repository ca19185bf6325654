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
    uint32_t seed = 0;
    for (int32_t width : {1, 2, 3, 31, 32, 33, 34, 63, 64, 65, 95, 96, 97, 130, 641})
        for (int32_t height : {1, 2, 3, 6}) {
            const size_t n = static_cast<size_t>(width) * height;
            const Bytes frame = grey_and_colour_runs(++seed, n);
            const ::testing::AssertionResult relievo = fast_equals_plain(frame, n, [&](Outcome &o) {
                FxVideoRelievo(o.frame.data(), o.luma.data(), width, height, CAMFX_EFFECT_RGB24);
            });
            EXPECT_TRUE(relievo) << "Relievo " << width << "x" << height;
            const ::testing::AssertionResult engrave = fast_equals_plain(frame, n, [&](Outcome &o) {
                FxVideoEngrave(o.frame.data(), o.luma.data(), width, height, CAMFX_EFFECT_RGB24);
            });
            EXPECT_TRUE(engrave) << "Engrave " << width << "x" << height;
            // Wobble from a copy of the frame into a pre-filled dst.
            const Bytes src = frame;
            const ::testing::AssertionResult wobble = fast_equals_plain(random_bytes(3 * n, seed), n, [&](Outcome &o) {
                Bytes in = src;
                FxVideoWobble(in.data(), o.frame.data(), o.luma.data(), width, height);
            });
            EXPECT_TRUE(wobble) << "Wobble " << width << "x" << height;
            const ::testing::AssertionResult in_place = fast_equals_plain(frame, n, [&](Outcome &o) {
                FxVideoWobble(o.frame.data(), o.frame.data(), o.luma.data(), width, height);
            });
            EXPECT_TRUE(in_place) << "Wobble in place " << width << "x" << height;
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
                    const ::testing::AssertionResult both = fast_equals_plain(frame, 0, [&](Outcome &o) {
                        EXPECT_EQ(effect(o.frame.data(), nullptr, width, height, format), 0);
                    });
                    EXPECT_TRUE(both) << width << "x" << height << " format " << format;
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
        const ::testing::AssertionResult both = fast_equals_plain(memory, static_cast<size_t>(width) * height, [&](Outcome &o) {
            uint8_t *src = o.frame.data() + margin;
            FxVideoWobble(src, src + shift, o.luma.data(), width, height);
        });
        EXPECT_TRUE(both) << "shift " << shift;
    }
}
