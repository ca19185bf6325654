// In-place window zoom: every output pixel maps to a source position
// 100/percent source pixels from its neighbour's, counted from a source
// centre, and takes a weighted sum of the source pixel there and its right
// and lower neighbours. The result goes to a zero-filled working buffer,
// which is copied over the frame at the end, so the frame is both source
// and destination. The AVX2 kernel (zoom_x86.cpp) gives the same frame but
// writes most output rows straight over the frame, each where no row still
// to be formed reads the frame row it replaces.
#include <stdint.h>
#include <string.h>

#include "camfx/camfx.h"
#include "camfx/stream.h"
#include "facezoom/facezoom.h"
#include "facezoom/zoom_wasm.h"
#include "facezoom/zoom_x86.h"
#include "platform/cpu.h"
#include "platform/dispatch.h"
#include "platform/pool.h"
#include "platform/simd.h"

namespace {

// The per-call buffers. Any of them may be null when the pool ran out.
struct ZoomBuffers {
    int32_t *column_index;
    int32_t *column_frac;
    int32_t *row_index;
    int32_t *row_frac;
    uint8_t *work;
};

// A pool block of `bytes` bytes, or null when that does not fit in size_t
// (a 32-bit build asked for a frame beyond its address space) or the pool
// is exhausted.
void *allocate_bytes(uint64_t bytes)
{
    if (bytes > (uint64_t)SIZE_MAX)
        return nullptr;
    return pool_allocate(NON_PAGED_POOL, (size_t)bytes, ALLOC_TAG);
}

void release_buffers(ZoomBuffers *buffers)
{
    pool_free(buffers->column_index);
    pool_free(buffers->column_frac);
    pool_free(buffers->row_index);
    pool_free(buffers->row_frac);
    pool_free(buffers->work);
}

// (wp * p + wr * r + wd * d) / divisor, where the three weights are
// non-negative and add up to the divisor, so the result is a byte. The sum
// is formed in 64 bits: with the weights summing to 4 * percent it would
// overflow 32 bits from about 4 200 000 percent on.
inline uint8_t blend(int64_t divisor, int64_t wp, uint8_t p, int64_t wr, uint8_t r, int64_t wd, uint8_t d)
{
    return (uint8_t)((wp * p + wr * r + wd * d) / divisor);
}

// The colour layouts: `channels` bytes of each pixel of `bpp` bytes are
// blended (3 of BGRx, 4 of BGRA); any further byte stays as the
// zero-filled working buffer has it.
void zoom_colour(const uint8_t *src, int64_t stride, uint8_t *work, int32_t width, int32_t height, int32_t bpp,
                 int32_t channels, const ZoomTables &t, int32_t percent)
{
    const int64_t e2 = 2 * (int64_t)percent;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t yi = t.row_index[y];
        const int32_t fy = t.row_frac[y];
        const uint8_t *row = src + (int64_t)yi * stride;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t xi = t.column_index[x];
            const int32_t fx = t.column_frac[x];
            const uint8_t *p = row + (int64_t)bpp * xi;
            uint8_t *out = work + bpp * ((int64_t)y * width + x);
            for (int32_t c = 0; c < channels; ++c)
                out[c] = blend(e2, e2 - fx - fy, p[c], fx, p[c + bpp], fy, p[c + stride]);
        }
    }
}

