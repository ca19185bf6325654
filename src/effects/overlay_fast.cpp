// Fast FxVideoFrame: the key tests of overlay.cpp on 16 bytes at a time
// with SSE2; with AVX2 (and the byte shuffles it brings) on 15 bytes at a
// time in RGB24 and 32 in YUY2 and I420. Each byte's range test is a clamp compared with the byte; the
// per-pixel key is the AND of its bytes' tests, spread back over the bytes
// the pixel decides, and selects live or picture bytes. Pixels past the last
// whole vector take the plain per-pixel rules.
//
// Where the plain loops write a chroma byte several times, the last writer
// decides: the second pixel of a YUY2 pair, the bottom-right pixel of an
// I420 2x2 group. The vector code writes each byte once with that pixel's
// choice, which is the same result as long as the output does not overlap
// an input; overlapping calls and I420 frames of odd size (whose chroma
// groups overlap) are left to the plain loops.
#include "effects/overlay.h"

#ifdef CAMFX_X86_KERNELS

#  include "frame/frame.h"

namespace {

// 0xFF in each byte of x that lies in lo..hi, else 0.
inline __m128i in_range(__m128i x, __m128i lo, __m128i hi)
{
    return _mm_cmpeq_epi8(x, _mm_min_epu8(_mm_max_epu8(x, lo), hi));
}

inline __m128i select(__m128i mask, __m128i if_set, __m128i if_clear)
{
    return _mm_or_si128(_mm_and_si128(mask, if_set), _mm_andnot_si128(mask, if_clear));
}

inline __m128i load(const uint8_t *p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline void store(uint8_t *p, __m128i v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v);
}

// Byte i of the block of three vectors holds channel i % 3 of its pixel.
struct BgrBounds {
    uint8_t lo[3][16], hi[3][16], start[3][16];
};

constexpr BgrBounds make_bgr_bounds()
{
    // B >= 250, G <= 7, R >= 251.
    const uint8_t lo[3] = {250, 0, 251}, hi[3] = {255, 7, 255};
    BgrBounds b = {};
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i) {
            const int c = (16 * k + i) % 3;
            b.lo[k][i] = lo[c];
            b.hi[k][i] = hi[c];
            b.start[k][i] = c == 0 ? 0xFF : 0;
        }
    return b;
}

constexpr BgrBounds BGR_BOUNDS = make_bgr_bounds();

void frame_rgb24_sse2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int64_t pixels)
{
    __m128i lo[3], hi[3], start[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = load(BGR_BOUNDS.lo[k]);
        hi[k] = load(BGR_BOUNDS.hi[k]);
        start[k] = load(BGR_BOUNDS.start[k]);
    }
    int64_t p = 0;
    for (; p + 16 <= pixels; p += 16) {
        const int64_t at = 3 * p;
        __m128i pic[3], ok[3];
        for (int k = 0; k < 3; ++k) {
            pic[k] = load(picture + at + 16 * k);
            ok[k] = in_range(pic[k], lo[k], hi[k]);
        }
        // key at a pixel's first byte: the AND of its three bytes' tests.
        __m128i key[3];
        for (int k = 0; k < 3; ++k) {
            const __m128i next = k < 2 ? ok[k + 1] : _mm_setzero_si128();
            const __m128i one = _mm_or_si128(_mm_srli_si128(ok[k], 1), _mm_slli_si128(next, 15));
            const __m128i two = _mm_or_si128(_mm_srli_si128(ok[k], 2), _mm_slli_si128(next, 14));
            key[k] = _mm_and_si128(_mm_and_si128(ok[k], one), _mm_and_si128(two, start[k]));
        }
        // Spread over the pixel's three bytes.
        for (int k = 0; k < 3; ++k) {
            const __m128i prev = k > 0 ? key[k - 1] : _mm_setzero_si128();
            const __m128i one = _mm_or_si128(_mm_slli_si128(key[k], 1), _mm_srli_si128(prev, 15));
            const __m128i two = _mm_or_si128(_mm_slli_si128(key[k], 2), _mm_srli_si128(prev, 14));
            const __m128i mask = _mm_or_si128(key[k], _mm_or_si128(one, two));
            store(dst + at + 16 * k, select(mask, load(live + at + 16 * k), pic[k]));
        }
    }
    for (; p < pixels; ++p) {
        const int64_t at = 3 * p;
        const uint8_t *from = is_key_bgr(picture + at) ? live + at : picture + at;
        dst[at] = from[0];
        dst[at + 1] = from[1];
        dst[at + 2] = from[2];
    }
}

