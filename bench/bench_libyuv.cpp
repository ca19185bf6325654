// FxVideoResize and FxVideoZoom beside libyuv's bilinear scaler on the same
// crop: the window FxVideoResize takes (73 percent from (40, 30)) and the
// one FxVideoZoom takes (50 percent, its corner brought into the frame),
// scaled back up to the whole frame, in I420 (I420Scale) and RGB24
// (RGBScale), at 640x480 and 1920x1080. Built only where libyuv's headers
// and library are installed (Debian: libyuv-dev). The outputs differ in
// their rounding; the work is the same.
#include "bench_support.h"

#include <algorithm>

#include <libyuv/scale.h>
#include <libyuv/scale_rgb.h>

#include "camfx/camfx.h"

using namespace camfx_bench;

namespace {

struct BenchSize {
    int32_t width, height;
};

constexpr BenchSize SIZES[] = {{640, 480}, {1920, 1080}};

// The crop of each export: percent and top-left corner.
struct Crop {
    int32_t percent, left, top;
};

Crop crop_of(int64_t which, BenchSize s)
{
    if (which == 0)
        return {73, 40, 30};
    // FxVideoZoom(1000, 1000, 50): the corner held where a half-size
    // window still fits.
    return {50, std::min(1000, s.width - s.width / 2), std::min(1000, s.height - s.height / 2)};
}

// Arguments: size, format (0 RGB24, 1 I420), crop (0 FxVideoResize, 1
// FxVideoZoom), scaler (0 camfx, 1 libyuv).
void scale_crop(benchmark::State &state)
{
    const BenchSize s = SIZES[state.range(0)];
    const int32_t format = static_cast<int32_t>(state.range(1));
    const int64_t which = state.range(2);
    const bool yuv = state.range(3) != 0;
    const Crop c = crop_of(which, s);
    const size_t bytes = static_cast<size_t>(frame_bytes(s.width, s.height, format));
    std::vector<uint8_t> src = random_frame(bytes), dst(bytes);
    const int32_t cw = s.width * c.percent / 100 & ~1, ch = s.height * c.percent / 100 & ~1;
    const int32_t left = c.left & ~1, top = c.top & ~1;
    auto camfx = [&] {
        if (which == 0)
            FxVideoResize(src.data(), dst.data(), s.width, s.height, c.percent, c.left, c.top, format);
        else
            FxVideoZoom(src.data(), dst.data(), s.width, s.height, 1000, 1000, 50, format);
    };
    auto libyuv_scale = [&] {
        const int32_t w = s.width, h = s.height;
        if (format == CAMFX_EFFECT_RGB24) {
            libyuv::RGBScale(src.data() + 3 * (static_cast<size_t>(top) * w + left), 3 * w, cw, ch, dst.data(), 3 * w,
                             w, h, libyuv::kFilterBilinear);
            return;
        }
        const size_t luma = static_cast<size_t>(w) * h, chroma = luma / 4;
        const size_t cy = static_cast<size_t>(top / 2) * (w / 2) + left / 2;
        libyuv::I420Scale(src.data() + static_cast<size_t>(top) * w + left, w, src.data() + luma + cy, w / 2,
                          src.data() + luma + chroma + cy, w / 2, cw, ch, dst.data(), w, dst.data() + luma, w / 2,
                          dst.data() + luma + chroma, w / 2, w, h, libyuv::kFilterBilinear);
    };
    if (yuv)
        run_per_pixel(state, bytes, static_cast<int64_t>(s.width) * s.height, libyuv_scale);
    else
        run_per_pixel(state, bytes, static_cast<int64_t>(s.width) * s.height, camfx);
}

} // namespace

BENCHMARK(scale_crop)
    ->Name("LibyuvCrop")
    ->ArgNames({"size", "format", "crop", "libyuv"})
    ->ArgsProduct({{0, 1}, {CAMFX_EFFECT_RGB24, CAMFX_EFFECT_I420}, {0, 1}, {0, 1}});
