/*
 * Stamps a 28 by 14 infinity sign in the middle of the canvas passed in by value and returns that
 * canvas. The dark rim goes down first, the sign over it, and the highlight last, because the
 * highlight finds its pixels by the sign's colour.
 */
#include "Sprites.h"

#include "Palette.h"

namespace Art
{
Canvas infinityGlyph(Canvas c, bool lit)
{
    // clang-format off
    const auto sign = {
        "....####............####....",
        "...#######........#######...",
        "..###...###......###...###..",
        ".##......###....###......##.",
        ".##........##..##........##.",
        "##.........######.........##",
        "##..........####..........##",
        "##..........####..........##",
        "##.........######.........##",
        ".##........##..##........##.",
        ".##......###....###......##.",
        "..###...###......###...###..",
        "...#######........#######...",
        "....####............####....",
    };
    // clang-format on
    const int x = (c.width() - 28) / 2, y = (c.height() - 14) / 2;

    // A black rim keeps the screen's grid dots off the sign.
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            c.stamp(x + dx, y + dy, sign, pal::screen);
    c.stamp(x, y, sign, lit ? pal::green : pal::greenDim);

    if (lit)
    {
        // A glint along the top of each loop.
        for (int col = 0; col < 28; ++col)
            for (int row = 0; row < 14; ++row)
                if (c.get(x + col, y + row) == pal::green)
                {
                    // Just the topmost green pixel of a column is tested: column 4 has ink in row
                    // 0 and turns mint, column 1 starts in row 3 and stays green.
                    if (row < 3 && (col < 12 || col > 15))
                        c.set(x + col, y + row, pal::mint);
                    break;
                }
    }
    return c;
}
} // namespace Art