// Even width and height: chroma row cy belongs to luma rows 2cy and 2cy+1
// alone, and the group's chroma follows the key of its bottom-right pixel.
// One chroma row from column first_column on.
void i420_rows_sse2(const I420Rows &live_rows, const I420RowsOut &dst_rows, const I420Rows &picture_rows, int32_t cw,
                    int32_t first_column)
{
    // Copies whose addresses the stores to dst cannot reach, so that the
    // row pointers stay in registers.
    const I420Rows live = live_rows, picture = picture_rows;
    const I420RowsOut dst = dst_rows;
    const __m128i y_lo = _mm_set1_epi8((char)104), y_hi = _mm_set1_epi8((char)106);
    const __m128i u_lo = _mm_set1_epi8((char)211), u_hi = _mm_set1_epi8((char)213);
    const __m128i v_lo = _mm_set1_epi8((char)231), v_hi = _mm_set1_epi8((char)239);
    int32_t cx = first_column;
    for (; cx + 16 <= cw; cx += 16) {
        const __m128i pu = load(picture.u + cx), pv = load(picture.v + cx);
        const __m128i chroma = _mm_and_si128(in_range(pu, u_lo, u_hi), in_range(pv, v_lo, v_hi));
        const __m128i spread[2] = {_mm_unpacklo_epi8(chroma, chroma), _mm_unpackhi_epi8(chroma, chroma)};
        __m128i bottom_right[2];
        for (int half = 0; half < 2; ++half) {
            const int64_t x = 2 * (int64_t)cx + 16 * half;
            const __m128i pa = load(picture.y0 + x), pb = load(picture.y1 + x);
            const __m128i key_a = _mm_and_si128(in_range(pa, y_lo, y_hi), spread[half]);
            const __m128i key_b = _mm_and_si128(in_range(pb, y_lo, y_hi), spread[half]);
            store(dst.y0 + x, select(key_a, load(live.y0 + x), pa));
            store(dst.y1 + x, select(key_b, load(live.y1 + x), pb));
            bottom_right[half] = _mm_srli_epi16(key_b, 8);
        }
        const __m128i key = _mm_packus_epi16(bottom_right[0], bottom_right[1]);
        store(dst.u + cx, select(key, load(live.u + cx), pu));
        store(dst.v + cx, select(key, load(live.v + cx), pv));
    }
    for (; cx < cw; ++cx) {
        bool key = false;
        for (int32_t k = 0; k < 4; ++k) {
            const int64_t x = 2 * (int64_t)cx + k % 2;
            const uint8_t *l = k < 2 ? live.y0 : live.y1, *p = k < 2 ? picture.y0 : picture.y1;
            key = is_frame_key_yuv(p[x], picture.u[cx], picture.v[cx]);
            (k < 2 ? dst.y0 : dst.y1)[x] = key ? l[x] : p[x];
        }
        dst.u[cx] = key ? live.u[cx] : picture.u[cx];
        dst.v[cx] = key ? live.v[cx] : picture.v[cx];
    }
}

