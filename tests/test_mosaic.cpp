// Mosaic: 8x8 block averages per plane and channel, the unwritten strips,
// and a reference written per output sample on random frames.
#include <gtest/gtest.h>

#include <vector>

#include "camfx/camfx.h"
#include "support/test_support.h"

using camfx_test::pattern_bytes;
using camfx_test::random_bytes;

using Bytes = std::vector<uint8_t>;

// The output starts as a known pattern and the expected frame as its copy, so comparing whole
// buffers checks the block's averages and also that columns 8 to 14 were left alone.
TEST(Mosaic, AveragesRoundDownAndStripsAreNotWritten)
{
    // 15x8 RGB24: one block (columns 0..7); blue half 0 and half 255 gives
    // 127, green 0..63 gives 31, red constant stays.
    const int w = 15, h = 8;
    Bytes src = pattern_bytes(3 * w * h);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t *p = &src[3 * (y * w + x)];
            p[0] = y < 4 ? 0 : 255;
            p[1] = static_cast<uint8_t>(y * 8 + x);
            p[2] = 9;
        }
    Bytes dst = pattern_bytes(src.size(), 3), expect = dst;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            uint8_t *p = &expect[3 * (y * w + x)];
            p[0] = 127, p[1] = 31, p[2] = 9;
        }
    EXPECT_EQ(FxVideoMosaic(src.data(), dst.data(), w, h, CAMFX_EFFECT_RGB24), 0);
    EXPECT_EQ(dst, expect);

    // In place gives the same picture.
    FxVideoMosaic(src.data(), src.data(), w, h, CAMFX_EFFECT_RGB24);
    // Only the block's blue bytes are compared here; in-place strips are checked by the
    // random-frame test further down.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(src[3 * (y * w + x)], 127);
}

