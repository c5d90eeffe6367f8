// The backgrounds behind the panel. Only their edges show around the panel: the title area at the
// top left, the band above the name bar, the margins and the strip below the keyboard.

#include "Backgrounds.h"

#include "EditorLayout.h"
#include "Palette.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace Art
{
namespace
{
const Rect canvasSize{0, 0, geo::designWidth, geo::designHeight};

//==============================================================================
// "Tromboxel" in chunky lettering, drawn on a grid of cells.
// clang-format off
const char* const titleGlyphs[][12] = {
    {"##########", "##########", "....##....", "....##....", "....##....", "....##....",
     "....##....", "....##....", "....##....", "....##....", "....##....", "....##...."},   // T
    {".......", ".......", ".......", ".......", "##.####", "#######",
     "###....", "##.....", "##.....", "##.....", "##.....", "##....."},                     // r
    {"........", "........", "........", "........", ".######.", "########",
     "##....##", "##....##", "##....##", "##....##", "########", ".######."},               // o
    {"..........", "..........", "..........", "..........", "#########.", "##########",
     "##..##..##", "##..##..##", "##..##..##", "##..##..##", "##..##..##", "##..##..##"},   // m
    {"##......", "##......", "##......", "##......", "#######.", "########",
     "##....##", "##....##", "##....##", "##....##", "########", "#######."},               // b
    {"........", "........", "........", "........", ".######.", "########",
     "##....##", "##....##", "##....##", "##....##", "########", ".######."},               // o
    {"........", "........", "........", "........", "##....##", "##....##",
     ".##..##.", "..####..", "..####..", ".##..##.", "##....##", "##....##"},               // x
    {"........", "........", "........", "........", ".######.", "########",
     "##....##", "########", "########", "##......", "########", ".#######"},               // e
    {"##.", "##.", "##.", "##.", "##.", "##.", "##.", "##.", "##.", "##.", "###", ".##"},  // l
};
// clang-format on

struct TitleStyle
{
    // Filled by position in the drawTitle calls, so the order of these fields matters. upper and
    // lower colour the letter faces, glint their top edges.
    Argb upper, lower, glint, outline, shadow;
};

// Each glyph cell becomes a block 2 pixels wide and 3 high; letterGap is counted in cells.
constexpr int titleX = 18, titleY = 20, cellW = 2, cellH = 3, letterGap = 2;

// Tells whether a cell of the whole word is filled. It walks the letters from the left, with x as
// the first column of the current one. T covers columns 0 to 9, columns 10 and 11 are the gap, and
// r starts at 12. Cells outside the word are empty, so callers may probe beyond its edges.
bool titleCell(int col, int row)
{
    if (row < 0 || row >= 12 || col < 0)
        return false;
    int x = 0;
    for (const auto& g : titleGlyphs)
    {
        const int w = (int)std::strlen(g[0]);
        if (col < x + w)
            return g[row][col - x] == '#';
        x += w + letterGap;
        if (col < x)
            return false;
    }
    return false;
}

bool titlePixel(int x, int y)
{
    const int dx = x - titleX, dy = y - titleY;
    // Negative offsets must be caught before the division, which rounds towards zero: -1 / 2 would
    // land in column 0 and widen the letter.
    if (dx < 0 || dy < 0)
        return false;
    return titleCell(dx / cellW, dy / cellH);
}

void drawTitle(Canvas& c, const TitleStyle& s)
{
    // The margins leave room for the outline, one pixel around the letters, and for the shadow,
    // which reaches four pixels to the right and down. Without them both would be cut off.
    const Rect area{titleX - 4, titleY - 4, 220, 12 * cellH + 10};
    const int shadowOffset = 3;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (titlePixel(x, y))
            {
                const int row = (y - titleY) / cellH;
                // Only the topmost pixel of each vertical run gets the glint; below it the face
                // changes colour at cell row 8, which is 24 pixels down.
                const bool edgeTop = !titlePixel(x, y - 1);
                c.set(x, y, edgeTop ? s.glint : row < 8 ? s.upper : s.lower);
                continue;
            }
            // Letter, outline and shadow are tried in that order, so the shadow shows only where
            // neither of the others is. Remaining pixels keep the background already there.
            bool near = false;
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dx = -1; dx <= 1 && !near; ++dx)
                    near = titlePixel(x + dx, y + dy);
            if (near)
                c.set(x, y, s.outline);
            else
            {
                bool inShadow = false;
                // Looks three pixels up and left, with the same one-pixel spread as the outline,
                // so the shadow has the shape of the outlined letter.
                for (int dy = -1; dy <= 1 && !inShadow; ++dy)
                    for (int dx = -1; dx <= 1 && !inShadow; ++dx)
                        inShadow = titlePixel(x + dx - shadowOffset, y + dy - shadowOffset);
                if (inShadow)
                    c.set(x, y, s.shadow);
            }
        }
}

