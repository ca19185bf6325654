// The zoom plan: the planes of each layout, the strip and row plans, and
// the reciprocals of the reduced divisors.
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

// The output columns whose table entries decide half h.
void half_columns(const Plane &plane, int32_t h, int32_t *first, int32_t *last)
{
    const int32_t o0 = h * HALF, o1 = o0 + HALF - 1;
    switch (plane.kind) {
    case PLANE_COLOUR:
        *first = o0 / plane.bpp, *last = o1 / plane.bpp;
        break;
    case PLANE_LUMA:
        *first = o0, *last = o1;
        break;
    case PLANE_CHROMA420:
        *first = 2 * o0, *last = 2 * o1;
        break;
    default: // PLANE_PACKED
        *first = o0 / 2, *last = o1 / 2;
        break;
    }
}

// Columns that `halves` halves span, or 0 when they do not span whole
// columns with the same byte layout.
int32_t columns_of_halves(const Plane &plane, int32_t halves)
{
    const int32_t bytes = halves * HALF;
    switch (plane.kind) {
    case PLANE_COLOUR:
        return bytes % plane.bpp == 0 ? bytes / plane.bpp : 0;
    case PLANE_LUMA:
        return bytes;
    case PLANE_CHROMA420:
        return 2 * bytes;
    default: // PLANE_PACKED: pairs of pixels
        return bytes % 4 == 0 ? bytes / 2 : 0;
    }
}

// Bytes the window moves when the source index of every column of a half
// moves by `delta`, or -1 when the byte layout does not move with it (an
// odd move of the chroma of the 4:2:0 and 4:2:2 layouts, which count
// source columns in pairs).
int32_t window_move(const Plane &plane, int32_t delta)
{
    switch (plane.kind) {
    case PLANE_COLOUR:
        return plane.bpp * delta;
    case PLANE_LUMA:
        return delta;
    case PLANE_CHROMA420:
        return (delta & 1) == 0 ? delta / 2 : -1;
    default: // PLANE_PACKED
        return (delta & 1) == 0 ? 2 * delta : -1;
    }
}

