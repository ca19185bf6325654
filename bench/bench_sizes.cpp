// Every frame export at 640x480, 1280x720, 1920x1080 and 3840x2160 in every
// layout it takes, as time per pixel and as a multiple of a memcpy of the
// same frame at that size (bench/make_table.py --sizes prints the table).
// The cost per pixel should stay flat as frames grow; the memcpy column
// shows how much of a rise at 4K the memory itself accounts for.
#include "bench_support.h"

#include "camfx/camfx.h"

using namespace camfx_bench;

namespace {

struct BenchSize {
    int32_t width, height;
};

constexpr BenchSize SIZES[] = {{640, 480}, {1280, 720}, {1920, 1080}, {3840, 2160}};

struct Frame {
    int32_t w, h, format;
    size_t bytes;
    int64_t pixels;
};

Frame effect_frame(const benchmark::State &state)
{
    const BenchSize s = SIZES[state.range(0)];
    const int32_t format = static_cast<int32_t>(state.range(1));
    return {s.width, s.height, format, static_cast<size_t>(frame_bytes(s.width, s.height, format)),
            static_cast<int64_t>(s.width) * s.height};
}

Frame track_frame(const benchmark::State &state)
{
    const BenchSize s = SIZES[state.range(0)];
    const int32_t format = static_cast<int32_t>(state.range(1));
    return {s.width, s.height, format, static_cast<size_t>(track_frame_bytes(s.width, s.height, format)),
            static_cast<int64_t>(s.width) * s.height};
}

// src to dst, with a format.
template <int32_t (*Effect)(uint8_t *, uint8_t *, int32_t, int32_t, int32_t)>
void src_dst(benchmark::State &state)
{
    const Frame f = effect_frame(state);
    std::vector<uint8_t> src = random_frame(f.bytes), dst(f.bytes);
    run_per_pixel(state, f.bytes, f.pixels, [&] { Effect(src.data(), dst.data(), f.w, f.h, f.format); });
}

// src to dst, RGB24 only.
template <void (*Effect)(uint8_t *, uint8_t *, int32_t, int32_t)>
void rgb24(benchmark::State &state)
{
    const Frame f = effect_frame(state);
    std::vector<uint8_t> src = random_frame(f.bytes), dst(f.bytes);
    run_per_pixel(state, f.bytes, f.pixels, [&] { Effect(src.data(), dst.data(), f.w, f.h); });
}

// In place with a luma buffer (the relief effects).
template <int32_t (*Effect)(uint8_t *, uint8_t *, int32_t, int32_t, int32_t)>
void relief(benchmark::State &state)
{
    const Frame f = effect_frame(state);
    std::vector<uint8_t> frame = random_frame(f.bytes), luma(static_cast<size_t>(f.pixels));
    run_per_pixel(state, f.bytes, f.pixels, [&] { Effect(frame.data(), luma.data(), f.w, f.h, f.format); });
}

void FxVideoGray(benchmark::State &state)
{
    const Frame f = effect_frame(state);
    std::vector<uint8_t> frame = random_frame(f.bytes);
    run_per_pixel(state, f.bytes, f.pixels, [&] { ::FxVideoGray(frame.data(), f.w, f.h, f.format); });
}

void FxVideoWobble(benchmark::State &state)
{
    const Frame f = effect_frame(state);
    std::vector<uint8_t> src = random_frame(f.bytes), dst(f.bytes), luma(static_cast<size_t>(f.pixels));
    run_per_pixel(state, f.bytes, f.pixels, [&] { ::FxVideoWobble(src.data(), dst.data(), luma.data(), f.w, f.h); });
}

void FxVideoFrame(benchmark::State &state)
{
    const Frame f = effect_frame(state);
    std::vector<uint8_t> live = random_frame(f.bytes), picture = random_frame(f.bytes, 3), dst(f.bytes);
    run_per_pixel(state, f.bytes, f.pixels,
                  [&] { ::FxVideoFrame(live.data(), dst.data(), picture.data(), f.w, f.h, f.format); });
}

void FxVideoAnimate(benchmark::State &state)
{
    // A quarter-size sprite: pasting it again costs the same.
    const Frame f = effect_frame(state);
    std::vector<uint8_t> frame = random_frame(f.bytes), sprite = random_frame(f.bytes, 4);
    run_per_pixel(state, f.bytes, f.pixels,
                  [&] { ::FxVideoAnimate(frame.data(), sprite.data(), f.w, f.h, f.w / 2, f.h / 2, f.format); });
}

void FxVideoResize(benchmark::State &state)
{
    const Frame f = effect_frame(state);
    std::vector<uint8_t> src = random_frame(f.bytes), dst(f.bytes);
    run_per_pixel(state, f.bytes, f.pixels,
                  [&] { ::FxVideoResize(src.data(), dst.data(), f.w, f.h, 73, 40, 30, f.format); });
}

void FxVideoZoom(benchmark::State &state)
{
    const Frame f = effect_frame(state);
    std::vector<uint8_t> src = random_frame(f.bytes), dst(f.bytes);
    run_per_pixel(state, f.bytes, f.pixels,
                  [&] { ::FxVideoZoom(src.data(), dst.data(), f.w, f.h, 1000, 1000, 50, f.format); });
}

void FxVideoAuto(benchmark::State &state)
{
    // The mean over the animation's steps.
    const Frame f = effect_frame(state);
    std::vector<uint8_t> src = random_frame(f.bytes), dst(f.bytes);
    run_per_pixel(state, f.bytes, f.pixels, [&] { ::FxVideoAuto(src.data(), dst.data(), f.w, f.h, f.format); });
}

void SFWaveWrap(benchmark::State &state)
{
    const Frame f = effect_frame(state);
    std::vector<uint8_t> src = random_frame(f.bytes), dst(f.bytes);
    run_per_pixel(state, f.bytes, f.pixels,
                  [&] { ::SFWaveWrap(src.data(), dst.data(), f.w, f.h, 4, 10, 8, f.format); });
}

void zoom(benchmark::State &state)
{
    // Zooming the same frame again changes its content, not the work.
    const Frame f = track_frame(state);
    std::vector<uint8_t> frame = random_frame(f.bytes);
    run_per_pixel(state, f.bytes, f.pixels,
                  [&] { ::zoom(frame.data(), f.w, f.h, f.w / 2, f.h / 2, f.w / 2 + 37, f.h / 2 - 21, 150, f.format); });
}

void auto_zoom(benchmark::State &state)
{
    // One face off centre; the state settles after a few calls, so this is
    // mostly the cost of the zoom it ends with.
    const Frame f = track_frame(state);
    std::vector<uint8_t> frame = random_frame(f.bytes);
    FaceHit face = {f.w / 2 + f.w / 10, f.h / 2, f.h / 8};
    int32_t cx = f.w / 2, cy = f.h / 2, zw = f.w;
    run_per_pixel(state, f.bytes, f.pixels, [&] {
        ::auto_zoom(frame.data(), &face, 1, f.w, f.h, &cx, &cy, &zw, f.format, CAMFX_AUTO_ZOOM_NEAREST);
    });
}

void FaceTrackDLL(benchmark::State &state)
{
    // A frame of random content: every scale is searched, few windows get
    // past the first stages.
    const Frame f = track_frame(state);
    std::vector<uint8_t> frame = random_frame(f.bytes);
    FaceHit faces[CAMFX_MAX_FACES];
    int32_t count = 0;
    ::FaceTrackDLL(frame.data(), faces, &count, f.w, f.h, f.format);
    run_per_pixel(state, f.bytes, f.pixels, [&] { ::FaceTrackDLL(frame.data(), faces, &count, f.w, f.h, f.format); });
}

// Sizes by layouts first..last.
void layouts(benchmark::internal::Benchmark *b, int32_t first, int32_t last)
{
    b->ArgNames({"size", "format"});
    for (int32_t format = first; format <= last; ++format)
        for (int64_t s = 0; s < static_cast<int64_t>(sizeof(SIZES) / sizeof(SIZES[0])); ++s)
            b->Args({s, format});
}

void effect_layouts(benchmark::internal::Benchmark *b)
{
    layouts(b, CAMFX_EFFECT_RGB24, CAMFX_EFFECT_YUY2);
}

void rgb24_layout(benchmark::internal::Benchmark *b)
{
    layouts(b, CAMFX_EFFECT_RGB24, CAMFX_EFFECT_RGB24);
}

void track_layouts(benchmark::internal::Benchmark *b)
{
    layouts(b, CAMFX_TRACK_BGRX_BOTTOM_UP, CAMFX_TRACK_UYVY);
}

} // namespace