//==============================================================================
// A dry brush stroke: a round head, a body that wanders a little and a tail where the bristles
// part and the paint runs out. Each bristle keeps its shade along the stroke.
struct Stroke
{
    // The stroke covers x0 to x1 inclusive, and y is its middle at x0 before the wander is added.
    // x1 must exceed x0 and thickness must be at least 2, because the length and the half
    // thickness are divisors.
    int x0, x1, y, thickness;
    Argb colour, dark, light;
    std::uint32_t seed;
    float slope = 0.0f;
};

void drawStroke(Canvas& c, const Stroke& s)
{
    const float length = (float)(s.x1 - s.x0);
    // Rows run from -halfMax to halfMax, so thickness 12 and 13 both give 13 bristles.
    const int halfMax = s.thickness / 2;
    for (int x = s.x0; x <= s.x1; ++x)
    {
        const float t = (float)(x - s.x0) / length;
        // Square-root growth rounds the head; at thickness 13 the full width is reached after
        // about 12 columns.
        const float head = juce::jmin(1.0f, std::sqrt((float)(x - s.x0 + 1) / (0.9f * (float)s.thickness)));
        // Falls from 1 at t = 0.6 to 0 at the end; t = 0.8 gives 0.5. The next lines turn that
        // into a width factor of 0.725, and never less than 0.45, so the end stays a brush mark
        // and not a point.
        const float tail = t > 0.6f ? 1.0f - (t - 0.6f) / 0.4f : 1.0f;
        const float swell = 0.85f + 0.15f * std::sin((float)x * 0.031f + (float)s.seed);
        const float half = (float)halfMax * head * swell * (0.45f + 0.55f * tail) + 0.5f;
        // The slope moves the middle steadily, and the sine adds up to three pixels either way.
        const int centre = s.y + juce::roundToInt(s.slope * (float)(x - s.x0) +
                                                  3.0f * std::sin((float)x * 0.009f + (float)(s.seed % 13)));
        for (int j = -halfMax; j <= halfMax; ++j)
        {
            if ((float)std::abs(j) > half)
                continue;
            // Hashing the row but not x gives a bristle the same value in every column, which
            // fixes its shade and its end. The 64 keeps the number positive for negative rows.
            const auto h = hash((std::uint32_t)(j + 64), s.seed);
            // Bristles end one by one; the outer ones first.
            const float reach =
                1.0f - 0.25f * (float)(h % 100) / 100.0f * (float)std::abs(j) / (float)halfMax;
            if (t > reach)
                continue;
            // The dry tail breaks into streaks.
            if (t > 0.55f && (float)(hash((std::uint32_t)(x / 4), (std::uint32_t)(j + 64), s.seed) % 100) <
                                 (t - 0.55f) * 220.0f)
                continue;
            // Each bristle has its shade, broken by short streaks of the other shades.
            int shade = (int)((h >> 8) % 6);
            // Streaks are 11 columns long, and the per-bristle shift of 0 to 15 keeps neighbouring
            // rows from breaking at the same x.
            const auto streak =
                hash((std::uint32_t)((x + (int)(h % 16)) / 11), (std::uint32_t)(j + 64), s.seed + 7);
            // Picks 0 or 1, the light or the dark shade below.
            if (streak % 7 == 0)
                shade = (int)((streak >> 8) % 2);
            Argb hair = s.colour;
            // The outermost rows override the hashed shade, light on top and dark beneath, which
            // gives the stroke some body.
            if (j == -halfMax || shade == 0)
                hair = s.light;
            else if (j == halfMax || shade == 1)
                hair = s.dark;
            c.set(x, centre + j, hair);
        }
    }
    // A few drops flicked off the end.
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        const auto h = hash(i, s.seed, 99);
        // Drops land 2 to 19 columns past the end, within the stroke's thickness around its sloped
        // middle.
        const int x = s.x1 + 2 + (int)(h % 18);
        const int y =
            s.y + juce::roundToInt(s.slope * length) + (int)((h >> 8) % (std::uint32_t)s.thickness) - halfMax;
        c.set(x, y, s.colour);
        if ((h >> 16) % 2 == 0)
            c.set(x + 1, y, s.colour);
    }
}

