// Row-kernel versions of the neighbourhood filters, equal byte for byte to
// the plain loops of neighbourhood.cpp. Each output byte depends only on
// src, so rows and bytes may be taken in any order: the kernels run along
// whole rows of bytes (every channel at once, the neighbour one pixel away
// being `step` bytes away), with 16-byte vectors (SSE2) or 32-byte ones
// (AVX2) and a scalar loop for the rest of a row. On AVX2 processors the
// blur and the edge filter go down vertical strips instead (see the strip
// kernels), keeping each source row's horizontal result in registers, and
// so does the contour, keeping each source row's neighbour vectors.
//
// The file runs from the scalar pieces through the span kernels, written
// once over the vector type, to the AVX2 kernels (the span instances and
// the strips) and the row loops of each level.
#include "effects/neighbourhood.h"

#ifdef CAMFX_X86_KERNELS

#  include <string.h>

#  include "effects/vector_ops.h"
#  include "frame/frame.h"

namespace {

// The blur is separable and its sums exact: with h(row, i) = row[i - 3] +
// 2 row[i] + row[i + 3] (neighbours 3 bytes apart), output byte i of row y
// is (h(y - 1, i) + 2 h(y, i) + h(y + 1, i)) / 16. Each row's h is made once
// into a ring of three 16-bit rows and used by the three outputs it feeds;
// the rows are taken GAUSS_CHUNK bytes at a time to keep the ring small.
constexpr int64_t GAUSS_CHUNK = 512;

// 255 - (max - min) over the 3x3 window of byte i, neighbours `s` bytes apart.
inline uint8_t edge_byte(const uint8_t *a, const uint8_t *b, const uint8_t *c, int64_t i, int64_t s)
{
    int32_t hi = 0, lo = 255;
    const uint8_t *rows[3] = {a, b, c};
    for (const uint8_t *r : rows)
        for (int64_t k = i - s; k <= i + s; k += s) {
            hi = r[k] > hi ? r[k] : hi;
            lo = r[k] < lo ? r[k] : lo;
        }
    return (uint8_t)(255 - (hi - lo));
}

// Byte offsets of the eight contour neighbours in visiting order (columns
// -1, 0, 1; rows -1, 0, 1 within each; the centre itself never exceeds).
struct ContourOffsets {
    int64_t at[8];
};

// Rows `stride` bytes apart.
ContourOffsets contour_offsets(int64_t stride)
{
    const int64_t r = stride;
    return {{-r - 3, -3, r - 3, -r, r, -r + 3, 3, r + 3}};
}

// Contour of byte j whose window lies inside the frame.
inline uint8_t contour_byte(const uint8_t *src, int64_t j, const ContourOffsets &o)
{
    const uint8_t v = src[j];
    uint8_t m = 0;
    for (int64_t off : o.at)
        if (src[j + off] > v)
            m = src[j + off];
    return (uint8_t)(255 - m);
}

// Span kernels, written once over the vector type: 16-byte vectors for
// SSE2, 32-byte ones in the AVX2 instances below.

// Runs `kernel(i)`, which writes the vector of bytes i .. i + size - 1,
// over i .. end - 1: whole vectors, the last one moved back to end so that
// it overlaps its predecessor (the overlap is written twice with the same
// value, which is why src and dst must be apart). Returns where the scalar
// loop must take over: end, or i when the run is shorter than one vector.
template <int64_t size, typename Kernel>
CAMFX_INLINE int64_t vector_run(int64_t i, int64_t end, Kernel kernel)
{
    if (end - i < size)
        return i;
    for (; i + size <= end; i += size)
        kernel(i);
    if (i < end)
        kernel(end - size);
    return end;
}

template <typename V>
CAMFX_INLINE void edge_vector(const uint8_t *a, const uint8_t *b, const uint8_t *c, uint8_t *d, int64_t i, int64_t s)
{
    {
        V hi = vec::splat<V>(0), lo = vec::splat<V>(255);
        const uint8_t *rows[3] = {a, b, c};
        for (const uint8_t *r : rows) {
            const V left = vec::load<V>(r + i - s), centre = vec::load<V>(r + i), right = vec::load<V>(r + i + s);
            hi = vec::max(hi, vec::max(vec::max(left, centre), right));
            lo = vec::min(lo, vec::min(vec::min(left, centre), right));
        }
        V out = ~(hi - lo);
        // YUY2 (neighbours 2 bytes apart): the odd bytes are chroma and get
        // 128; i is even, so they are the odd lanes.
        if (s == 2) {
            V odd = {};
            for (uint32_t k = 1; k < sizeof(V); k += 2)
                odd[k] = 0xFF;
            out = odd != 0 ? vec::splat<V>(NEUTRAL_CHROMA) : out;
        }
        vec::store(d + i, out);
    }
}

template <typename V>
CAMFX_INLINE void contour_vector(const uint8_t *src, uint8_t *dst, int64_t j, const ContourOffsets &o)
{
    {
        const V v = vec::load<V>(src + j);
        V m = vec::splat<V>(0);
        for (int64_t off : o.at) {
            const V s = vec::load<V>(src + j + off);
            m = s > v ? s : m;
        }
        vec::store(dst + j, ~m);
    }
}

template <typename V>
CAMFX_INLINE int64_t edge_span(const uint8_t *a, const uint8_t *b, const uint8_t *c, uint8_t *d, int64_t i, int64_t end,
                               int64_t s)
{
    return vector_run<sizeof(V)>(i, end, [&](int64_t k) { edge_vector<V>(a, b, c, d, k, s); });
}

template <typename V>
CAMFX_INLINE int64_t contour_span(const uint8_t *src, uint8_t *dst, int64_t j, int64_t end, const ContourOffsets &o)
{
    // A copy whose address the stores to dst cannot reach, so that the
    // offsets stay in registers.
    const ContourOffsets local = o;
    return vector_run<sizeof(V)>(j, end, [&](int64_t k) { contour_vector<V>(src, dst, k, local); });
}

template <typename V>
CAMFX_INLINE int64_t gauss_h_span(const uint8_t *r, uint16_t *out, int64_t count)
{
    using W = typename vec::Wide<V>::type;
    int64_t k = 0;
    for (; k + (int64_t)sizeof(V) <= count; k += sizeof(V)) {
        const W h = vec::widen(vec::load<V>(r + k - 3)) + 2 * vec::widen(vec::load<V>(r + k)) +
                    vec::widen(vec::load<V>(r + k + 3));
        memcpy(out + k, &h, sizeof h);
    }
    return k;
}

template <typename V>
CAMFX_INLINE int64_t gauss_v_span(const uint16_t *a, const uint16_t *b, const uint16_t *c, uint8_t *d, int64_t count)
{
    using W = typename vec::Wide<V>::type;
    int64_t k = 0;
    for (; k + (int64_t)sizeof(V) <= count; k += sizeof(V)) {
        W top, mid, bottom;
        memcpy(&top, a + k, sizeof top);
        memcpy(&mid, b + k, sizeof mid);
        memcpy(&bottom, c + k, sizeof bottom);
        vec::store(d + k, vec::narrow<V>((top + 2 * mid + bottom) >> 4));
    }
    return k;
}

// AVX2 kernels: the span instances, then the strip kernels.

CAMFX_TARGET_AVX2 int64_t edge_span_avx2(const uint8_t *a, const uint8_t *b, const uint8_t *c, uint8_t *d, int64_t i,
                                         int64_t end, int64_t s)
{
    return edge_span<vec::u8x32>(a, b, c, d, i, end, s);
}

CAMFX_TARGET_AVX2 int64_t contour_span_avx2(const uint8_t *src, uint8_t *dst, int64_t j, int64_t end,
                                            const ContourOffsets &o)
{
    return contour_span<vec::u8x32>(src, dst, j, end, o);
}

CAMFX_TARGET_AVX2 int64_t gauss_h_avx2(const uint8_t *r, uint16_t *out, int64_t count)
{
    return gauss_h_span<vec::u8x32>(r, out, count);
}

CAMFX_TARGET_AVX2 int64_t gauss_v_avx2(const uint16_t *a, const uint16_t *b, const uint16_t *c, uint8_t *d,
                                       int64_t count)
{
    return gauss_v_span<vec::u8x32>(a, b, c, d, count);
}

// 16-byte vectors in AVX encoding for the kernels below: on processors
// that split 32-byte operations in two halves they are as fast, and packs
// keep the bytes in order.
CAMFX_TARGET_AVX2 inline __m128i load128(const void *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

CAMFX_TARGET_AVX2 inline void store128(void *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// The strip kernels walk the frame in bands of this many output rows, all
// strips of a band before the next band, so that a band's source rows are
// still in the second-level cache when the next strip reads them.
constexpr int32_t STRIP_BAND = 48;

// A strip's walk down a band reads and writes one cache line per row, rows
// a frame apart, which the hardware does not prefetch: each row asks for
// the next line of the source row it reads and of the row it writes, which
// the strips a line on take up (they would wait on memory for every line
// once the rows leave the cache: 4K frames, or 1080p ones in RGB24).
CAMFX_TARGET_AVX2 inline void prefetch_strips_on(const uint8_t *source, uint8_t *out)
{
    __builtin_prefetch(source + 64);
    __builtin_prefetch(out + 64, 1);
}

// The blur in vertical strips of 32 bytes, the other way round: each
// source row's h(i) = r[i - 3] + 2 r[i] + r[i + 3] (16-bit lanes; the
// first two terms as one byte-pair multiply-add) is formed once, and so is
// q(y) = h(y) + h(y + 1); output row y is (q(y - 1) + q(y)) / 16. Both stay
// in registers, so that an output row costs one source row and no buffer.
// The last strip is moved back to end at the interior's end (src and dst
// are apart). Returns false when the interior is narrower than a strip.
struct RowSums {
    __m128i lo[2], hi[2];
};

CAMFX_TARGET_AVX2 inline RowSums row_sums(const uint8_t *r)
{
    const __m128i zero = _mm_setzero_si128(), one_two = _mm_set1_epi16(0x0201);
    RowSums h;
    for (int32_t k = 0; k < 2; ++k) {
        const __m128i a = load128(r + 16 * k - 3), b = load128(r + 16 * k), c = load128(r + 16 * k + 3);
        h.lo[k] = _mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), one_two), _mm_unpacklo_epi8(c, zero));
        h.hi[k] = _mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), one_two), _mm_unpackhi_epi8(c, zero));
    }
    return h;
}

