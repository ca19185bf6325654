// SSE2 and AVX2 versions of grey, negative and pseudo-colour, and the
// luma rows the RGB24 reliefs use.
//
// The RGB24 paths compute the luma in 16-bit lanes (see colour_luma.h for
// why the integer form equals the double formulas):
//   X = 43 R + 75 G + 114 B (below 2^16), Y = 32 R + 64 G,
//   s = 299 R + 587 G + 114 B = X + 8 Y, so s >> 3 = (X >> 3) + Y exactly,
// and s / 1000 = (s >> 3) / 125 = ((s >> 3) * 33555) >> 22, exact for
// s >> 3 below 59074. The lanes where s is a multiple of 1000 take their
// correction bit from the tables; finding them exactly costs a multiply per
// lane, so a cheaper test that every multiple passes (and about one lane in
// 500 besides) decides first whether a step needs the exact one, which is
// done out of line.
//
// Grey pixels (B = G = R) always have s = 1000 v, so grey areas would take
// the slow branch on every step. A step whose pixels are all grey is done
// in bytes instead: its luma is v, less one for the few levels whose bit is
// set in the grey tables. After a grey step the next one is tested for grey
// first, so that grey pictures go straight to that path and colour pictures
// never pay for the test.
//
// A step takes 32 pixels: pixels 0..15 in the low 128-bit lanes and 16..31
// in the high ones, so that every shuffle stays within its lane. Within a
// lane the luma bytes are interleaved (see slot_of). The last pixels of a
// row that are not a whole step go through the integer formulas one at a
// time.
#include "effects/colour.h"

#ifdef CAMFX_X86_KERNELS

#  include <string.h>

#  include "effects/colour_luma.h"
#  include "frame/frame.h"

#  define CAMFX_AVX2 CAMFX_TARGET_AVX2
// For the pieces of a step: inlined, so that no vector crosses a call.
#  define CAMFX_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace {

// Within a block of 16 pixels the luma bytes are kept interleaved: pixel i
// at byte 2 i for i < 8 and pixel 8 + i at byte 2 i + 1, which is the order
// the two halves of 16-bit lanes give when joined as lo | hi << 8.
constexpr int slot_of(int pixel)
{
    return pixel < 8 ? 2 * pixel : 2 * (pixel - 8) + 1;
}

constexpr uint8_t from_block(int from, int block)
{
    return (uint8_t)(from / 16 == block ? from % 16 : 0x80);
}

// A 16-byte pattern in both 128-bit lanes of a vector, so that the
// vector instructions can take it straight from memory.
struct alignas(32) Lanes {
    uint8_t b[32];
    constexpr void set(int i, uint8_t v)
    {
        b[i] = v;
        b[i + 16] = v;
    }
};

constexpr Lanes byte_lanes(uint8_t v)
{
    Lanes l = {};
    for (int i = 0; i < 16; ++i)
        l.set(i, v);
    return l;
}

constexpr Lanes word_lanes(uint16_t v)
{
    Lanes l = {};
    for (int i = 0; i < 8; ++i) {
        l.set(2 * i, (uint8_t)(v & 0xFF));
        l.set(2 * i + 1, (uint8_t)(v >> 8));
    }
    return l;
}

// Byte shuffles between 16 B, G, R pixels (three 16-byte blocks) and their
// lanes, and the constants of the pseudo-colour ramp per output byte.
// Entries of 0x80 give zero.
struct PixelMasks {
    Lanes rg[2][3];       // [half][block]: R | G << 8 of pixels 8 h .. 8 h + 7
    Lanes blue[3];        // [block]: B of every pixel, interleaved order
    Lanes triple[3];      // [output block]: each pixel's luma into its three bytes
    Lanes plane;          // interleaved order to pixel order
    Lanes ramp_flip_a[3]; // pseudo: 0xFF where the ramp reads ~L (B, and G's second term)
    Lanes ramp_flip_b[3];
    Lanes ramp_less[3]; // pseudo: 128 where the ramp subtracts it (B and R)
};