// A packed frame: the same with one offset for the three frames, which
// keeps the loop's pointers in registers.
void frame_i420_sse2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                     int32_t first_column = 0)
{
    const __m128i y_lo = _mm_set1_epi8((char)104), y_hi = _mm_set1_epi8((char)106);
    const __m128i u_lo = _mm_set1_epi8((char)211), u_hi = _mm_set1_epi8((char)213);
    const __m128i v_lo = _mm_set1_epi8((char)231), v_hi = _mm_set1_epi8((char)239);
    const int64_t u_plane = i420_u_offset(width, height), v_plane = i420_v_offset(width, height);
    const int32_t cw = width / 2;
    for (int32_t cy = 0; cy < height / 2; ++cy) {
        const int64_t row0 = 2 * (int64_t)cy * width, row1 = row0 + width;
        const int64_t crow = (int64_t)cy * cw;
        int32_t cx = first_column;
        for (; cx + 16 <= cw; cx += 16) {
            const int64_t u = u_plane + crow + cx, v = v_plane + crow + cx;
            const __m128i pu = load(picture + u), pv = load(picture + v);
            const __m128i chroma = _mm_and_si128(in_range(pu, u_lo, u_hi), in_range(pv, v_lo, v_hi));
            const __m128i spread[2] = {_mm_unpacklo_epi8(chroma, chroma), _mm_unpackhi_epi8(chroma, chroma)};
            __m128i bottom_right[2];
            for (int half = 0; half < 2; ++half) {
                const int64_t a = row0 + 2 * (int64_t)cx + 16 * half, b = row1 + 2 * (int64_t)cx + 16 * half;
                const __m128i pa = load(picture + a), pb = load(picture + b);
                const __m128i key_a = _mm_and_si128(in_range(pa, y_lo, y_hi), spread[half]);
                const __m128i key_b = _mm_and_si128(in_range(pb, y_lo, y_hi), spread[half]);
                store(dst + a, select(key_a, load(live + a), pa));
                store(dst + b, select(key_b, load(live + b), pb));
                bottom_right[half] = _mm_srli_epi16(key_b, 8);
            }
            const __m128i key = _mm_packus_epi16(bottom_right[0], bottom_right[1]);
            store(dst + u, select(key, load(live + u), pu));
            store(dst + v, select(key, load(live + v), pv));
        }
        for (; cx < cw; ++cx) {
            const int64_t u = u_plane + crow + cx, v = v_plane + crow + cx;
            bool key = false;
            for (int32_t k = 0; k < 4; ++k) {
                const int64_t luma = (k < 2 ? row0 : row1) + 2 * (int64_t)cx + k % 2;
                key = is_frame_key_yuv(picture[luma], picture[u], picture[v]);
                dst[luma] = key ? live[luma] : picture[luma];
            }
            dst[u] = key ? live[u] : picture[u];
            dst[v] = key ? live[v] : picture[v];
        }
    }
}

// Pairs Y0 U Y1 V from each row's start; an odd width's last pixel takes
// the plain rule (its V lies in the next row, or past the frame's end).
// Row bytes from `i` on: whole vectors, then pixel by pixel.
void frame_yuy2_row_sse2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int64_t row, int64_t run, int64_t i,
                         int64_t bytes)
{
    const __m128i lo = _mm_set1_epi32((int32_t)0xE768D368u), hi = _mm_set1_epi32((int32_t)0xEF6AD56Au);
    const __m128i low_byte = _mm_set1_epi32(0xFF);
    const int64_t pair_bytes = 4 * (run / 4);
    for (; i + 16 <= pair_bytes; i += 16) {
        const __m128i pic = load(picture + row + i);
        const __m128i ok = in_range(pic, lo, hi);
        // Per 32-bit pair: chroma = U ok and V ok, then each luma's key.
        const __m128i chroma = _mm_and_si128(_mm_and_si128(_mm_srli_epi32(ok, 8), _mm_srli_epi32(ok, 24)), low_byte);
        const __m128i key0 = _mm_and_si128(_mm_and_si128(ok, low_byte), chroma);
        const __m128i key1 = _mm_and_si128(_mm_and_si128(_mm_srli_epi32(ok, 16), low_byte), chroma);
        const __m128i mask = _mm_or_si128(_mm_or_si128(key0, _mm_slli_epi32(key1, 8)),
                                          _mm_or_si128(_mm_slli_epi32(key1, 16), _mm_slli_epi32(key1, 24)));
        store(dst + row + i, select(mask, load(live + row + i), pic));
    }
    for (int64_t luma = row + i; luma < row + run; luma += 2) {
        const int64_t u = row + 4 * ((luma - row) / 4) + 1, v = u + 2;
        const bool key = v < bytes && is_frame_key_yuv(picture[luma], picture[u], picture[v]);
        dst[luma] = key ? live[luma] : picture[luma];
        if (u < bytes)
            dst[u] = key ? live[u] : picture[u];
        if (v < bytes)
            dst[v] = key ? live[v] : picture[v];
    }
}

// Even widths make the whole frame one run of pairs.
void frame_yuy2_sse2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height)
{
    const int64_t bytes = frame_bytes(width, height, CAMFX_EFFECT_YUY2);
    const int64_t rows = width % 2 == 0 ? 1 : height;
    const int64_t run = width % 2 == 0 ? bytes : 2 * (int64_t)width;
    for (int64_t y = 0; y < rows; ++y)
        frame_yuy2_row_sse2(live, dst, picture, y * run, run, 0, bytes);
}

