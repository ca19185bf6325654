/*
 * Describes the effects in one table and runs a chosen one on frames. The table feeds the help,
 * the lookup by name and the list of option names, while the EffectRunner constructor checks the
 * given options against the frame size and prepares the buffers the effect needs. After that, each
 * apply makes one library call with those stored values. The effect's id ties the three together:
 * a new effect needs a table entry and a case in apply, and a case in the constructor when it has
 * values or buffers to prepare.
 */
#include "effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "camfx/camfx.h"
#include "camfx/platform.h"
#include "cli_error.h"
#include "commands.h"
#include "draw.h"

namespace camfx_cli {

namespace {

// Changes only A to Z, whatever the locale, and leaves other bytes alone.
std::string lower(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    return text;
}

} // namespace

namespace {

// Shared by diffuse, wave, grid and blow; all_effect_options still lists its name once.
const EffectOption SEED{"seed", "N", "none: the generator starts from the C-library seed 1", "0..2147483647",
                        "reseed the library's random number generator first"};

} // namespace

// Built once, on the first call, and never changed, so the pointers find_effect returns stay
// valid. The default and range texts serve the help only: the limits that count are computed in
// the EffectRunner constructor, and a change there has to be repeated here. The order of entries
// is the order of the printed list.
const std::vector<EffectInfo> &effect_table()
{
    static const std::vector<EffectInfo> table = {
        {EffectId::GRAY, "gray", "FxVideoGray", false, {}, "grey picture (YUV: neutral chroma)"},
        {EffectId::NEGATIVE, "negative", "FxVideoNegative", false, {}, "every byte inverted"},
        {EffectId::PSEUDO, "pseudo", "FxVideoPseudo", true, {}, "false colour by brightness"},
        {EffectId::RELIEVO, "relievo", "FxVideoRelievo", false, {}, "grey relief"},
        {EffectId::ENGRAVE, "engrave", "FxVideoEngrave", false, {}, "grey relief, mirrored"},
        {EffectId::WOBBLE, "wobble", "FxVideoWobble", true, {}, "dark relief"},
        {EffectId::MOSAIC, "mosaic", "FxVideoMosaic", false, {}, "8x8 blocks"},
        {EffectId::DIFFUSE, "diffuse", "FxVideoDiffuse", false, {SEED}, "random scatter"},
        {EffectId::GAUSS, "gauss", "FxVideoGauss", true, {}, "3x3 blur"},
        {EffectId::CONTOUR, "contour", "FxVideoContour", true, {}, "pencil outline"},
        {EffectId::EDGE, "edge", "FxVideoEdge", false, {}, "dark edges on white"},
        {EffectId::FRAME,
         "frame",
         "FxVideoFrame",
         false,
         {{"picture", "FILE", "a drawn gilt mount with an oval opening", "a PNG or JPEG of exactly the frame's size",
           "the decoration picture; its magenta (255, 0, 255) shows the video"}},
         "decoration picture over the video, magenta shows the video"},
        {EffectId::ANIMATE,
         "animate",
         "FxVideoAnimate",
         false,
         {{"sprite", "FILE", "a drawn face a quarter of the frame's width and height",
           "a PNG or JPEG of any size; one larger than the frame is cropped to it (with a "
           "warning), and the YUV layouts drop an odd last column (and row, for i420)",
           "the sprite, pasted at the picture's edge; its magenta (255, 0, 255) is "
           "transparent"}},
         "sprite pasted at the picture's edge, magenta transparent"},
        {EffectId::RESIZE,
         "resize",
         "FxVideoResize",
         false,
         {{"percent", "P", "50", "0..100", "the window's size in per cent of the frame's"},
          {"left", "X", "0", "0..(W-1) - P*(W-1)/100, W the frame width: the window stays in the frame",
           "the window's left column"},
          {"top", "Y", "0", "0..(H-1) - P*(H-1)/100, H the frame height: the window stays in the frame",
           "the window's top row"}},
         "window of percent per cent at (left, top) scaled to the full frame"},
        {EffectId::AUTO,
         "auto",
         "FxVideoAuto",
         false,
         {{"calls", "N", "41", "1..100000",
           "calls made on a photo (the animation steps on every second call); a video gets one "
           "call per frame"}},
         "zoom-and-pan animation, one step every second call"},
        {EffectId::ZOOM,
         "zoom",
         "FxVideoZoom",
         false,
         {{"percent", "P", "50", "50..100", "the window's size in per cent of the frame's"},
          {"left", "X", "centred", "0..W - P*W/100, W the frame width", "the window's left column"},
          {"top", "Y", "centred", "0..H - P*H/100, H the frame height", "the window's top row"}},
         "guarded crop-and-scale of a window of 50..100 per cent"},
        {EffectId::WAVE,
         "wave",
         "SFWaveWrap",
         false,
         {{"amplitude", "N", "4 (S-1 in a frame whose smaller side S is under 5)",
           "-(S-1)..S-1, S the frame's smaller side", "the waves' height in pixels"},
          {"column-divisor", "N", "10", "any 32-bit integer",
           "the vertical waves' length: columns per radian (moved by -2, 0 or 2 at random)"},
          {"row-divisor", "N", "8", "any 32-bit integer",
           "the horizontal waves' length: rows per radian (moved by -2, 0 or 2 at random)"},
          SEED},
         "sine-wave warp"},
        {EffectId::GRID, "grid", "SFGrid", false, {SEED}, "jittered 36x36 tiles on black"},
        {EffectId::BLOW, "blow", "SFBlow", false, {SEED}, "rows shifted at random"},
    };
    return table;
}

// Builds the whole text from the table entry, so a new option shows up here without a change. Each
// option takes a value and is shown as optional, as in "[--percent P]" for zoom.
std::string effect_help(const EffectInfo &effect)
{
    std::string usage = std::string("usage: camfx fx ") + effect.name + " IN OUT";
    for (const EffectOption &option : effect.options)
        usage += " [--" + option.name + " " + option.value + "]";
    std::string text = usage + "\n       [--format F] [--chroma C] [--to KIND]\n\n";
    text += std::string(effect.name) + " (" + effect.export_name + "): " + effect.summary + ".\n";
    text += std::string("Layouts: ") + (effect.rgb_only ? "rgb24 only." : "rgb24, i420, yuy2.") + "\n";
    if (effect.options.empty()) {
        text += "\nNo options of its own.\n";
    } else {
        text += "\nOptions (a value outside its range is refused, never clamped):\n";
        for (const EffectOption &option : effect.options) {
            text += "  --" + option.name + " " + option.value + "\n";
            text += std::string("      ") + option.about + "\n";
            text += std::string("      default: ") + option.fallback + "\n";
            text += std::string("      range:   ") + option.range + "\n";
        }
    }
    text += "\nThe options every effect takes: camfx fx --help.\n";
    return text;
}

// Takes the short name or the library's export name in any case: "SFGRID" and "Grid" both find
// grid. The short name in the table is compared as it stands, so it must be written in lower case
// there. Returns null for an unknown name.
const EffectInfo *find_effect(const std::string &name)
{
    std::string key = lower(name);
    for (const EffectInfo &effect : effect_table())
        if (key == effect.name || key == lower(effect.export_name))
            return &effect;
    return nullptr;
}

// Names come in order of first appearance and without repeats: resize and zoom both have percent,
// left and top, but each is listed once. run_fx registers them with the parser, and the
// EffectRunner constructor uses them to recognise another effect's option.
std::vector<std::string> all_effect_options()
{
    std::vector<std::string> names;
    for (const EffectInfo &effect : effect_table())
        for (const EffectOption &option : effect.options)
            if (std::find(names.begin(), names.end(), option.name) == names.end())
                names.push_back(option.name);
    return names;
}

// The mount used when no --picture is given. d is the distance from the centre measured in ellipse
// radii, so the opening's edge lies at d = 1 for any frame shape; a frame 100 wide has rx = 42.
RgbImage make_decoration(int32_t width, int32_t height)
{
    const Colour magenta{255, 0, 255};
    RgbImage image(width, height);
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double rx = width * 0.42, ry = height * 0.44;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            double dx = (x - cx) / rx, dy = (y - cy) / ry;
            double d = std::sqrt(dx * dx + dy * dy);
            uint8_t *p = image.at(x, y);
            // The opening gets the exact key colour with a hard edge. Blending it with the gold
            // would give shades that are no longer the magenta that shows the video.
            if (d < 1.0) {
                p[0] = magenta.r;
                p[1] = magenta.g;
                p[2] = magenta.b;
                continue;
            }
            // A gilt mount: warm gold, shaded by the distance from the
            // opening, with a dark rim around the opening.
            double shade = d < 1.04 ? 0.35 : 0.75 + 0.25 * std::cos((d - 1.0) * 9.0);
            // Outside the rim shade runs between 0.5 and 1, so red stays within 102..205 and no
            // channel can pass a byte; the rim's 0.35 gives red 71.
            p[0] = (uint8_t)(205 * shade);
            p[1] = (uint8_t)(160 * shade);
            p[2] = (uint8_t)(72 * shade);
        }
    return image;
}