TEST(Mosaic, I420BlocksAverageTheirOwnChromaQuarter)
{
    // 16x16: four blocks; in each chroma plane (8x8, stride 8) block (by, bx)
    // owns rows 4by..4by+3, columns 4bx..4bx+3.
    const int w = 16, h = 16, n = w * h;
    Bytes src(n * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            src[y * w + x] = static_cast<uint8_t>(10 * ((y / 8) * 2 + x / 8) + (x % 2)); // + 0 or 1
    // U alternates between 100 + block and 104 + block, so eight of each in a 4x4 block average
    // 102 + block. Averaging 8x8 chroma samples instead would blend all four blocks into 103
    // everywhere. V is flat within a block and falls as U rises, so swapped planes show up too.
    for (int cy = 0; cy < 8; ++cy)
        for (int cx = 0; cx < 8; ++cx) {
            const int block = (cy / 4) * 2 + cx / 4;
            src[n + cy * 8 + cx] = static_cast<uint8_t>(100 + block + ((cx + cy) % 2) * 4);
            src[n * 5 / 4 + cy * 8 + cx] = static_cast<uint8_t>(200 - block);
        }
    Bytes dst(src.size(), 0);
    FxVideoMosaic(src.data(), dst.data(), w, h, CAMFX_EFFECT_I420);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            ASSERT_EQ(dst[y * w + x], 10 * ((y / 8) * 2 + x / 8)) << y << " " << x; // mean x.5 rounds down
    for (int cy = 0; cy < 8; ++cy)
        for (int cx = 0; cx < 8; ++cx) {
            const int block = (cy / 4) * 2 + cx / 4;
            EXPECT_EQ(dst[n + cy * 8 + cx], 102 + block);
            EXPECT_EQ(dst[n * 5 / 4 + cy * 8 + cx], 200 - block);
        }
}

// Even pixels carry U and odd pixels V, in the byte after their luma. Pooling the two would give
// (23.5 + 220) / 2, stored as 121, far from both expected values.
TEST(Mosaic, Yuy2KeepsUAndVApartFromLumaAndEachOther)
{
    const int w = 8, h = 8;
    Bytes src(2 * w * h);
    for (int p = 0; p < w * h; ++p) {
        src[2 * p] = static_cast<uint8_t>(p % 2 ? 255 : 0);              // luma mean 127.5
        src[2 * p + 1] = static_cast<uint8_t>(p % 2 ? 220 : 20 + p / 8); // V 220, U 20..27
    }
    Bytes dst(src.size(), 0);
    FxVideoMosaic(src.data(), dst.data(), w, h, CAMFX_EFFECT_YUY2);
    for (int p = 0; p < w * h; ++p) {
        EXPECT_EQ(dst[2 * p], 127);
        EXPECT_EQ(dst[2 * p + 1], p % 2 ? 220 : 23); // (20+...+27)*4/32 = 23.5
    }
}

TEST(Mosaic, MatchesPerSampleReferenceOnRandomFrames)
{
    // 17x9 and 9x23 leave strips on the right and at the bottom and have an odd width; 8x8 and
    // 24x16 are covered by whole blocks.
    const int sizes[][2] = {{8, 8}, {17, 9}, {24, 16}, {9, 23}};
    for (auto &wh : sizes)
        for (int format = 0; format < 3; ++format) {
            const int w = wh[0], h = wh[1], n = w * h, bw = w / 8, bh = h / 8;
            const size_t bytes = static_cast<size_t>(frame_bytes(w, h, format));
            Bytes src = random_bytes(bytes, w + 100 * h + format), dst = pattern_bytes(bytes);
            // Outside the blocks the two expectations differ: a separate output keeps its earlier
            // pattern, while an in-place frame keeps the source bytes.
            Bytes expect = dst, expect_in_place = src;
            // For every byte inside a block: the mean of the bytes of the same
            // block and the same kind (channel, plane, U or V).
            auto fill = [&](auto kind_of) {
                // Every byte scans the whole frame for its peers, so the cost grows with the
                // square of the frame size, and the sizes above need to stay small.
                for (size_t i = 0; i < bytes; ++i) {
                    const long key = kind_of(i);
                    // A negative key marks a byte outside every block, which keeps its initial
                    // expected value.
                    if (key < 0)
                        continue;
                    int sum = 0, count = 0;
                    for (size_t j = 0; j < bytes; ++j)
                        if (kind_of(j) == key)
                            sum += src[j], ++count;
                    // The count is at least 1, because byte i matches its own key. Sums read only
                    // src, so results stored earlier cannot leak into later averages.
                    expect[i] = expect_in_place[i] = static_cast<uint8_t>(sum / count);
                }
            };
            auto block_of = [&](int y, int x) -> long {
                return (y / 8 < bh && x / 8 < bw) ? (y / 8) * bw + x / 8 : -1;
            };
            if (format == 0)
                fill([&](size_t i) -> long {
                    const long b = block_of(static_cast<int>(i / 3) / w, static_cast<int>(i / 3) % w);
                    return b < 0 ? -1 : b * 3 + static_cast<long>(i % 3);
                });
            if (format == 1)
                fill([&](size_t i) -> long {
                    const int cw = w / 2, plane = (w / 2) * (h / 2);
                    // A strip's -1 becomes -3 here, which is still negative and so still skipped.
                    if (i < static_cast<size_t>(n))
                        return block_of(static_cast<int>(i) / w, static_cast<int>(i) % w) * 3;
                    for (int k = 0; k < 2; ++k) {
                        const long off = static_cast<long>(i) - (k == 0 ? n : n * 5 / 4);
                        if (off >= 0 && off < plane) {
                            // Doubling the chroma position gives its luma position, so a 4x4
                            // chroma area shares the number of its 8x8 luma block.
                            const long b = block_of(static_cast<int>(off / cw) * 2, static_cast<int>(off % cw) * 2);
                            return b < 0 ? -1 : b * 3 + 1 + k;
                        }
                    }
                    // With odd sizes some bytes belong to no plane. At 17x9, U fills bytes 153 to
                    // 184 and V starts at 191, so bytes 185 to 190 end up here.
                    return -1;
                });
            if (format == 2)
                fill([&](size_t i) -> long {
                    const int y = static_cast<int>(i / 2) / w, x = static_cast<int>(i / 2) % w;
                    const long b = block_of(y, x);
                    // Row-relative byte position inside the block's 16 bytes.
                    const int k = static_cast<int>(i - 2 * (static_cast<size_t>(y) * w + (x / 8) * 8));
                    // Counting from the block's start matters when the width is odd: at width 17,
                    // row 1 begins at byte 34, and its first chroma byte, 35, has remainder 3 in
                    // the frame but 1 in the block, so it counts as U.
                    return b < 0 ? -1 : b * 3 + (k % 2 == 0 ? 0 : (k % 4 == 1 ? 1 : 2));
                });
            EXPECT_EQ(FxVideoMosaic(src.data(), dst.data(), w, h, format), 0);
            EXPECT_EQ(dst, expect) << w << "x" << h << " format " << format;
            // In place the strips keep the picture and the blocks are the same.
            Bytes frame = src;
            FxVideoMosaic(frame.data(), frame.data(), w, h, format);
            EXPECT_EQ(frame, expect_in_place) << w << "x" << h << " format " << format << " in place";
        }
}

TEST(Mosaic, SmallFramesAndUnknownFormatsWriteNothing)
{
    Bytes src = random_bytes(3 * 16 * 16, 4), dst = pattern_bytes(src.size());
    const Bytes before = dst;
    // 16x16 holds four whole blocks, so only the format can be what stops the write.
    EXPECT_EQ(FxVideoMosaic(src.data(), dst.data(), 16, 16, 7), 5);
    EXPECT_EQ(FxVideoMosaic(src.data(), dst.data(), 16, 16, -1), -3);
    // Each of the first three has a side that yields no whole block. For -8x-8 the area is a
    // positive 64, so a test of the product alone would not reject it.
    const int sizes[][2] = {{7, 16}, {16, 7}, {0, 16}, {-8, -8}};
    for (auto &wh : sizes)
        for (int format = 0; format < 3; ++format)
            FxVideoMosaic(src.data(), dst.data(), wh[0], wh[1], format);
    EXPECT_EQ(dst, before);
}