constexpr PixelMasks make_pixel_masks()
{
    PixelMasks m = {};
    for (int h = 0; h < 2; ++h)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 8; ++i) {
                const int pixel = 8 * h + i;
                m.rg[h][k].set(2 * i, from_block(3 * pixel + 2, k));
                m.rg[h][k].set(2 * i + 1, from_block(3 * pixel + 1, k));
            }
    for (int k = 0; k < 3; ++k)
        for (int pixel = 0; pixel < 16; ++pixel)
            m.blue[k].set(slot_of(pixel), from_block(3 * pixel, k));
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i) {
            const int byte = 16 * k + i;
            m.triple[k].set(i, (uint8_t)slot_of(byte / 3));
            // The four segments (see ramp()).
            switch (byte % 3) {
            case 0: // B
                m.ramp_flip_a[k].set(i, 0xFF);
                m.ramp_flip_b[k].set(i, 0xFF);
                m.ramp_less[k].set(i, 128);
                break;
            case 1: // G
                m.ramp_flip_b[k].set(i, 0xFF);
                break;
            default: // R
                m.ramp_less[k].set(i, 128);
                break;
            }
        }
    for (int pixel = 0; pixel < 16; ++pixel)
        m.plane.set(pixel, (uint8_t)slot_of(pixel));
    return m;
}

constexpr PixelMasks MASKS = make_pixel_masks();

// The multipliers and masks of the luma steps.
struct LumaConstants {
    Lanes x_weights, y_weights; // 43 R + 75 G and 32 R + 64 G from R | G << 8
    Lanes blue_even, blue_odd;  // 114 B of the even or the odd bytes
    Lanes by_33555, low6, low3, nibble, one, top_bit;
};

constexpr LumaConstants K = {
    word_lanes((75 << 8) | 43),
    word_lanes((64 << 8) | 32),
    word_lanes(114),
    word_lanes(114 << 8),
    word_lanes(33555),
    word_lanes(63),
    word_lanes(7),
    byte_lanes(0x0F),
    byte_lanes(1),
    byte_lanes(0x80),
};

// The grey nibble tables of colour_luma.h in both lanes.
struct GreyNibbleLanes {
    Lanes high, low_a, low_b;
};

constexpr GreyNibbleLanes nibble_lanes(const GreyNibbles &t)
{
    GreyNibbleLanes l = {};
    for (int i = 0; i < 16; ++i) {
        l.high.set(i, t.high[i]);
        l.low_a.set(i, t.low_a[i]);
        l.low_b.set(i, t.low_b[i]);
    }
    return l;
}

constexpr GreyNibbleLanes GREY_RBG_LANES = nibble_lanes(GREY_RBG_NIBBLES);
constexpr GreyNibbleLanes GREY_BGR_LANES = nibble_lanes(GREY_BGR_NIBBLES);

CAMFX_AVX2_INLINE __m256i mask_of(const Lanes &l)
{
    return _mm256_load_si256(reinterpret_cast<const __m256i *>(l.b));
}

// 16 bytes at p in the low lane and 16 bytes at p + 48 (the same place in
// the next block of 16 pixels) in the high lane.
CAMFX_AVX2_INLINE __m256i load_two(const uint8_t *p)
{
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 48));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

CAMFX_AVX2_INLINE void store_two(uint8_t *p, __m256i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_castsi256_si128(v));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 48), _mm256_extracti128_si256(v, 1));
}

// The 96 bytes of 32 pixels: pixels 0..15 in the low lanes, 16..31 in the
// high lanes, as three 16-byte blocks per lane.
struct Pixels32 {
    __m256i a[3];
};

CAMFX_AVX2_INLINE Pixels32 load_pixels(const uint8_t *p)
{
    return {{load_two(p), load_two(p + 16), load_two(p + 32)}};
}

CAMFX_AVX2_INLINE __m256i from_two(const Pixels32 &px, const Lanes *masks, int first)
{
    return _mm256_or_si256(_mm256_shuffle_epi8(px.a[first], mask_of(masks[first])),
                           _mm256_shuffle_epi8(px.a[first + 1], mask_of(masks[first + 1])));
}

CAMFX_AVX2_INLINE __m256i blue_bytes(const Pixels32 &px)
{
    return _mm256_or_si256(from_two(px, MASKS.blue, 0), _mm256_shuffle_epi8(px.a[2], mask_of(MASKS.blue[2])));
}

