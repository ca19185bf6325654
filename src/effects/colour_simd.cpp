// SSE2 and AVX2 versions of grey, negative and pseudo-colour. The RGB24
// paths compute the luma of 16 pixels at a time in integers (see
// colour_luma.h): s = 299 R + 587 G + 114 B in 32-bit lanes, s / 1000 as
// ((s >> 3) * 33555) >> 22 in 16-bit lanes (exact for s < 472000), and the
// rare lanes where s is a multiple of 1000 take their correction bit from
// the table. Pixel counts that are not a multiple of the block run their
// last pixels through the plain formulas.
#include "effects/colour.h"

#ifdef CAMFX_SIMD

#include <immintrin.h>
#include <string.h>

#include "effects/colour_luma.h"
#include "frame/frame.h"
#include "platform/cpu.h"

#define CAMFX_AVX2 __attribute__((target("avx2")))

namespace {

// Byte shuffles between 48 bytes of B, G, R pixels and three 16-byte
// vectors of one channel each.
struct RgbShuffles {
    uint8_t split[3][3][16]; // [channel][source block]: channel bytes of a block
    uint8_t join[3][3][16];  // [output block][channel]: where a channel's bytes go
    uint8_t triple[3][16];   // [output block]: one value per pixel into all three bytes
};

constexpr RgbShuffles make_rgb_shuffles()
{
    RgbShuffles s = {};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 16; ++i) {
                const int from = 3 * i + c;
                s.split[c][k][i] = (uint8_t)(from / 16 == k ? from % 16 : 0x80);
                const int to = 16 * k + i;
                s.join[k][c][i] = (uint8_t)(to % 3 == c ? to / 3 : 0x80);
            }
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i)
            s.triple[k][i] = (uint8_t)((16 * k + i) / 3);
    return s;
}

alignas(16) constexpr RgbShuffles RGB_SHUFFLES = make_rgb_shuffles();

CAMFX_AVX2 inline __m128i shuffle_mask(const uint8_t *bytes)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(bytes));
}

// One channel of 16 pixels from the 48 bytes a0, a1, a2.
CAMFX_AVX2 inline __m128i split_channel(__m128i a0, __m128i a1, __m128i a2, int c)
{
    const __m128i x0 = _mm_shuffle_epi8(a0, shuffle_mask(RGB_SHUFFLES.split[c][0]));
    const __m128i x1 = _mm_shuffle_epi8(a1, shuffle_mask(RGB_SHUFFLES.split[c][1]));
    const __m128i x2 = _mm_shuffle_epi8(a2, shuffle_mask(RGB_SHUFFLES.split[c][2]));
    return _mm_or_si128(_mm_or_si128(x0, x1), x2);
}

// Output block k of 16 pixels whose channels are b, g and r.
CAMFX_AVX2 inline __m128i join_block(__m128i b, __m128i g, __m128i r, int k)
{
    const __m128i x0 = _mm_shuffle_epi8(b, shuffle_mask(RGB_SHUFFLES.join[k][0]));
    const __m128i x1 = _mm_shuffle_epi8(g, shuffle_mask(RGB_SHUFFLES.join[k][1]));
    const __m128i x2 = _mm_shuffle_epi8(r, shuffle_mask(RGB_SHUFFLES.join[k][2]));
    return _mm_or_si128(_mm_or_si128(x0, x1), x2);
}

CAMFX_AVX2 inline __m128i pack_bytes(__m256i words)
{
    return _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
}