// The sprite used when no --sprite is given. The picture is first filled with magenta, and pixels
// at distance r or more keep it, which leaves the face on a transparent ground. An 80x60 sprite
// has r = 27.
RgbImage make_sprite(int32_t width, int32_t height)
{
    RgbImage image(width, height);
    fill_rect(&image, 0, 0, width, height, Colour{255, 0, 255});
    const double cx = (width - 1) / 2.0, cy = (height - 1) / 2.0;
    const double r = std::min(width, height) * 0.45;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            double dx = x - cx, dy = y - cy;
            double d = std::sqrt(dx * dx + dy * dy);
            uint8_t *p = image.at(x, y);
            // y grows downwards, so adding r * 0.3 to dy puts the eyes above the centre.
            bool eye = std::hypot(dx + r * 0.35, dy + r * 0.3) < r * 0.12 ||
                       std::hypot(dx - r * 0.35, dy + r * 0.3) < r * 0.12;
            // The part of a ring between 0.47 r and 0.63 r that lies below the centre.
            bool smile = dy > r * 0.15 && std::fabs(d - r * 0.55) < r * 0.08;
            if (d < r * 0.93) {
                Colour c = (eye || smile) ? Colour{40, 30, 10} : Colour{250, 214, 40};
                p[0] = c.r;
                p[1] = c.g;
                p[2] = c.b;
            } else if (d < r) {
                p[0] = 120;
                p[1] = 80;
                p[2] = 10;
            }
        }
    return image;
}

