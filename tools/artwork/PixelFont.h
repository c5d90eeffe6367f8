#pragma once

#include "Canvas.h"

// The panel's own bitmap font: capitals and figures seven pixels high, lower case with a five-pixel
// x-height and two-pixel descenders, proportional widths, one pixel between letters.
namespace Art::PixelFont
{
inline constexpr int capHeight = 7;

// Width in pixels of the text as drawText sets it.
int width(const char* text) noexcept;

// Draws the text with the top of its capitals at y; unknown characters are skipped.
void drawText(Canvas& canvas, int x, int y, const char* text, Argb colour) noexcept;

// Centred on centreX (the extra pixel of an odd width falls to the right).
void drawCentred(Canvas& canvas, int centreX, int y, const char* text, Argb colour) noexcept;

// Centred in r both ways, by the capitals.
void drawInside(Canvas& canvas, Rect r, const char* text, Argb colour) noexcept;
} // namespace Art::PixelFont