#  define CAMFX_AVX2 CAMFX_TARGET_AVX2

// The same tests on 32 bytes at a time.
CAMFX_AVX2 inline __m256i in_range256(__m256i x, __m256i lo, __m256i hi)
{
    return _mm256_cmpeq_epi8(x, _mm256_min_epu8(_mm256_max_epu8(x, lo), hi));
}

CAMFX_AVX2 inline __m256i select256(__m256i mask, __m256i if_set, __m256i if_clear)
{
    return _mm256_blendv_epi8(if_clear, if_set, mask);
}

CAMFX_AVX2 inline __m256i load256(const uint8_t *p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
}

CAMFX_AVX2 inline void store256(uint8_t *p, __m256i v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), v);
}

// RGB24 with byte shuffles: five pixels (15 bytes) at a time from one
// 16-byte load. Each byte's test is a saturating subtraction that leaves 0
// where it holds (B and R flipped, so that B >= 250 reads ~B <= 5); the
// three shuffles give each byte the tests of its pixel's B, G and R. The
// 16th byte is copied from the picture and rewritten by the next step.
struct BgrShuffles {
    uint8_t flip[16], limit[16], pick[3][16];
};

constexpr BgrShuffles make_bgr_shuffles()
{
    const uint8_t flip[3] = {0xFF, 0, 0xFF}, limit[3] = {5, 7, 4};
    BgrShuffles t = {};
    for (int i = 0; i < 16; ++i) {
        t.flip[i] = i < 15 ? flip[i % 3] : 0;
        t.limit[i] = i < 15 ? limit[i % 3] : 0;
        for (int c = 0; c < 3; ++c)
            t.pick[c][i] = (uint8_t)(i < 15 ? 3 * (i / 3) + c : 0x80);
    }
    return t;
}

constexpr BgrShuffles BGR_SHUFFLES = make_bgr_shuffles();

CAMFX_AVX2 void frame_rgb24_avx2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int64_t pixels)
{
    auto table = [](const uint8_t *t) { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(t)); };
    const __m128i flip = table(BGR_SHUFFLES.flip), limit = table(BGR_SHUFFLES.limit);
    const __m128i pick_b = table(BGR_SHUFFLES.pick[0]), pick_g = table(BGR_SHUFFLES.pick[1]);
    const __m128i pick_r = table(BGR_SHUFFLES.pick[2]);
    const __m128i zero = _mm_setzero_si128();
    // Whole steps whose 16th byte still lies inside the frame.
    int64_t p = 0;
    for (; 3 * p + 16 <= 3 * pixels; p += 5) {
        const int64_t at = 3 * p;
        const __m128i pic = load(picture + at);
        const __m128i ok = _mm_cmpeq_epi8(_mm_subs_epu8(_mm_xor_si128(pic, flip), limit), zero);
        const __m128i key = _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(ok, pick_b), _mm_shuffle_epi8(ok, pick_g)),
                                          _mm_shuffle_epi8(ok, pick_r));
        store(dst + at, _mm_blendv_epi8(pic, load(live + at), key));
    }
    frame_rgb24_sse2(live + 3 * p, dst + 3 * p, picture + 3 * p, pixels - p);
}