// Checks run from general to particular: options of other effects, the layout, the seed, then the
// effect's own values. Once it returns, apply has all it needs and checks nothing itself. Bad
// options give UsageError, and a picture of the wrong size CliError.
EffectRunner::EffectRunner(const EffectInfo &effect, const Args &args, Layout layout, int32_t width, int32_t height)
    : effect_(effect), layout_(layout), width_(width), height_(height), format_(effect_format_code(layout))
{
    const std::string context = std::string("camfx fx ") + effect.name;
    // Only names that belong to some other effect are refused. General ones such as format or
    // chroma are in no effect's list, so they pass.
    for (const std::string &name : args.given()) {
        bool effect_option = false, known_elsewhere = false;
        for (const EffectOption &option : effect.options)
            effect_option = effect_option || option.name == name;
        for (const std::string &option : all_effect_options())
            known_elsewhere = known_elsewhere || option == name;
        if (known_elsewhere && !effect_option)
            throw UsageError(context + ": " + effect.export_name + " takes no option '--" + name + "'");
    }
    if (effect.rgb_only && layout != Layout::RGB24)
        throw UsageError(context + ": " + effect.export_name + " works on rgb24 frames only");

    const std::string frame_size = std::to_string(width) + "x" + std::to_string(height);
    // Every range is checked alike: a value outside it is refused with the
    // range in the message, never brought into it.
    auto ranged = [&](const char *name, int32_t fallback, int64_t lo, int64_t hi, const std::string &because) {
        // Only a given value is checked; the fallback is returned as it is, so each caller has to
        // pass one that lies in the range. The bounds are 64-bit to take the results of the wider
        // sums below.
        int32_t value = args.integer(name, fallback);
        if (args.has(name) && (value < lo || value > hi))
            throw UsageError(context + ": --" + name + " must lie in " + std::to_string(lo) + ".." +
                             std::to_string(hi) + because + ", got " + std::to_string(value));
        return value;
    };
    const std::string for_frame = " for a " + frame_size + " frame";

    // Seeding happens once, here and not in apply, so that successive frames continue the
    // sequence. Without --seed the generator is left as it stands.
    if (args.has("seed"))
        camfx_srand((unsigned int)ranged("seed", 1, 0, INT32_MAX, ""));

    switch (effect.id) {
    // These three hand the library a plane of one byte per pixel on every call. The sides are
    // widened before multiplying so that the product is not limited to 32 bits.
    case EffectId::RELIEVO:
    case EffectId::ENGRAVE:
    case EffectId::WOBBLE: luma_.assign((size_t)width * (size_t)height, 0); break;
    case EffectId::RESIZE: {
        // Has to come first, since the bounds of left and top depend on it.
        percent_ = ranged("percent", 50, 0, 100, "");
        // The last column and row the window samples must lie in the frame.
        const std::string window = " for a " + std::to_string(percent_) + "% window in a " + frame_size + " frame";
        // For a frame 101 wide and 50 per cent the bound is 100 - 50 * 100 / 100 = 50. The product
        // is taken in 64 bits, as percent times a large width could overflow.
        left_ = ranged("left", 0, 0, (width - 1) - ((int64_t)percent_ * (width - 1)) / 100, window);
        top_ = ranged("top", 0, 0, (height - 1) - ((int64_t)percent_ * (height - 1)) / 100, window);
        break;
    }
    case EffectId::ZOOM: {
        percent_ = ranged("percent", 50, 50, 100, "");
        // Unlike resize, this works with the full width, not width - 1: 640 at 75 per cent leaves
        // 640 - 480 = 160, and the default left is 80.
        const int32_t max_left = width - (percent_ * width) / 100;
        const int32_t max_top = height - (percent_ * height) / 100;
        const std::string window = " for a " + std::to_string(percent_) + "% window in a " + frame_size + " frame";
        // Centred by default.
        left_ = ranged("left", max_left / 2, 0, max_left, window);
        top_ = ranged("top", max_top / 2, 0, max_top, window);
        break;
    }
    case EffectId::AUTO:
        // 41 calls on a still picture end on the animation's twentieth
        // step, an 80 per cent window; one call would only copy the frame.
        calls_ = ranged("calls", 41, 1, 100000, "");
        break;
    // A 640x480 frame allows -479..479 and defaults to 4; a 3x3 frame allows -2..2 and defaults to
    // 2.
    case EffectId::WAVE: {
        // One wrap brings a displaced sample back into the frame only while
        // the amplitude stays below the smaller side.
        const int32_t limit = std::min(width, height) - 1;
        // The default is 4, or the largest amplitude a smaller frame takes.
        amplitude_ = ranged("amplitude", std::min(4, limit), -limit, limit, for_frame);
        column_divisor_ = args.integer("column-divisor", 10);
        row_divisor_ = args.integer("row-divisor", 8);
        break;
    }
    case EffectId::FRAME: {
        RgbImage picture;
        if (args.has("picture")) {
            picture = read_image(args.text("picture", ""));
            // The library gets a single width and height for both the frame and the decoration, so
            // the two must match exactly.
            if (picture.width != width || picture.height != height)
                throw CliError(args.text("picture", "") + ": the decoration picture is " +
                               std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                               ", the frames are " + std::to_string(width) + "x" + std::to_string(height));
        } else {
            picture = make_decoration(width, height);
        }
        // Converted once to the layout of the frames, because apply passes one format code for
        // both.
        picture_ = rgb_to_frame(picture, layout);
        break;
    }
    case EffectId::ANIMATE: {
        RgbImage sprite;
        if (args.has("sprite")) {
            std::string path = args.text("sprite", "");
            sprite = read_image(path);
        } else {
            // A quarter of each side, but at least 2 so that the YUV pairing leaves something, and
            // never more than the frame: 640x480 gives 160x120, and a side of 6 gives 2.
            sprite = make_sprite(std::min(width, std::max(2, width / 4)), std::min(height, std::max(2, height / 4)));
        }
        // The YUV layouts pair pixels; an odd last column or row is dropped.
        int32_t sw = sprite.width, sh = sprite.height;
        // I420 shares chroma between two columns and two rows, YUY2 between two columns only, so
        // the height is made even for I420 alone.
        if (layout != Layout::RGB24) {
            sw -= sw % 2;
            sh -= layout == Layout::I420 ? sh % 2 : 0;
        }
        if (sw <= 0 || sh <= 0)
            throw CliError(args.text("sprite", "sprite") + ": too small for " + layout_name(layout) + " frames");
        // The library reads a sprite larger than the frame as if its rows
        // were the frame's width long: it is cropped to the frame here.
        if (sw > width || sh > height) {
            // The cropped size must stay even as well: a sprite 100 wide in a YUV frame 75 wide is
            // cut to 74.
            const int32_t cw = std::min(sw, width - (layout == Layout::RGB24 ? 0 : width % 2));
            const int32_t ch = std::min(sh, height - (layout == Layout::I420 ? height % 2 : 0));
            warn(args.text("sprite", "sprite") + ": the sprite is " + std::to_string(sprite.width) + "x" +
                 std::to_string(sprite.height) + ", larger than the " + frame_size +
                 " frame: cropped to its top-left " + std::to_string(cw) + "x" + std::to_string(ch));
            sw = cw;
            sh = ch;
        }
        // Source and target windows have the same size, so view_window copies pixels without
        // blending. That matters for the magenta, which would stop being transparent if it were
        // mixed with its neighbours.
        if (sw != sprite.width || sh != sprite.height)
            sprite = view_window(sprite, 0, 0, sw, sh, sw, sh);
        sprite_width_ = sw;
        sprite_height_ = sh;
        sprite_ = rgb_to_frame(sprite, layout);
        break;
    }
    default: break;
    }
}

