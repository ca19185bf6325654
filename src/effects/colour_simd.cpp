// SSE2 and AVX2 versions of grey, negative and pseudo-colour. The RGB24
// paths compute the luma of 32 pixels at a time in 16-bit integer lanes
// (see colour_luma.h): s / 1000 as ((s >> 3) * 33555) >> 22, exact for
// s >> 3 < 59074, and the lanes where s is a multiple of 1000 take their
// correction bit from the tables (a 256-bit one for grey pixels, looked up
// with byte shuffles; the full one with gathers otherwise). The last pixels
// of a frame that are not a whole block go through the plain formulas.
#include "effects/colour.h"

#ifdef CAMFX_SIMD

#include <immintrin.h>
#include <string.h>

#include "effects/colour_luma.h"
#include "frame/frame.h"
#include "platform/cpu.h"

#define CAMFX_AVX2 __attribute__((target("avx2")))

namespace {

// Byte shuffles within one 128-bit lane that holds 16 B, G, R pixels in
// three 16-byte blocks. Entries of 0x80 give zero.
struct RgbShuffles {
    uint8_t rg[2][3][16];   // [half][block]: R, G of pixels 8 h .. 8 h + 7 as 16-bit R | G << 8
    uint8_t b0[2][3][16];   // [half][block]: B of the same pixels as 16-bit values
    uint8_t join[3][3][16]; // [output block][channel]: the channel's bytes of the block
    uint8_t triple[3][16];  // [output block]: one value per pixel into its three bytes
};

constexpr uint8_t from_block(int from, int block)
{
    return (uint8_t)(from >= 0 && from / 16 == block ? from % 16 : 0x80);
}

constexpr RgbShuffles make_rgb_shuffles()
{
    RgbShuffles s = {};
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 8; ++i) {
                const int pixel = 8 * h + i;
                s.rg[h][k][2 * i] = from_block(3 * pixel + 2, k);
                s.rg[h][k][2 * i + 1] = from_block(3 * pixel + 1, k);
                s.b0[h][k][2 * i] = from_block(3 * pixel, k);
                s.b0[h][k][2 * i + 1] = 0x80;
            }
    for (int k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 16; ++i) {
                const int to = 16 * k + i;
                s.join[k][c][i] = (uint8_t)(to % 3 == c ? to / 3 : 0x80);
            }
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i)
            s.triple[k][i] = (uint8_t)((16 * k + i) / 3);
    return s;
}

alignas(16) constexpr RgbShuffles RGB_SHUFFLES = make_rgb_shuffles();

CAMFX_AVX2 inline __m256i both_lanes(const uint8_t *mask)
{
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(mask)));
}

// 32 pixels (96 bytes) at p: pixels 0..15 in the low lanes, 16..31 in the
// high lanes, as three registers of 16-byte blocks.
struct RgbBlocks {
    __m256i a[3];
};

CAMFX_AVX2 inline RgbBlocks load_rgb32(const uint8_t *p)
{
    RgbBlocks blocks;
    for (int k = 0; k < 3; ++k) {
        const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16 * k));
        const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48 + 16 * k));
        blocks.a[k] = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
    }
    return blocks;
}

CAMFX_AVX2 inline __m256i gather_half(const RgbBlocks &blocks, const uint8_t (*masks)[16], int first)
{
    return _mm256_or_si256(_mm256_shuffle_epi8(blocks.a[first], both_lanes(masks[first])),
                           _mm256_shuffle_epi8(blocks.a[first + 1], both_lanes(masks[first + 1])));
}

// Stores the three output blocks of both lanes back to the 96 bytes at p.
CAMFX_AVX2 inline void store_rgb32(uint8_t *p, const __m256i out[3])
{
    for (int k = 0; k < 3; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * k), _mm256_castsi256_si128(out[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 48 + 16 * k), _mm256_extracti128_si256(out[k], 1));
    }
}

