// Row-kernel versions of the relief effects, equal byte for byte to the
// plain loops of relief.cpp. The YUV paths run along a row's luma with
// vectors where the build has them; each vector reads its own bytes of the
// row being rewritten and bytes of a row not yet rewritten, so in place the
// vectors must not overlap and a scalar loop finishes the row. In YUY2 the
// chroma bytes between the luma get their 128 in the same pass. The RGB24
// paths compute the luma plane in integers (colour_luma.h), 16 pixels at a
// time with AVX2, and then write grey pixels from it.
#include <string.h>

#include "effects/colour_luma.h"
#include "effects/effect_common.h"
#include "effects/relief.h"
#include "effects/vector_ops.h"
#include "platform/cpu.h"

#ifdef CAMFX_VECTOR_KERNELS
#include <immintrin.h>
#endif

namespace {

// relief_value(a, b) for every difference a - b, indexed by a - b + 255:
// a lookup instead of two clamps, whose branches random pictures defeat.
struct ReliefTable {
    uint8_t value[511];
};

constexpr ReliefTable make_relief_table()
{
    ReliefTable t = {};
    for (int32_t d = -255; d <= 255; ++d)
        t.value[d + 255] = (uint8_t)clamp_int32(d + 128, 0, 255);
    return t;
}

constexpr ReliefTable RELIEF_TABLE = make_relief_table();

inline uint8_t relief_byte(int32_t a, int32_t b)
{
    return RELIEF_TABLE.value[a - b + 255];
}

// Wobble's max(d, 0) / 2 without a branch.
inline uint8_t wobble_byte(int32_t a, int32_t b)
{
    const int32_t d = a - b;
    return (uint8_t)((d & ~(d >> 31)) >> 1);
}

inline void write_grey(uint8_t *p, uint8_t v)
{
    p[0] = v;
    p[1] = v;
    p[2] = v;
}

#ifdef CAMFX_VECTOR_KERNELS

template <typename V> CAMFX_INLINE V relief_vector(V a, V b)
{
    const V mid = vec::splat<V>(128);
    const V up = vec::min(a - b, vec::splat<V>(127)) + mid;
    const V down = mid - vec::min(b - a, mid);
    return a >= b ? up : down;
}

// Byte shuffles between 16 B, G, R pixels (48 bytes in three vectors) and
// one byte per pixel; 0x80 clears a lane.
struct PixelShuffles {
    uint8_t split[3][3][16]; // [channel][source vector]
    uint8_t triple[3][16];   // [output vector]: each value into three bytes
};

constexpr PixelShuffles make_pixel_shuffles()
{
    PixelShuffles t = {};
    for (int c = 0; c < 3; ++c)
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 16; ++i) {
                const int from = 3 * i + c;
                t.split[c][k][i] = (uint8_t)(from / 16 == k ? from % 16 : 0x80);
            }
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i)
            t.triple[k][i] = (uint8_t)((16 * k + i) / 3);
    return t;
}

alignas(16) constexpr PixelShuffles PIXEL_SHUFFLES = make_pixel_shuffles();

CAMFX_TARGET_AVX2 inline __m128i mask_of(const uint8_t *bytes)
{
    return _mm_load_si128(reinterpret_cast<const __m128i *>(bytes));
}

CAMFX_TARGET_AVX2 inline __m128i channel_of(__m128i a0, __m128i a1, __m128i a2, int c)
{
    const __m128i x0 = _mm_shuffle_epi8(a0, mask_of(PIXEL_SHUFFLES.split[c][0]));
    const __m128i x1 = _mm_shuffle_epi8(a1, mask_of(PIXEL_SHUFFLES.split[c][1]));
    const __m128i x2 = _mm_shuffle_epi8(a2, mask_of(PIXEL_SHUFFLES.split[c][2]));
    return _mm_or_si128(_mm_or_si128(x0, x1), x2);
}

// The correction bits: bit G * 256 + R of LUMA_BGR_LOW
// (colour_luma.h) for 8 pixels, as 32-bit lanes.
CAMFX_TARGET_AVX2 inline __m256i low_bits(__m128i g8, __m128i r8)
{
    const __m256i index = _mm256_add_epi32(_mm256_slli_epi32(_mm256_cvtepu8_epi32(g8), 8), _mm256_cvtepu8_epi32(r8));
    const __m256i words = _mm256_i32gather_epi32(reinterpret_cast<const int *>(LUMA_BGR_LOW.words),
                                                 _mm256_srli_epi32(index, 5), 4);
    return _mm256_and_si256(_mm256_srlv_epi32(words, _mm256_and_si256(index, _mm256_set1_epi32(31))),
                            _mm256_set1_epi32(1));
}

