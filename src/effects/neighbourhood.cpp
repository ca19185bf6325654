// 3x3 neighbourhood filters from src to dst: binomial blur, pencil contour
// and edge (255 minus the local range). Every channel is filtered alone.
#include <string.h>

#include "effects/neighbourhood.h"

#include "platform/dispatch.h"
#include "frame/frame.h"
#include "frame/planes.h"

namespace {

// Binomial kernel 1 2 1 / 2 4 2 / 1 2 1, indexed [dy + 1][dx + 1].
constexpr int32_t GAUSS_KERNEL[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};

// 255 - (max - min) of the samples at stride `step` (bytes between
// neighbouring pixels) around `centre`, rows `row` bytes apart.
inline uint8_t edge_value(const uint8_t *centre, int64_t step, int64_t row)
{
    // The window includes the centre, so both limits come from real samples and 0 <= hi - lo <=
    // 255. A flat window gives 255 (white); one running from 40 to 100 gives 255 - 60 = 195.
    int32_t hi = 0, lo = 255;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            const int32_t v = centre[dy * row + dx * step];
            if (v > hi)
                hi = v;
            if (v < lo)
                lo = v;
        }
    return (uint8_t)(255 - (hi - lo));
}

// The contour of a pixel whose 3x3 window lies inside the frame, where the
// linear index needs no limiting and the window is the neighbourhood.
inline void contour_inner_pixel(const uint8_t *centre, uint8_t *out, int64_t step, int64_t row)
{
    for (int32_t c = 0; c < 3; ++c) {
        const uint8_t v = centre[c];
        // m stays 0 when no sample is brighter than the centre, which gives a white 255.
        uint8_t m = 0;
        // Each brighter sample replaces m, so m ends as the last one met, not the largest, and the
        // loop order (columns outside, rows inside) decides the result. With v = 100 and brighter
        // samples 200 then 150, m is 150 and the output is 105. Swapping the loops would change
        // output bytes.
        for (int32_t dx = -1; dx <= 1; ++dx)
            for (int32_t dy = -1; dy <= 1; ++dy) {
                const uint8_t s = centre[dy * row + dx * step + c];
                if (s > v)
                    m = s;
            }
        out[c] = (uint8_t)(255 - m);
    }
}

} // namespace

// Writes only pixels with a full 3x3 window, and of those only the first three bytes; the
// one-pixel border of dst keeps what it held. Returns true on every path, which the callers read
// as the work being done.
bool fx_video_gauss_plain(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                          int32_t height, int32_t step)
{
    // With two or fewer columns or rows no pixel has neighbours on both sides, so nothing is
    // written.
    if (width <= 2 || height <= 2)
        return true;
    for (int32_t x = 1; x + 1 < width; ++x)
        for (int32_t y = 1; y + 1 < height; ++y) {
            const uint8_t *in = src + (int64_t)y * src_stride + (int64_t)step * x;
            uint8_t *out = dst + (int64_t)y * dst_stride + (int64_t)step * x;
            for (int32_t c = 0; c < 3; ++c) {
                int32_t s = 0;
                for (int32_t dy = -1; dy <= 1; ++dy)
                    for (int32_t dx = -1; dx <= 1; ++dx)
                        s += GAUSS_KERNEL[dy + 1][dx + 1] * in[dy * src_stride + step * dx + c];
                // The weights add up to 16, so s is at most 16 * 255 = 4080 and the quotient fits
                // a byte. The division rounds down: a sum of 31 gives 1.
                out[c] = (uint8_t)(s / 16);
            }
        }
    return true;
}

bool fx_video_contour_plain(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                            int32_t height, int32_t step)
{
    // n only guards against empty frames; the loops run on width and height.
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Border pixels go to contour_pixel, so unlike blur and edge this filter covers the
            // whole frame. In a frame two pixels wide every pixel takes that path.
            if (y > 0 && y + 1 < height && x > 0 && x + 1 < width)
                contour_inner_pixel(src + (int64_t)y * src_stride + (int64_t)step * x,
                                    dst + (int64_t)y * dst_stride + (int64_t)step * x, step, src_stride);
            else
                contour_pixel(src, src_stride, dst, dst_stride, step, width, height, y, x);
        }
    return true;
}