CAMFX_TARGET_AVX2 inline RowSums add_rows(const RowSums &x, const RowSums &y)
{
    RowSums q;
    for (int32_t k = 0; k < 2; ++k) {
        q.lo[k] = _mm_add_epi16(x.lo[k], y.lo[k]);
        q.hi[k] = _mm_add_epi16(x.hi[k], y.hi[k]);
    }
    return q;
}

CAMFX_TARGET_AVX2 bool gauss_strips_avx2(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t ds, int32_t width,
                                         int32_t height)
{
    const int64_t row = 3 * (int64_t)width, begin = 3, end = row - 3;
    if (end - begin < 32)
        return false;
    for (int32_t y0 = 1; y0 + 1 < height; y0 += STRIP_BAND) {
        const int32_t y1 = min_int32(y0 + STRIP_BAND, height - 1);
        for (int64_t i = begin;; i += 32) {
            if (i + 32 > end)
                i = end - 32;
            RowSums here = row_sums(src + (int64_t)y0 * ss + i);
            RowSums upper = add_rows(row_sums(src + (int64_t)(y0 - 1) * ss + i), here);
            for (int32_t y = y0; y < y1; ++y) {
                const uint8_t *next = src + (int64_t)(y + 1) * ss + i;
                const RowSums below = row_sums(next);
                const RowSums lower = add_rows(here, below);
                uint8_t *out = dst + (int64_t)y * ds + i;
                prefetch_strips_on(next, out);
                for (int32_t k = 0; k < 2; ++k)
                    store128(out + 16 * k,
                             _mm_packus_epi16(_mm_srli_epi16(_mm_add_epi16(upper.lo[k], lower.lo[k]), 4),
                                              _mm_srli_epi16(_mm_add_epi16(upper.hi[k], lower.hi[k]), 4)));
                here = below;
                upper = lower;
            }
            if (i + 32 >= end)
                break;
        }
    }
    return true;
}