// 32 chroma samples (64 luma columns) at a time; the rest of the row as in
// the SSE2 version.
CAMFX_AVX2 void i420_rows_avx2(const I420Rows &live_rows, const I420RowsOut &dst_rows, const I420Rows &picture_rows,
                               int32_t cw)
{
    const I420Rows live = live_rows, picture = picture_rows;
    const I420RowsOut dst = dst_rows;
    const __m256i y_lo = _mm256_set1_epi8((char)104), y_hi = _mm256_set1_epi8((char)106);
    const __m256i u_lo = _mm256_set1_epi8((char)211), u_hi = _mm256_set1_epi8((char)213);
    const __m256i v_lo = _mm256_set1_epi8((char)231), v_hi = _mm256_set1_epi8((char)239);
    const int32_t whole = cw - cw % 32;
    for (int32_t cx = 0; cx < whole; cx += 32) {
        const __m256i pu = load256(picture.u + cx), pv = load256(picture.v + cx);
        // Quarters 0, 2, 1, 3, so that the in-lane unpacks give the chroma
        // of luma columns 0..31 and 32..63 in order.
        const __m256i chroma =
            _mm256_permute4x64_epi64(_mm256_and_si256(in_range256(pu, u_lo, u_hi), in_range256(pv, v_lo, v_hi)), 0xD8);
        const __m256i spread[2] = {_mm256_unpacklo_epi8(chroma, chroma), _mm256_unpackhi_epi8(chroma, chroma)};
        __m256i bottom_right[2];
        for (int half = 0; half < 2; ++half) {
            const int64_t x = 2 * (int64_t)cx + 32 * half;
            const __m256i pa = load256(picture.y0 + x), pb = load256(picture.y1 + x);
            const __m256i key_a = _mm256_and_si256(in_range256(pa, y_lo, y_hi), spread[half]);
            const __m256i key_b = _mm256_and_si256(in_range256(pb, y_lo, y_hi), spread[half]);
            store256(dst.y0 + x, select256(key_a, load256(live.y0 + x), pa));
            store256(dst.y1 + x, select256(key_b, load256(live.y1 + x), pb));
            bottom_right[half] = _mm256_srli_epi16(key_b, 8);
        }
        const __m256i key = _mm256_permute4x64_epi64(_mm256_packus_epi16(bottom_right[0], bottom_right[1]), 0xD8);
        store256(dst.u + cx, select256(key, load256(live.u + cx), pu));
        store256(dst.v + cx, select256(key, load256(live.v + cx), pv));
    }
    if (whole < cw)
        i420_rows_sse2(live_rows, dst_rows, picture_rows, cw, whole);
}

// A packed frame, 32 chroma samples at a time; the rest of each row as
// in the SSE2 version.
CAMFX_AVX2 void frame_i420_avx2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width,
                                int32_t height)
{
    const __m256i y_lo = _mm256_set1_epi8((char)104), y_hi = _mm256_set1_epi8((char)106);
    const __m256i u_lo = _mm256_set1_epi8((char)211), u_hi = _mm256_set1_epi8((char)213);
    const __m256i v_lo = _mm256_set1_epi8((char)231), v_hi = _mm256_set1_epi8((char)239);
    const int64_t u_plane = i420_u_offset(width, height), v_plane = i420_v_offset(width, height);
    const int32_t cw = width / 2;
    const int32_t whole = cw - cw % 32;
    for (int32_t cy = 0; cy < height / 2; ++cy) {
        const int64_t row0 = 2 * (int64_t)cy * width, row1 = row0 + width;
        const int64_t crow = (int64_t)cy * cw;
        for (int32_t cx = 0; cx < whole; cx += 32) {
            const int64_t u = u_plane + crow + cx, v = v_plane + crow + cx;
            const __m256i pu = load256(picture + u), pv = load256(picture + v);
            // Quarters 0, 2, 1, 3, so that the in-lane unpacks give the
            // chroma of luma columns 0..31 and 32..63 in order.
            const __m256i chroma = _mm256_permute4x64_epi64(
                _mm256_and_si256(in_range256(pu, u_lo, u_hi), in_range256(pv, v_lo, v_hi)), 0xD8);
            const __m256i spread[2] = {_mm256_unpacklo_epi8(chroma, chroma), _mm256_unpackhi_epi8(chroma, chroma)};
            __m256i bottom_right[2];
            for (int half = 0; half < 2; ++half) {
                const int64_t a = row0 + 2 * (int64_t)cx + 32 * half, b = row1 + 2 * (int64_t)cx + 32 * half;
                const __m256i pa = load256(picture + a), pb = load256(picture + b);
                const __m256i key_a = _mm256_and_si256(in_range256(pa, y_lo, y_hi), spread[half]);
                const __m256i key_b = _mm256_and_si256(in_range256(pb, y_lo, y_hi), spread[half]);
                store256(dst + a, select256(key_a, load256(live + a), pa));
                store256(dst + b, select256(key_b, load256(live + b), pb));
                bottom_right[half] = _mm256_srli_epi16(key_b, 8);
            }
            const __m256i key = _mm256_permute4x64_epi64(_mm256_packus_epi16(bottom_right[0], bottom_right[1]), 0xD8);
            store256(dst + u, select256(key, load256(live + u), pu));
            store256(dst + v, select256(key, load256(live + v), pv));
        }
    }
    if (whole < cw)
        frame_i420_sse2(live, dst, picture, width, height, whole);
}