// True when all 32 pixels are grey: each pixel's B written into its three
// bytes gives the pixels back.
CAMFX_AVX2_INLINE bool all_grey(const Pixels32 &px, __m256i blue)
{
    __m256i same = _mm256_set1_epi32(-1);
    for (int k = 0; k < 3; ++k)
        same = _mm256_and_si256(same, _mm256_cmpeq_epi8(px.a[k], _mm256_shuffle_epi8(blue, mask_of(MASKS.triple[k]))));
    return _mm256_testc_si256(same, _mm256_set1_epi32(-1)) != 0;
}

// Luma of 32 grey levels v (one per byte): v, less one where the nibble
// tables say the level loses a step. A byte shuffle reads the low nibble of
// its index and gives 0 when the index has its top bit set, so v itself
// indexes the low table of levels below 128 and v ^ 0x80 that of the
// others.
CAMFX_AVX2_INLINE __m256i grey_luma(__m256i v, const GreyNibbleLanes &t)
{
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(v, 4), mask_of(K.nibble));
    const __m256i low = _mm256_or_si256(_mm256_shuffle_epi8(mask_of(t.low_a), v),
                                        _mm256_shuffle_epi8(mask_of(t.low_b), _mm256_xor_si256(v, mask_of(K.top_bit))));
    const __m256i marked = _mm256_and_si256(_mm256_shuffle_epi8(mask_of(t.high), high), low);
    return _mm256_sub_epi8(v, _mm256_min_epu8(marked, mask_of(K.one)));
}

// One half (8 pixels per lane) of the 32 pixels in 16-bit lanes.
struct LumaHalf {
    __m256i rg, x, y, high, q; // high = (s >> 3) * 33555 >> 16, q = high >> 6
};

CAMFX_AVX2_INLINE LumaHalf luma_half(__m256i rg, __m256i blue_term)
{
    LumaHalf h;
    h.rg = rg;
    h.x = _mm256_add_epi16(_mm256_maddubs_epi16(rg, mask_of(K.x_weights)), blue_term);
    h.y = _mm256_maddubs_epi16(rg, mask_of(K.y_weights));
    const __m256i eighth = _mm256_add_epi16(_mm256_srli_epi16(h.x, 3), h.y);
    h.high = _mm256_mulhi_epu16(eighth, mask_of(K.by_33555));
    h.q = _mm256_srli_epi16(h.high, 6);
    return h;
}

// Zero where s may be a multiple of 1000. A multiple has X = s mod 8 = 0
// and s >> 3 = 125 q, whose product with 33555 is q * 2^22 + 71 q with
// 71 q < 2^16, so the low 6 bits of `high` are 0 too.
CAMFX_AVX2_INLINE __m256i multiple_candidates(const LumaHalf &h)
{
    return _mm256_or_si256(_mm256_and_si256(h.high, mask_of(K.low6)), _mm256_and_si256(h.x, mask_of(K.low3)));
}

// The lanes where s is exactly a multiple of 1000 (s and 1000 q agree
// modulo 2^16, since 0 <= s - 1000 q < 1000).
CAMFX_AVX2_INLINE __m256i exact_multiples(const LumaHalf &h)
{
    const __m256i s16 = _mm256_add_epi16(h.x, _mm256_slli_epi16(h.y, 3));
    return _mm256_cmpeq_epi16(s16, _mm256_mullo_epi16(h.q, _mm256_set1_epi16(1000)));
}

// q less the correction bit G * 256 + R (the lane's own rg value) of the
// full table in the `multiple` lanes.
CAMFX_AVX2_INLINE __m256i gathered(const LumaHalf &h, __m256i multiple, const LumaLowBits &low)
{
    const int *words = reinterpret_cast<const int *>(low.words);
    const __m256i bit31 = _mm256_set1_epi32(31), one = _mm256_set1_epi32(1);
    const __m256i index_lo = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(h.rg));
    const __m256i index_hi = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(h.rg, 1));
    const __m256i bit_lo = _mm256_srlv_epi32(_mm256_i32gather_epi32(words, _mm256_srli_epi32(index_lo, 5), 4),
                                             _mm256_and_si256(index_lo, bit31));
    const __m256i bit_hi = _mm256_srlv_epi32(_mm256_i32gather_epi32(words, _mm256_srli_epi32(index_hi, 5), 4),
                                             _mm256_and_si256(index_hi, bit31));
    const __m256i bits = _mm256_permute4x64_epi64(
        _mm256_packus_epi32(_mm256_and_si256(bit_lo, one), _mm256_and_si256(bit_hi, one)), 0xD8);
    return _mm256_sub_epi16(h.q, _mm256_and_si256(bits, multiple));
}

