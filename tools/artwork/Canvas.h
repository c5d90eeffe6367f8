#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cstdint>
#include <vector>

namespace Art
{
using Rect = juce::Rectangle<int>;

// A colour as 0xAARRGGBB, not premultiplied.
using Argb = std::uint32_t;

inline constexpr Argb transparent = 0;

// A plain pixel grid that draws with hard edges only: every call sets whole pixels to one colour,
// so nothing is ever blended or smoothed.
class Canvas
{
public:
    Canvas(int width, int height, Argb fill = transparent);

    int width() const noexcept { return w; }
    int height() const noexcept { return h; }
    Rect bounds() const noexcept { return {0, 0, w, h}; }

    // Pixels outside the canvas are ignored on writes and read as transparent.
    void set(int x, int y, Argb c) noexcept;
    Argb get(int x, int y) const noexcept;

    void fill(Rect r, Argb c) noexcept;
    void frame(Rect r, Argb c) noexcept; // one-pixel border inside r
    void hline(int x0, int x1, int y, Argb c) noexcept;
    void vline(int x, int y0, int y1, Argb c) noexcept;
    void line(int x0, int y0, int x1, int y1, Argb c) noexcept;

    // Checkerboard of two colours over r, anchored to the canvas so neighbouring fills line up.
    void dither(Rect r, Argb even, Argb odd) noexcept;

    // A rectangle with its four corner pixels left as they are.
    void fillRounded(Rect r, Argb c) noexcept;
    void frameRounded(Rect r, Argb c) noexcept;

    // Draws `rows` ('#' set, anything else left) with its top left at (x, y).
    void stamp(int x, int y, std::initializer_list<const char*> rows, Argb c) noexcept;

    // Copies area of `source` to (x, y), transparent pixels included.
    void paste(const Canvas& source, Rect area, int x, int y) noexcept;
    Canvas crop(Rect area) const;

    juce::Image toImage() const;

private:
    int w, h;
    std::vector<Argb> pixels;
};

// Builds a colour from 0xRRGGBB and an alpha.
constexpr Argb rgb(std::uint32_t rrggbb, std::uint32_t alpha = 0xff) noexcept
{
    return (alpha << 24) | (rrggbb & 0xffffffu);
}

constexpr int red(Argb c) noexcept
{
    return (int)((c >> 16) & 0xff);
}
constexpr int green(Argb c) noexcept
{
    return (int)((c >> 8) & 0xff);
}
constexpr int blue(Argb c) noexcept
{
    return (int)(c & 0xff);
}
constexpr int alpha(Argb c) noexcept
{
    return (int)(c >> 24);
}
constexpr int brightness(Argb c) noexcept
{
    return red(c) + green(c) + blue(c);
}

// A small deterministic hash for scattering stars, bristles and leaves: same input, same pixel.
std::uint32_t hash(std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0) noexcept;
} // namespace Art