// The template and window of half h from its own byte plans. False when the
// template table is full, or when the half reads more than one 16-byte
// window (never from 100 percent on: 8 output bytes then span at most 11
// source bytes).
bool new_template(const Plane &plane, const Reduced &r, int32_t h, RowPlan *plan)
{
    BytePlan b[HALF];
    int32_t lo = INT32_MAX, hi = INT32_MIN;
    for (int32_t i = 0; i < HALF; ++i) {
        b[i] = plan_byte(plane, r, h * HALF + i);
        if (!b[i].written)
            continue;
        lo = b[i].off < lo ? b[i].off : lo;
        hi = b[i].off + b[i].right > hi ? b[i].off + b[i].right : hi;
    }
    if (hi - lo >= 16 || plan->templates == MAX_TEMPLATES)
        return false;
    plan->half[h].base = (uint16_t)lo;
    HalfTemplate &t = plan->t[plan->templates];
    for (int32_t i = 0; i < HALF; ++i) {
        // 0x80 makes the shuffle give 0: an unwritten byte sums to 0.
        const bool w = b[i].written;
        t.pairs[2 * i] = w ? (uint8_t)(b[i].off - lo) : 0x80;
        t.pairs[2 * i + 1] = w ? (uint8_t)(b[i].off + b[i].right - lo) : 0x80;
        t.weights[2 * i] = w ? (int8_t)(plane.divisor - (uint32_t)b[i].wr) : 0;
        t.weights[2 * i + 1] = w ? (int8_t)b[i].wr : 0;
    }
    plan->half[h].id = (uint16_t)plan->templates++;
    return true;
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

void plan_strip(const Plane &plane, const Reduced &r, int32_t first, int32_t groups, StripPlan *sp)
{
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t o0 = first + g * GROUP;
        sp->vector[g] = o0 + GROUP <= plane.row_bytes;
        if (!sp->vector[g])
            continue;
        BytePlan b[GROUP];
        int32_t lo = INT32_MAX, hi = 0;
        for (int32_t i = 0; i < GROUP; ++i) {
            b[i] = plan_byte(plane, r, o0 + i);
            lo = b[i].off < lo ? b[i].off : lo;
            hi = b[i].off + b[i].right > hi ? b[i].off + b[i].right : hi;
        }
        sp->base[g] = lo;
        sp->vector[g] = hi - lo < WINDOW;
        sp->narrow[g] = hi - lo < GROUP;
        for (int32_t i = 0; i < GROUP; ++i) {
            // 0x80 makes the shuffle give 0, and an unwritten byte's sum 0.
            sp->mask_p[g][i] = b[i].written ? (uint8_t)(b[i].off - lo) : 0x80;
            sp->mask_r[g][i] = b[i].written ? (uint8_t)(b[i].off + b[i].right - lo) : 0x80;
            sp->upper_p[g][i] = b[i].written && b[i].off - lo >= GROUP ? 0xFF : 0;
            sp->upper_r[g][i] = b[i].written && b[i].off + b[i].right - lo >= GROUP ? 0xFF : 0;
            sp->wr[g][i] = (uint16_t)b[i].wr;
        }
    }
    for (int32_t g = 0; g < groups; ++g) {
        const int32_t k = g & ~1, lane = g & 1;
        for (int32_t i = 0; i < GROUP; ++i)
            sp->wr_pair[k + i / 8][8 * lane + i % 8] = sp->wr[g][i];
    }
}
// The row plan of a plane. False when the plane needs more templates than
// the plan holds; the caller then takes the strip fill.
bool plan_row(const Plane &plane, const Reduced &r, int32_t e, RowPlan *plan)
{
    const int32_t *xi = r.t->column_index;
    const int32_t *fx = r.t->column_frac;
    plan->halves = plane.row_bytes / HALF;
    plan->templates = 0;
    // The shortest whole number of halves over which the fractions repeat.
    int32_t period = 0, period_columns = 0;
    for (int32_t n = 1; n <= MAX_PERIOD && period == 0; ++n) {
        const int32_t c = columns_of_halves(plane, n);
        if (c > 0 && c % e == 0)
            period = n, period_columns = c;
    }
    for (int32_t h = 0; h < plan->halves; ++h) {
        bool repeats = period > 0 && h >= period;
        int32_t move = -1;
        if (repeats) {
            int32_t first, last;
            half_columns(plane, h, &first, &last);
            const int32_t delta = xi[first] - xi[first - period_columns];
            for (int32_t c = first; c <= last && repeats; ++c)
                repeats = fx[c] == fx[c - period_columns] && xi[c] - xi[c - period_columns] == delta;
            move = window_move(plane, delta);
            repeats = repeats && move >= 0;
        }
        if (repeats) {
            plan->half[h] = {(uint16_t)(plan->half[h - period].base + move), plan->half[h - period].id};
        } else if (!new_template(plane, r, h, plan)) {
            return false;
        }
    }
    return true;
}

bool zoom_planes(uint8_t *frame, uint8_t *work, int32_t width, int32_t height, int32_t format,
                 const ZoomTables &tables, int32_t percent, Planes *planes)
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
            plane[count++] = {PLANE_CHROMA420, 1, 0, 1, src + offset, work + offset, width / 2, height / 2,
                              (uint32_t)(4 * e), 0};
        break;
    }
    case CAMFX_TRACK_YUY2:
    case CAMFX_TRACK_UYVY:
        plane[count++] = {PLANE_PACKED, 2, format == CAMFX_TRACK_YUY2 ? 0 : 1, 2, src, work, 2 * width, height,
                          (uint32_t)(4 * e), 0};
        break;
    default:
        return false;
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