// The contour in vertical strips of 16 bytes over columns 1 .. width - 2
// of rows 1 .. height - 2, where the window is the 3x3 neighbourhood. The
// three vectors (left, centre, right neighbours) of each source row are
// loaded and given the sign bit flip once and serve the three output rows
// that use them; with flipped bytes "exceeds the centre" is one signed
// compare. m starts as 0 (flipped: 0x80) and 255 - m is m ^ 0x7F in the
// flipped form. Returns false when the columns are narrower than a strip.
struct RowTriple {
    __m128i left, centre, right;
};

CAMFX_TARGET_AVX2 inline RowTriple row_triple(const uint8_t *p)
{
    const __m128i flip = _mm_set1_epi8((char)0x80);
    return {_mm_xor_si128(load128(p - 3), flip), _mm_xor_si128(load128(p), flip), _mm_xor_si128(load128(p + 3), flip)};
}

CAMFX_TARGET_AVX2 inline __m128i contour_step(__m128i m, __m128i s, __m128i v)
{
    return _mm_blendv_epi8(m, s, _mm_cmpgt_epi8(s, v));
}

CAMFX_TARGET_AVX2 bool contour_strips_avx2(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t ds, int32_t width,
                                           int32_t height)
{
    const int64_t row = 3 * (int64_t)width, begin = 3, end = row - 3;
    if (end - begin < 16 || height < 3)
        return false;
    const __m128i zero_flipped = _mm_set1_epi8((char)0x80), to_output = _mm_set1_epi8(0x7F);
    for (int32_t y0 = 1; y0 + 1 < height; y0 += STRIP_BAND) {
        const int32_t y1 = min_int32(y0 + STRIP_BAND, height - 1);
        for (int64_t i = begin;; i += 16) {
            if (i + 16 > end)
                i = end - 16;
            RowTriple above = row_triple(src + (int64_t)(y0 - 1) * ss + i);
            RowTriple here = row_triple(src + (int64_t)y0 * ss + i);
            for (int32_t y = y0; y < y1; ++y) {
                const uint8_t *next = src + (int64_t)(y + 1) * ss + i;
                const RowTriple below = row_triple(next);
                prefetch_strips_on(next, dst + (int64_t)y * ds + i);
                // Visiting order: left column top to bottom, then the
                // centre column, then the right column.
                const __m128i v = here.centre;
                __m128i m = contour_step(zero_flipped, above.left, v);
                m = contour_step(m, here.left, v);
                m = contour_step(m, below.left, v);
                m = contour_step(m, above.centre, v);
                m = contour_step(m, below.centre, v);
                m = contour_step(m, above.right, v);
                m = contour_step(m, here.right, v);
                m = contour_step(m, below.right, v);
                store128(dst + (int64_t)y * ds + i, _mm_xor_si128(m, to_output));
                above = here;
                here = below;
            }
            if (i + 16 >= end)
                break;
        }
    }
    return true;
}

