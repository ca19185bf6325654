// Fuzz target for the effects on frames that move pixels (camfx_resize,
// camfx_crop_zoom, camfx_diffuse, camfx_grid, camfx_blow, camfx_wave_wrap,
// camfx_animation_run): random source and destination descriptors (sizes,
// layouts, strides too small or negative, null planes, planes anywhere in
// one buffer, the destination over the source) and random arguments.
//
// Checks: a call the rules refuse gives CAMFX_BAD_ARGUMENT and changes no
// byte, no generator and no animation; an accepted call writes the bytes
// the same call writes on the packed copies of its frames, and no byte
// outside the destination's rows.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camfx/stream.h"
#include "fuzz_frames.h"
#include "fuzz_support.h"

using camfx_fuzz::Input;
using camfx_fuzz::pixel_bytes;
using camfx_fuzz::planes;
using camfx_fuzz::row_bytes;
using camfx_fuzz::rows;
using camfx_fuzz::verbose;

namespace {

constexpr size_t ARENA = 1 << 16;

// The functions, with the layouts each takes (bits of camfx_layout) and
// whether the destination may be the source itself.
enum Function { RESIZE, CROP_ZOOM, DIFFUSE, GRID, BLOW, WAVE, ANIMATION, FUNCTIONS };

uint32_t layouts_of(int function)
{
    const uint32_t all = 1u << CAMFX_LAYOUT_BGR | 1u << CAMFX_LAYOUT_I420 | 1u << CAMFX_LAYOUT_YUY2 |
                         1u << CAMFX_LAYOUT_BGRX | 1u << CAMFX_LAYOUT_RGBX | 1u << CAMFX_LAYOUT_BGRA |
                         1u << CAMFX_LAYOUT_RGBA;
    return function == GRID ? all & ~(1u << CAMFX_LAYOUT_BGRA | 1u << CAMFX_LAYOUT_RGBA) : all;
}

// The plane's bytes from its first row's start to its last row's end.
void span(const camfx_frame &f, int p, intptr_t *begin, intptr_t *end)
{
    *begin = (intptr_t)f.plane[p];
    *end = *begin + (intptr_t)((int64_t)(rows(f, p) - 1) * f.stride[p] + row_bytes(f, p));
}

bool valid(const camfx_frame &f, uint32_t layouts)
{
    if (f.width <= 0 || f.height <= 0 || f.layout < 0 || f.layout > 31 || !(layouts & (1u << f.layout)))
        return false;
    for (int p = 0; p < planes(f); ++p)
        if (f.plane[p] == nullptr || f.stride[p] < row_bytes(f, p))
            return false;
    if (f.layout == CAMFX_LAYOUT_I420 && (f.width % 2 || f.height % 2))
        return false;
    // The frame checks refuse I420 frames whose planes share bytes.
    for (int p = 0; p < planes(f); ++p)
        for (int q = p + 1; q < planes(f); ++q) {
            intptr_t a0, a1, b0, b1;
            span(f, p, &a0, &a1);
            span(f, q, &b0, &b1);
            if (a0 < b1 && b0 < a1)
                return false;
        }
    return !(f.layout == CAMFX_LAYOUT_YUY2 && f.width % 2);
}

bool same_frame(const camfx_frame &a, const camfx_frame &b)
{
    for (int p = 0; p < planes(a); ++p)
        if (a.plane[p] != b.plane[p] || a.stride[p] != b.stride[p])
            return false;
    return true;
}

bool share(const camfx_frame &a, const camfx_frame &b)
{
    for (int p = 0; p < planes(a); ++p)
        for (int q = 0; q < planes(b); ++q) {
            intptr_t a0, a1, b0, b1;
            span(a, p, &a0, &a1);
            span(b, q, &b0, &b1);
            if (a0 < b1 && b0 < a1)
                return true;
        }
    return false;
}

bool acceptable(int function, const camfx_frame &s, const camfx_frame &d)
{
    if (!valid(s, layouts_of(function)) || !valid(d, layouts_of(function)) || s.width != d.width ||
        s.height != d.height || s.layout != d.layout)
        return false;
    if (function == DIFFUSE && same_frame(s, d))
        return true;
    return !share(s, d);
}

// In 64 bits from the arena's start: a frame taller than the address space
// (a 32-bit build) must not wrap around into it.
bool inside(const camfx_frame &f, const uint8_t *arena)
{
    for (int p = 0; p < planes(f); ++p) {
        const int64_t begin = (int64_t)((intptr_t)f.plane[p] - (intptr_t)arena);
        const int64_t end = begin + (int64_t)(rows(f, p) - 1) * f.stride[p] + row_bytes(f, p);
        if (begin < 0 || end > (int64_t)ARENA)
            return false;
    }
    return true;
}

camfx_frame make_frame(Input &in, uint8_t *arena, const camfx_frame *like)
{
    camfx_frame f{};
    f.width = like && in.u8() < 230 ? like->width : (in.flag() ? in.wild(1, 120) : in.range(1, 120));
    f.height = like && in.u8() < 230 ? like->height : (in.flag() ? in.wild(1, 90) : in.range(1, 90));
    f.layout = like && in.u8() < 230 ? like->layout : (in.u8() < 240 ? in.range(0, CAMFX_LAYOUT_BGR) : in.wild(-2, 12));
    for (int p = 0; p < CAMFX_MAX_PLANES; ++p) {
        const uint8_t kind = in.u8();
        const int64_t need = f.layout >= 0 && f.layout <= CAMFX_LAYOUT_BGR && f.width > 0 ? row_bytes(f, p) : 0;
        if (kind < 210)
            f.stride[p] = (int32_t)(need + in.range(0, 24));
        else if (kind < 230)
            f.stride[p] = (int32_t)(need - in.range(1, 8));
        else if (kind < 245)
            f.stride[p] = (int32_t)(-need - in.range(0, 8));
        else
            f.stride[p] = in.i32();
        f.plane[p] = in.u8() < 6 ? nullptr : arena + in.range(0, ARENA - 1);
    }
    // Mostly the planes one after another from a random start.
    if (in.u8() < 220 && f.width > 0 && f.height > 0 && f.width <= 120 && f.height <= 90) {
        size_t at = (size_t)in.range(0, ARENA / 2);
        for (int p = 0; p < planes(f); ++p) {
            if (f.stride[p] < 0 || f.stride[p] > 4096 || at >= ARENA)
                break;
            f.plane[p] = arena + at;
            at += (size_t)f.stride[p] * (size_t)rows(f, p);
        }
    }
    return f;
}

// The frame's pixels, packed.
std::vector<uint8_t> pixels(const camfx_frame &f)
{
    std::vector<uint8_t> out;
    for (int p = 0; p < planes(f); ++p)
        for (int32_t r = 0; r < rows(f, p); ++r)
            out.insert(out.end(), f.plane[p] + (int64_t)r * f.stride[p],
                       f.plane[p] + (int64_t)r * f.stride[p] + row_bytes(f, p));
    return out;
}

// A frame over packed bytes.
camfx_frame packed_view(const camfx_frame &f, std::vector<uint8_t> &bytes)
{
    camfx_frame g = f;
    size_t at = 0;
    for (int p = 0; p < planes(f); ++p) {
        g.plane[p] = bytes.data() + at;
        g.stride[p] = (int32_t)row_bytes(f, p);
        at += (size_t)row_bytes(f, p) * (size_t)rows(f, p);
    }
    return g;
}

struct Arguments {
    int32_t percent, left, top;
    int32_t amplitude, column_divisor, row_divisor;
    int32_t animation_calls;
};

camfx_result call(int function, const Arguments &a, camfx_generator *g, camfx_animation *animation,
                  const camfx_frame *s, const camfx_frame *d)
{
    switch (function) {
    case RESIZE: return camfx_resize(s, d, a.percent, a.left, a.top);
    case CROP_ZOOM: return camfx_crop_zoom(s, d, a.left, a.top, a.percent);
    case DIFFUSE: return camfx_diffuse(g, s, d);
    case GRID: return camfx_grid(g, s, d);
    case BLOW: return camfx_blow(g, s, d);
    case WAVE: return camfx_wave_wrap(g, s, d, a.amplitude, a.column_divisor, a.row_divisor);
    default: {
        camfx_result r = CAMFX_OK;
        for (int32_t k = 0; k < a.animation_calls && r == CAMFX_OK; ++k)
            r = camfx_animation_run(animation, s, d);
        return r;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static camfx_fuzz::Buffer arena(ARENA);
    Input in(data, size);
    arena.fill(nullptr, 0, in.u8());
    for (int step = 0; step < 4 && in.rest_size() > 0; ++step) {
        const int function = in.u8() % FUNCTIONS;
        camfx_frame s = make_frame(in, arena.data(), nullptr);
        camfx_frame d = in.u8() < 24 ? s : make_frame(in, arena.data(), &s);
        if (in.u8() < 16 && s.plane[0] != nullptr)
            d.plane[0] = arena.data() + (((s.plane[0] - arena.data()) + in.range(-64, 64)) & (ARENA - 1));
        const Arguments a = {in.wild(0, 300), in.wild(-20, 140), in.wild(-20, 100), in.wild(-40, 40),
                             in.wild(-3, 40), in.wild(-3, 40),   in.range(1, 6)};
        const bool ok = acceptable(function, s, d);
        if ((valid(s, ~0u) && !inside(s, arena.data())) || (valid(d, ~0u) && !inside(d, arena.data())))
            continue;
        const std::vector<uint8_t> before = arena.copy();
        camfx_generator g;
        camfx_generator_seed(&g, in.u32());
        const camfx_generator g0 = g;
        camfx_animation *animation = camfx_animation_create();
        FUZZ_CHECK(animation != nullptr);
        const bool null_src = in.u8() < 4, null_dst = in.u8() < 4;
        const camfx_result r = call(function, a, &g, animation, null_src ? nullptr : &s, null_dst ? nullptr : &d);
        if (verbose())
            std::fprintf(stderr, "function %d %dx%d layout %d strides %d %d: result %d\n", function, s.width, s.height,
                         s.layout, s.stride[0], d.stride[0], r);
        if (!ok || null_src || null_dst) {
            FUZZ_CHECK(r == CAMFX_BAD_ARGUMENT);
            FUZZ_CHECK(arena.equals(before));
            FUZZ_CHECK(g.state == g0.state);
            // The animation is where it started: its first call copies.
            camfx_animation_destroy(animation);
            continue;
        }
        FUZZ_CHECK(r == CAMFX_OK);
        // The same call on packed copies of the frames as they were.
        std::vector<uint8_t> now = arena.copy();
        arena.assign(before);
        std::vector<uint8_t> packed_src = pixels(s);
        std::vector<uint8_t> packed_dst = same_frame(s, d) ? packed_src : pixels(d);
        arena.assign(now);
        camfx_frame ps = packed_view(s, packed_src);
        camfx_frame pd = same_frame(s, d) ? ps : packed_view(d, packed_dst);
        camfx_generator h = g0;
        camfx_animation *reference = camfx_animation_create();
        FUZZ_CHECK(reference != nullptr);
        FUZZ_CHECK(call(function, a, &h, reference, &ps, &pd) == CAMFX_OK);
        camfx_animation_destroy(reference);
        camfx_animation_destroy(animation);
        FUZZ_CHECK(h.state == g.state);
        FUZZ_CHECK(pixels(d) == (same_frame(s, d) ? packed_src : packed_dst));
        // Only the destination's rows changed.
        std::vector<uint8_t> rebuilt = before;
        const std::vector<uint8_t> &out = same_frame(s, d) ? packed_src : packed_dst;
        size_t at = 0;
        for (int p = 0; p < planes(d); ++p)
            for (int32_t row = 0; row < rows(d, p); ++row, at += (size_t)row_bytes(d, p))
                std::memcpy(rebuilt.data() + (d.plane[p] + (int64_t)row * d.stride[p] - arena.data()), out.data() + at,
                            (size_t)row_bytes(d, p));
        FUZZ_CHECK(now == rebuilt);
    }
    return 0;
}
