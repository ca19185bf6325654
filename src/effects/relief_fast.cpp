// Row-kernel versions of the relief effects, equal byte for byte to the
// plain loops of relief.cpp. The YUV paths run along a row's luma with
// vectors where the build has them; each vector reads its own bytes of the
// row being rewritten and bytes of a row not yet rewritten, so in place the
// vectors must not overlap and a scalar loop finishes the row. In YUY2 the
// chroma bytes between the luma get their 128 in the same pass. The RGB24
// paths compute the luma plane in integers (colour_luma.h) and then write
// grey pixels from it.
#include <string.h>

#include "effects/colour_luma.h"
#include "effects/effect_common.h"
#include "effects/relief.h"
#include "effects/vector_ops.h"
#include "platform/cpu.h"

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

void fill_luma(const uint8_t *frame, uint8_t *luma, int32_t n)
{
    for (int64_t i = 0; i < n; ++i, frame += 3)
        luma[i] = luma_bgr_int(frame[0], frame[1], frame[2]);
}

// The kinds of row: a Y plane row, or a YUY2 row (luma at the even bytes,
// chroma set to 128). `other` is the neighbouring row, already moved by
// the column shift of the effect (one pixel left of the row below for
// Relievo, one right of the row above for Engrave), so that byte i of the
// output pairs with byte i of `other`.
enum RowKind { PLANE_ROW, YUY2_ROW };

#ifdef CAMFX_VECTOR_KERNELS

template <typename V> CAMFX_INLINE V relief_vector(V a, V b)
{
    const V mid = vec::splat<V>(128);
    const V up = vec::min(a - b, vec::splat<V>(127)) + mid;
    const V down = mid - vec::min(b - a, mid);
    return a >= b ? up : down;
}

// Bytes i .. end - 1 of `row` a whole vector at a time; returns where the
// scalar loop takes over.
template <typename V, RowKind kind>
CAMFX_INLINE int64_t relief_span(uint8_t *row, const uint8_t *other, int64_t i, int64_t end)
{
    V odd = {};
    if (kind == YUY2_ROW)
        for (uint32_t k = 1; k < sizeof(V); k += 2)
            odd[k] = 0xFF;
    for (; i + (int64_t)sizeof(V) <= end; i += sizeof(V)) {
        V out = relief_vector(vec::load<V>(row + i), vec::load<V>(other + i));
        if (kind == YUY2_ROW)
            out = odd != 0 ? vec::splat<V>(NEUTRAL_CHROMA) : out;
        vec::store(row + i, out);
    }
    return i;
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
            const uint8_t *l = luma_buffer + y * w, *below = l + w - 1;
            uint8_t *p = frame + 3 * y * w;
            for (int64_t x = 1; x < w; ++x)
                write_grey(p + 3 * x, relief_byte(l[x], below[x]));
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
            const uint8_t *l = luma_buffer + y * w, *above = l - w + 1;
            uint8_t *p = frame + 3 * y * w;
            for (int64_t x = 0; x + 1 < w; ++x)
                write_grey(p + 3 * x, relief_byte(l[x], above[x]));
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
        const uint8_t *l = luma_buffer + y * w, *back = l - 2 * w - 2;
        uint8_t *p = dst + 3 * y * w;
        for (int64_t x = 2; x < w; ++x) {
            write_grey(p + 3 * x, wobble_byte(l[x], back[x]));
        }
    }
}
