#pragma once

#include "Canvas.h"

#include <array>
#include <string>
#include <vector>

// The panel's own bitmap font: capitals and figures seven pixels high, lower case with a five-pixel
// x-height and two-pixel descenders, proportional widths, one pixel between letters. The panel's
// labels are drawn with it, and the editor's two TrueType fonts are made from it (TrueType.h).
namespace Art::PixelFont
{
inline constexpr int capHeight = 7; // rows above the baseline
inline constexpr int rows = 9;      // the last two hang below the baseline

struct Glyph
{
    char32_t c;
    int width;                         // in pixels, without the gap that follows every glyph
    std::array<std::string, rows> ink; // '#' set; short or empty rows are blank

    bool at(int col, int row) const noexcept;
};

// Every glyph, in code point order: printable ASCII, a few accented letters and music signs.
const std::vector<Glyph>& glyphs();

// The glyph for a character, or null when the font has none.
const Glyph* find(char32_t c) noexcept;

// Width in pixels of the text as drawText sets it.
int width(const char* text) noexcept;

// Draws the text with the top of its capitals at y; unknown characters are skipped.
void drawText(Canvas& canvas, int x, int y, const char* text, Argb colour) noexcept;

// Centred on centreX (the extra pixel of an odd width falls to the right).
void drawCentred(Canvas& canvas, int centreX, int y, const char* text, Argb colour) noexcept;

// Centred in r both ways, by the capitals.
void drawInside(Canvas& canvas, Rect r, const char* text, Argb colour) noexcept;
} // namespace Art::PixelFont