// Which luma formula a row uses: its correction table and grey levels.
struct LumaTables {
    const LumaLowBits &low;
    const GreyNibbleLanes &grey;
};

// The luma of the 32 pixels at p when some lane may be a multiple of 1000:
// the grey path for grey pixels, else the exact test. Rare in colour
// pictures, so it recomputes what it needs rather than keeping registers
// live through the common path.
__attribute__((target("avx2"), noinline)) void luma32_exact(const uint8_t *p, const LumaTables &tables, bool &grey_run,
                                                            __m256i *luma)
{
    const Pixels32 px = load_pixels(p);
    const __m256i blue = blue_bytes(px);
    if (all_grey(px, blue)) {
        grey_run = true;
        *luma = grey_luma(blue, tables.grey);
        return;
    }
    const LumaHalf lo = luma_half(from_two(px, MASKS.rg[0], 0), _mm256_maddubs_epi16(blue, mask_of(K.blue_even)));
    const LumaHalf hi = luma_half(from_two(px, MASKS.rg[1], 1), _mm256_maddubs_epi16(blue, mask_of(K.blue_odd)));
    const __m256i multiple_lo = exact_multiples(lo), multiple_hi = exact_multiples(hi);
    __m256i q_lo = lo.q, q_hi = hi.q;
    if (!_mm256_testz_si256(_mm256_or_si256(multiple_lo, multiple_hi), _mm256_set1_epi32(-1))) {
        // Grey lanes (R | G << 8 equal to B * 257) find their bit in the
        // grey tables: the byte path gives v or v - 1, so v minus it is
        // the bit. Any other multiple needs the full table.
        const __m256i blue_lo = _mm256_and_si256(blue, _mm256_set1_epi16(0x00FF));
        const __m256i blue_hi = _mm256_srli_epi16(blue, 8);
        const __m256i grey_lo = _mm256_cmpeq_epi16(lo.rg, _mm256_or_si256(blue_lo, _mm256_slli_epi16(blue_lo, 8)));
        const __m256i grey_hi = _mm256_cmpeq_epi16(hi.rg, _mm256_or_si256(blue_hi, _mm256_slli_epi16(blue_hi, 8)));
        if (_mm256_testc_si256(grey_lo, multiple_lo) && _mm256_testc_si256(grey_hi, multiple_hi)) {
            // Mostly grey pixels, as where a grey area starts: try the
            // grey path first on the next step.
            grey_run = true;
            const __m256i bits = _mm256_sub_epi8(blue, grey_luma(blue, tables.grey));
            q_lo = _mm256_sub_epi16(q_lo,
                                    _mm256_and_si256(_mm256_and_si256(bits, _mm256_set1_epi16(0x00FF)), multiple_lo));
            q_hi = _mm256_sub_epi16(q_hi, _mm256_and_si256(_mm256_srli_epi16(bits, 8), multiple_hi));
        } else {
            q_lo = gathered(lo, multiple_lo, tables.low);
            q_hi = gathered(hi, multiple_hi, tables.low);
        }
    }
    *luma = _mm256_or_si256(q_lo, _mm256_slli_epi16(q_hi, 8));
}

