// The maker's mark: a little apple tree in a window beside the words PALE ORCHARD. Its leaves
// sway in the idle loop; in the long movement they turn, fall with the apples and lie on the
// ground until the tree blossoms again. The long movement is also played backwards, which reads
// as the year turning back, so no frame depends on the one before it.

#include "Logo.h"

#include "EditorLayout.h"
#include "Palette.h"
#include "PixelFont.h"

#include <cmath>
#include <utility>
#include <vector>

namespace Art
{
namespace
{
constexpr int frameWidth = 88, frameHeight = 40, framesPerRow = 10, frameCount = 60;
constexpr int idleFrames = 10;

const Rect window{3, 3, 34, 34};
constexpr int groundY = 31;
constexpr int trunkX = 20;
constexpr float canopyX = 20.0f, canopyY = 14.0f, canopyRx = 13.0f, canopyRy = 9.0f;

constexpr Argb sky = rgb(0xd6ece2);
constexpr Argb hill = rgb(0xaed2a2);
constexpr Argb grass = rgb(0x7aa64e);
constexpr Argb soil = rgb(0x557a38);
constexpr Argb bark = rgb(0x6b4423);
constexpr Argb barkLight = rgb(0x94643a);
constexpr Argb leafDark = rgb(0x2f6a2e);
constexpr Argb leaf = rgb(0x4f9a3a);
constexpr Argb leafLight = rgb(0x8fcf5a);
constexpr Argb yellow = rgb(0xe8c040);
constexpr Argb orange = rgb(0xe07a2a);
constexpr Argb rust = rgb(0xb8402a);
constexpr Argb apple = rgb(0xd8402f);
constexpr Argb blossom = rgb(0xfff0f4);
constexpr Argb blossomPink = rgb(0xf2a2bc);

struct Leaf
{
    int x, y;
    float sway; // amplitude in pixels; the crown moves more than the lower leaves
    std::uint32_t seed;
    bool fruit;
};

std::vector<Leaf> makeCrown()
{
    std::vector<Leaf> leaves;
    for (int gy = 5; gy <= 23; gy += 2)
        for (int gx = 7; gx <= 33; gx += 2)
        {
            const auto seed = hash((std::uint32_t)gx, (std::uint32_t)gy, 7);
            const int x = gx + (int)(seed % 2), y = gy + (int)((seed >> 3) % 2);
            const float dx = ((float)x - canopyX) / canopyRx, dy = ((float)y - canopyY) / canopyRy;
            if (dx * dx + dy * dy > 1.0f)
                continue;
            const float sway = 0.55f + 0.9f * (1.0f - (float)(y - 5) / 18.0f);
            const bool fruit = (seed >> 8) % 9 == 0 && y > 10;
            leaves.push_back({x, y, sway, seed, fruit});
        }
    return leaves;
}

// The wind: a wave running down the crown, one cycle per idle loop.
int swayAt(const Leaf& l, int phaseFrame)
{
    const float phase = 2.0f * juce::MathConstants<float>::pi * (float)phaseFrame / (float)idleFrames;
    return juce::roundToInt(l.sway * std::sin(phase - 0.35f * (float)l.y));
}

// The times, in frames of the long movement (0 to 49), at which each leaf turns, falls, rots away
// and grows again.
struct Year
{
    int turn, fall, rot, regrow;
};

Year yearOf(const Leaf& l)
{
    Year y{};
    y.turn = 3 + (int)(l.seed >> 12) % 10;
    y.fall = l.fruit ? 6 + (int)(l.seed >> 16) % 5 : y.turn + 5 + (int)(l.seed >> 16) % 11;
    y.rot = 35 + (int)(l.seed >> 20) % 8;
    y.regrow = 29 + (int)(l.seed >> 24) % 13;
    return y;
}

Argb autumnColour(const Leaf& l, int sinceTurn)
{
    if (sinceTurn < 4)
        return yellow;
    return (l.seed >> 5) % 3 == 0 ? rust : orange;
}

void drawTree(Canvas& c)
{
    c.fill({trunkX - 1, 26, 3, groundY - 26 + 1}, bark);
    c.fill({trunkX - 1, 19, 2, 7}, bark);
    c.vline(trunkX - 1, 19, groundY, barkLight);
    c.hline(trunkX - 2, trunkX + 2, groundY, bark);
    const int branches[][4] = {{20, 22, 13, 15}, {13, 15, 10, 12}, {20, 21, 27, 14}, {27, 14, 30, 11},
                               {20, 20, 20, 9},  {19, 18, 15, 10}, {21, 17, 25, 9},  {13, 15, 12, 19}};
    for (const auto& b : branches)
        c.line(b[0], b[1], b[2], b[3], bark);
}

void drawCluster(Canvas& c, int x, int y, Argb light, Argb mid, Argb dark)
{
    c.set(x, y - 1, light);
    c.set(x - 1, y, light);
    c.set(x, y, mid);
    c.set(x + 1, y, dark);
    c.set(x, y + 1, dark);
}

// Where a falling leaf is, t frames after it let go; it lands and stays on the ground.
juce::Point<int> fallPosition(const Leaf& l, int t)
{
    const int landY = groundY + (int)(l.seed >> 9) % 3;
    const float drift = 1.6f * std::sin(0.8f * (float)t + (float)(l.seed % 7)) + 0.35f * (float)t;
    const float drop = l.fruit ? 0.5f * (float)(t * t) : 1.1f * (float)t;
    const int x = l.x + (l.fruit ? 0 : juce::roundToInt(drift));
    return {x, juce::jmin(l.y + juce::roundToInt(drop), landY)};
}

void drawScene(Canvas& c, int f)
{
    c.fill(window.reduced(1), sky);
    for (int x = window.getX() + 1; x < window.getRight() - 1; ++x)
    {
        const int top = 26 + juce::roundToInt(2.0f * std::sin(0.23f * (float)x + 1.0f));
        c.vline(x, top, groundY - 1, hill);
    }
    c.fill({window.getX() + 1, groundY, window.getWidth() - 2, window.getBottom() - 1 - groundY}, soil);
    c.hline(window.getX() + 1, window.getRight() - 2, groundY, grass);

    static const auto crown = makeCrown();
    const bool idle = f < idleFrames;
    const int k = idle ? 0 : f - idleFrames;
    const int phaseFrame = idle ? f : k % idleFrames;

    drawTree(c);

    // Fallen leaves and apples first: they lie behind the trunk's foot.
    std::vector<std::pair<juce::Point<int>, Argb>> falling;
    for (const auto& l : crown)
    {
        const auto y = yearOf(l);
        const int x = l.x + swayAt(l, phaseFrame);
        if (idle || k < y.fall)
        {
            if (l.fruit)
                continue;
            const Argb mid = idle || k < y.turn ? leaf : autumnColour(l, k - y.turn);
            const Argb light = mid == leaf ? leafLight : yellow;
            const Argb dark = mid == leaf ? leafDark : (mid == yellow ? orange : rust);
            drawCluster(c, x, l.y, light, mid, dark);
        }
        else if (k < y.rot)
        {
            const auto p = fallPosition(l, k - y.fall);
            falling.push_back({p, l.fruit ? apple : autumnColour(l, k - y.turn)});
        }

        if (!idle && k >= y.regrow)
        {
            const int age = k - y.regrow;
            const bool flower = (l.seed >> 14) % 3 == 0;
            if (age < 3)
                c.set(x, l.y, leafLight);
            else if (age < 6)
            {
                c.set(x, l.y, flower ? blossomPink : leafLight);
                c.set(x, l.y - 1, flower ? blossom : leaf);
            }
            else if (flower)
                drawCluster(c, x, l.y, blossom, blossomPink, blossom);
            else
                drawCluster(c, x, l.y, leafLight, leafLight, leaf);
        }
    }

    // Apples hang over the leaves.
    for (const auto& l : crown)
        if (l.fruit && (idle || k < yearOf(l).fall))
        {
            const int x = l.x + swayAt(l, phaseFrame);
            c.fill({x, l.y, 2, 2}, apple);
            c.set(x, l.y, blossom);
        }
    for (const auto& [p, colour] : falling)
    {
        c.set(p.x, p.y, colour);
        if (colour == apple)
            c.set(p.x + 1, p.y, colour);
    }

    c.frame(window, pal::ink);
}

Canvas drawFrame(int f)
{
    Canvas c(frameWidth, frameHeight);
    const Rect badge{0, 0, frameWidth, frameHeight};
    c.fillRounded(badge, pal::ink);
    c.fill(badge.reduced(1), pal::cream);
    c.hline(2, frameWidth - 3, frameHeight - 2, pal::plateLight);
    c.vline(frameWidth - 2, 2, frameHeight - 2, pal::plateLight);

    // The scene is drawn into its own canvas so leaves blown past the window are clipped.
    Canvas scene(frameWidth, frameHeight);
    drawScene(scene, f);
    c.paste(scene.crop(window), {0, 0, window.getWidth(), window.getHeight()}, window.getX(), window.getY());

    const int textCentre = (window.getRight() + frameWidth) / 2;
    PixelFont::drawCentred(c, textCentre, 9, "PALE", pal::teal);
    PixelFont::drawCentred(c, textCentre, 21, "ORCHARD", pal::ink);
    c.hline(textCentre - 12, textCentre + 12, 32, pal::plateShade);
    c.set(textCentre, 32, pal::teal);
    return c;
}
} // namespace

namespace
{
void roundCorners(Canvas& c)
{
    c.frameRounded(c.bounds(), pal::ink);
    for (const auto& [x, y] :
         {std::pair{0, 0}, {c.width() - 1, 0}, {0, c.height() - 1}, {c.width() - 1, c.height() - 1}})
        c.set(x, y, transparent);
}

// The logo's window at rest, without the badge: 32 pixels inside its frame.
Canvas iconArt32()
{
    Canvas scene(frameWidth, frameHeight);
    drawScene(scene, 0);
    auto art = scene.crop(window.reduced(1));
    roundCorners(art);
    return art;
}

// The same orchard redrawn for 16 pixels, where the 32-pixel tree would lose its crown.
Canvas iconArt16()
{
    const char* const rows[] = {
        "................", //
        ".ssssssssssssss.", //
        ".sssslglgllssss.", //
        ".ssllggggggglss.", //
        ".slggdggaggggls.", //
        ".sggdgggggdggss.", //
        ".lgagggdgggagls.", //
        ".sggdgggggggdgs.", //
        ".sdgggagdggdggs.", //
        ".ssddggbgdddsss.", //
        ".hhhsddbddhhhhh.", //
        ".hhhhhhBbhhhhhh.", //
        ".rrrrrrBbrrrrrr.", //
        ".oooooooooooooo.", //
        ".oooooooooooooo.", //
        "................", //
    };
    const std::pair<char, Argb> colours[] = {{'s', sky},       {'h', hill},     {'r', grass},    {'o', soil},
                                             {'l', leafLight}, {'g', leaf},     {'d', leafDark}, {'a', apple},
                                             {'b', bark},      {'B', barkLight}};
    Canvas art(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            for (const auto& [key, colour] : colours)
                if (rows[y][x] == key)
                    art.set(x, y, colour);
    roundCorners(art);
    return art;
}
} // namespace

Canvas orchardIcon(int size)
{
    Canvas icon(size, size);
    const auto big = iconArt32(), small = iconArt16();
    const int bigScale = size / big.width(), smallScale = size / small.width();
    const bool useBig = bigScale > 0 && bigScale * big.width() >= smallScale * small.width();
    const auto& art = useBig ? big : small;
    const int scale = juce::jmax(1, useBig ? bigScale : smallScale);
    const int offset = (size - scale * art.width()) / 2;
    for (int y = 0; y < art.height(); ++y)
        for (int x = 0; x < art.width(); ++x)
            icon.fill({offset + x * scale, offset + y * scale, scale, scale}, art.get(x, y));
    return icon;
}

Canvas logoSheet()
{
    Canvas sheet(frameWidth * framesPerRow, frameHeight * (frameCount / framesPerRow));
    for (int f = 0; f < frameCount; ++f)
    {
        const auto frame = drawFrame(f);
        sheet.paste(frame, frame.bounds(), (f % framesPerRow) * frameWidth, (f / framesPerRow) * frameHeight);
    }
    return sheet;
}
} // namespace Art