#define CAMFX_AT_SIZES(fn, name, apply) BENCHMARK(fn)->Name("AtSize_" name)->Apply(apply)

CAMFX_AT_SIZES(FxVideoGray, "FxVideoGray", effect_layouts);
CAMFX_AT_SIZES(src_dst<::FxVideoNegative>, "FxVideoNegative", effect_layouts);
CAMFX_AT_SIZES(rgb24<::FxVideoPseudo>, "FxVideoPseudo", rgb24_layout);
CAMFX_AT_SIZES(relief<::FxVideoRelievo>, "FxVideoRelievo", effect_layouts);
CAMFX_AT_SIZES(relief<::FxVideoEngrave>, "FxVideoEngrave", effect_layouts);
CAMFX_AT_SIZES(FxVideoWobble, "FxVideoWobble", rgb24_layout);
CAMFX_AT_SIZES(src_dst<::FxVideoMosaic>, "FxVideoMosaic", effect_layouts);
CAMFX_AT_SIZES(src_dst<::FxVideoDiffuse>, "FxVideoDiffuse", effect_layouts);
CAMFX_AT_SIZES(rgb24<::FxVideoGauss>, "FxVideoGauss", rgb24_layout);
CAMFX_AT_SIZES(rgb24<::FxVideoContour>, "FxVideoContour", rgb24_layout);
CAMFX_AT_SIZES(src_dst<::FxVideoEdge>, "FxVideoEdge", effect_layouts);
CAMFX_AT_SIZES(FxVideoFrame, "FxVideoFrame", effect_layouts);
CAMFX_AT_SIZES(FxVideoAnimate, "FxVideoAnimate", effect_layouts);
CAMFX_AT_SIZES(FxVideoResize, "FxVideoResize", effect_layouts);
CAMFX_AT_SIZES(FxVideoAuto, "FxVideoAuto", effect_layouts);
CAMFX_AT_SIZES(FxVideoZoom, "FxVideoZoom", effect_layouts);
CAMFX_AT_SIZES(SFWaveWrap, "SFWaveWrap", effect_layouts);
CAMFX_AT_SIZES(src_dst<::SFGrid>, "SFGrid", effect_layouts);
CAMFX_AT_SIZES(src_dst<::SFBlow>, "SFBlow", effect_layouts);
CAMFX_AT_SIZES(zoom, "zoom", track_layouts);
CAMFX_AT_SIZES(auto_zoom, "auto_zoom", track_layouts);
CAMFX_AT_SIZES(FaceTrackDLL, "FaceTrackDLL", track_layouts);
