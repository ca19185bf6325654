// Drawing on RGB pictures for the tool's own outputs: filled and outlined
// rectangles, labels in a small bitmap font, scaled copies and pasting.
// Everything is clipped to the picture.
#ifndef CAMFX_CLI_DRAW_H
#define CAMFX_CLI_DRAW_H

#include <cstdint>
#include <string>

#include "image.h"

namespace camfx_cli {

struct Colour {
    uint8_t r, g, b;
};

constexpr int FONT_WIDTH = 5;
constexpr int FONT_HEIGHT = 7;

// Whether cell (column, row) of the character's glyph is inked.
bool glyph_cell(char c, int column, int row);
// Width in pixels of the text at the scale (one blank column between glyphs).
int32_t text_width(const std::string &text, int32_t scale);
void draw_text(RgbImage *image, int32_t x, int32_t y, const std::string &text, int32_t scale, Colour colour);

void fill_rect(RgbImage *image, int32_t x, int32_t y, int32_t w, int32_t h, Colour colour);
// The outline of the box with corners (x0, y0) and (x1, y1) inclusive,
// thickness pixels wide, drawn inwards.
void draw_box(RgbImage *image, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t thickness, Colour colour);
// The picture resampled to w x h (area mean when shrinking, bilinear when
// enlarging).
RgbImage scale_image(const RgbImage &image, int32_t w, int32_t h);
// The window of the picture with top-left (x, y) and size w x h in picture
// pixels (fractions allowed), resampled bilinearly to out_w x out_h.
RgbImage view_window(const RgbImage &image, double x, double y, double w, double h, int32_t out_w, int32_t out_h);
void paste(RgbImage *target, const RgbImage &source, int32_t x, int32_t y);

} // namespace camfx_cli

#endif
