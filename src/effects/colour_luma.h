// The two luma formulas in integers, for the fast paths.
//
// With s = 299 R + 587 G + 114 B, the exact value of either double formula
// is s / 1000 plus an error of about 1e-13 (the weights are not exactly
// 0.299, 0.587 and 0.114, and each product and sum rounds). Truncation
// therefore gives s / 1000 whenever s is not a multiple of 1000. When it
// is, the double sum lands on either side of the integer and the result is
// s / 1000 or one less; which one depends on the colour and on the order of
// the additions. Given R and G, at most one B in 0..255 makes s a multiple
// of 1000 (114 B = -(299 R + 587 G) mod 1000 has one solution below 500),
// so one bit per (R, G) records whether that colour loses a step.
#ifndef CAMFX_EFFECTS_COLOUR_LUMA_H
#define CAMFX_EFFECTS_COLOUR_LUMA_H

#include <stdint.h>

#include "frame/frame.h"

// One bit per (R, G): bit (G * 256 + R) is set when the colour (B, G, R)
// whose 299 R + 587 G + 114 B is a multiple of 1000 has a luma one below
// that multiple / 1000.
struct LumaLowBits {
    uint32_t words[2048];
};

namespace colour_luma_detail {

// The B that makes 299 R + 587 G + 114 B a multiple of 1000, or -1.
constexpr int32_t blue_for_multiple(int32_t r, int32_t g)
{
    const int32_t need = (1000 - (299 * r + 587 * g) % 1000) % 1000; // = 114 B mod 1000
    if (need % 2 != 0)
        return -1;
    // 57 B = need / 2 (mod 500); 193 is the inverse of 57 modulo 500.
    const int32_t b = (need / 2 * 193) % 500;
    return b <= 255 ? b : -1;
}

// The double formulas of frame/frame.h, evaluated by the compiler (which
// rounds each operation to nearest like the processor does); the tests
// compare the resulting integer formulas with frame/frame.h on every colour.
constexpr int32_t luma_bgr_constant(int32_t b, int32_t g, int32_t r)
{
    double sum = (double)b * LUMA_WEIGHT_B + (double)g * LUMA_WEIGHT_G;
    sum = sum + (double)r * LUMA_WEIGHT_R;
    return (int32_t)sum;
}

constexpr int32_t luma_rbg_constant(int32_t b, int32_t g, int32_t r)
{
    double sum = (double)r * LUMA_WEIGHT_R + (double)b * LUMA_WEIGHT_B;
    sum = sum + (double)g * LUMA_WEIGHT_G;
    return (int32_t)sum;
}

template <typename Luma>
constexpr LumaLowBits make_low_bits(Luma luma)
{
    LumaLowBits bits = {};
    for (int32_t r = 0; r < 256; ++r) {
        for (int32_t g = 0; g < 256; ++g) {
            const int32_t b = blue_for_multiple(r, g);
            if (b < 0)
                continue;
            const int32_t s = 299 * r + 587 * g + 114 * b;
            if (luma(b, g, r) != s / 1000) {
                const int32_t index = g * 256 + r;
                bits.words[index >> 5] |= 1u << (index & 31);
            }
        }
    }
    return bits;
}

} // namespace colour_luma_detail

// Worked out by the compiler from the double formulas.
inline constexpr LumaLowBits LUMA_RBG_LOW = colour_luma_detail::make_low_bits(colour_luma_detail::luma_rbg_constant);
inline constexpr LumaLowBits LUMA_BGR_LOW = colour_luma_detail::make_low_bits(colour_luma_detail::luma_bgr_constant);

// The bits of the grey colours (v, v, v) alone, 8 levels per byte: byte
// v / 8, bit v % 8. Grey runs (black, white, flat areas) are where most
// multiples of 1000 come from.
struct GreyLowBits {
    uint8_t bytes[32];
};

constexpr GreyLowBits make_grey_low_bits(const LumaLowBits &bits)
{
    GreyLowBits grey = {};
    for (uint32_t v = 0; v < 256; ++v) {
        const uint32_t index = v * 256 + v;
        if ((bits.words[index >> 5] >> (index & 31)) & 1u)
            grey.bytes[v / 8] = (uint8_t)(grey.bytes[v / 8] | (1u << (v % 8)));
    }
    return grey;
}

alignas(32) inline constexpr GreyLowBits GREY_RBG_LOW = make_grey_low_bits(LUMA_RBG_LOW);
alignas(32) inline constexpr GreyLowBits GREY_BGR_LOW = make_grey_low_bits(LUMA_BGR_LOW);

// The same grey levels as nibble tables for byte shuffles: level v (high
// nibble h, low nibble l) loses a step exactly when high[h] & low[l] is not
// zero, with low = low_a for the levels below 128 (h = 0..7) and low_b for
// the others; high[h] is one bit per h modulo 8.
struct GreyNibbles {
    uint8_t high[16], low_a[16], low_b[16];
};

constexpr GreyNibbles make_grey_nibbles(const GreyLowBits &grey)
{
    GreyNibbles t = {};
    for (uint32_t h = 0; h < 16; ++h) {
        const uint8_t bit = (uint8_t)(1u << (h % 8));
        t.high[h] = bit;
        for (uint32_t l = 0; l < 16; ++l) {
            const uint32_t v = h * 16 + l;
            if ((grey.bytes[v / 8] >> (v % 8)) & 1u) {
                uint8_t *low = h < 8 ? t.low_a : t.low_b;
                low[l] = (uint8_t)(low[l] | bit);
            }
        }
    }
    return t;
}

alignas(16) inline constexpr GreyNibbles GREY_RBG_NIBBLES = make_grey_nibbles(GREY_RBG_LOW);
alignas(16) inline constexpr GreyNibbles GREY_BGR_NIBBLES = make_grey_nibbles(GREY_BGR_LOW);

inline uint32_t luma_low_bit(const LumaLowBits &bits, uint8_t g, uint8_t r)
{
    const uint32_t index = (uint32_t)g * 256 + r;
    return (bits.words[index >> 5] >> (index & 31)) & 1u;
}

// luma_rbg and luma_bgr without floating point: equal to them for every
// colour.
inline uint8_t luma_from_sum(const LumaLowBits &bits, uint8_t b, uint8_t g, uint8_t r)
{
    const uint32_t s = 299u * r + 587u * g + 114u * b;
    const uint32_t q = s / 1000;
    if (s != q * 1000)
        return (uint8_t)q;
    return (uint8_t)(q - luma_low_bit(bits, g, r));
}

inline uint8_t luma_rbg_int(uint8_t b, uint8_t g, uint8_t r)
{
    return luma_from_sum(LUMA_RBG_LOW, b, g, r);
}

inline uint8_t luma_bgr_int(uint8_t b, uint8_t g, uint8_t r)
{
    return luma_from_sum(LUMA_BGR_LOW, b, g, r);
}

#endif