// The luma of 16 pixels, one per 16-bit lane, equal to the double formula
// whose correction table is `low`.
CAMFX_AVX2 inline __m256i luma16(__m128i b8, __m128i g8, __m128i r8, const LumaLowBits &low)
{
    const __m256i b = _mm256_cvtepu8_epi16(b8);
    const __m256i g = _mm256_cvtepu8_epi16(g8);
    const __m256i r = _mm256_cvtepu8_epi16(r8);
    const __m256i zero = _mm256_setzero_si256();
    const __m256i b114 = _mm256_mullo_epi16(b, _mm256_set1_epi16(114));
    // 299 R + 587 G pairwise in 32 bits, plus 114 B (which fits 16 bits).
    const __m256i w_rg = _mm256_set1_epi32((587 << 16) | 299);
    const __m256i s_lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(r, g), w_rg),
                                          _mm256_unpacklo_epi16(b114, zero));
    const __m256i s_hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(r, g), w_rg),
                                          _mm256_unpackhi_epi16(b114, zero));
    // s >> 3 < 31875 fits a signed 16-bit lane; the packs undo the unpacks' order.
    const __m256i eighth = _mm256_packs_epi32(_mm256_srli_epi32(s_lo, 3), _mm256_srli_epi32(s_hi, 3));
    __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(eighth, _mm256_set1_epi16((short)33555)), 6);
    // s is a multiple of 1000 exactly when s and 1000 q agree modulo 2^16,
    // because 0 <= s - 1000 q < 1000.
    const __m256i s16 = _mm256_add_epi16(
        _mm256_add_epi16(_mm256_mullo_epi16(r, _mm256_set1_epi16(299)),
                         _mm256_mullo_epi16(g, _mm256_set1_epi16(587))),
        b114);
    const __m256i multiple = _mm256_cmpeq_epi16(s16, _mm256_mullo_epi16(q, _mm256_set1_epi16(1000)));
    uint32_t lanes = (uint32_t)_mm256_movemask_epi8(multiple);
    if (lanes != 0) {
        alignas(32) uint16_t luma[16];
        alignas(16) uint8_t gs[16], rs[16];
        _mm256_store_si256(reinterpret_cast<__m256i *>(luma), q);
        _mm_store_si128(reinterpret_cast<__m128i *>(gs), g8);
        _mm_store_si128(reinterpret_cast<__m128i *>(rs), r8);
        while (lanes != 0) {
            const int i = __builtin_ctz(lanes) / 2;
            lanes &= ~(3u << (2 * i));
            luma[i] = (uint16_t)(luma[i] - luma_low_bit(low, gs[i], rs[i]));
        }
        q = _mm256_load_si256(reinterpret_cast<const __m256i *>(luma));
    }
    return q;
}

CAMFX_AVX2 void gray_rgb24_avx2(uint8_t *frame, int32_t n)
{
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        uint8_t *p = frame + 3 * (int64_t)i;
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
        const __m128i luma = pack_bytes(luma16(split_channel(a0, a1, a2, 0), split_channel(a0, a1, a2, 1),
                                               split_channel(a0, a1, a2, 2), LUMA_RBG_LOW));
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * k),
                             _mm_shuffle_epi8(luma, shuffle_mask(RGB_SHUFFLES.triple[k])));
    }
    for (; i < n; ++i) {
        uint8_t *pixel = frame + 3 * (int64_t)i;
        const uint8_t luma = luma_rbg(pixel[0], pixel[1], pixel[2]);
        pixel[0] = pixel[1] = pixel[2] = luma;
    }
}

CAMFX_AVX2 void pseudo_avx2(const uint8_t *src, uint8_t *dst, int32_t n)
{
    int32_t i = 0;
    for (; i + 16 <= n; i += 16) {
        const uint8_t *p = src + 3 * (int64_t)i;
        const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
        const __m256i luma = luma16(split_channel(a0, a1, a2, 0), split_channel(a0, a1, a2, 1),
                                    split_channel(a0, a1, a2, 2), LUMA_BGR_LOW);
        // The four segments as saturating bytes of three lines in 4 L:
        // B = 508 - 4L, R = 4L - 512, G = min(4L, 1020 - 4L), each clamped
        // to 0..255 by the signed-to-unsigned pack.
        const __m256i l4 = _mm256_slli_epi16(luma, 2);
        const __m128i b = pack_bytes(_mm256_sub_epi16(_mm256_set1_epi16(508), l4));
        const __m128i r = pack_bytes(_mm256_sub_epi16(l4, _mm256_set1_epi16(512)));
        const __m128i g = pack_bytes(_mm256_min_epi16(l4, _mm256_sub_epi16(_mm256_set1_epi16(1020), l4)));
        uint8_t *out = dst + 3 * (int64_t)i;
        for (int k = 0; k < 3; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16 * k), join_block(b, g, r, k));
    }
    if (i < n)
        fx_video_pseudo_plain(const_cast<uint8_t *>(src) + 3 * (int64_t)i, dst + 3 * (int64_t)i, n - i, 1);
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
