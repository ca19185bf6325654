// Fuzz target for the stateless effect exports (every effect but
// FxVideoAuto, which has a target of its own).
//
// The input picks an effect, the frame size and format, the effect's
// parameters, the rand values and the frame bytes. Buffers are exactly the
// size of their frame, so any access outside is caught by
// AddressSanitizer. Invariants checked for every input:
// - no pool block is left allocated (the effects allocate nothing);
// - a format code the effect does not handle returns format - 2, leaves
//   every buffer unchanged and draws no rand value (the wave draws one);
// - source frames, decoration pictures and sprites are only read;
// - every destination byte is either computed from the inputs or keeps
//   what the caller put there: two runs over destinations with different
//   prior contents agree on each byte, or each keeps its own prior byte;
// - the effects that write the whole destination leave no prior byte;
// - the effects that may run in place give in place what they give into a
//   separate destination that held the source;
// - each call draws the number of rand values its effect is documented to
//   draw (see expected_rand_calls);
// - the plain implementation gives the same bytes as the vector fast path
//   the processor selects.
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "platform/cpu.h"

using camfx_fuzz::Buffer;
using camfx_fuzz::Input;

namespace {

enum Effect : uint8_t {
    RELIEVO,
    ENGRAVE,
    WOBBLE,
    MOSAIC,
    GRAY,
    NEGATIVE,
    PSEUDO,
    DIFFUSE,
    GAUSS,
    CONTOUR,
    EDGE,
    FRAME,
    ANIMATE,
    RESIZE,
    ZOOM,
    WAVE,
    GRID,
    BLOW,
    EFFECT_COUNT
};

enum Buffers : uint8_t {
    IN_PLACE,         // one frame changed in place (plus scratch or sprite)
    SEPARATE,         // src to dst, dst must not be src
    SEPARATE_OR_SAME, // src to dst, dst may be src
};

struct EffectInfo {
    Buffers buffers;
    bool rgb24_only;    // no format argument: RGB24 frames
    bool format_result; // returns format - 2 for an unknown format
    bool luma_scratch;  // takes a width x height luma buffer
};

constexpr EffectInfo INFO[EFFECT_COUNT] = {
    /* RELIEVO  */ {IN_PLACE, false, true, true},
    /* ENGRAVE  */ {IN_PLACE, false, true, true},
    /* WOBBLE   */ {SEPARATE_OR_SAME, true, false, true},
    /* MOSAIC   */ {SEPARATE_OR_SAME, false, true, false},
    /* GRAY     */ {IN_PLACE, false, true, false},
    /* NEGATIVE */ {SEPARATE_OR_SAME, false, true, false},
    /* PSEUDO   */ {SEPARATE_OR_SAME, true, false, false},
    /* DIFFUSE  */ {SEPARATE_OR_SAME, false, true, false},
    /* GAUSS    */ {SEPARATE, true, false, false},
    /* CONTOUR  */ {SEPARATE, true, false, false},
    /* EDGE     */ {SEPARATE, false, true, false},
    /* FRAME    */ {SEPARATE, false, true, false},
    /* ANIMATE  */ {IN_PLACE, false, false, false},
    /* RESIZE   */ {SEPARATE, false, true, false},
    /* ZOOM     */ {SEPARATE, false, true, false},
    /* WAVE     */ {SEPARATE, false, true, false},
    /* GRID     */ {SEPARATE, false, true, false},
    /* BLOW     */ {SEPARATE, false, true, false},
};

// The largest frame a fuzz input may ask for; larger ones are skipped.
constexpr int64_t MAX_FRAME_BYTES = 1 << 21;

bool handled_format(int32_t format)
{
    return format >= CAMFX_EFFECT_RGB24 && format <= CAMFX_EFFECT_YUY2;
}

struct Args {
    Effect effect;
    int32_t width, height, format;
    int32_t p1, p2, p3; // percent/left/top, amplitude/divisors, sprite size
    bool null_sprite;
};

// The frame buffers of one call.
struct Frames {
    Buffer src, dst, aux, luma;
    Frames(size_t frame, size_t aux_bytes, size_t luma_bytes) : src(frame), dst(frame), aux(aux_bytes), luma(luma_bytes)
    {
    }
};

int32_t call(const Args &a, uint8_t *src, uint8_t *dst, uint8_t *aux, uint8_t *luma)
{
    const int32_t w = a.width, h = a.height, f = a.format;
    switch (a.effect) {
    case RELIEVO: return FxVideoRelievo(dst, luma, w, h, f);
    case ENGRAVE: return FxVideoEngrave(dst, luma, w, h, f);
    case WOBBLE: FxVideoWobble(src, dst, luma, w, h); return 0;
    case MOSAIC: return FxVideoMosaic(src, dst, w, h, f);
    case GRAY: return FxVideoGray(dst, w, h, f);
    case NEGATIVE: return FxVideoNegative(src, dst, w, h, f);
    case PSEUDO: FxVideoPseudo(src, dst, w, h); return 0;
    case DIFFUSE: return FxVideoDiffuse(src, dst, w, h, f);
    case GAUSS: FxVideoGauss(src, dst, w, h); return 0;
    case CONTOUR: FxVideoContour(src, dst, w, h); return 0;
    case EDGE: return FxVideoEdge(src, dst, w, h, f);
    case FRAME: return FxVideoFrame(src, dst, aux, w, h, f);
    case ANIMATE: FxVideoAnimate(dst, a.null_sprite ? nullptr : aux, w, h, a.p1, a.p2, f); return 0;
    case RESIZE: return FxVideoResize(src, dst, w, h, a.p1, a.p2, a.p3, f);
    case ZOOM: return FxVideoZoom(src, dst, w, h, a.p2, a.p3, a.p1, f);
    case WAVE: return SFWaveWrap(src, dst, w, h, a.p1, a.p2, a.p3, f);
    case GRID: return SFGrid(src, dst, w, h, f);
    case BLOW: return SFBlow(src, dst, w, h, f);
    case EFFECT_COUNT: break;
    }
    std::abort();
}

// Byte size of the sprite FxVideoAnimate reads: the frame's layout at the
// sprite's size after limiting it to the frame.
int64_t sprite_bytes(const Args &a)
{
    const int32_t sw = a.p1 >= a.width ? a.width : a.p1;
    const int32_t sh = a.p2 >= a.height ? a.height : a.p2;
    return frame_bytes(sw, sh, handled_format(a.format) ? a.format : CAMFX_EFFECT_RGB24);
}

// Whether the effect writes every byte of dst for these arguments.
bool writes_whole_frame(const Args &a)
{
    const bool even = a.width % 2 == 0 && a.height % 2 == 0;
    switch (a.effect) {
    case GRID: return true;
    case RESIZE:
    case ZOOM: return even;
    case WAVE: {
        const int64_t amplitude = std::llabs((long long)a.p1);
        const int64_t side = a.width < a.height ? a.width : a.height;
        return even && amplitude < side;
    }
    default: return false;
    }
}

// The rand draws one call makes by its effect's rules, or -1 where they
// depend on more than the sizes.
long expected_rand_calls(const Args &a)
{
    const bool handled = handled_format(a.format);
    switch (a.effect) {
    // One draw per call, before the format is looked at; a call on an
    // empty frame may skip it (it has no picture whose waves would flicker).
    case WAVE: return a.width > 0 && a.height > 0 ? 1 : -1;
    case GRID:
        if (!handled || a.width < 40 || a.height < 40)
            return 0;
        return 2L * (a.width / 40) * (a.height / 40);
    case BLOW:
        // One draw per inner row; rows of an empty frame may draw nothing.
        if (handled && (a.width <= 0 || a.height <= 0))
            return -1;
        return handled && a.height > 2 ? a.height - 2L : 0;
    case DIFFUSE: return handled ? -1 : 0;
    default: return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Input in(data, size);
    Args a;
    a.effect = (Effect)(in.u8() % EFFECT_COUNT);
    const EffectInfo &info = INFO[a.effect];
    a.width = in.wild(-3, 100);
    a.height = in.wild(-3, 100);
    a.format = info.rgb24_only ? CAMFX_EFFECT_RGB24 : in.wild(-1, 3);
    a.p1 = in.wild(-5, 260);
    a.p2 = in.wild(-20, 120);
    a.p3 = in.wild(-20, 120);
    a.null_sprite = in.u8() == 0;
    camfx_fuzz::ScriptedRand rand_source(in);
    if (std::getenv("CAMFX_FUZZ_VERBOSE"))
        std::fprintf(stderr, "effect %d %dx%d format %d p %d %d %d sprite %s\n", (int)a.effect, a.width, a.height,
                     a.format, a.p1, a.p2, a.p3, a.null_sprite ? "null" : "given");

    // Larger than any frame, and more than frame_bytes can count without
    // overflowing its 64-bit products.
    if ((int64_t)a.width * a.height > MAX_FRAME_BYTES && a.width > 0 && a.height > 0)
        return 0;
    if (a.effect == ANIMATE && (int64_t)a.p1 * a.p2 > MAX_FRAME_BYTES && a.p1 > 0 && a.p2 > 0 && a.p1 < a.width &&
        a.p2 < a.height)
        return 0;
    // Unknown formats get buffers of an RGB24 frame, so that a write
    // lands inside them and shows as a change.
    const int32_t size_format = handled_format(a.format) ? a.format : CAMFX_EFFECT_RGB24;
    const int64_t frame = frame_bytes(a.width, a.height, size_format);
    if (frame > MAX_FRAME_BYTES)
        return 0;
    // SFBlow draws one value per row even for an empty row; a height of
    // billions only makes the input slow.
    if (a.effect == BLOW && a.height > 100000)
        return 0;
    int64_t aux = 0;
    if (a.effect == FRAME)
        aux = frame;
    else if (a.effect == ANIMATE)
        aux = sprite_bytes(a);
    const int64_t luma = info.luma_scratch && a.width > 0 && a.height > 0 ? (int64_t)a.width * a.height : 0;
    if (aux > MAX_FRAME_BYTES)
        return 0;

    const uint8_t salt = in.u8();
    Frames fa((size_t)frame, (size_t)aux, (size_t)luma);
    fa.src.fill(in.rest(), in.rest_size());
    // The picture (or sprite) comes from the input too, read backwards so
    // that it differs from the source.
    std::vector<uint8_t> reversed(in.rest(), in.rest() + in.rest_size());
    for (size_t i = 0; i < reversed.size() / 2; ++i)
        std::swap(reversed[i], reversed[reversed.size() - 1 - i]);
    fa.aux.fill(reversed.data(), reversed.size(), salt);
    fa.dst.fill(nullptr, 0, salt);
    fa.luma.fill(nullptr, 0, (uint8_t)(salt + 1));
    if (info.buffers == IN_PLACE)
        fa.dst.assign(fa.src.copy());

    const std::vector<uint8_t> src_before = fa.src.copy();
    const std::vector<uint8_t> aux_before = fa.aux.copy();
    const std::vector<uint8_t> dst_before = fa.dst.copy();
    const std::vector<uint8_t> luma_before = fa.luma.copy();
    const int live_before = camfx_live_allocations();

    rand_source.restart();
    const int32_t result = call(a, fa.src.data(), fa.dst.data(), fa.aux.data(), fa.luma.data());
    const long draws = rand_source.calls();

    FUZZ_CHECK(camfx_live_allocations() == live_before);
    if (cpu_level() > CPU_PLAIN) {
        Frames plain((size_t)frame, (size_t)aux, (size_t)luma);
        plain.src.assign(src_before);
        plain.aux.assign(aux_before);
        plain.dst.assign(dst_before);
        plain.luma.assign(luma_before);
        rand_source.restart();
        camfx_force_plain(true);
        const int32_t plain_result = call(a, plain.src.data(), plain.dst.data(), plain.aux.data(), plain.luma.data());
        camfx_force_plain(false);
        FUZZ_CHECK(plain.dst.equals(fa.dst.copy()));
        FUZZ_CHECK(rand_source.calls() == draws);
        if (!handled_format(a.format) && info.format_result)
            FUZZ_CHECK(plain_result == result);
    }
    FUZZ_CHECK(fa.src.equals(src_before));
    FUZZ_CHECK(fa.aux.equals(aux_before));
    const long expected_draws = expected_rand_calls(a);
    FUZZ_CHECK(expected_draws < 0 || draws == expected_draws);

    if (!handled_format(a.format)) {
        if (info.format_result)
            FUZZ_CHECK(result == (int32_t)((uint32_t)a.format - 2u));
        FUZZ_CHECK(fa.dst.equals(dst_before));
        FUZZ_CHECK(fa.luma.equals(luma_before));
        return 0;
    }
    if (frame == 0 || (a.effect == ANIMATE && a.null_sprite)) {
        FUZZ_CHECK(fa.dst.equals(dst_before));
        return 0;
    }
    if (info.buffers == IN_PLACE)
        return 0;

    // The same call into a destination with other prior contents.
    const std::vector<uint8_t> out_a = fa.dst.copy();
    Frames fb((size_t)frame, (size_t)aux, (size_t)luma);
    fb.src.assign(src_before);
    fb.aux.assign(aux_before);
    fb.dst.fill(nullptr, 0, (uint8_t)(salt + 0x55));
    fb.luma.fill(nullptr, 0, (uint8_t)(salt + 0x56));
    const std::vector<uint8_t> prior_b = fb.dst.copy();
    rand_source.restart();
    call(a, fb.src.data(), fb.dst.data(), fb.aux.data(), fb.luma.data());
    const std::vector<uint8_t> out_b = fb.dst.copy();
    const bool whole = writes_whole_frame(a);
    for (size_t i = 0; i < out_a.size(); ++i) {
        if (out_a[i] == out_b[i])
            continue;
        FUZZ_CHECK(!whole);
        FUZZ_CHECK(out_a[i] == dst_before[i] && out_b[i] == prior_b[i]);
    }

    // Odd sizes give the YUV layouts no meaning (their pixel pairs and
    // chroma blocks straddle rows), and in place the order of reads and
    // writes then differs; only the bounds hold for them.
    const bool layout_defined = a.format == CAMFX_EFFECT_RGB24 || (a.width % 2 == 0 && a.height % 2 == 0);
    if (info.buffers == SEPARATE_OR_SAME && layout_defined) {
        // In place, against a separate destination that held the source.
        Frames fc((size_t)frame, 0, (size_t)luma);
        fc.src.assign(src_before);
        fc.dst.assign(src_before);
        rand_source.restart();
        call(a, fc.src.data(), fc.dst.data(), nullptr, fc.luma.data());
        Frames fd((size_t)frame, 0, (size_t)luma);
        fd.src.assign(src_before);
        rand_source.restart();
        call(a, fd.src.data(), fd.src.data(), nullptr, fd.luma.data());
        FUZZ_CHECK(fd.src.equals(fc.dst.copy()));
    }
    return 0;
}