// s = 299 R + 587 G + 114 B of 8 pixels as 32-bit lanes, from the pairs
// (R, G) and (B, 0) of 16-bit multiply-adds.
CAMFX_TARGET_AVX2 inline __m256i weighted_sum(__m128i rg, __m128i b0)
{
    const __m256i red_green = _mm256_madd_epi16(_mm256_cvtepu8_epi16(rg), _mm256_set1_epi32(299 | (587 << 16)));
    return _mm256_add_epi32(red_green, _mm256_madd_epi16(_mm256_cvtepu8_epi16(b0), _mm256_set1_epi32(114)));
}

// luma_bgr of 16 pixels: q = s / 1000 = (s >> 3) / 125, the latter as
// ((s >> 3) * 33555) >> 22 in 16-bit lanes (exact for s >> 3 up to 31875),
// less the correction bit where s is a multiple of 1000.
CAMFX_TARGET_AVX2 inline __m128i colour_luma(__m128i b, __m128i g, __m128i r)
{
    const __m128i zero = _mm_setzero_si128();
    const __m256i s0 = weighted_sum(_mm_unpacklo_epi8(r, g), _mm_unpacklo_epi8(b, zero));
    const __m256i s1 = weighted_sum(_mm_unpackhi_epi8(r, g), _mm_unpackhi_epi8(b, zero));
    // 16-bit lanes in pixel order.
    const __m256i x = _mm256_permute4x64_epi64(_mm256_packus_epi32(_mm256_srli_epi32(s0, 3), _mm256_srli_epi32(s1, 3)), 0xD8);
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i low3 = _mm256_permute4x64_epi64(
        _mm256_packus_epi32(_mm256_and_si256(s0, seven), _mm256_and_si256(s1, seven)), 0xD8);
    __m256i q = _mm256_srli_epi16(_mm256_mulhi_epu16(x, _mm256_set1_epi16((short)33555)), 6);
    const __m256i exact = _mm256_and_si256(_mm256_cmpeq_epi16(low3, _mm256_setzero_si256()),
                                           _mm256_cmpeq_epi16(x, _mm256_mullo_epi16(q, _mm256_set1_epi16(125))));
    if (!_mm256_testz_si256(exact, exact)) {
        const __m256i bits = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(low_bits(g, r), low_bits(_mm_srli_si128(g, 8), _mm_srli_si128(r, 8))), 0xD8);
        q = _mm256_sub_epi16(q, _mm256_and_si256(bits, exact));
    }
    return _mm_packus_epi16(_mm256_castsi256_si128(q), _mm256_extracti128_si256(q, 1));
}

// Luma of 16 grey pixels (v, v, v): v, or v - 1 for the levels whose bit
// is set in GREY_BGR_LOW (byte v / 8, bit v % 8), looked up with shuffles.
CAMFX_TARGET_AVX2 inline __m128i grey_luma(__m128i v)
{
    alignas(16) static constexpr uint8_t POWERS[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const __m128i index = _mm_and_si128(_mm_srli_epi16(v, 3), _mm_set1_epi8(31));
    const __m128i low = _mm_shuffle_epi8(mask_of(GREY_BGR_LOW.bytes), index);
    const __m128i high = _mm_shuffle_epi8(mask_of(GREY_BGR_LOW.bytes + 16), index);
    const __m128i byte = _mm_blendv_epi8(low, high, _mm_cmpgt_epi8(index, _mm_set1_epi8(15)));
    const __m128i power = _mm_shuffle_epi8(mask_of(POWERS), _mm_and_si128(v, _mm_set1_epi8(7)));
    const __m128i set = _mm_cmpeq_epi8(_mm_and_si128(byte, power), power);
    return _mm_add_epi8(v, set);
}

// Luma of 16 pixels.
CAMFX_TARGET_AVX2 void luma_block(const uint8_t *frame, uint8_t *luma)
{
    const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frame));
    const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frame + 16));
    const __m128i a2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(frame + 32));
    const __m128i b = channel_of(a0, a1, a2, 0), g = channel_of(a0, a1, a2, 1), r = channel_of(a0, a1, a2, 2);
    const __m128i grey = _mm_and_si128(_mm_cmpeq_epi8(b, g), _mm_cmpeq_epi8(g, r));
    if (_mm_movemask_epi8(grey) == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(luma), grey_luma(g));
        return;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i *>(luma), colour_luma(b, g, r));
}