// The luma of 16 pixels (one per 16-bit lane) from their R | G << 8 and B
// lanes, equal to the double formula whose correction table is `low`.
//   X = 43 R + 75 G + 114 B (below 2^16), Y = 32 R + 64 G,
//   s = 299 R + 587 G + 114 B = X + 8 Y, so s >> 3 = (X >> 3) + Y exactly.
// For 16-bit lanes holding grey levels v: all ones where `grey` has bit v.
CAMFX_AVX2 inline __m256i grey_low_lanes(__m256i v, const GreyLowBits &grey)
{
    const __m256i table_lo = both_lanes(grey.bytes), table_hi = both_lanes(grey.bytes + 16);
    alignas(16) static constexpr uint8_t powers[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const __m256i byte_index = _mm256_srli_epi16(v, 3); // 0..31 in the low byte, 0 in the high byte
    const __m256i upper = _mm256_cmpgt_epi8(byte_index, _mm256_set1_epi8(15));
    const __m256i bits = _mm256_blendv_epi8(_mm256_shuffle_epi8(table_lo, byte_index),
                                            _mm256_shuffle_epi8(table_hi, byte_index), upper);
    const __m256i power = _mm256_shuffle_epi8(both_lanes(powers), _mm256_and_si256(v, _mm256_set1_epi16(7)));
    const __m256i hit = _mm256_and_si256(_mm256_and_si256(bits, power), _mm256_set1_epi16(0xFF));
    return _mm256_xor_si256(_mm256_cmpeq_epi16(hit, _mm256_setzero_si256()), _mm256_set1_epi32(-1));
}

CAMFX_AVX2 inline __m256i luma16(__m256i rg, __m256i b0, const LumaLowBits &low, const GreyLowBits &grey_low)
{
    const __m256i x = _mm256_add_epi16(_mm256_maddubs_epi16(rg, _mm256_set1_epi16((75 << 8) | 43)),
                                       _mm256_maddubs_epi16(b0, _mm256_set1_epi16(114)));
    const __m256i y = _mm256_maddubs_epi16(rg, _mm256_set1_epi16((64 << 8) | 32));
    const __m256i eighth = _mm256_add_epi16(_mm256_srli_epi16(x, 3), y);
    __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(eighth, _mm256_set1_epi16((short)33555)), 6);
    // s is a multiple of 1000 exactly when s and 1000 q agree modulo 2^16,
    // because 0 <= s - 1000 q < 1000.
    const __m256i s16 = _mm256_add_epi16(x, _mm256_slli_epi16(y, 3));
    const __m256i multiple = _mm256_cmpeq_epi16(s16, _mm256_mullo_epi16(q, _mm256_set1_epi16(1000)));
    if (_mm256_testz_si256(multiple, multiple))
        return q;
    const __m256i g = _mm256_srli_epi16(rg, 8);
    const __m256i grey =
        _mm256_and_si256(_mm256_cmpeq_epi16(_mm256_and_si256(rg, _mm256_set1_epi16(0xFF)), g), _mm256_cmpeq_epi16(g, b0));
    if (_mm256_testc_si256(grey, multiple)) {
        // Every multiple of 1000 here is a grey pixel: its bit is in the
        // 256-bit grey table, looked up with byte shuffles.
        q = _mm256_add_epi16(q, _mm256_and_si256(grey_low_lanes(b0, grey_low), multiple)); // adds -1
    } else {
        // The correction bit G * 256 + R is the lane's own rg value.
        const __m256i index_lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(rg));
        const __m256i index_hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(rg, 1));
        const int *words = reinterpret_cast<const int *>(low.words);
        const __m256i bit31 = _mm256_set1_epi32(31);
        const __m256i bit_lo = _mm256_srlv_epi32(
            _mm256_i32gather_epi32(words, _mm256_srli_epi32(index_lo, 5), 4), _mm256_and_si256(index_lo, bit31));
        const __m256i bit_hi = _mm256_srlv_epi32(
            _mm256_i32gather_epi32(words, _mm256_srli_epi32(index_hi, 5), 4), _mm256_and_si256(index_hi, bit31));
        const __m256i one = _mm256_set1_epi32(1);
        const __m256i bits = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(_mm256_and_si256(bit_lo, one), _mm256_and_si256(bit_hi, one)), 0xD8);
        q = _mm256_sub_epi16(q, _mm256_and_si256(bits, multiple));
    }
    return q;
}

// The luma of 32 pixels as two registers of 16-bit lanes: pixels 0..7 and
// 16..23 in `lo`, 8..15 and 24..31 in `hi`.
struct Luma32 {
    __m256i lo, hi;
};

CAMFX_AVX2 inline Luma32 luma32(const RgbBlocks &blocks, const LumaLowBits &low, const GreyLowBits &grey)
{
    Luma32 l;
    l.lo = luma16(gather_half(blocks, RGB_SHUFFLES.rg[0], 0), gather_half(blocks, RGB_SHUFFLES.b0[0], 0), low,
                  grey);
    l.hi = luma16(gather_half(blocks, RGB_SHUFFLES.rg[1], 1), gather_half(blocks, RGB_SHUFFLES.b0[1], 1), low,
                  grey);
    return l;
}