// YUY2 with byte shuffles: the key of each byte of a pair Y0 U Y1 V is the
// test of its pixel's luma (Y0 for Y0, Y1 for the rest: the second pixel
// decides the chroma) and of the pair's U and V.
CAMFX_AVX2 void frame_yuy2_avx2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width,
                                int32_t height)
{
    const __m256i lo = _mm256_set1_epi32((int32_t)0xE768D368u), hi = _mm256_set1_epi32((int32_t)0xEF6AD56Au);
    const __m256i pick_luma = _mm256_set1_epi32(0x02020200), pick_u = _mm256_set1_epi32(0x01010101);
    const __m256i pick_v = _mm256_set1_epi32(0x03030303);
    // The same byte in each pair, moved to the pair's place in the lane.
    const __m256i pair_base = _mm256_setr_epi8(0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 12, 12, 12, 12, 0, 0, 0, 0, 4, 4, 4,
                                               4, 8, 8, 8, 8, 12, 12, 12, 12);
    const __m256i luma = _mm256_add_epi8(pick_luma, pair_base), u = _mm256_add_epi8(pick_u, pair_base);
    const __m256i v = _mm256_add_epi8(pick_v, pair_base);
    const int64_t bytes = frame_bytes(width, height, CAMFX_EFFECT_YUY2);
    const int64_t rows = width % 2 == 0 ? 1 : height;
    const int64_t run = width % 2 == 0 ? bytes : 2 * (int64_t)width;
    for (int64_t y = 0; y < rows; ++y) {
        const int64_t row = y * run;
        const int64_t pair_bytes = 4 * (run / 4);
        int64_t i = 0;
        for (; i + 32 <= pair_bytes; i += 32) {
            const __m256i pic = load256(picture + row + i);
            const __m256i ok = in_range256(pic, lo, hi);
            const __m256i mask =
                _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(ok, luma), _mm256_shuffle_epi8(ok, u)),
                                 _mm256_shuffle_epi8(ok, v));
            store256(dst + row + i, select256(mask, load256(live + row + i), pic));
        }
        frame_yuy2_row_sse2(live, dst, picture, row, run, i, bytes);
    }
}

template <bool avx2>
bool frame(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height, int32_t format)
{
    const int64_t bytes = frame_bytes(width, height, format);
    const bool odd_i420 = format == CAMFX_EFFECT_I420 && (width % 2 != 0 || height % 2 != 0);
    if (odd_i420 || frames_overlap(live, dst, bytes) || frames_overlap(picture, dst, bytes))
        return false;
    switch (format) {
    case CAMFX_EFFECT_RGB24:
        if (avx2)
            frame_rgb24_avx2(live, dst, picture, (int64_t)width * height);
        else
            frame_rgb24_sse2(live, dst, picture, (int64_t)width * height);
        break;
    case CAMFX_EFFECT_I420:
        if (avx2)
            frame_i420_avx2(live, dst, picture, width, height);
        else
            frame_i420_sse2(live, dst, picture, width, height);
        break;
    case CAMFX_EFFECT_YUY2:
        if (avx2)
            frame_yuy2_avx2(live, dst, picture, width, height);
        else
            frame_yuy2_sse2(live, dst, picture, width, height);
        break;
    }
    return true;
}

} // namespace

bool fx_video_frame_sse2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                         int32_t format)
{
    return frame<false>(live, dst, picture, width, height, format);
}

bool fx_video_frame_avx2(const uint8_t *live, uint8_t *dst, const uint8_t *picture, int32_t width, int32_t height,
                         int32_t format)
{
    return frame<true>(live, dst, picture, width, height, format);
}

void frame_i420_rows_sse2(const I420Rows &live, const I420RowsOut &dst, const I420Rows &picture, int32_t chroma_width)
{
    i420_rows_sse2(live, dst, picture, chroma_width, 0);
}

void frame_i420_rows_avx2(const I420Rows &live, const I420RowsOut &dst, const I420Rows &picture, int32_t chroma_width)
{
    i420_rows_avx2(live, dst, picture, chroma_width);
}

#endif
