// Fuzz target for the effects on frames: random frame descriptors (sizes,
// layouts, strides too small or negative, null planes, planes anywhere in
// one buffer, so that sources and destinations overlap in every way), a
// random function among the twelve, and a luma buffer or sprite of its own
// or inside the same buffer.
//
// Checks: a call the rules refuse gives CAMFX_BAD_ARGUMENT and touches
// nothing; an accepted call gives CAMFX_OK, writes nothing but its
// destination's pixels (and the luma buffer), gives on the vector path
// what it gives on the plain one, and, in the layouts of the exports with
// frames apart or the same, the bytes the packed export writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "camfx/platform.h"
#include "camfx/stream.h"
#include "fuzz_frames.h"
#include "fuzz_support.h"
#include "platform/cpu.h"

using camfx_fuzz::Input;
using camfx_fuzz::pixel_bytes;
using camfx_fuzz::planes;
using camfx_fuzz::row_bytes;
using camfx_fuzz::rows;
using camfx_fuzz::verbose;

namespace {

constexpr size_t ARENA = 1 << 16;

// The layouts of each function, as bits 1 << layout.
constexpr uint32_t bit(int32_t layout)
{
    return 1u << layout;
}
constexpr uint32_t EXPORT = bit(CAMFX_LAYOUT_BGR) | bit(CAMFX_LAYOUT_I420) | bit(CAMFX_LAYOUT_YUY2);
constexpr uint32_t QUADS =
    bit(CAMFX_LAYOUT_BGRX) | bit(CAMFX_LAYOUT_RGBX) | bit(CAMFX_LAYOUT_BGRA) | bit(CAMFX_LAYOUT_RGBA);
constexpr uint32_t COLOUR = bit(CAMFX_LAYOUT_BGR) | QUADS;

enum Effect { GRAY, NEGATIVE, PSEUDO, RELIEVO, ENGRAVE, WOBBLE, GAUSS, CONTOUR, EDGE, MOSAIC, OVERLAY, ANIMATE };

struct Rule {
    const char *name;
    uint32_t layouts;
    bool has_dst;  // a destination frame (the overlay's picture and the sprite count as one)
    bool in_place; // the destination may be the source itself
};

const Rule RULES[] = {
    {"gray", EXPORT | QUADS, false, true},    {"negative", EXPORT | QUADS, true, true},
    {"pseudo", COLOUR, true, true},           {"relievo", EXPORT | QUADS, false, true},
    {"engrave", EXPORT | QUADS, false, true}, {"wobble", COLOUR, true, true},
    {"gauss", COLOUR, true, false},           {"contour", COLOUR, true, false},
    {"edge", EXPORT | QUADS, true, false},    {"mosaic", EXPORT | QUADS, true, true},
    {"overlay", EXPORT, true, false},         {"animate", EXPORT, true, false},
};

// Address ranges from a plane's first byte to its last.
bool meet(const uint8_t *a0, const uint8_t *a1, const uint8_t *b0, const uint8_t *b1)
{
    return a0 < b1 && b0 < a1;
}

const uint8_t *plane_end(const camfx_frame &f, int p)
{
    return f.plane[p] + (int64_t)(rows(f, p) - 1) * f.stride[p] + row_bytes(f, p);
}

bool valid(const camfx_frame &f, uint32_t layouts)
{
    if (f.width <= 0 || f.height <= 0 || f.layout < 0 || f.layout > CAMFX_LAYOUT_BGR || !(layouts & bit(f.layout)))
        return false;
    for (int p = 0; p < planes(f); ++p)
        if (f.plane[p] == nullptr || f.stride[p] < row_bytes(f, p))
            return false;
    if (f.layout == CAMFX_LAYOUT_I420 && (f.width % 2 || f.height % 2))
        return false;
    if (f.layout == CAMFX_LAYOUT_YUY2 && f.width % 2)
        return false;
    for (int p = 0; p < planes(f); ++p)
        for (int q = p + 1; q < planes(f); ++q)
            if (meet(f.plane[p], plane_end(f, p), f.plane[q], plane_end(f, q)))
                return false;
    return true;
}

bool overlap(const camfx_frame &a, const camfx_frame &b)
{
    for (int p = 0; p < planes(a); ++p)
        for (int q = 0; q < planes(b); ++q)
            if (meet(a.plane[p], plane_end(a, p), b.plane[q], plane_end(b, q)))
                return true;
    return false;
}

bool same(const camfx_frame &a, const camfx_frame &b)
{
    for (int p = 0; p < planes(a); ++p)
        if (a.plane[p] != b.plane[p] || a.stride[p] != b.stride[p])
            return false;
    return true;
}

// In 64 bits, so that a stride that would run past the end of a 32-bit
// address space is seen as outside.
bool inside(const camfx_frame &f, const uint8_t *arena)
{
    for (int p = 0; p < planes(f); ++p) {
        if (f.plane[p] < arena || f.plane[p] >= arena + ARENA)
            return false;
        const int64_t end = (f.plane[p] - arena) + (int64_t)(rows(f, p) - 1) * f.stride[p] + row_bytes(f, p);
        if (end > (int64_t)ARENA)
            return false;
    }
    return true;
}

camfx_frame make_frame(Input &in, uint8_t *arena, int32_t layout)
{
    camfx_frame f{};
    f.width = in.u8() < 240 ? in.range(1, 80) : in.wild(1, 80);
    f.height = in.u8() < 240 ? in.range(1, 40) : in.wild(1, 40);
    f.layout = in.u8() < 230 ? layout : in.wild(-1, 11);
    const bool known = f.layout >= 0 && f.layout <= CAMFX_LAYOUT_BGR && f.width > 0;
    for (int p = 0; p < CAMFX_MAX_PLANES; ++p) {
        const uint8_t kind = in.u8();
        const int64_t need = known ? row_bytes(f, p) : 0;
        if (kind < 220)
            f.stride[p] = (int32_t)(need + in.range(0, 24));
        else if (kind < 240)
            f.stride[p] = (int32_t)(need - in.range(1, 4));
        else
            f.stride[p] = in.wild(-100, 400);
        f.plane[p] = in.u8() < 4 ? nullptr : arena + in.range(0, ARENA - 1);
    }
    // Mostly the planes one after another from a random start.
    if (known && in.u8() < 200 && f.height > 0 && f.height <= 40 && f.stride[0] > 0 && f.stride[1] > 0 &&
        f.stride[2] > 0) {
        size_t at = (size_t)in.range(0, ARENA / 2);
        for (int p = 0; p < planes(f); ++p) {
            f.plane[p] = arena + at;
            at += (size_t)f.stride[p] * (size_t)rows(f, p) + (size_t)in.range(0, 16);
        }
    }
    return f;
}

// The frame's pixels packed, and the frame of a packed copy.
std::vector<uint8_t> pixels(const camfx_frame &f)
{
    std::vector<uint8_t> out;
    for (int p = 0; p < planes(f); ++p)
        for (int32_t r = 0; r < rows(f, p); ++r) {
            const uint8_t *row = f.plane[p] + (int64_t)r * f.stride[p];
            out.insert(out.end(), row, row + row_bytes(f, p));
        }
    return out;
}

int32_t format_of(int32_t layout)
{
    return layout == CAMFX_LAYOUT_BGR ? CAMFX_EFFECT_RGB24
                                      : (layout == CAMFX_LAYOUT_I420 ? CAMFX_EFFECT_I420 : CAMFX_EFFECT_YUY2);
}

struct Call {
    Effect effect;
    camfx_frame src, dst;
    uint8_t *luma;
};

camfx_result run(const Call &c)
{
    const camfx_frame *s = &c.src, *d = &c.dst;
    switch (c.effect) {
    case GRAY: return camfx_gray(s);
    case NEGATIVE: return camfx_negative(s, d);
    case PSEUDO: return camfx_pseudo(s, d);
    case RELIEVO: return camfx_relievo(s, c.luma);
    case ENGRAVE: return camfx_engrave(s, c.luma);
    case WOBBLE: return camfx_wobble(s, d, c.luma);
    case GAUSS: return camfx_gauss(s, d);
    case CONTOUR: return camfx_contour(s, d);
    case EDGE: return camfx_edge(s, d);
    case MOSAIC: return camfx_mosaic(s, d);
    case OVERLAY: return camfx_frame_overlay(s, d, s);
    case ANIMATE: return camfx_animate(s, d);
    }
    return CAMFX_BAD_ARGUMENT;
}

// The packed export on packed copies: src (the frame written in place) and
// dst as the strided call would leave them.
void run_packed(const Call &c, std::vector<uint8_t> &src, std::vector<uint8_t> &dst, std::vector<uint8_t> &luma)
{
    const int32_t w = c.src.width, h = c.src.height, fmt = format_of(c.src.layout);
    uint8_t *s = src.data(), *d = dst.data(), *l = luma.data();
    switch (c.effect) {
    case GRAY: FxVideoGray(s, w, h, fmt); break;
    case NEGATIVE: FxVideoNegative(s, d, w, h, fmt); break;
    case PSEUDO: FxVideoPseudo(s, d, w, h); break;
    case RELIEVO: FxVideoRelievo(s, l, w, h, fmt); break;
    case ENGRAVE: FxVideoEngrave(s, l, w, h, fmt); break;
    case WOBBLE: FxVideoWobble(s, d, l, w, h); break;
    case GAUSS: FxVideoGauss(s, d, w, h); break;
    case CONTOUR: FxVideoContour(s, d, w, h); break;
    case EDGE: FxVideoEdge(s, d, w, h, fmt); break;
    case MOSAIC: FxVideoMosaic(s, d, w, h, fmt); break;
    case OVERLAY: FxVideoFrame(s, d, s, w, h, fmt); break;
    case ANIMATE: break; // below, with the cropped sprite
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static camfx_fuzz::Buffer arena(ARENA);
    Input in(data, size);
    arena.fill(nullptr, 0, in.u8());
    Call c{};
    c.effect = (Effect)(in.u8() % 12);
    const Rule &rule = RULES[c.effect];
    static const int32_t layouts[] = {CAMFX_LAYOUT_BGR, CAMFX_LAYOUT_I420, CAMFX_LAYOUT_YUY2, CAMFX_LAYOUT_BGRX,
                                      CAMFX_LAYOUT_RGBA};
    const int32_t layout = layouts[in.u8() % 5];
    c.src = make_frame(in, arena.data(), layout);
    const uint8_t sharing = in.u8();
    if (!rule.has_dst || sharing < 64) {
        c.dst = c.src;
    } else {
        c.dst = make_frame(in, arena.data(), layout);
        if (c.effect != ANIMATE && sharing < 128) {
            c.dst.width = c.src.width;
            c.dst.height = c.src.height;
        }
    }
    // The luma buffer: width * height bytes of its own, null, or in the arena.
    std::vector<uint8_t> own_luma((size_t)(c.src.width > 0 && c.src.width <= 80 ? c.src.width : 0) *
                                  (size_t)(c.src.height > 0 && c.src.height <= 40 ? c.src.height : 0));
    const uint8_t luma_kind = in.u8();
    c.luma = luma_kind < 160 ? own_luma.data() : luma_kind < 176 ? nullptr : arena.data() + in.range(0, ARENA / 2);
    if (c.luma != nullptr && c.luma != own_luma.data() && c.luma + own_luma.size() > arena.data() + ARENA)
        c.luma = own_luma.data();
    if (own_luma.empty() && c.luma == own_luma.data())
        c.luma = nullptr;

    // What the rules say.
    bool ok = valid(c.src, rule.layouts);
    if (c.effect == ANIMATE) {
        ok = ok && valid(c.dst, bit(c.src.layout)) && !overlap(c.src, c.dst);
    } else if (rule.has_dst) {
        ok = ok && valid(c.dst, rule.layouts) && c.dst.width == c.src.width && c.dst.height == c.src.height &&
             c.dst.layout == c.src.layout && ((rule.in_place && same(c.src, c.dst)) || !overlap(c.src, c.dst));
    }
    const bool needs_luma =
        (c.effect == RELIEVO || c.effect == ENGRAVE || c.effect == WOBBLE) && ok &&
        (c.src.layout == CAMFX_LAYOUT_BGR || (c.src.layout >= CAMFX_LAYOUT_BGRX && c.src.layout <= CAMFX_LAYOUT_RGBA));
    const size_t luma_bytes = ok ? (size_t)c.src.width * (size_t)c.src.height : 0;
    if (needs_luma) {
        ok = c.luma != nullptr;
        for (const camfx_frame *f : {&c.src, &c.dst})
            for (int p = 0; ok && p < planes(*f); ++p)
                ok = !meet(c.luma, c.luma + luma_bytes, f->plane[p], plane_end(*f, p));
    }
    // An accepted call on planes outside the arena would touch other memory.
    if (ok && (!inside(c.src, arena.data()) || !inside(c.dst, arena.data()) ||
               (needs_luma && c.luma != own_luma.data() && c.luma + luma_bytes > arena.data() + ARENA)))
        return 0;
    if (needs_luma && c.luma == own_luma.data() && own_luma.size() < luma_bytes)
        return 0;
    if (verbose())
        std::fprintf(stderr, "%s %dx%d layout %d strides %d %d %d, dst %dx%d layout %d: expect %s\n", rule.name,
                     c.src.width, c.src.height, c.src.layout, c.src.stride[0], c.src.stride[1], c.src.stride[2],
                     c.dst.width, c.dst.height, c.dst.layout, ok ? "ok" : "refusal");

    const std::vector<uint8_t> before = arena.copy();
    const std::vector<uint8_t> src_pixels = ok ? pixels(c.src) : std::vector<uint8_t>();
    const std::vector<uint8_t> dst_pixels = ok ? pixels(c.dst) : std::vector<uint8_t>();
    const camfx_result r = run(c);
    if (!ok) {
        FUZZ_CHECK(r == CAMFX_BAD_ARGUMENT);
        FUZZ_CHECK(arena.equals(before));
        return 0;
    }
    FUZZ_CHECK(r == CAMFX_OK);
    const std::vector<uint8_t> fast = arena.copy();
    const std::vector<uint8_t> fast_luma = own_luma;

    // The plain path on the same bytes.
    arena.assign(before);
    camfx_force_plain(true);
    FUZZ_CHECK(run(c) == CAMFX_OK);
    camfx_force_plain(false);
    FUZZ_CHECK(arena.equals(fast));
    FUZZ_CHECK(own_luma == fast_luma);

    // Nothing but the written frame's pixels (and a luma buffer in the
    // arena) changed.
    const camfx_frame &written = rule.has_dst && c.effect != ANIMATE ? c.dst : c.src;
    std::vector<uint8_t> rebuilt = before;
    const std::vector<uint8_t> now = pixels(written);
    size_t at = 0;
    for (int p = 0; p < planes(written); ++p)
        for (int32_t row = 0; row < rows(written, p); ++row, at += (size_t)row_bytes(written, p))
            std::memcpy(rebuilt.data() + (written.plane[p] + (int64_t)row * written.stride[p] - arena.data()),
                        now.data() + at, (size_t)row_bytes(written, p));
    if (needs_luma && c.luma != own_luma.data())
        std::memcpy(rebuilt.data() + (c.luma - arena.data()), fast.data() + (c.luma - arena.data()), luma_bytes);
    FUZZ_CHECK(fast == rebuilt);

    // The packed export on the same pixels.
    if (!(EXPORT & bit(c.src.layout)))
        return 0;
    std::vector<uint8_t> src = src_pixels, dst = rule.has_dst && !same(c.src, c.dst) ? dst_pixels : src_pixels;
    std::vector<uint8_t> luma(luma_bytes);
    if (c.effect == ANIMATE) {
        // The sprite's part that the frame shows, packed.
        camfx_frame part = c.dst;
        part.width = c.dst.width < c.src.width ? c.dst.width : c.src.width;
        part.height = c.dst.height < c.src.height ? c.dst.height : c.src.height;
        std::vector<uint8_t> sprite = pixels(part);
        FxVideoAnimate(src.data(), sprite.data(), c.src.width, c.src.height, part.width, part.height,
                       format_of(c.src.layout));
        arena.assign(fast);
        FUZZ_CHECK(pixels(c.src) == src);
        return 0;
    }
    const bool separate = rule.has_dst && !same(c.src, c.dst);
    if (separate)
        run_packed(c, src, dst, luma);
    else
        run_packed(c, src, src, luma);
    arena.assign(fast);
    FUZZ_CHECK(pixels(written) == (separate ? dst : src));
    if (needs_luma && c.src.layout == CAMFX_LAYOUT_BGR)
        FUZZ_CHECK(std::memcmp(luma.data(),
                               c.luma == own_luma.data() ? own_luma.data() : fast.data() + (c.luma - arena.data()),
                               luma_bytes) == 0);
    return 0;
}