bool fx_video_edge_plain(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width,
                         int32_t height, int32_t step)
{
    const int32_t n = pixel_count(width, height);
    if (n <= 0)
        return true;
    // Steps 1 and 2 are single luma samples, so one channel is filtered; at step 2 the neighbours
    // lie two bytes away and the chroma bytes between them are not read.
    const int32_t channels = step >= 3 ? 3 : 1;
    for (int32_t y = 1; y + 1 < height; ++y)
        for (int32_t x = 1; x + 1 < width; ++x) {
            const uint8_t *in = src + (int64_t)y * src_stride + (int64_t)step * x;
            uint8_t *out = dst + (int64_t)y * dst_stride + (int64_t)step * x;
            for (int32_t c = 0; c < channels; ++c)
                out[c] = edge_value(in + c, step, src_stride);
        }
    // The chroma fill happens even when the frame has no interior.
    if (step == 2)
        yuy2_fill_rows_chroma(dst, dst_stride, width, height, NEUTRAL_CHROMA);
    return true;
}

namespace {

constexpr NeighbourhoodKernels neighbourhood_kernels_at(int32_t level)
{
    NeighbourhoodKernels k = {fx_video_gauss_plain, fx_video_contour_plain, fx_video_edge_plain};
#ifdef CAMFX_X86_KERNELS
    // Each test replaces the whole set, so at a level that passes both the later assignment wins.
    // The order must stay from lower to higher level.
    if (level >= CPU_SSE2)
        k = {fx_video_gauss_sse2, fx_video_contour_sse2, fx_video_edge_sse2};
    if (level >= CPU_AVX2)
        k = {fx_video_gauss_avx2, fx_video_contour_avx2, fx_video_edge_avx2};
#endif
    (void)level;
    return k;
}

} // namespace

const NeighbourhoodKernels &neighbourhood_kernels()
{
    return kernels_for_level<NeighbourhoodKernels, neighbourhood_kernels_at>();
}

namespace {

// A kernel may decline a call by returning false; the plain loops then do the whole frame. They
// return true themselves, so when they are the chosen kernel they don't run twice.
void gauss(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width, int32_t height,
           int32_t step)
{
    if (!neighbourhood_kernels().gauss(src, src_stride, dst, dst_stride, width, height, step))
        fx_video_gauss_plain(src, src_stride, dst, dst_stride, width, height, step);
}

void contour(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width, int32_t height,
             int32_t step)
{
    if (!neighbourhood_kernels().contour(src, src_stride, dst, dst_stride, width, height, step))
        fx_video_contour_plain(src, src_stride, dst, dst_stride, width, height, step);
}

void edge(const uint8_t *src, int64_t src_stride, uint8_t *dst, int64_t dst_stride, int32_t width, int32_t height,
          int32_t step)
{
    if (!neighbourhood_kernels().edge(src, src_stride, dst, dst_stride, width, height, step))
        fx_video_edge_plain(src, src_stride, dst, dst_stride, width, height, step);
}

} // namespace

extern "C" void FxVideoGauss(uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    // Rows are packed, three bytes a pixel without padding. The cast comes before the
    // multiplication so that the product is formed in 64 bits.
    const int64_t row = 3 * (int64_t)width;
    gauss(src, row, dst, row, width, height, 3);
}

extern "C" void FxVideoContour(uint8_t *src, uint8_t *dst, int32_t width, int32_t height)
{
    const int64_t row = 3 * (int64_t)width;
    contour(src, row, dst, row, width, height, 3);
}

extern "C" int32_t FxVideoEdge(uint8_t *src, uint8_t *dst, int32_t width, int32_t height, int32_t format)
{
    // The format is checked first because the step and the row length below are derived from it.
    if (!is_effect_format(format))
        return unknown_format_result(format);
    const int32_t step = luma_step(format);
    const int64_t row = step * (int64_t)width;
    edge(src, row, dst, row, width, height, step);
    const int32_t n = pixel_count(width, height);
    // Both chroma planes follow the n luma bytes without a gap, so one fill covers them: 640x480
    // gives n = 307200 and 153600 chroma bytes. The n > 0 test keeps a negative count from
    // becoming a huge size_t. YUY2 chroma is filled by the edge filter itself.
    if (format == CAMFX_EFFECT_I420 && n > 0)
        memset(dst + n, NEUTRAL_CHROMA, (size_t)(n / 2));
    return 0;
}