//==============================================================================
// Bayer 4 x 4 threshold, for banded gradients with a dithered seam.
int bayer(int x, int y)
{
    // Each value from 0 to 15 occurs once, so comparing against t * 16 switches an even share of
    // the pixels: t = 0.5 passes the eight cells below 8. The masks repeat the tile across the
    // canvas.
    static const int m[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    return m[y & 3][x & 3];
}

// Vertical bands of the given colours; each seam is dithered over `blend` rows.
void drawBands(Canvas& c, std::initializer_list<Argb> colours, int blend)
{
    const std::vector<Argb> bands(colours);
    const int n = (int)bands.size();
    const float bandHeight = (float)c.height() / (float)n;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
        {
            // Counts in bands, shifted by half a band. With six bands on 540 rows a band is 90
            // high, so pos reaches 0 near row 45 and 1 near row 135. Above row 45 it is negative;
            // the clamp keeps band 0 there and frac stays below the seam.
            const float pos = ((float)y + 0.5f) / bandHeight - 0.5f;
            int band = juce::jlimit(0, n - 1, (int)std::floor(pos));
            const float frac = pos - (float)band;
            // The part of a band that stays solid: 30 blend rows out of 90 leave two thirds. A
            // blend of 0 gives 1, which frac doesn't exceed, so the division by 1 - seam isn't
            // reached.
            const float seam = 1.0f - (float)blend / bandHeight;
            if (band + 1 < n && frac > seam)
            {
                const float t = (frac - seam) / (1.0f - seam);
                if ((float)bayer(x, y) < t * 16.0f)
                    ++band;
            }
            c.set(x, y, bands[(size_t)band]);
        }
}

void drawStar(Canvas& c, int x, int y, Argb core, Argb glow, bool big)
{
    c.set(x, y, core);
    if (!big)
        return;
    c.set(x - 1, y, glow);
    c.set(x + 1, y, glow);
    c.set(x, y - 1, glow);
    c.set(x, y + 1, glow);
}

// Draws a trunk of height `size` under an elliptical crown, slightly wider than tall. The crown's
// centre sits half a size above the trunk's top, so it covers the trunk's upper half. Size 8 gives
// a crown from 20 to 4 rows above the ground. Size must be above zero, as it divides below.
void drawOrchardTree(Canvas& c, int x, int groundY, int size, Argb colour)
{
    c.fill({x - 1, groundY - size, 3, size}, colour);
    const int cy = groundY - size - size / 2;
    const int r = size;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r - 2; dx <= r + 2; ++dx)
        {
            const float fx = (float)dx / (float)(r + 2), fy = (float)dy / (float)r;
            if (fx * fx + fy * fy <= 1.0f)
                c.set(x + dx, cy + dy, colour);
        }
}
} // namespace

Canvas builtInBackground()
{
    // The paper colour shows wherever no stroke or lettering lands. Later strokes cover earlier
    // ones where they cross.
    Canvas c(canvasSize.getWidth(), canvasSize.getHeight(), rgb(0xefe8d8));
    // Top: teal under amber, a brick dab at the right.
    drawStroke(c, {-40, 430, 8, 13, pal::teal, rgb(0x24585b), rgb(0x4a8a8c), 1, -0.006f});
    // Seeds differ from stroke to stroke, so no two share their bristle pattern.
    drawStroke(c, {250, 650, 19, 11, pal::amber, pal::amberDeep, pal::amberLight, 2, -0.01f});
    drawStroke(c, {520, 760, 6, 9, pal::brick, rgb(0x7e3528), rgb(0xc46a56), 3, 0.004f});
    // Bottom: plum, ochre and moss, running off both edges.
    drawStroke(c, {-40, 380, 519, 12, pal::plum, rgb(0x523a60), rgb(0x8e6ca0), 4, 0.008f});
    drawStroke(c, {230, 620, 528, 11, pal::ochre, rgb(0x7f571f), rgb(0xc9974a), 5, -0.006f});
    drawStroke(c, {500, 760, 518, 10, pal::moss, rgb(0x3f5f2e), rgb(0x78a35c), 6, 0.01f});
    drawTitle(c, {pal::teal, rgb(0x24585b), rgb(0x6fb3b0), pal::ink, pal::amber});
    return c;
}