// 16 grey values into the 48 bytes of 16 pixels.
CAMFX_TARGET_AVX2 inline void store_grey_block(uint8_t *p, vec::u8x16 v)
{
    for (int k = 0; k < 3; ++k)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * k),
                         _mm_shuffle_epi8((__m128i)v, mask_of(PIXEL_SHUFFLES.triple[k])));
}

CAMFX_TARGET_AVX2 int64_t relief_grey_avx2(const uint8_t *l, const uint8_t *other, uint8_t *p, int64_t x,
                                           int64_t end)
{
    for (; x + 16 <= end; x += 16)
        store_grey_block(p + 3 * x, relief_vector(vec::load<vec::u8x16>(l + x), vec::load<vec::u8x16>(other + x)));
    return x;
}

CAMFX_TARGET_AVX2 int64_t wobble_grey_avx2(const uint8_t *l, const uint8_t *back, uint8_t *p, int64_t x,
                                           int64_t end)
{
    for (; x + 16 <= end; x += 16) {
        const vec::u8x16 a = vec::load<vec::u8x16>(l + x), b = vec::load<vec::u8x16>(back + x);
        store_grey_block(p + 3 * x, a > b ? (vec::u8x16)((a - b) >> 1) : vec::splat<vec::u8x16>(0));
    }
    return x;
}

#endif

void fill_luma(const uint8_t *frame, uint8_t *luma, int32_t n)
{
    int64_t i = 0;
#ifdef CAMFX_VECTOR_KERNELS
    if (cpu_level() >= CPU_AVX2)
        for (; i + 16 <= n; i += 16)
            luma_block(frame + 3 * i, luma + i);
#endif
    for (; i < n; ++i)
        luma[i] = luma_bgr_int(frame[3 * i], frame[3 * i + 1], frame[3 * i + 2]);
}

// Grey pixels x .. end - 1 of output row p from luma rows l and other:
// relief_value of the two, or for Wobble half the positive difference.
void relief_grey_row(const uint8_t *l, const uint8_t *other, uint8_t *p, int64_t x, int64_t end)
{
#ifdef CAMFX_VECTOR_KERNELS
    if (cpu_level() >= CPU_AVX2)
        x = relief_grey_avx2(l, other, p, x, end);
#endif
    for (; x < end; ++x)
        write_grey(p + 3 * x, relief_byte(l[x], other[x]));
}

void wobble_grey_row(const uint8_t *l, const uint8_t *back, uint8_t *p, int64_t x, int64_t end)
{
#ifdef CAMFX_VECTOR_KERNELS
    if (cpu_level() >= CPU_AVX2)
        x = wobble_grey_avx2(l, back, p, x, end);
#endif
    for (; x < end; ++x)
        write_grey(p + 3 * x, wobble_byte(l[x], back[x]));
}

// The kinds of row: a Y plane row, or a YUY2 row (luma at the even bytes,
// chroma set to 128). `other` is the neighbouring row, already moved by
// the column shift of the effect (one pixel left of the row below for
// Relievo, one right of the row above for Engrave), so that byte i of the
// output pairs with byte i of `other`.
enum RowKind { PLANE_ROW, YUY2_ROW };

#ifdef CAMFX_VECTOR_KERNELS

// Bytes i .. end - 1 of `row` a whole vector at a time; returns where the
// scalar loop takes over (end, or i for runs shorter than a vector). The
// last vector ends at end and overlaps its predecessor: it is computed
// before the row's first store, while all of its input is unchanged, and
// stored last. (i and end are even for YUY2 rows, so the odd lanes are the
// chroma.)
template <typename V, RowKind kind> CAMFX_INLINE V relief_at(const uint8_t *row, const uint8_t *other, int64_t at)
{
    const V out = relief_vector(vec::load<V>(row + at), vec::load<V>(other + at));
    if (kind == PLANE_ROW)
        return out;
    V odd = {};
    for (uint32_t k = 1; k < sizeof(V); k += 2)
        odd[k] = 0xFF;
    return odd != 0 ? vec::splat<V>(NEUTRAL_CHROMA) : out;
}

template <typename V, RowKind kind>
CAMFX_INLINE int64_t relief_span(uint8_t *row, const uint8_t *other, int64_t i, int64_t end)
{
    const int64_t size = sizeof(V);
    if (end - i < size)
        return i;
    const V last = relief_at<V, kind>(row, other, end - size);
    for (; i + size <= end; i += size)
        vec::store(row + i, relief_at<V, kind>(row, other, i));
    vec::store(row + end - size, last);
    return end;
}

