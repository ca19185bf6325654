// The effects on frames with strides: a pipeline's 642x480 frames whose
// rows are padded to a multiple of 64 bytes (and I420 planes apart), and
// for comparison the same call on packed frames, which takes the packed
// exports' path. Argument: the camfx_layout.
#include "bench_support.h"

#include "camfx/stream.h"

using namespace camfx_bench;

namespace {

constexpr int32_t STRIDED_WIDTH = 642;

int32_t pixel_bytes(int32_t layout)
{
    switch (layout) {
    case CAMFX_LAYOUT_BGR: return 3;
    case CAMFX_LAYOUT_I420: return 1;
    case CAMFX_LAYOUT_YUY2: return 2;
    default: return 4;
    }
}

// A frame of random pixels in its own buffer; padded rows when `padded`.
struct BenchFrame {
    std::vector<uint8_t> bytes;
    camfx_frame frame{};
    size_t pixels = 0; // bytes of the pixels alone

    BenchFrame(int32_t layout, bool padded, uint32_t seed)
    {
        const int32_t w = STRIDED_WIDTH, h = BENCH_HEIGHT;
        const auto round = [padded](int64_t row) { return padded ? (row + 64 + 63) / 64 * 64 : row; };
        frame.width = w;
        frame.height = h;
        frame.layout = layout;
        const int32_t planes = layout == CAMFX_LAYOUT_I420 ? 3 : 1;
        size_t offsets[3] = {};
        size_t at = 0;
        for (int32_t p = 0; p < planes; ++p) {
            const int64_t row = p == 0 ? (int64_t)w * pixel_bytes(layout) : w / 2;
            const int32_t rows = p == 0 ? h : h / 2;
            frame.stride[p] = (int32_t)round(row);
            offsets[p] = at;
            at += (size_t)frame.stride[p] * (size_t)rows + (padded ? 4096 : 0);
            pixels += (size_t)row * (size_t)rows;
        }
        bytes = random_frame(at, seed);
        for (int32_t p = 0; p < planes; ++p)
            frame.plane[p] = bytes.data() + offsets[p];
    }
};

uint8_t luma_buffer[STRIDED_WIDTH * BENCH_HEIGHT];

// One function of a source and a destination, or in place.
template <typename Call>
void bench_frames(benchmark::State &state, bool padded, bool in_place, Call call)
{
    const int32_t layout = static_cast<int32_t>(state.range(0));
    BenchFrame src(layout, padded, 1), dst(layout, padded, 2);
    const camfx_frame *d = in_place ? &src.frame : &dst.frame;
    run_against_memcpy(state, src.pixels, [&] { benchmark::DoNotOptimize(call(&src.frame, d)); });
}

// The layouts a function is measured in: BGR always, I420 and YUY2 for
// the functions of every export layout, BGRA for those of the 32-bit ones.
enum Layouts { BGR_ONLY = 0, YUV = 1, QUAD = 2 };

void layouts(benchmark::internal::Benchmark *b, int which)
{
    b->ArgName("layout")->Arg(CAMFX_LAYOUT_BGR);
    if (which & YUV)
        b->Arg(CAMFX_LAYOUT_I420)->Arg(CAMFX_LAYOUT_YUY2);
    if (which & QUAD)
        b->Arg(CAMFX_LAYOUT_BGRA);
}

#define CAMFX_BENCH_FRAMES(name, in_place, call, which)                                                                \
  void BM_Strided_##name(benchmark::State &state)                                                                      \
  {                                                                                                                    \
    bench_frames(state, true, in_place, call);                                                                         \
  }                                                                                                                    \
  void BM_Packed_##name(benchmark::State &state)                                                                       \
  {                                                                                                                    \
    bench_frames(state, false, in_place, call);                                                                        \
  }                                                                                                                    \
  BENCHMARK(BM_Strided_##name)->Apply([](benchmark::internal::Benchmark *b) { layouts(b, which); });                   \
  BENCHMARK(BM_Packed_##name)->Apply([](benchmark::internal::Benchmark *b) { layouts(b, which); })

camfx_result gray(const camfx_frame *f, const camfx_frame *)
{
    return camfx_gray(f);
}

camfx_result relievo(const camfx_frame *f, const camfx_frame *)
{
    return camfx_relievo(f, luma_buffer);
}

camfx_result engrave(const camfx_frame *f, const camfx_frame *)
{
    return camfx_engrave(f, luma_buffer);
}

camfx_result wobble(const camfx_frame *s, const camfx_frame *d)
{
    return camfx_wobble(s, d, luma_buffer);
}

camfx_result overlay(const camfx_frame *s, const camfx_frame *d)
{
    return camfx_frame_overlay(s, d, s);
}

} // namespace

CAMFX_BENCH_FRAMES(Gray, true, gray, YUV | QUAD);
CAMFX_BENCH_FRAMES(Negative, false, camfx_negative, YUV | QUAD);
CAMFX_BENCH_FRAMES(Pseudo, false, camfx_pseudo, QUAD);
CAMFX_BENCH_FRAMES(Relievo, true, relievo, YUV | QUAD);
CAMFX_BENCH_FRAMES(Engrave, true, engrave, YUV | QUAD);
CAMFX_BENCH_FRAMES(Wobble, false, wobble, QUAD);
CAMFX_BENCH_FRAMES(Gauss, false, camfx_gauss, QUAD);
CAMFX_BENCH_FRAMES(Contour, false, camfx_contour, QUAD);
CAMFX_BENCH_FRAMES(Edge, false, camfx_edge, YUV | QUAD);
CAMFX_BENCH_FRAMES(Mosaic, false, camfx_mosaic, YUV | QUAD);
CAMFX_BENCH_FRAMES(FrameOverlay, false, overlay, YUV);