// The edge filter with AVX2 processors' instructions on 16-byte vectors,
// in vertical strips of 32 bytes: the largest and smallest of three
// neighbours along a row are formed once per source row and kept in
// registers for the three output rows that use them, so each output row
// costs one new source row. The last strip is moved back to end at the
// row's interior end (src and dst are apart, so bytes written twice get
// the same value). YUY2 chroma bytes (the odd ones; strips start on even
// bytes) get 128. Returns false when the interior is narrower than a strip.
struct RowRange {
    __m128i hi[2], lo[2];
};

CAMFX_TARGET_AVX2 inline RowRange row_range(const uint8_t *r, int64_t s)
{
    RowRange h;
    for (int32_t k = 0; k < 2; ++k) {
        const __m128i a = load128(r + 16 * k - s), b = load128(r + 16 * k), c = load128(r + 16 * k + s);
        h.hi[k] = _mm_max_epu8(_mm_max_epu8(a, b), c);
        h.lo[k] = _mm_min_epu8(_mm_min_epu8(a, b), c);
    }
    return h;
}

CAMFX_TARGET_AVX2 bool edge_strips_avx2(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t ds, int32_t width,
                                        int32_t height, int64_t s, bool yuy2)
{
    const int64_t row = s * width, begin = s, end = row - s;
    if (end - begin < 32)
        return false;
    const __m128i ones = _mm_set1_epi8(-1);
    const __m128i odd = _mm_set1_epi16((int16_t)0xFF00), chroma = _mm_set1_epi8((char)NEUTRAL_CHROMA);
    for (int32_t y0 = 1; y0 + 1 < height; y0 += STRIP_BAND) {
        const int32_t y1 = min_int32(y0 + STRIP_BAND, height - 1);
        for (int64_t i = begin;; i += 32) {
            if (i + 32 > end)
                i = end - 32;
            RowRange above = row_range(src + (int64_t)(y0 - 1) * ss + i, s);
            RowRange here = row_range(src + (int64_t)y0 * ss + i, s);
            for (int32_t y = y0; y < y1; ++y) {
                const uint8_t *next = src + (int64_t)(y + 1) * ss + i;
                const RowRange below = row_range(next, s);
                uint8_t *out = dst + (int64_t)y * ds + i;
                prefetch_strips_on(next, out);
                for (int32_t k = 0; k < 2; ++k) {
                    const __m128i hi = _mm_max_epu8(_mm_max_epu8(above.hi[k], here.hi[k]), below.hi[k]);
                    const __m128i lo = _mm_min_epu8(_mm_min_epu8(above.lo[k], here.lo[k]), below.lo[k]);
                    __m128i v = _mm_xor_si128(_mm_sub_epi8(hi, lo), ones);
                    if (yuy2)
                        v = _mm_blendv_epi8(v, chroma, odd);
                    store128(out + 16 * k, v);
                }
                above = here;
                here = below;
            }
            if (i + 32 >= end)
                break;
        }
    }
    return true;
}