// Planar 4:2:0. Chroma is written once per 2x2 block, from the output's
// even rows and columns.
void zoom_planar(const ZoomPlanes &f, uint8_t *work, int32_t width, int32_t height, const ZoomTables &t,
                 int32_t percent)
{
    const int64_t e2 = 2 * (int64_t)percent;
    const int64_t e4 = 4 * (int64_t)percent;
    const int64_t luma_bytes = (int64_t)width * height;
    const int32_t chroma_width = width / 2;
    const int64_t plane = luma_bytes / 4;
    const int64_t plane_offsets[2] = {luma_bytes, luma_bytes + plane};
    const int64_t y_stride = f.stride[0];
    // Sample k of a chroma plane counted as in a plane without padding.
    auto chroma_at = [&](int32_t p, int64_t k) {
        return f.plane[p][(k / chroma_width) * f.stride[p] + k % chroma_width];
    };
    for (int32_t y = 0; y < height; ++y) {
        const int32_t yi = t.row_index[y];
        const int32_t fy = t.row_frac[y];
        const uint8_t *luma_row = f.plane[0] + (int64_t)yi * y_stride;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t xi = t.column_index[x];
            const int32_t fx = t.column_frac[x];
            work[(int64_t)y * width + x] =
                blend(e2, e2 - fx - fy, luma_row[xi], fx, luma_row[xi + 1], fy, luma_row[xi + y_stride]);
            if ((y & 1) != 0 || (x & 1) != 0)
                continue;
            const int64_t k = (int64_t)(yi / 2) * chroma_width + xi / 2;
            // The right neighbour of a row's last sample is the first of the
            // next row, as it lies in an unpadded plane. Past the end of the
            // plane (the lower neighbour in the last chroma row, the right
            // neighbour of the very last sample) the sample stands in for
            // itself.
            const int64_t right = k + 1 < plane ? k + 1 : k;
            const int64_t down = k + chroma_width < plane ? k + chroma_width : k;
            const int64_t out = (int64_t)(y / 2) * chroma_width + x / 2;
            for (int32_t p = 1; p <= 2; ++p)
                work[plane_offsets[p - 1] + out] =
                    blend(e4, e4 - fx - fy, chroma_at(p, k), fx, chroma_at(p, right), fy, chroma_at(p, down));
        }
    }
}

// Packed 4:2:2 in pairs of pixels (4 bytes). `luma` is the byte of a pixel
// that holds its luma, `chroma` the byte of a pair that holds its first
// chroma value; the second is 2 bytes after it. Chroma is written once per
// output pair, from the source pair that holds the source pixel of the
// pair's even pixel, and its right neighbour pair, which for a row's last
// pair is the next row's first. The vertical fraction counts twice there
// because this chroma has full vertical resolution.
void zoom_packed(const uint8_t *src, int64_t stride, uint8_t *work, int32_t width, int32_t height, int32_t luma,
                 int32_t chroma, const ZoomTables &t, int32_t percent)
{
    const int64_t e2 = 2 * (int64_t)percent;
    const int64_t e4 = 4 * (int64_t)percent;
    const int64_t row_bytes = 2 * (int64_t)width;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t yi = t.row_index[y];
        const int32_t fy = t.row_frac[y];
        const uint8_t *row = src + (int64_t)yi * stride;
        for (int32_t x = 0; x < width; ++x) {
            const int32_t xi = t.column_index[x];
            const int32_t fx = t.column_frac[x];
            const int64_t s = 2 * (int64_t)xi;
            const int64_t j = 2 * ((int64_t)y * width + x);
            work[j + luma] = blend(e2, e2 - fx - fy, row[s + luma], fx, row[s + 2 + luma], fy, row[s + stride + luma]);
            if ((j & 3) != 0)
                continue;
            const uint8_t *a = row + (s & ~(int64_t)3);
            const uint8_t *next = (s & ~(int64_t)3) + 4 < row_bytes ? a + 4 : row + stride;
            const int64_t c0 = e4 - 2 * (int64_t)fy - fx;
            for (int32_t c = chroma; c <= chroma + 2; c += 2)
                work[j + c] = blend(e4, c0, a[c], fx, next[c], 2 * (int64_t)fy, a[stride + c]);
        }
    }
}

} // namespace

ZoomPlanes packed_zoom_planes(uint8_t *frame, int32_t width, int32_t height, int32_t layout)
{
    ZoomPlanes f = {{frame, nullptr, nullptr}, {0, 0, 0}};
    switch (layout) {
    case CAMFX_LAYOUT_BGR_BOTTOM_UP: f.stride[0] = 3 * (int64_t)width; break;
    case CAMFX_LAYOUT_I420:
        f.stride[0] = width;
        f.plane[1] = frame + (int64_t)width * height;
        f.plane[2] = frame + (5 * (int64_t)width * height) / 4;
        f.stride[1] = f.stride[2] = width / 2;
        break;
    case CAMFX_LAYOUT_YUY2:
    case CAMFX_LAYOUT_UYVY: f.stride[0] = 2 * (int64_t)width; break;
    default: f.stride[0] = 4 * (int64_t)width; break;
    }
    return f;
}

int64_t zoom_work_bytes(int32_t width, int32_t height, int32_t layout)
{
    if (layout >= CAMFX_LAYOUT_BGRX && layout <= CAMFX_LAYOUT_RGBA)
        return track_frame_bytes(width, height, CAMFX_TRACK_BGRX_BOTTOM_UP);
    return track_frame_bytes(width, height, layout);
}

