#pragma once

#include <juce_core/juce_core.h>

// The panel's bitmap font as a TrueType font: every font pixel an exact square of font units, so
// a renderer that scales one font pixel to a whole number of screen pixels, from a glyph origin
// on a whole pixel, fills each square completely and nothing around it.
namespace Art::TrueType
{
inline constexpr int unitsPerPixel = 64;

struct FontSpec
{
    const char* family;         // the name table's family; the style is always Regular
    const char* postScriptName; // no spaces
    int ascent, descent;        // font units above and below the baseline (both positive)
};

// The font file: every glyph of PixelFont, a hollow box for characters it lacks, one pixel of
// spacing after each glyph. No hinting, no kerning. The output depends on the FontSpec alone.
juce::MemoryBlock pixelFont(const FontSpec& spec);
} // namespace Art::TrueType