// The row loops of one level: AVX2 spans first where the level has them,
// then 16-byte spans, then bytes.
template <bool avx2>
int64_t edge_run(const uint8_t *a, const uint8_t *b, const uint8_t *c, uint8_t *d, int64_t i, int64_t end, int64_t s)
{
    if (avx2)
        i = edge_span_avx2(a, b, c, d, i, end, s);
    return edge_span<vec::u8x16>(a, b, c, d, i, end, s);
}

template <bool avx2>
int64_t contour_run(const uint8_t *src, uint8_t *dst, int64_t j, int64_t end, const ContourOffsets &o)
{
    if (avx2)
        j = contour_span_avx2(src, dst, j, end, o);
    return contour_span<vec::u8x16>(src, dst, j, end, o);
}

// h of bytes 0 .. count - 1 from r (which points at the chunk's first byte).
template <bool avx2>
void gauss_h_row(const uint8_t *r, uint16_t *out, int64_t count)
{
    int64_t k = avx2 ? gauss_h_avx2(r, out, count) : gauss_h_span<vec::u8x16>(r, out, count);
    for (; k < count; ++k)
        out[k] = (uint16_t)(r[k - 3] + 2 * r[k] + r[k + 3]);
}

template <bool avx2>
void gauss_v_row(const uint16_t *a, const uint16_t *b, const uint16_t *c, uint8_t *d, int64_t count)
{
    int64_t k = avx2 ? gauss_v_avx2(a, b, c, d, count) : gauss_v_span<vec::u8x16>(a, b, c, d, count);
    for (; k < count; ++k)
        d[k] = (uint8_t)((a[k] + 2 * b[k] + c[k]) / 16);
}

