// Row-kernel versions of the relief effects, equal byte for byte to the
// plain loops of relief.cpp. The YUV paths run along a row's luma with
// vectors where the build has them; each vector reads its own bytes of the
// row being rewritten and bytes of a row not yet rewritten, so in place the
// vectors must not overlap and a scalar loop finishes the row. In YUY2 the
// chroma bytes between the luma get their 128 in the same pass. The RGB24
// paths take the luma plane a row at a time, in integers (colour_luma.h;
// 32 pixels at a time with AVX2, see colour_fast.cpp), each row just before
// the first write that would change its input, and write the grey pixels
// of the row that then has both its luma rows, while they are in the cache.
#include "effects/relief.h"

#ifdef CAMFX_X86_KERNELS

#  include <string.h>

#  include "effects/colour.h"
#  include "effects/colour_luma.h"
#  include "effects/vector_ops.h"
#  include "frame/frame.h"
#  include "frame/planes.h"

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

// relief_value of every byte: with a and b moved to signed bytes
// (a - 128, b - 128), the saturating difference is a - b limited to
// -128..127, and moving it back adds the 128.
CAMFX_INLINE vec::u8x16 relief_vector(vec::u8x16 a, vec::u8x16 b)
{
    const __m128i flip = _mm_set1_epi8((char)0x80);
    return (vec::u8x16)_mm_xor_si128(_mm_subs_epi8(_mm_xor_si128((__m128i)a, flip), _mm_xor_si128((__m128i)b, flip)),
                                     flip);
}

CAMFX_TARGET_AVX2 CAMFX_INLINE __m256i relief_vector_avx2(__m256i a, __m256i b)
{
    const __m256i flip = _mm256_set1_epi8((char)0x80);
    return _mm256_xor_si256(_mm256_subs_epi8(_mm256_xor_si256(a, flip), _mm256_xor_si256(b, flip)), flip);
}

// Byte shuffles from one byte per pixel to 16 B, G, R pixels (48 bytes
// in three vectors).
struct PixelShuffles {
    uint8_t triple[3][16]; // [output vector]: each value into three bytes
};

constexpr PixelShuffles make_pixel_shuffles()
{
    PixelShuffles t = {};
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

// 32 grey values (pixels 0..15 in the low lane, 16..31 in the high one)
// into the 96 bytes of 32 pixels.
CAMFX_TARGET_AVX2 CAMFX_INLINE void store_grey32(uint8_t *p, __m256i v)
{
    for (int k = 0; k < 3; ++k) {
        const __m256i t = _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(mask_of(PIXEL_SHUFFLES.triple[k])));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 16 * k), _mm256_castsi256_si128(t));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(p + 48 + 16 * k), _mm256_extracti128_si256(t, 1));
    }
}

struct ReliefKernel {
    CAMFX_TARGET_AVX2 CAMFX_INLINE static __m256i apply(__m256i a, __m256i b) { return relief_vector_avx2(a, b); }
};

// max(a - b, 0) / 2.
struct WobbleKernel {
    CAMFX_TARGET_AVX2 CAMFX_INLINE static __m256i apply(__m256i a, __m256i b)
    {
        return _mm256_and_si256(_mm256_srli_epi16(_mm256_subs_epu8(a, b), 1), _mm256_set1_epi8(0x7F));
    }
};

// Grey pixels x .. end - 1 of output row p, 32 at a time. The last step
// ends at `end` and may repeat pixels of the one before: its inputs are
// luma rows, which the output does not change. Returns where the scalar
// loop takes over (x itself for rows shorter than a step).
template <typename Kernel>
CAMFX_TARGET_AVX2 int64_t grey_row_avx2(const uint8_t *l, const uint8_t *other, uint8_t *p, int64_t x, int64_t end)
{
    if (end - x < 32)
        return x;
    for (;; x += 32) {
        if (x + 32 > end)
            x = end - 32;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(l + x));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(other + x));
        store_grey32(p + 3 * x, Kernel::apply(a, b));
        if (x + 32 == end)
            return end;
    }
}