CAMFX_AVX2 void gray_rgb24_avx2(uint8_t *frame, int32_t n)
{
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint8_t *p = frame + 3 * (int64_t)i;
        const Luma32 l = luma32(load_rgb32(p), LUMA_RBG_LOW, GREY_RBG_LOW);
        const __m256i luma = _mm256_packus_epi16(l.lo, l.hi);
        __m256i out[3];
        for (int k = 0; k < 3; ++k)
            out[k] = _mm256_shuffle_epi8(luma, both_lanes(RGB_SHUFFLES.triple[k]));
        store_rgb32(p, out);
    }
    for (; i < n; ++i) {
        uint8_t *pixel = frame + 3 * (int64_t)i;
        const uint8_t luma = luma_rbg(pixel[0], pixel[1], pixel[2]);
        pixel[0] = pixel[1] = pixel[2] = luma;
    }
}

CAMFX_AVX2 void pseudo_avx2(uint8_t *src, uint8_t *dst, int32_t n)
{
    int32_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const Luma32 l = luma32(load_rgb32(src + 3 * (int64_t)i), LUMA_BGR_LOW, GREY_BGR_LOW);
        // The four segments as three lines in 4 L, each clamped to 0..255
        // by the signed-to-unsigned pack: B = 508 - 4 L, R = 4 L - 512,
        // G = min(4 L, 1020 - 4 L).
        const __m256i l4_lo = _mm256_slli_epi16(l.lo, 2), l4_hi = _mm256_slli_epi16(l.hi, 2);
        const __m256i c508 = _mm256_set1_epi16(508), c512 = _mm256_set1_epi16(512);
        const __m256i c1020 = _mm256_set1_epi16(1020);
        const __m256i b = _mm256_packus_epi16(_mm256_sub_epi16(c508, l4_lo), _mm256_sub_epi16(c508, l4_hi));
        const __m256i r = _mm256_packus_epi16(_mm256_sub_epi16(l4_lo, c512), _mm256_sub_epi16(l4_hi, c512));
        const __m256i g = _mm256_packus_epi16(_mm256_min_epi16(l4_lo, _mm256_sub_epi16(c1020, l4_lo)),
                                              _mm256_min_epi16(l4_hi, _mm256_sub_epi16(c1020, l4_hi)));
        __m256i out[3];
        for (int k = 0; k < 3; ++k)
            out[k] = _mm256_or_si256(
                _mm256_or_si256(_mm256_shuffle_epi8(b, both_lanes(RGB_SHUFFLES.join[k][0])),
                                _mm256_shuffle_epi8(g, both_lanes(RGB_SHUFFLES.join[k][1]))),
                _mm256_shuffle_epi8(r, both_lanes(RGB_SHUFFLES.join[k][2])));
        store_rgb32(dst + 3 * (int64_t)i, out);
    }
    if (i < n)
        fx_video_pseudo_plain(src + 3 * (int64_t)i, dst + 3 * (int64_t)i, n - i, 1);
}

// U and V of `pairs` YUY2 pixel pairs become neutral, 4 pairs at a time.
void gray_yuy2_sse2(uint8_t *frame, int32_t pairs)
{
    const __m128i keep_luma = _mm_set1_epi32(0x00FF00FF);
    const __m128i neutral = _mm_set1_epi32((NEUTRAL_CHROMA << 24) | (NEUTRAL_CHROMA << 8));
    int32_t i = 0;
    for (; i + 4 <= pairs; i += 4) {
        __m128i *p = reinterpret_cast<__m128i *>(frame + 4 * (int64_t)i);
        _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), keep_luma), neutral));
    }
    for (; i < pairs; ++i) {
        frame[4 * (int64_t)i + 1] = NEUTRAL_CHROMA;
        frame[4 * (int64_t)i + 3] = NEUTRAL_CHROMA;
    }
}

// Each 16-byte block is read completely before it is written, so
// src == dst gives what the byte-by-byte definition gives.
void negative_sse2(const uint8_t *src, uint8_t *dst, int64_t bytes)
{
    const __m128i ones = _mm_set1_epi32(-1);
    int64_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), _mm_xor_si128(v, ones));
    }
    for (; i < bytes; ++i)
        dst[i] = (uint8_t)(255 - src[i]);
}

} // namespace

int32_t fx_video_gray_simd(uint8_t *frame, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    if (format == CAMFX_EFFECT_RGB24 && cpu_level() >= CPU_AVX2) {
        gray_rgb24_avx2(frame, n);
        return 0;
    }
    if (format == CAMFX_EFFECT_YUY2) {
        gray_yuy2_sse2(frame, n / 2);
        return 0;
    }
    return fx_video_gray_plain(frame, width, height, format);
}

int32_t fx_video_negative_simd(uint8_t *src, uint8_t *dst, int32_t width, int32_t height,
                               int32_t format)
{
    negative_sse2(src, dst, frame_bytes(width, height, format));
    return 0;
}

void fx_video_pseudo_simd(uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    if (cpu_level() >= CPU_AVX2)
        pseudo_avx2(src, dst, pixel_count(width, height));
    else
        fx_video_pseudo_plain(src, dst, width, height);
}

#endif