// The luma of the 32 pixels at p, interleaved order in each lane.
// `grey_run` is true when the previous pixels were grey.
CAMFX_AVX2_INLINE __m256i luma32(const uint8_t *p, const LumaTables &tables, bool &grey_run)
{
    const Pixels32 px = load_pixels(p);
    const __m256i blue = blue_bytes(px);
    if (grey_run) {
        if (all_grey(px, blue))
            return grey_luma(blue, tables.grey);
        grey_run = false;
    }
    // B of pixels 0..7 sits in the even bytes of `blue`, of 8..15 in the odd.
    const LumaHalf lo = luma_half(from_two(px, MASKS.rg[0], 0), _mm256_maddubs_epi16(blue, mask_of(K.blue_even)));
    const LumaHalf hi = luma_half(from_two(px, MASKS.rg[1], 1), _mm256_maddubs_epi16(blue, mask_of(K.blue_odd)));
    const __m256i candidates = _mm256_min_epu16(multiple_candidates(lo), multiple_candidates(hi));
    if (_mm256_movemask_epi8(_mm256_cmpeq_epi16(candidates, _mm256_setzero_si256())) != 0) {
        __m256i luma;
        luma32_exact(p, tables, grey_run, &luma);
        return luma;
    }
    return _mm256_or_si256(lo.q, _mm256_slli_epi16(hi.q, 8));
}

const LumaTables RBG_TABLES = {LUMA_RBG_LOW, GREY_RBG_LANES};
const LumaTables BGR_TABLES = {LUMA_BGR_LOW, GREY_BGR_LANES};

CAMFX_AVX2 void gray_rgb24_avx2(uint8_t *frame, int32_t n)
{
    bool grey_run = false;
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        uint8_t *p = frame + 3 * i;
        const __m256i luma = luma32(p, RBG_TABLES, grey_run);
#  pragma GCC unroll 3
        for (int k = 0; k < 3; ++k)
            store_two(p + 16 * k, _mm256_shuffle_epi8(luma, mask_of(MASKS.triple[k])));
    }
    for (; i < n; ++i) {
        uint8_t *pixel = frame + 3 * i;
        pixel[0] = pixel[1] = pixel[2] = luma_rbg_int(pixel[0], pixel[1], pixel[2]);
    }
}

// The ramp of 16 output bytes per lane (channels by position) from their
// luma. With ~L = 255 - L: R = 4 (L - 128) and B = 4 (127 - L) = 4 (~L - 128),
// G = 4 min(L, ~L), each difference saturated at 0 and each product at 255.
CAMFX_AVX2_INLINE __m256i ramp(__m256i luma, int k)
{
    const __m256i t = _mm256_min_epu8(_mm256_xor_si256(luma, mask_of(MASKS.ramp_flip_a[k])),
                                      _mm256_xor_si256(luma, mask_of(MASKS.ramp_flip_b[k])));
    const __m256i once = _mm256_subs_epu8(t, mask_of(MASKS.ramp_less[k]));
    const __m256i twice = _mm256_adds_epu8(once, once);
    return _mm256_adds_epu8(twice, twice);
}

CAMFX_AVX2 void pseudo_avx2(const uint8_t *src, uint8_t *dst, int32_t n)
{
    bool grey_run = false;
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i luma = luma32(src + 3 * i, BGR_TABLES, grey_run);
#  pragma GCC unroll 3
        for (int k = 0; k < 3; ++k)
            store_two(dst + 3 * i + 16 * k, ramp(_mm256_shuffle_epi8(luma, mask_of(MASKS.triple[k])), k));
    }
    for (; i < n; ++i)
        pseudo_ramp(luma_bgr_int(src[3 * i], src[3 * i + 1], src[3 * i + 2]), dst + 3 * i);
}

CAMFX_AVX2 void luma_bgr_row_avx2_impl(const uint8_t *rgb, uint8_t *luma, int32_t n)
{
    bool grey_run = false;
    int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i l = _mm256_shuffle_epi8(luma32(rgb + 3 * i, BGR_TABLES, grey_run), mask_of(MASKS.plane));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(luma + i), l);
    }
    for (; i < n; ++i)
        luma[i] = luma_bgr_int(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

// U and V of `pairs` YUY2 pixel pairs become neutral.
CAMFX_AVX2 void gray_yuy2_avx2(uint8_t *frame, int32_t pairs)
{
    const __m256i keep_luma = _mm256_set1_epi32(0x00FF00FF);
    const __m256i neutral = _mm256_set1_epi32((NEUTRAL_CHROMA << 24) | (NEUTRAL_CHROMA << 8));
    int64_t i = 0;
    for (; i + 8 <= pairs; i += 8) {
        __m256i *p = reinterpret_cast<__m256i *>(frame + 4 * i);
        _mm256_storeu_si256(p, _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(p), keep_luma), neutral));
    }
    for (; i < pairs; ++i) {
        frame[4 * i + 1] = NEUTRAL_CHROMA;
        frame[4 * i + 3] = NEUTRAL_CHROMA;
    }
}