template <bool avx2>
bool gauss(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t ds, int32_t width, int32_t height, int32_t step)
{
    if (step != 3)
        return false;
    if (width <= 2 || height <= 2)
        return true;
    const int64_t row = 3 * (int64_t)width;
    if (planes_overlap(src, ss, dst, ds, height, row))
        return false;
    if (avx2 && gauss_strips_avx2(src, ss, dst, ds, width, height))
        return true;
    // Columns 1 .. width - 2 are the bytes 3 .. row - 4 of a row.
    uint16_t ring[3][GAUSS_CHUNK];
    for (int64_t i0 = 3; i0 < row - 3; i0 += GAUSS_CHUNK) {
        const int64_t count = row - 3 - i0 < GAUSS_CHUNK ? row - 3 - i0 : GAUSS_CHUNK;
        gauss_h_row<avx2>(src + i0, ring[0], count);
        gauss_h_row<avx2>(src + ss + i0, ring[1], count);
        for (int32_t y = 1; y + 1 < height; ++y) {
            gauss_h_row<avx2>(src + (y + 1) * ss + i0, ring[(y + 1) % 3], count);
            gauss_v_row<avx2>(ring[(y - 1) % 3], ring[y % 3], ring[(y + 1) % 3], dst + y * ds + i0, count);
        }
    }
    return true;
}

// A packed frame: the linear index needs no limiting for pixels
// width + 1 .. n - width - 2; there the window is eight fixed byte offsets
// and rows do not matter.
template <bool avx2>
void contour_packed(const uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    const int32_t n = pixel_count(width, height);
    const int64_t row = 3 * (int64_t)width;
    const int64_t first = (int64_t)width + 1;
    const int64_t last = (int64_t)n - width - 2;
    if (first > last) {
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                contour_pixel(src, row, dst, row, 3, width, height, y, x);
        return;
    }
    // Pixel p is (p / width, p % width); the first and last rows run to
    // pixel `first` and from `last` + 1.
    for (int32_t x = 0; x < width; ++x)
        contour_pixel(src, row, dst, row, 3, width, height, 0, x);
    contour_pixel(src, row, dst, row, 3, width, height, 1, 0);
    const ContourOffsets offsets = contour_offsets(row);
    if (avx2 && contour_strips_avx2(src, row, dst, row, width, height)) {
        // The strips left the first and last pixel of rows 1 .. height - 2,
        // whose windows run across the row ends; all but the first of them
        // (handled above) and the last (below) are inside the frame.
        for (int32_t y = 1; y + 1 < height; ++y)
            for (int32_t c = 0; c < 3; ++c) {
                if (y > 1)
                    dst[y * row + c] = contour_byte(src, y * row + c, offsets);
                if (y + 2 < height)
                    dst[y * row + row - 3 + c] = contour_byte(src, y * row + row - 3 + c, offsets);
            }
    } else {
        const int64_t end = 3 * (last + 1);
        int64_t j = contour_run<avx2>(src, dst, 3 * first, end, offsets);
        for (; j < end; ++j)
            dst[j] = contour_byte(src, j, offsets);
    }
    contour_pixel(src, row, dst, row, 3, width, height, height - 2, width - 1);
    for (int32_t x = 0; x < width; ++x)
        contour_pixel(src, row, dst, row, 3, width, height, height - 1, x);
}

