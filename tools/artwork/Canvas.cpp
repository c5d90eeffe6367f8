/*
 * Keeps a picture as one row-major array of colours and draws by overwriting whole pixels.
 * Outlines, lines, rounded shapes, stamps and pastes go through set, whose bounds check lets them
 * hang over an edge. The plain fill and the dither clip their rectangle once and then write to the
 * array directly. Alpha is stored, not blended, so a later call replaces what an earlier one drew,
 * even with transparent.
 */
#include "Canvas.h"

#include "EditorDisplay.h"

namespace Art
{
Canvas::Canvas(int width, int height, Argb fill)
    : w(width)
    , h(height)
    , pixels((size_t)(width * height), fill)
{
}

void Canvas::set(int x, int y, Argb c) noexcept
{
    if (x >= 0 && y >= 0 && x < w && y < h)
        pixels[(size_t)(y * w + x)] = c;
}

Argb Canvas::get(int x, int y) const noexcept
{
    if (x >= 0 && y >= 0 && x < w && y < h)
        return pixels[(size_t)(y * w + x)];
    return transparent;
}

void Canvas::fill(Rect r, Argb c) noexcept
{
    // The loop indexes the array unchecked, so it relies on this clip; a rectangle wholly outside
    // leaves nothing to visit.
    const auto clipped = r.getIntersection(bounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            pixels[(size_t)(y * w + x)] = c;
}

void Canvas::frame(Rect r, Argb c) noexcept
{
    // An empty rectangle must stop here: at width 0 the right end is x - 1, and hline would swap
    // its ends and paint two pixels.
    if (r.isEmpty())
        return;
    hline(r.getX(), r.getRight() - 1, r.getY(), c);
    hline(r.getX(), r.getRight() - 1, r.getBottom() - 1, c);
    vline(r.getX(), r.getY(), r.getBottom() - 1, c);
    vline(r.getRight() - 1, r.getY(), r.getBottom() - 1, c);
}

void Canvas::hline(int x0, int x1, int y, Argb c) noexcept
{
    // Both ends are painted and may come in either order: 5 and 3 give pixels 3, 4 and 5.
    for (int x = juce::jmin(x0, x1); x <= juce::jmax(x0, x1); ++x)
        set(x, y, c);
}

void Canvas::vline(int x, int y0, int y1, Argb c) noexcept
{
    for (int y = juce::jmin(y0, y1); y <= juce::jmax(y0, y1); ++y)
        set(x, y, c);
}

void Canvas::line(int x0, int y0, int x1, int y1, Argb c) noexcept
{
    EditorDisplay::walkLine(x0, y0, x1, y1, [&](int x, int y) { set(x, y, c); });
}

void Canvas::dither(Rect r, Argb even, Argb odd) noexcept
{
    const auto clipped = r.getIntersection(bounds());
    for (int y = clipped.getY(); y < clipped.getBottom(); ++y)
        for (int x = clipped.getX(); x < clipped.getRight(); ++x)
            pixels[(size_t)(y * w + x)] = ((x + y) & 1) == 0 ? even : odd;
}

void Canvas::fillRounded(Rect r, Argb c) noexcept
{
    const int x0 = r.getX(), y0 = r.getY(), x1 = r.getRight() - 1, y1 = r.getBottom() - 1;
    const auto keep = [&](int x, int y) { return (x == x0 || x == x1) && (y == y0 || y == y1); };
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (!keep(x, y))
                set(x, y, c);
}

void Canvas::frameRounded(Rect r, Argb c) noexcept
{
    const int x0 = r.getX(), y0 = r.getY(), x1 = r.getRight() - 1, y1 = r.getBottom() - 1;
    // Each side stops one pixel short of the corners: a box 5 wide at x = 0 gets its top from 1 to
    // 3.
    hline(x0 + 1, x1 - 1, y0, c);
    hline(x0 + 1, x1 - 1, y1, c);
    vline(x0, y0 + 1, y1 - 1, c);
    vline(x1, y0 + 1, y1 - 1, c);
}

void Canvas::stamp(int x, int y, std::initializer_list<const char*> rows, Argb c) noexcept
{
    int row = 0;
    for (const char* line : rows)
    {
        for (int col = 0; line[col] != 0; ++col)
            if (line[col] == '#')
                set(x + col, y + row, c);
        ++row;
    }
}

void Canvas::paste(const Canvas& source, Rect area, int x, int y) noexcept
{
    for (int row = 0; row < area.getHeight(); ++row)
        for (int col = 0; col < area.getWidth(); ++col)
            set(x + col, y + row, source.get(area.getX() + col, area.getY() + row));
}

Canvas Canvas::crop(Rect area) const
{
    // The piece keeps the full size asked for; parts of the area beyond this canvas come out
    // transparent.
    Canvas piece(area.getWidth(), area.getHeight());
    piece.paste(*this, area, 0, 0);
    return piece;
}

juce::Image Canvas::toImage() const
{
    juce::Image image(juce::Image::ARGB, w, h, true);
    juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            const Argb c = pixels[(size_t)(y * w + x)];
            // JUCE holds ARGB pixels premultiplied; passing through juce::Colour does that
            // conversion, which a raw copy would skip.
            data.setPixelColour(x, y,
                                juce::Colour((juce::uint8)red(c), (juce::uint8)green(c), (juce::uint8)blue(c),
                                             (juce::uint8)alpha(c)));
        }
    return image;
}

std::uint32_t hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept
{
    // Separate multipliers make the order of the arguments matter, and unsigned arithmetic wraps
    // harmlessly.
    std::uint32_t x = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u) * 0x85ebca6bu ^ (c + 0x165667b1u) * 0xc2b2ae35u;
    // The shifts fold high bits into the low ones, which callers pick out with % and small shifts.
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}
} // namespace Art