void zoom_fill_planes(const ZoomPlanes &f, uint8_t *work, int32_t width, int32_t height, int32_t layout,
                      const ZoomTables &tables, int32_t percent)
{
    const int64_t bytes = zoom_work_bytes(width, height, layout);
    if (bytes <= 0 || bytes > PTRDIFF_MAX)
        return;
    memset(work, 0, (size_t)bytes);
    switch (layout) {
    case CAMFX_LAYOUT_BGR_BOTTOM_UP:
        zoom_colour(f.plane[0], f.stride[0], work, width, height, 3, 3, tables, percent);
        break;
    case CAMFX_LAYOUT_I420: zoom_planar(f, work, width, height, tables, percent); break;
    case CAMFX_LAYOUT_YUY2: zoom_packed(f.plane[0], f.stride[0], work, width, height, 0, 1, tables, percent); break;
    case CAMFX_LAYOUT_UYVY: zoom_packed(f.plane[0], f.stride[0], work, width, height, 1, 0, tables, percent); break;
    case CAMFX_LAYOUT_BGRA:
    case CAMFX_LAYOUT_RGBA: zoom_colour(f.plane[0], f.stride[0], work, width, height, 4, 4, tables, percent); break;
    default: zoom_colour(f.plane[0], f.stride[0], work, width, height, 4, 3, tables, percent); break;
    }
    // Every source read is done: the rows go over the frame's.
    const int32_t planes = layout == CAMFX_LAYOUT_I420 ? 3 : 1;
    const uint8_t *from = work;
    for (int32_t p = 0; p < planes; ++p) {
        const int32_t rows = p == 0 ? height : height / 2;
        const int64_t row_bytes = layout == CAMFX_LAYOUT_I420 ? (p == 0 ? width : width / 2) : bytes / height;
        for (int32_t r = 0; r < rows; ++r, from += row_bytes)
            memcpy(f.plane[p] + (int64_t)r * f.stride[p], from, (size_t)row_bytes);
    }
}

bool zoom_fill_plain(uint8_t *frame, uint8_t *work, int32_t width, int32_t height, int32_t format,
                     const ZoomTables &tables, int32_t percent)
{
    // zoom() has allocated the working buffer, so the frame is an object
    // of a known layout.
    if (format >= CAMFX_TRACK_BGRX_BOTTOM_UP && format <= CAMFX_TRACK_UYVY)
        zoom_fill_planes(packed_zoom_planes(frame, width, height, format), work, width, height, format, tables,
                         percent);
    return true;
}

namespace {

constexpr ZoomKernels kernels_at(int32_t level)
{
    ZoomKernels kernels = {zoom_fill_plain};
#ifdef CAMFX_X86_KERNELS
    if (level >= CPU_AVX2)
        kernels.fill = zoom_fill_avx2;
#endif
#ifdef CAMFX_WASM_KERNELS
    if (level >= CPU_SIMD128)
        kernels.fill = zoom_fill_simd128;
#endif
    (void)level;
    return kernels;
}

} // namespace

const ZoomKernels &zoom_kernels_at(int32_t level)
{
    return kernels_of_level<ZoomKernels, kernels_at>(level);
}

const ZoomKernels &zoom_kernels()
{
    return kernels_for_level<ZoomKernels, kernels_at>();
}

void zoom_build_table(int32_t *index, int32_t *frac, int32_t count, int32_t src_c, int32_t out_c, int32_t percent)
{
    // The position is kept in units of 1/percent pixel. 64 bits hold it
    // exactly for any 32-bit centre and magnification, so far-off centres
    // clamp instead of wrapping around.
    int64_t off = (int64_t)src_c * percent - (int64_t)out_c * 100;
    const int32_t last = count - 2;
    int32_t i = 0;
    // Positions left of the first pixel: pixel 0, fraction 0.
    for (; i < count && off < 0; ++i, off += 100) {
        index[i] = 0;
        frac[i] = 0;
    }
    if (i == count)
        return;
    // From here on each position is 100 / percent pixels on from the one
    // before: the whole part and the fraction move by the quotient and the
    // remainder of 100 / percent, with a carry when the fractions add up to
    // a pixel. One division instead of one per entry.
    int64_t whole = off / percent;
    int64_t f = off - whole * percent;
    const int64_t step_whole = 100 / percent, step_frac = 100 % percent;
    for (; i < count && whole <= last; ++i) {
        index[i] = (int32_t)whole;
        frac[i] = (int32_t)f;
        whole += step_whole;
        f += step_frac;
        if (f >= percent) {
            f -= percent;
            ++whole;
        }
    }
    // Past count - 2 the positions only move further on.
    for (; i < count; ++i) {
        index[i] = last;
        frac[i] = 0;
    }
}