// luma_bgr of the n pixels of an RGB24 row.
template <bool avx2>
void luma_row(const uint8_t *rgb, uint8_t *luma, int64_t n)
{
    if (avx2) {
        luma_bgr_row_avx2(rgb, luma, (int32_t)n);
        return;
    }
    for (int64_t i = 0; i < n; ++i)
        luma[i] = luma_bgr_int(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
}

template <bool avx2>
void fill_luma(const uint8_t *frame, int64_t stride, uint8_t *luma, int32_t width, int32_t height)
{
    for (int32_t y = 0; y < height; ++y)
        luma_row<avx2>(frame + (int64_t)y * stride, luma + (int64_t)y * width, width);
}

// Grey pixels x .. end - 1 of output row p from luma rows l and other:
// relief_value of the two, or for Wobble half the positive difference.
template <bool avx2>
void relief_grey_row(const uint8_t *l, const uint8_t *other, uint8_t *p, int64_t x, int64_t end)
{
    if (avx2)
        x = grey_row_avx2<ReliefKernel>(l, other, p, x, end);
    for (; x < end; ++x)
        write_grey(p + 3 * x, relief_byte(l[x], other[x]));
}

template <bool avx2>
void wobble_grey_row(const uint8_t *l, const uint8_t *back, uint8_t *p, int64_t x, int64_t end)
{
    if (avx2)
        x = grey_row_avx2<WobbleKernel>(l, back, p, x, end);
    for (; x < end; ++x)
        write_grey(p + 3 * x, wobble_byte(l[x], back[x]));
}

// The kinds of row: a Y plane row, or a YUY2 row (luma at the even bytes,
// chroma set to 128). `other` is the neighbouring row, already moved by
// the column shift of the effect (one pixel left of the row below for
// Relievo, one right of the row above for Engrave), so that byte i of the
// output pairs with byte i of `other`.
enum RowKind { PLANE_ROW, YUY2_ROW };

// Bytes i .. end - 1 of `row` a whole vector at a time; returns where the
// scalar loop takes over (end, or i for runs shorter than a vector). The
// last vector ends at end and overlaps its predecessor: it is computed
// before the row's first store, while all of its input is unchanged, and
// stored last. (i and end are even for YUY2 rows, so the odd lanes are the
// chroma.)
template <typename V, RowKind kind>
CAMFX_INLINE V relief_at(const uint8_t *row, const uint8_t *other, int64_t at)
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

// relief_at and relief_span with 32-byte vectors.
template <RowKind kind>
CAMFX_TARGET_AVX2 CAMFX_INLINE __m256i relief_at_avx2(const uint8_t *row, const uint8_t *other, int64_t at)
{
    const __m256i out = relief_vector_avx2(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + at)),
                                           _mm256_loadu_si256(reinterpret_cast<const __m256i *>(other + at)));
    if (kind == PLANE_ROW)
        return out;
    return _mm256_or_si256(_mm256_and_si256(out, _mm256_set1_epi16(0x00FF)),
                           _mm256_set1_epi16((short)(NEUTRAL_CHROMA << 8)));
}

template <RowKind kind>
CAMFX_TARGET_AVX2 int64_t relief_span_avx2(uint8_t *row, const uint8_t *other, int64_t i, int64_t end)
{
    if (end - i < 32)
        return i;
    const __m256i last = relief_at_avx2<kind>(row, other, end - 32);
    for (; i + 32 <= end; i += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + i), relief_at_avx2<kind>(row, other, i));
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(row + end - 32), last);
    return end;
}

// Rewrites bytes i .. end - 1 of `row` against `other`. For YUY2 rows i is
// even: even bytes are luma, odd ones chroma.
template <bool avx2, RowKind kind>
void relief_row(uint8_t *row, const uint8_t *other, int64_t i, int64_t end)
{
    if (avx2)
        i = relief_span_avx2<kind>(row, other, i, end);
    i = relief_span<vec::u8x16, kind>(row, other, i, end);
    for (; i < end; ++i) {
        if (kind == YUY2_ROW && (i & 1))
            row[i] = NEUTRAL_CHROMA;
        else
            row[i] = relief_byte(row[i], other[i]);
    }
}

template <bool avx2>
bool relievo(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t layout)
{
    if (is_quad_layout(layout))
        return false;
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    const int64_t w = width;
    if (layout == CAMFX_LAYOUT_BGR) {
        if (n != w * height) // beyond 2^32 pixels the 32-bit count wraps
            return false;
        // Row by row: the luma of row y + 1 is taken before row y is
        // written, and row y + 1 itself is written only after the luma of
        // row y + 2, so every difference uses input values while the rows
        // are still in the cache.
        luma_row<avx2>(frame, luma_buffer, w);
        for (int32_t y = 0; y + 1 < height; ++y) {
            const uint8_t *l = luma_buffer + y * w;
            luma_row<avx2>(frame + (y + 1) * stride, luma_buffer + (y + 1) * w, w);
            relief_grey_row<avx2>(l, l + w - 1, frame + y * stride, 1, w);
        }
        return true;
    }
    // Top to bottom: row y is finished before row y + 1, its only other
    // input, changes.
    if (layout == CAMFX_LAYOUT_I420) {
        for (int32_t y = 0; y + 1 < height; ++y) {
            uint8_t *row = frame + y * stride;
            relief_row<avx2, PLANE_ROW>(row, row + stride - 1, 1, w);
        }
        return true;
    }
    // YUY2: pixels 1 .. width - 1 of a row are its bytes 2 .. 2 width - 1,
    // chroma included; pixel 0's chroma and the last row's are set after.
    const int64_t row_bytes = 2 * w;
    for (int32_t y = 0; y + 1 < height; ++y) {
        uint8_t *row = frame + y * stride;
        relief_row<avx2, YUY2_ROW>(row, row + stride - 2, 2, row_bytes);
        row[1] = NEUTRAL_CHROMA;
    }
    set_odd_bytes(frame + (height - 1) * stride, w, NEUTRAL_CHROMA);
    return true;
}