// Makes one library call on one frame. Both buffers must hold a frame in the layout and size given
// to the constructor, and dst must already be as large as src, since nothing here resizes it. What
// dst held before matters for auto alone among the effects run_fx handles.
void EffectRunner::apply(std::vector<uint8_t> &src, std::vector<uint8_t> &dst)
{
    uint8_t *s = src.data(), *d = dst.data();
    const int32_t w = width_, h = height_, f = format_;
    // The in-place effects work on dst, which starts as a copy of the frame.
    auto in_place = [&]() {
        // Overwrites dst with the frame and returns it, so the copy is done while the call's
        // arguments are evaluated, before the effect runs.
        std::memcpy(d, s, src.size());
        return d;
    };
    switch (effect_.id) {
    case EffectId::GRAY: FxVideoGray(in_place(), w, h, f); break;
    case EffectId::NEGATIVE: FxVideoNegative(s, d, w, h, f); break;
    case EffectId::PSEUDO: FxVideoPseudo(s, d, w, h); break;
    case EffectId::RELIEVO: FxVideoRelievo(in_place(), luma_.data(), w, h, f); break;
    case EffectId::ENGRAVE: FxVideoEngrave(in_place(), luma_.data(), w, h, f); break;
    case EffectId::WOBBLE: FxVideoWobble(s, d, luma_.data(), w, h); break;
    case EffectId::MOSAIC: FxVideoMosaic(s, d, w, h, f); break;
    case EffectId::DIFFUSE: FxVideoDiffuse(s, d, w, h, f); break;
    case EffectId::GAUSS: FxVideoGauss(s, d, w, h); break;
    case EffectId::CONTOUR: FxVideoContour(s, d, w, h); break;
    case EffectId::EDGE: FxVideoEdge(s, d, w, h, f); break;
    case EffectId::FRAME: FxVideoFrame(s, d, picture_.data(), w, h, f); break;
    case EffectId::ANIMATE: FxVideoAnimate(in_place(), sprite_.data(), w, h, sprite_width_, sprite_height_, f); break;
    case EffectId::RESIZE: FxVideoResize(s, d, w, h, percent_, left_, top_, f); break;
    // No step is passed, so the animation's position is kept by the library and moves with the
    // number of calls, not with anything in this object.
    case EffectId::AUTO: FxVideoAuto(s, d, w, h, f); break;
    // The argument order differs from FxVideoResize: percent comes after left and top here, before
    // them there.
    case EffectId::ZOOM: FxVideoZoom(s, d, w, h, left_, top_, percent_, f); break;
    case EffectId::WAVE: SFWaveWrap(s, d, w, h, amplitude_, column_divisor_, row_divisor_, f); break;
    case EffectId::GRID: SFGrid(s, d, w, h, f); break;
    case EffectId::BLOW: SFBlow(s, d, w, h, f); break;
    }
}

} // namespace camfx_cli