bool zoom_arguments_valid(int32_t width, int32_t height, int32_t percent, int32_t format)
{
    if (percent < 1 || width < 2 || height < 2)
        return false;
    switch (format) {
    case CAMFX_TRACK_I420: return (width & 1) == 0 && (height & 1) == 0;
    case CAMFX_TRACK_YUY2:
    case CAMFX_TRACK_UYVY: return (width & 1) == 0;
    default: return true;
    }
}

bool zoom_planes_frame(const ZoomPlanes &planes, int32_t width, int32_t height, int32_t out_cx, int32_t out_cy,
                       int32_t src_cx, int32_t src_cy, int32_t percent, int32_t layout, bool packed)
{
    if (!zoom_arguments_valid(width, height, percent, layout))
        return true;

    ZoomBuffers b = {};
    b.column_index = static_cast<int32_t *>(allocate_bytes((uint64_t)width * sizeof(int32_t)));
    b.column_frac = static_cast<int32_t *>(allocate_bytes((uint64_t)width * sizeof(int32_t)));
    b.row_index = static_cast<int32_t *>(allocate_bytes((uint64_t)height * sizeof(int32_t)));
    b.row_frac = static_cast<int32_t *>(allocate_bytes((uint64_t)height * sizeof(int32_t)));
    if (b.column_index == nullptr || b.column_frac == nullptr || b.row_index == nullptr || b.row_frac == nullptr) {
        release_buffers(&b);
        return false;
    }
    zoom_build_table(b.column_index, b.column_frac, width, src_cx, out_cx, percent);
    zoom_build_table(b.row_index, b.row_frac, height, src_cy, out_cy, percent);

    const int64_t bytes = zoom_work_bytes(width, height, layout);
    if (bytes <= 0) {
        // Not a layout this function knows: the frame stays as it is.
        release_buffers(&b);
        return true;
    }
    b.work = static_cast<uint8_t *>(allocate_bytes((uint64_t)bytes));
    if (b.work == nullptr) {
        release_buffers(&b);
        return false;
    }
    // The AVX2 kernel takes packed frames of the first five layouts and
    // writes the frame itself, row by row as the rows are read for the last
    // time, through the working buffer where needed. The plain kernel fills
    // the working buffer, and only then overwrites the frame, with every
    // source read done.
    const ZoomTables tables = {b.column_index, b.column_frac, b.row_index, b.row_frac};
    if (!packed || layout > CAMFX_LAYOUT_UYVY ||
        !zoom_kernels().fill(planes.plane[0], b.work, width, height, layout, tables, percent))
        zoom_fill_planes(planes, b.work, width, height, layout, tables, percent);
    release_buffers(&b);
    return true;
}

void zoom_frame(uint8_t *frame, int32_t width, int32_t height, int32_t out_cx, int32_t out_cy, int32_t src_cx,
                int32_t src_cy, int32_t percent, int32_t format)
{
    if (format < CAMFX_TRACK_BGRX_BOTTOM_UP || format > CAMFX_TRACK_UYVY) {
        // Unknown codes build the tables and leave the frame alone.
        if (zoom_arguments_valid(width, height, percent, format))
            zoom_planes_frame(ZoomPlanes{{frame, nullptr, nullptr}, {0, 0, 0}}, width, height, out_cx, out_cy, src_cx,
                              src_cy, percent, -1, true);
        return;
    }
    // The plane pointers are worked out only for sizes the zoom takes: the
    // offsets of other sizes may not even be addresses.
    if (!zoom_arguments_valid(width, height, percent, format))
        return;
    zoom_planes_frame(packed_zoom_planes(frame, width, height, format), width, height, out_cx, out_cy, src_cx, src_cy,
                      percent, format, true);
}

extern "C" void zoom(uint8_t *frame, int32_t width, int32_t height, int32_t out_cx, int32_t out_cy, int32_t src_cx,
                     int32_t src_cy, int32_t percent, int32_t format)
{
    zoom_frame(frame, width, height, out_cx, out_cy, src_cx, src_cy, percent, format);
}