template <bool avx2>
bool engrave(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height, int32_t layout)
{
    if (is_quad_layout(layout))
        return false;
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    const int64_t w = width;
    if (layout == CAMFX_LAYOUT_BGR) {
        if (n != w * height)
            return false;
        // Row by row: row y's luma is taken before row y is written, and
        // row y - 1's was taken before it was.
        luma_row<avx2>(frame, luma_buffer, w);
        for (int32_t y = 1; y < height; ++y) {
            const uint8_t *l = luma_buffer + y * w;
            luma_row<avx2>(frame + y * stride, luma_buffer + y * w, w);
            relief_grey_row<avx2>(l, l - w + 1, frame + y * stride, 0, w - 1);
        }
        return true;
    }
    // Bottom to top, so that the row above is still the input.
    if (layout == CAMFX_LAYOUT_I420) {
        for (int32_t y = height - 1; y >= 1; --y) {
            uint8_t *row = frame + y * stride;
            relief_row<avx2, PLANE_ROW>(row, row - stride + 1, 0, w - 1);
        }
        return true;
    }
    // YUY2: pixels 0 .. width - 2 are bytes 0 .. 2 width - 3; the last
    // pixel's chroma and row 0's are set after.
    const int64_t row_bytes = 2 * w;
    for (int32_t y = height - 1; y >= 1; --y) {
        uint8_t *row = frame + y * stride;
        relief_row<avx2, YUY2_ROW>(row, row - stride + 2, 0, row_bytes - 2);
        row[row_bytes - 1] = NEUTRAL_CHROMA;
    }
    set_odd_bytes(frame, w, NEUTRAL_CHROMA);
    return true;
}

template <bool avx2>
bool wobble(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t ds, uint8_t *luma_buffer, int32_t width,
            int32_t height, int32_t layout)
{
    if (layout != CAMFX_LAYOUT_BGR)
        return false;
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    const int64_t w = width;
    if (n != w * height)
        return false;
    // Row by row when dst is src or apart from it: row y is written after
    // its own luma and those above it are taken, and writes no other row of
    // src. A dst that overlaps src elsewhere gets the whole luma plane first.
    const bool rows = (dst == src && ds == ss) || !planes_overlap(src, ss, dst, ds, height, 3 * w);
    if (!rows)
        fill_luma<avx2>(src, ss, luma_buffer, width, height);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t *l = luma_buffer + y * w;
        if (rows)
            luma_row<avx2>(src + y * ss, luma_buffer + y * w, w);
        if (y >= 2)
            wobble_grey_row<avx2>(l, l - 2 * w - 2, dst + y * ds, 2, w);
    }
    return true;
}

} // namespace

bool fx_video_relievo_sse2(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                           int32_t layout)
{
    return relievo<false>(frame, stride, luma_buffer, width, height, layout);
}

bool fx_video_engrave_sse2(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                           int32_t layout)
{
    return engrave<false>(frame, stride, luma_buffer, width, height, layout);
}

bool fx_video_wobble_sse2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride,
                          uint8_t *luma_buffer, int32_t width, int32_t height, int32_t layout)
{
    return wobble<false>(src, src_stride, dst, dst_stride, luma_buffer, width, height, layout);
}

bool fx_video_relievo_avx2(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                           int32_t layout)
{
    return relievo<true>(frame, stride, luma_buffer, width, height, layout);
}

bool fx_video_engrave_avx2(uint8_t *frame, int64_t stride, uint8_t *luma_buffer, int32_t width, int32_t height,
                           int32_t layout)
{
    return engrave<true>(frame, stride, luma_buffer, width, height, layout);
}

bool fx_video_wobble_avx2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride,
                          uint8_t *luma_buffer, int32_t width, int32_t height, int32_t layout)
{
    return wobble<true>(src, src_stride, dst, dst_stride, luma_buffer, width, height, layout);
}

#endif