void gray_yuy2_sse2(uint8_t *frame, int32_t pairs)
{
    const __m128i keep_luma = _mm_set1_epi32(0x00FF00FF);
    const __m128i neutral = _mm_set1_epi32((NEUTRAL_CHROMA << 24) | (NEUTRAL_CHROMA << 8));
    int64_t i = 0;
    for (; i + 4 <= pairs; i += 4) {
        __m128i *p = reinterpret_cast<__m128i *>(frame + 4 * i);
        _mm_storeu_si128(p, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(p), keep_luma), neutral));
    }
    for (; i < pairs; ++i) {
        frame[4 * i + 1] = NEUTRAL_CHROMA;
        frame[4 * i + 3] = NEUTRAL_CHROMA;
    }
}

// Every block of an iteration is read before any is written, and dst is
// never ahead of src (see the negative kernels below), so src == dst, or dst
// behind src, gives what the byte-by-byte definition gives.
CAMFX_AVX2 void negative_avx2(const uint8_t *src, uint8_t *dst, int64_t bytes)
{
    const __m256i ones = _mm256_set1_epi32(-1);
    int64_t i = 0;
    for (; i + 128 <= bytes; i += 128) {
        __m256i v[4];
        for (int k = 0; k < 4; ++k)
            v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i + 32 * k));
        for (int k = 0; k < 4; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i + 32 * k), _mm256_xor_si256(v[k], ones));
    }
    for (; i + 32 <= bytes; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(src + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(dst + i), _mm256_xor_si256(v, ones));
    }
    for (; i < bytes; ++i)
        dst[i] = (uint8_t)(255 - src[i]);
}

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

// True when dst starts inside src's bytes after src itself: the definition
// then reads bytes it has already written, which only the plain loop does.
bool dst_ahead_in_src(const uint8_t *src, const uint8_t *dst, int64_t bytes)
{
    const uintptr_t s = (uintptr_t)src, d = (uintptr_t)dst;
    return d > s && d - s < (uintptr_t)bytes;
}

} // namespace

bool fx_video_gray_sse2(uint8_t *frame, int32_t width, int32_t height, int32_t format)
{
    if (format != CAMFX_EFFECT_YUY2)
        return false;
    gray_yuy2_sse2(frame, pixel_count(width, height) / 2);
    return true;
}

bool fx_video_gray_avx2(uint8_t *frame, int32_t width, int32_t height, int32_t format)
{
    const int32_t n = pixel_count(width, height);
    if (format == CAMFX_EFFECT_RGB24)
        gray_rgb24_avx2(frame, n);
    else if (format == CAMFX_EFFECT_YUY2)
        gray_yuy2_avx2(frame, n / 2);
    else
        return false;
    return true;
}

bool fx_video_negative_sse2(const uint8_t *src, uint8_t *dst, int64_t bytes)
{
    if (dst_ahead_in_src(src, dst, bytes))
        return false;
    negative_sse2(src, dst, bytes);
    return true;
}

bool fx_video_negative_avx2(const uint8_t *src, uint8_t *dst, int64_t bytes)
{
    if (dst_ahead_in_src(src, dst, bytes))
        return false;
    negative_avx2(src, dst, bytes);
    return true;
}

bool fx_video_pseudo_avx2(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    const int32_t n = pixel_count(width, height);
    // A block reads its 48 bytes before writing them, which equals the
    // pixel-by-pixel definition unless dst starts inside src after src.
    if (dst_ahead_in_src(src, dst, 3 * (int64_t)n))
        return false;
    pseudo_avx2(src, dst, n);
    return true;
}

void luma_bgr_row_avx2(const uint8_t *rgb, uint8_t *luma, int32_t n)
{
    luma_bgr_row_avx2_impl(rgb, luma, n);
}

#endif