// Rows apart in memory: the first and last row and column by the linear
// index, the rest by the window.
template <bool avx2>
void contour_rows(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t ds, int32_t width, int32_t height)
{
    const int64_t row = 3 * (int64_t)width;
    const ContourOffsets offsets = contour_offsets(ss);
    const bool strips = avx2 && contour_strips_avx2(src, ss, dst, ds, width, height);
    for (int32_t y = 0; y < height; ++y) {
        if (y == 0 || y + 1 == height) {
            for (int32_t x = 0; x < width; ++x)
                contour_pixel(src, ss, dst, ds, 3, width, height, y, x);
            continue;
        }
        contour_pixel(src, ss, dst, ds, 3, width, height, y, 0);
        contour_pixel(src, ss, dst, ds, 3, width, height, y, width - 1);
        if (strips)
            continue;
        const uint8_t *in = src + y * ss;
        uint8_t *out = dst + y * ds;
        int64_t j = contour_run<avx2>(in, out, 3, row - 3, offsets);
        for (; j < row - 3; ++j)
            out[j] = contour_byte(in, j, offsets);
    }
}

template <bool avx2>
bool contour(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t ds, int32_t width, int32_t height, int32_t step)
{
    if (step != 3)
        return false;
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    const int64_t row = 3 * (int64_t)width;
    if (planes_overlap(src, ss, dst, ds, height, row))
        return false;
    if (ss == row && ds == row)
        contour_packed<avx2>(src, dst, width, height);
    else
        contour_rows<avx2>(src, ss, dst, ds, width, height);
    return true;
}

template <bool avx2>
bool edge(const uint8_t *src, int64_t ss, uint8_t *dst, int64_t ds, int32_t width, int32_t height, int32_t step)
{
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    // Interior columns are the bytes step .. row - step - 1 of a row. In YUY2
    // that run includes the chroma bytes between the luma, which get their
    // 128 in the same pass.
    const int64_t row = (int64_t)step * width;
    if (planes_overlap(src, ss, dst, ds, height, row))
        return false;
    const bool yuy2 = step == 2;
    const bool strips = avx2 && edge_strips_avx2(src, ss, dst, ds, width, height, step, yuy2);
    for (int32_t y = 1; !strips && y + 1 < height; ++y) {
        const uint8_t *b = src + y * ss;
        uint8_t *d = dst + y * ds;
        int64_t i = edge_run<avx2>(b - ss, b, b + ss, d, step, row - step, step);
        for (; i < row - step; ++i)
            d[i] = yuy2 && (i & 1) ? NEUTRAL_CHROMA : edge_byte(b - ss, b, b + ss, i, step);
    }
    if (!yuy2)
        return true;
    if (width <= 2 || height <= 2) {
        yuy2_fill_rows_chroma(dst, ds, width, height, NEUTRAL_CHROMA);
        return true;
    }
    // The chroma the interior pass left: all of the first row, the first
    // and last pixel of every inner row, and the last row, whose last
    // pixel keeps its chroma when the pixel count is odd (it has no pair).
    set_odd_bytes(dst, width, NEUTRAL_CHROMA);
    for (int32_t y = 1; y + 1 < height; ++y) {
        dst[y * ds + 1] = NEUTRAL_CHROMA;
        dst[y * ds + row - 1] = NEUTRAL_CHROMA;
    }
    set_odd_bytes(dst + (height - 1) * ds, width - (n & 1), NEUTRAL_CHROMA);
    return true;
}

} // namespace

bool fx_video_gauss_sse2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                         int32_t height, int32_t step)
{
    return gauss<false>(src, src_stride, dst, dst_stride, width, height, step);
}

bool fx_video_contour_sse2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                           int32_t height, int32_t step)
{
    return contour<false>(src, src_stride, dst, dst_stride, width, height, step);
}

bool fx_video_edge_sse2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                        int32_t height, int32_t step)
{
    return edge<false>(src, src_stride, dst, dst_stride, width, height, step);
}

bool fx_video_gauss_avx2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                         int32_t height, int32_t step)
{
    return gauss<true>(src, src_stride, dst, dst_stride, width, height, step);
}

bool fx_video_contour_avx2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                           int32_t height, int32_t step)
{
    return contour<true>(src, src_stride, dst, dst_stride, width, height, step);
}

bool fx_video_edge_avx2(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                        int32_t height, int32_t step)
{
    return edge<true>(src, src_stride, dst, dst_stride, width, height, step);
}

#endif
