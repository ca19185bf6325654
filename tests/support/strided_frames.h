// Frames with padding for the effects on camfx_frame: each frame lives in a
// buffer of its own whose rows are `pad` bytes longer than their pixels,
// with random bytes before the first plane, between the planes and in the
// padding; beside it the test keeps the same pixels packed, for the packed
// export. After the calls, matches() says whether every frame's pixels
// equal its packed copy and its other bytes are as they were.
//
//     FrameSet s;
//     const int src = s.add(642, 480, CAMFX_LAYOUT_BGR, 7, 1), dst = s.add(642, 480, CAMFX_LAYOUT_BGR, 3, 2);
//     FxVideoNegative(s.packed(src).data(), s.packed(dst).data(), 642, 480, CAMFX_EFFECT_RGB24);
//     ASSERT_EQ(camfx_negative(s.frame(src), s.frame(dst)), CAMFX_OK);
//     EXPECT_TRUE(s.matches());
//
// A FrameSet is copyable and comparable, so fast_equals_plain takes one.
#ifndef CAMFX_TESTS_STRIDED_FRAMES_H
#define CAMFX_TESTS_STRIDED_FRAMES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camfx/stream.h"

namespace camfx_test {

// Bytes of one row of plane p and the plane's rows.
int64_t frame_row_bytes(int32_t layout, int32_t width, int32_t p);
int32_t frame_plane_rows(int32_t layout, int32_t height, int32_t p);
int32_t frame_plane_count(int32_t layout);

// The pixels of a frame of this size and layout when packed.
size_t packed_size(int32_t width, int32_t height, int32_t layout);

class FrameSet {
public:
    // A frame of random pixels (from seed) with rows pad bytes longer than
    // needed (chroma rows pad + 1), after a random lead of bytes. Pad 0
    // lays the frame out packed, as the exports take it (no lead, planes
    // one after the other). Returns the frame's index.
    int add(int32_t width, int32_t height, int32_t layout, int32_t pad, uint32_t seed);

    // The frame, its planes in this set's buffer; valid until the set is
    // changed, copied or destroyed. The pointer may be changed freely.
    camfx_frame *frame(int i);

    // The packed pixels of frame i: what the packed export gets.
    std::vector<uint8_t> &packed(int i) { return frames_[(size_t)i].packed; }

    // The current pixels of frame i, packed.
    std::vector<uint8_t> pixels(int i) const;

    // Writes packed pixels into frame i (and its packed copy).
    void set_pixels(int i, const std::vector<uint8_t> &pixels);

    // Every frame's pixels equal its packed copy and its other bytes are
    // those add() put there.
    ::testing::AssertionResult matches() const;

    // Every byte of every buffer as add() or set_pixels() left it.
    ::testing::AssertionResult untouched() const;

    bool operator==(const FrameSet &o) const;

private:
    struct Stored {
        int32_t width, height, layout;
        std::vector<uint8_t> bytes;  // the buffer: lead, planes, padding
        std::vector<uint8_t> before; // the buffer as add() or set_pixels() left it
        size_t offset[CAMFX_MAX_PLANES];
        int32_t stride[CAMFX_MAX_PLANES];
        std::vector<uint8_t> packed;
        camfx_frame view;
    };
    std::vector<Stored> frames_;
};

// The B G R bytes of packed 32-bit pixels (B, G and R from where the layout
// keeps them), and the reverse: bgr written into the colour bytes of quad,
// whose fourth bytes stay.
std::vector<uint8_t> quad_to_bgr(const std::vector<uint8_t> &quad, int32_t layout);
void bgr_into_quad(const std::vector<uint8_t> &bgr, std::vector<uint8_t> &quad, int32_t layout);

// Packed pixels of an overlay picture or sprite with about half the
// pixels given the key: magenta in BGR; in I420 and YUY2 a luma of 105 and
// chroma U 212, V 235, each drawn apart so that luma and chroma keys mix.
std::vector<uint8_t> keyed_pixels(std::vector<uint8_t> pixels, int32_t width, int32_t height, int32_t layout,
                                  uint32_t seed);

// "WxH layout L pad P", for failure messages.
std::string describe_frame(int32_t width, int32_t height, int32_t layout, int32_t pad);

} // namespace camfx_test

#endif
