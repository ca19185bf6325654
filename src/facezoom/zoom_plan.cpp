// The zoom plan: the planes of each layout, the last chroma row of 4:2:0,
// and the reciprocals of the reduced divisors.
#include "facezoom/zoom_plan.h"

#include "camfx/camfx.h"

namespace zoom_plan {

namespace {

int32_t gcd(int32_t a, int32_t b)
{
    while (b != 0) {
        const int32_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

} // namespace

void chroma_last_row(const Plane &plane, const Reduced &r, const uint8_t *s0, uint8_t *out, int32_t fy,
                     const Divider &div)
{
    const int64_t plane_bytes = (int64_t)plane.row_bytes * plane.rows;
    const int64_t row_start = s0 - plane.src;
    for (int32_t o = 0; o < plane.row_bytes; ++o) {
        const BytePlan b = plan_byte(plane, r, o);
        const int64_t k = row_start + b.off;
        const int32_t right = k + 1 < plane_bytes ? b.off + 1 : b.off;
        const uint32_t wp = div.d - (uint32_t)b.wr - (uint32_t)fy;
        out[o] = (uint8_t)divide(div, wp * s0[b.off] + (uint32_t)b.wr * s0[right] + (uint32_t)fy * s0[b.off]);
    }
}

bool zoom_planes(uint8_t *frame, uint8_t *work, int32_t width, int32_t height, int32_t format, const ZoomTables &tables,
                 int32_t percent, Planes *planes)
{
    const int32_t g = gcd(percent, 100);
    const int64_t e = percent / g;
    // Every weight must fit a signed 16-bit lane, and every offset within a
    // plane 32 bits.
    if (4 * e > 0x7FFF || track_frame_bytes(width, height, format) > INT32_MAX)
        return false;
    planes->r = {&tables, g, ((((uint64_t)1) << 32) + (uint64_t)g - 1) / (uint64_t)g};
    planes->e = (int32_t)e;
    planes->count = 0;
    planes->src_bytes = track_frame_bytes(width, height, format);
    const uint8_t *src = frame;
    const int64_t n = (int64_t)width * height;
    Plane *plane = planes->plane;
    int32_t &count = planes->count;
    switch (format) {
    case CAMFX_TRACK_BGRX_BOTTOM_UP:
    case CAMFX_TRACK_BGR_BOTTOM_UP: {
        const int32_t bpp = format == CAMFX_TRACK_BGRX_BOTTOM_UP ? 4 : 3;
        plane[count++] = {PLANE_COLOUR, bpp, 0, 1, src, work, bpp * width, height, (uint32_t)(2 * e), 0};
        break;
    }
    case CAMFX_TRACK_I420: {
        plane[count++] = {PLANE_LUMA, 1, 0, 1, src, work, width, height, (uint32_t)(2 * e), 0};
        const int64_t chroma_offsets[2] = {n, n + n / 4};
        for (const int64_t offset : chroma_offsets)
            plane[count++] = {PLANE_CHROMA420,   1, 0, 1, src + offset, work + offset, width / 2, height / 2,
                              (uint32_t)(4 * e), 0};
        break;
    }
    case CAMFX_TRACK_YUY2:
    case CAMFX_TRACK_UYVY:
        plane[count++] = {PLANE_PACKED,      2, format == CAMFX_TRACK_YUY2 ? 0 : 1, 2, src, work, 2 * width, height,
                          (uint32_t)(4 * e), 0};
        break;
    default: return false;
    }
    return true;
}

} // namespace zoom_plan

bool zoom_reciprocal16(uint32_t divisor, Reciprocal16 *reciprocal)
{
    if (divisor < 2 || 255 * (uint64_t)divisor > 0xFFFF)
        return false;
    const uint64_t largest = 255 * (uint64_t)divisor;
    for (uint32_t s = 0; s <= 16; ++s) {
        const uint64_t scale = (uint64_t)1 << (16 + s);
        // Rounded up, m overshoots 1/d by e = m d - 2^(16+s) < d: the
        // quotient stays exact while n e < 2^(16+s) for the largest n.
        const uint64_t up = (scale + divisor - 1) / divisor;
        if (up <= 0xFFFF && largest * (up * divisor - scale) < scale) {
            *reciprocal = {(uint32_t)up, s, 0};
            return true;
        }
        // Rounded down, m falls short by f = 2^(16+s) - m d, which n + 1
        // in place of n makes up for while (n + 1) f <= 2^(16+s).
        const uint64_t down = scale / divisor;
        if (down <= 0xFFFF && largest + 1 <= 0xFFFF && (largest + 1) * (scale - down * divisor) <= scale) {
            *reciprocal = {(uint32_t)down, s, 1};
            return true;
        }
    }
    return false;
}
