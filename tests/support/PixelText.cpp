/*
 * Computes where bitmap lettering falls, as glyph cells and as single inked points. Measuring and
 * centring both go through layout, so they follow the same spacing. ink must get the size that
 * layout was given, since it divides cell pixels by it to find the font pixel.
 */
#include "support/PixelText.h"

namespace PixelText
{
std::vector<Placed> layout(const juce::String& text, int left, int capTop, int size)
{
    std::vector<Placed> placed;
    int x = left;
    for (auto p = text.getCharPointer(); !p.isEmpty(); ++p)
    {
        const auto* glyph = Art::PixelFont::find((char32_t)*p);
        // A missing character still takes up five columns, but inks nothing.
        const int w = glyph != nullptr ? glyph->width : 5;
        placed.push_back({glyph, {x, capTop, w * size, Art::PixelFont::rows * size}});
        x += (w + 1) * size;
    }
    return placed;
}

int width(const juce::String& text, int size)
{
    const auto placed = layout(text, 0, 0, size);
    return placed.empty() ? 0 : placed.back().cell.getRight();
}

int centredLeft(const juce::String& text, int centreX, int size)
{
    return centreX - width(text, size) / 2;
}

std::vector<juce::Point<int>> ink(const std::vector<Placed>& placed, int size)
{
    std::vector<juce::Point<int>> points;
    // Rows run outermost across all glyphs, which gives the reading order; the cells share one top
    // and height, so the first stands for all.
    for (int y = 0; !placed.empty() && y < placed.front().cell.getHeight(); ++y)
        for (const auto& p : placed)
            for (int x = 0; p.glyph != nullptr && x < p.cell.getWidth(); ++x)
                if (p.glyph->at(x / size, y / size))
                    points.push_back({p.cell.getX() + x, p.cell.getY() + y});
    return points;
}
} // namespace PixelText
