// The nineteen effects as the tool offers them: a name, the export behind
// it, the layouts it takes and its options, and a runner that holds what an
// effect needs besides the frame (scratch luma, decoration picture, sprite)
// and applies it frame after frame.
#ifndef CAMFX_CLI_EFFECTS_H
#define CAMFX_CLI_EFFECTS_H

#include <cstdint>
#include <string>
#include <vector>

#include "cli_error.h"
#include "image.h"
#include "yuv.h"

namespace camfx_cli {

enum class EffectId {
    GRAY,
    NEGATIVE,
    PSEUDO,
    RELIEVO,
    ENGRAVE,
    WOBBLE,
    MOSAIC,
    DIFFUSE,
    GAUSS,
    CONTOUR,
    EDGE,
    FRAME,
    ANIMATE,
    RESIZE,
    AUTO,
    ZOOM,
    WAVE,
    GRID,
    BLOW
};

// One option of an effect as its help shows it. Every value outside its
// range is refused (exit status 2), never clamped.
struct EffectOption {
    std::string name;     // without the dashes
    const char *value;    // what the value is ("N", "FILE")
    const char *fallback; // the default, in words
    const char *range;    // the values accepted, in words
    const char *about;
};

struct EffectInfo {
    EffectId id;
    const char *name;        // as typed on the command line
    const char *export_name; // the library function
    bool rgb_only;           // takes RGB24 frames only
    std::vector<EffectOption> options;
    const char *summary;
};

const std::vector<EffectInfo> &effect_table();
// By tool name or export name, ignoring case; null when unknown.
const EffectInfo *find_effect(const std::string &name);
// Every option name any effect takes (for the argument parser).
std::vector<std::string> all_effect_options();
// The effect's own help: what it does, its layouts, and every option with
// its default and range.
std::string effect_help(const EffectInfo &effect);

// The decoration picture and sprite the tool draws when none is given: a
// frame with an oval magenta opening, and a face on a magenta ground.
RgbImage make_decoration(int32_t width, int32_t height);
RgbImage make_sprite(int32_t width, int32_t height);

class EffectRunner {
public:
    // Checks the options against the effect and the frame size and loads or
    // draws its pictures. Throws UsageError for an option the effect does
    // not take or a value out of range, CliError for a picture file problem.
    // A sprite larger than the frame is cropped to it, with a warning.
    EffectRunner(const EffectInfo &effect, const Args &args, Layout layout, int32_t width, int32_t height);

    // One frame: src is the input frame, dst receives the output. dst keeps
    // what the caller put there where the effect writes nothing, which for
    // the animation's idle calls is the previous output.
    void apply(std::vector<uint8_t> &src, std::vector<uint8_t> &dst);
    // How many calls make one output for a still picture (the animation
    // advances over several calls; every other effect needs one).
    int32_t calls_per_picture() const { return calls_; }
    const EffectInfo &effect() const { return effect_; }

private:
    const EffectInfo &effect_;
    Layout layout_;
    int32_t width_, height_;
    int32_t format_;
    int32_t percent_ = 50, left_ = 0, top_ = 0;
    int32_t amplitude_ = 4, column_divisor_ = 10, row_divisor_ = 8;
    int32_t calls_ = 1;
    std::vector<uint8_t> luma_;
    std::vector<uint8_t> picture_;
    std::vector<uint8_t> sprite_;
    int32_t sprite_width_ = 0, sprite_height_ = 0;
};

} // namespace camfx_cli

#endif