template <RowKind kind>
CAMFX_TARGET_AVX2 int64_t relief_span_avx2(uint8_t *row, const uint8_t *other, int64_t i, int64_t end)
{
    return relief_span<vec::u8x32, kind>(row, other, i, end);
}

#endif

// Rewrites bytes i .. end - 1 of `row` against `other`. For YUY2 rows i is
// even: even bytes are luma, odd ones chroma.
template <RowKind kind> void relief_row(uint8_t *row, const uint8_t *other, int64_t i, int64_t end)
{
#ifdef CAMFX_VECTOR_KERNELS
    if (cpu_level() >= CPU_AVX2)
        i = relief_span_avx2<kind>(row, other, i, end);
    i = relief_span<vec::u8x16, kind>(row, other, i, end);
#endif
    for (; i < end; ++i) {
        if (kind == YUY2_ROW && (i & 1))
            row[i] = NEUTRAL_CHROMA;
        else
            row[i] = relief_byte(row[i], other[i]);
    }
}

} // namespace

int32_t fx_video_relievo_fast(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return 0;
    const int64_t w = width;
    if (format == CAMFX_EFFECT_RGB24) {
        fill_luma(frame, luma_buffer, n);
        for (int32_t y = 0; y + 1 < height; ++y) {
            const uint8_t *l = luma_buffer + y * w;
            relief_grey_row(l, l + w - 1, frame + 3 * y * w, 1, w);
        }
        return 0;
    }
    // Top to bottom: row y is finished before row y + 1, its only other
    // input, changes.
    if (format == CAMFX_EFFECT_I420) {
        for (int32_t y = 0; y + 1 < height; ++y) {
            uint8_t *row = frame + y * w;
            relief_row<PLANE_ROW>(row, row + w - 1, 1, w);
        }
        memset(frame + n, NEUTRAL_CHROMA, (size_t)(n / 2));
        return 0;
    }
    // YUY2: pixels 1 .. width - 1 of a row are its bytes 2 .. 2 width - 1,
    // chroma included; pixel 0's chroma and the last row's are set after.
    const int64_t row_bytes = 2 * w;
    for (int32_t y = 0; y + 1 < height; ++y) {
        uint8_t *row = frame + y * row_bytes;
        relief_row<YUY2_ROW>(row, row + row_bytes - 2, 2, row_bytes);
        row[1] = NEUTRAL_CHROMA;
    }
    set_odd_bytes(frame + (height - 1) * row_bytes, w, NEUTRAL_CHROMA);
    return 0;
}

int32_t fx_video_engrave_fast(uint8_t *frame, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t format)
{
    if (!is_effect_format(format))
        return unknown_format_result(format);
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return 0;
    const int64_t w = width;
    if (format == CAMFX_EFFECT_RGB24) {
        fill_luma(frame, luma_buffer, n);
        for (int32_t y = 1; y < height; ++y) {
            const uint8_t *l = luma_buffer + y * w;
            relief_grey_row(l, l - w + 1, frame + 3 * y * w, 0, w - 1);
        }
        return 0;
    }
    // Bottom to top, so that the row above is still the input.
    if (format == CAMFX_EFFECT_I420) {
        for (int32_t y = height - 1; y >= 1; --y) {
            uint8_t *row = frame + y * w;
            relief_row<PLANE_ROW>(row, row - w + 1, 0, w - 1);
        }
        memset(frame + n, NEUTRAL_CHROMA, (size_t)(n / 2));
        return 0;
    }
    // YUY2: pixels 0 .. width - 2 are bytes 0 .. 2 width - 3; the last
    // pixel's chroma and row 0's are set after.
    const int64_t row_bytes = 2 * w;
    for (int32_t y = height - 1; y >= 1; --y) {
        uint8_t *row = frame + y * row_bytes;
        relief_row<YUY2_ROW>(row, row - row_bytes + 2, 0, row_bytes - 2);
        row[row_bytes - 1] = NEUTRAL_CHROMA;
    }
    set_odd_bytes(frame, w, NEUTRAL_CHROMA);
    return 0;
}

void fx_video_wobble_fast(const uint8_t *src, uint8_t *dst, uint8_t *luma_buffer, int32_t width, int32_t height)
{
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return;
    // The whole luma plane is taken before any write, so dst may be src.
    fill_luma(src, luma_buffer, n);
    const int64_t w = width;
    for (int32_t y = 2; y < height; ++y) {
        const uint8_t *l = luma_buffer + y * w;
        wobble_grey_row(l, l - 2 * w - 2, dst + 3 * y * w, 2, w);
    }
}