Canvas nightOrchardSkin()
{
    // Needs no base colour, since drawBands sets every pixel.
    Canvas c(canvasSize.getWidth(), canvasSize.getHeight());
    drawBands(c, {rgb(0x080c1e), rgb(0x0c1430), rgb(0x111d42), rgb(0x182854), rgb(0x203566), rgb(0x2a4275)},
              30);

    // Stars, thinning towards the horizon.
    for (std::uint32_t i = 0; i < 420; ++i)
    {
        // The second hash argument differs for stars, far trees, near trees and fireflies, so that
        // equal indices don't give related positions.
        const auto h = hash(i, 101);
        const int x = (int)(h % 700), y = (int)((h >> 10) % 540);
        // A star stays only if this third value reaches its y: at row 0 every star does, at row
        // 539 only a value of 539 will.
        if ((int)((h >> 20) % 540) < y)
            continue;
        const bool big = (h >> 29) == 0;
        drawStar(c, x, y, (h >> 28) % 3 == 0 ? rgb(0xfff2c0) : rgb(0xdfe8ff), rgb(0x6c7fb8), big);
    }

    // The moon above the name bar's right end, a crescent cut by the sky.
    const int mx = 656, my = 14, mr = 11;
    for (int dy = -mr; dy <= mr; ++dy)
        for (int dx = -mr; dx <= mr; ++dx)
        {
            const bool lit = dx * dx + dy * dy <= mr * mr;
            // The cutting disc has the moon's radius but sits 5 left and 3 up, leaving the
            // crescent at the lower right. Cut pixels are not drawn, so sky and stars show
            // through.
            const bool cut = (dx + 5) * (dx + 5) + (dy + 3) * (dy + 3) <= mr * mr;
            if (lit && !cut)
                c.set(mx + dx, my + dy,
                      dx * dx + dy * dy >= (mr - 1) * (mr - 1) ? rgb(0xd9cf9a) : rgb(0xfff4c8));
        }

    // The orchard: rows of round trees along the bottom, the far row lighter.
    for (int i = 0; i < 40; ++i)
    {
        const auto h = hash((std::uint32_t)i, 202);
        drawOrchardTree(c, i * 19 + (int)(h % 9), 528, 6 + (int)((h >> 8) % 3), rgb(0x1a2a4a));
    }
    // Ground for the far row, whose trunks end at 528. The near trees come later and stand in
    // front of it.
    c.fill({0, 528, 700, 12}, rgb(0x0c1626));
    for (int i = 0; i < 24; ++i)
    {
        const auto h = hash((std::uint32_t)i, 303);
        drawOrchardTree(c, i * 31 + (int)(h % 13), 540, 9 + (int)((h >> 8) % 4), rgb(0x070d18));
    }
    // Fireflies.
    for (std::uint32_t i = 0; i < 30; ++i)
    {
        const auto h = hash(i, 404);
        // Drawn after both rows, so the lights, in rows 490 to 529, lie over the trees.
        c.set((int)(h % 700), 490 + (int)((h >> 12) % 40),
              (h >> 24) % 2 == 0 ? rgb(0xd8ff7a) : rgb(0xa8e05a));
    }

    drawTitle(c, {rgb(0xf4eed0), rgb(0xc8cfe0), pal::white, rgb(0x05070f), rgb(0x3a4f9a)});
    return c;
}

Canvas sunsetTapeSkin()
{
    Canvas c(canvasSize.getWidth(), canvasSize.getHeight());
    drawBands(c,
              {rgb(0x2b1b4a), rgb(0x4a1f5e), rgb(0x7a2a66), rgb(0xb23a5e), rgb(0xe0594a), rgb(0xf4853c),
               rgb(0xffb347), rgb(0xffd878)},
              22);

    // A striped sun setting in the lower right corner.
    const int sx = 650, sy = 540, sr = 100;
    // The centre is on row 540, so the rows above it hold the upper half of the disc.
    for (int y = sy - sr; y < c.height(); ++y)
        for (int x = sx - sr; x <= sx + sr; ++x)
        {
            const int dx = x - sx, dy = y - sy;
            if (dx * dx + dy * dy > sr * sr)
                continue;
            const int fromTop = y - (sy - sr);
            // The stripes widen towards the horizon.
            const int period = 14;
            // The gap grows by one row every 14 rows below row 40 of the sun: at 56 it is one row,
            // at 70 two and at 84 three. Skipped rows let the banded sky through.
            const int gap = juce::jmax(0, (fromTop - 40) / 14);
            if (fromTop > 40 && fromTop % period < gap)
                continue;
            c.set(x, y, fromTop < 60 ? rgb(0xfff1a8) : rgb(0xffd060));
        }

    // Tape stripes across the top, as on an old cassette label.
    const Argb stripes[] = {rgb(0xffd878), rgb(0xf4853c), rgb(0xe0594a), rgb(0xb23a5e)};
    for (int i = 0; i < 4; ++i)
    {
        // Stripes are 3 high with 2 rows between them, in the same colour order inwards from both
        // edges. They come after the sun, so the lower set crosses it.
        c.fill({0, 1 + 5 * i, 700, 3}, stripes[i]);
        c.fill({0, 537 - 5 * i, 700, 3}, stripes[i]);
    }

    // Comes last, so the lettering lies on top of anything drawn before it.
    drawTitle(c, {rgb(0xfff1d0), rgb(0xffc878), pal::white, rgb(0x2b1b4a), rgb(0xb23a5e)});
    return c;
}
} // namespace Art