// The filters on frames: the kernels with the frames' strides. In the
// 32-bit layouts the kernels filter B, G and R and the fourth byte of each
// pixel they write comes from the source afterwards.
namespace {

constexpr uint32_t COLOUR_FILTER_LAYOUTS = layout_bit(CAMFX_LAYOUT_BGR) | QUAD_LAYOUTS;
constexpr uint32_t EDGE_LAYOUTS = EFFECT_LAYOUTS | QUAD_LAYOUTS;

// The fourth bytes of columns x0 .. x1 - 1 of rows y0 .. y1 - 1 from src.
void pass_fourth_bytes(const camfx_frame &src, const camfx_frame &dst, int32_t x0, int32_t x1, int32_t y0, int32_t y1)
{
    // Both ranges are half open, and x is 64 bits wide so that 4 * x is too.
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t *in = src.plane[0] + (int64_t)y * src.stride[0];
        uint8_t *out = dst.plane[0] + (int64_t)y * dst.stride[0];
        for (int64_t x = x0; x < x1; ++x)
            out[4 * x + 3] = in[4 * x + 3];
    }
}

// The interior's fourth bytes, for the filters that write the interior.
void pass_inner_fourth_bytes(const camfx_frame &src, const camfx_frame &dst)
{
    // The layout test matters: with 3-byte pixels or planes, offset 4 * x + 3 would land on colour
    // or luma samples. The range 1 .. width - 2 matches what blur and edge write; a frame 3 wide
    // has only column 1.
    if (is_quad_layout(src.layout) && src.width > 2 && src.height > 2)
        pass_fourth_bytes(src, dst, 1, src.width - 1, 1, src.height - 1);
}

} // namespace

extern "C" camfx_result camfx_gauss(const camfx_frame *src, const camfx_frame *dst)
{
    // The frames must be separate because each output needs unfiltered neighbours; in place,
    // pixels already written would feed into later windows.
    if (check_effect_frames(src, dst, COLOUR_FILTER_LAYOUTS, FrameSharing::SEPARATE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    gauss(src->plane[0], src->stride[0], dst->plane[0], dst->stride[0], src->width, src->height,
          layout_pixel_bytes(src->layout));
    // Runs after the filter so that the source's fourth byte is final, whatever the kernel left
    // there.
    pass_inner_fourth_bytes(*src, *dst);
    return CAMFX_OK;
}

extern "C" camfx_result camfx_contour(const camfx_frame *src, const camfx_frame *dst)
{
    if (check_effect_frames(src, dst, COLOUR_FILTER_LAYOUTS, FrameSharing::SEPARATE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    contour(src->plane[0], src->stride[0], dst->plane[0], dst->stride[0], src->width, src->height,
            layout_pixel_bytes(src->layout));
    // The whole frame, not just the interior, since the contour writes border pixels too.
    if (is_quad_layout(src->layout))
        pass_fourth_bytes(*src, *dst, 0, src->width, 0, src->height);
    return CAMFX_OK;
}

extern "C" camfx_result camfx_edge(const camfx_frame *src, const camfx_frame *dst)
{
    if (check_effect_frames(src, dst, EDGE_LAYOUTS, FrameSharing::SEPARATE) != CAMFX_OK)
        return CAMFX_BAD_ARGUMENT;
    const camfx_frame &s = *src, &d = *dst;
    edge(s.plane[0], s.stride[0], d.plane[0], d.stride[0], s.width, s.height, layout_pixel_bytes(s.layout));
    // Each chroma plane has its own stride, so it is filled row by row and bytes past width / 2 in
    // a row stay untouched. Sizes round down: a 5x5 frame gets 2x2 samples per plane.
    if (s.layout == CAMFX_LAYOUT_I420)
        for (int32_t p = 1; p < 3; ++p)
            for (int32_t y = 0; y < s.height / 2; ++y)
                memset(d.plane[p] + (int64_t)y * d.stride[p], NEUTRAL_CHROMA, (size_t)(s.width / 2));
    pass_inner_fourth_bytes(s, d);
    return CAMFX_OK;
}
