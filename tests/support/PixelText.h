#pragma once

#include "artwork/PixelFont.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Where the panel's bitmap font puts a text, straight from its glyph table: what the lettering
// drawn through the generated TrueType fonts must match pixel for pixel.
namespace PixelText
{
struct Placed
{
    const Art::PixelFont::Glyph* glyph; // null for a character the font lacks
    juce::Rectangle<int> cell;          // the glyph's width by all its rows (descenders too)
};

// The glyphs of `text` from `left`, capitals from `capTop`, every font pixel `size` points square
// and one font pixel between glyphs.
std::vector<Placed> layout(const juce::String& text, int left, int capTop, int size = 1);

// Width of the lettering in points, without the gap after the last glyph.
int width(const juce::String& text, int size = 1);

// The left edge of the text centred on centreX (the extra point of an odd width to the right).
int centredLeft(const juce::String& text, int centreX, int size = 1);

// Every point the glyphs ink, in reading order.
std::vector<juce::Point<int>> ink(const std::vector<Placed>& placed, int size = 1);
} // namespace PixelText
