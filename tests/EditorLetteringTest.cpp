// The panel's lettering as a musician reads it: the readouts and the name bar in whole pixels of
// the panel's own colours at 100, 200 and 300 %, and nothing one pixel thin lost at 50 %.

#include "EditorDisplay.h"
#include "support/EditorHarness.h"
#include "support/PixelText.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace EditorLayout;

namespace
{
const juce::uint32 readoutDark = 0xff030303, readoutLight = 0xffafafaf, green = 0xff04cf90;

void setReal(TromboxelAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Readouts in every unit: milliseconds, seconds, hertz below and above 10, decibels, signed
// percentages and a tempo division.
void setReadoutValues(TromboxelAudioProcessor& p)
{
    setReal(p, ParamIds::attack, 240.0f);
    setReal(p, ParamIds::decay, 1200.0f);
    setReal(p, ParamIds::release, 38.0f);
    setReal(p, ParamIds::fdSpeed, 0.4f);
    setReal(p, ParamIds::wbRate, 12.0f);
    setReal(p, ParamIds::stDrive, 6.0f);
    setReal(p, ParamIds::stTone, -25.0f);
    setReal(p, ParamIds::dlSync, 1.0f);
    setReal(p, ParamIds::wbSync, 0.0f);
}

juce::String readoutTextOf(TromboxelEditor& ed, const Fader& f)
{
    auto* p = ed.param(f.id);
    const bool synced =
        (std::strcmp(f.id, ParamIds::dlTime) == 0 && ed.param(ParamIds::dlSync)->getValue() > 0.5f) ||
        (std::strcmp(f.id, ParamIds::wbRate) == 0 && ed.param(ParamIds::wbSync)->getValue() > 0.5f);
    return EditorDisplay::readoutText(f.id, p->convertFrom0to1(p->getValue()), p->getValue(), synced);
}

juce::Rectangle<int> readoutStrip(const Fader& f)
{
    return {f.readoutX - 20, f.readoutY, 40, 10};
}

int brightness(juce::Colour c)
{
    return c.getRed() + c.getGreen() + c.getBlue();
}

// The lettering's own area in a paint: its dark or green points and their light edge, one point
// around. (JUCE's nearest-neighbour scaling of the panel image slips by a screen pixel at some
// columns at 300 %; on the plain panel around the lettering that cannot show.)
juce::Rectangle<int> letteringArea(const juce::Image& design, juce::Rectangle<int> within)
{
    juce::Rectangle<int> area;
    for (int y = within.getY(); y < within.getBottom(); ++y)
        for (int x = within.getX(); x < within.getRight(); ++x)
        {
            const auto c = design.getPixelAt(x, y).getARGB();
            if (c == readoutDark || c == readoutLight || c == green)
                area = area.isEmpty() ? juce::Rectangle<int>(x, y, 1, 1) : area.getUnion({x, y, 1, 1});
        }
    return area.expanded(1);
}

// Points of `area` whose s x s block in the zoomed paint is not the design point's colour.
int blocksUnlike(const juce::Image& design, const juce::Image& zoomed, int s, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            bool same = true;
            for (int dy = 0; dy < s; ++dy)
                for (int dx = 0; dx < s; ++dx)
                    same = same && zoomed.getPixelAt(x * s + dx, y * s + dy) == design.getPixelAt(x, y);
            n += same ? 0 : 1;
        }
    return n;
}
} // namespace

// At 100 % a readout is dark letters, their light edge and the plain panel, nothing in between;
// at 200 and 300 % each of those points is a solid 2 x 2 or 3 x 3 block of the same colour.
TEST(EditorLettering, ReadoutsAreWholePixelsOfThePanelsColoursAtEveryZoom)
{
    EditorHarness h;
    setReadoutValues(h.processor());
    const auto design = h.paintZoomed();

    for (const auto& f : faders)
    {
        if (f.readoutX < 0)
            continue;
        const auto strip = readoutStrip(f);
        const auto panel = h.editor().baseImage.getPixelAt(strip.getX(), strip.getY()).getARGB();
        int dark = 0, foreign = 0;
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = strip.getX(); x < strip.getRight(); ++x)
            {
                const auto c = design.getPixelAt(x, y).getARGB();
                dark += c == readoutDark ? 1 : 0;
                foreign += c == readoutDark || c == readoutLight || c == panel ? 0 : 1;
            }
        EXPECT_GT(dark, 0) << f.id;
        EXPECT_EQ(foreign, 0) << f.id << " shows blended pixels";
    }

    for (const float zoom : {2.0f, 3.0f})
    {
        EditorHarness z(zoom);
        setReadoutValues(z.processor());
        const auto zoomed = z.paintZoomed();
        ASSERT_EQ(zoomed.getWidth(), juce::roundToInt(geo::designWidth * zoom));
        for (const auto& f : faders)
        {
            if (f.readoutX < 0)
                continue;
            EXPECT_EQ(blocksUnlike(design, zoomed, (int)zoom, letteringArea(design, readoutStrip(f))), 0)
                << f.id << " at " << zoom;
        }
    }
}

// Letters and figures stand at least five points tall with a clear point between glyphs, and the
// light edge never reaches into a glyph or the gap after it: "ms" and "%" read as themselves.
TEST(EditorLettering, ReadoutGlyphsAreTallAndApartAndTheirEdgeStaysOutOfTheGaps)
{
    EditorHarness h;
    auto& ed = h.editor();
    setReadoutValues(h.processor());
    const auto painted = h.paintDesign();

    for (const auto& f : faders)
    {
        if (f.readoutX < 0)
            continue;
        const auto text = readoutTextOf(ed, f);
        SCOPED_TRACE(juce::String(f.id) + " " + text);
        const auto placed = PixelText::layout(text, PixelText::centredLeft(text, f.readoutX), f.readoutY + 1);
        ASSERT_FALSE(placed.empty());
        const auto panel = ed.baseImage.getPixelAt(f.readoutX, f.readoutY).getARGB();
        const auto at = [&](int x, int y) { return painted.getPixelAt(x, y).getARGB(); };

        const int top = placed.front().cell.getY(), capRows = Art::PixelFont::capHeight;
        for (size_t i = 0; i < placed.size(); ++i)
        {
            const auto& cell = placed[i].cell;
            const auto c = text[(int)i];
            int first = cell.getBottom(), last = -1, light = 0;
            for (int y = cell.getY(); y < cell.getBottom(); ++y)
                for (int x = cell.getX(); x < cell.getRight(); ++x)
                {
                    if (at(x, y) == readoutDark)
                    {
                        first = juce::jmin(first, y);
                        last = juce::jmax(last, y);
                    }
                    light += y < top + capRows && at(x, y) == readoutLight ? 1 : 0;
                }
            if (juce::CharacterFunctions::isLetterOrDigit(c) || c == '%')
            {
                EXPECT_GE(last - first + 1, 5) << "glyph " << (int)i;
            }
            EXPECT_EQ(light, 0) << "light edge inside glyph " << (int)i;

            for (int y = top; i + 1 < placed.size() && y < top + capRows; ++y)
                EXPECT_EQ(at(cell.getRight(), y), panel)
                    << "gap after glyph " << (int)i << " row " << y - top;
        }

        int edge = 0;
        for (int y = top; y < top + capRows + 3; ++y)
            for (int x = placed.front().cell.getX(); x <= placed.back().cell.getRight() + 1; ++x)
                edge += at(x, y) == readoutLight ? 1 : 0;
        EXPECT_GT(edge, 0) << "no light edge";
    }
}

// The name bar's font puts one font pixel on two design points: at 100 % its green comes in
// whole 2 x 2 squares of the bitmap glyphs, at 200 and 300 % each point a solid block.
TEST(EditorLettering, NameBarIsWholePixelsAtEveryZoom)
{
    const juce::String name = "Saw & Pad (mk2) 0.5% -12db";
    const auto setUp = [&](EditorHarness& h)
    {
        h.processor().presetName = name;
        h.processor().presetModified.store(false);
    };
    EditorHarness h;
    setUp(h);
    const auto design = h.paintZoomed();
    const auto& bar = geo::presetBar;

    std::vector<juce::Point<int>> ink;
    int foreign = 0;
    for (int y = bar.getY(); y < bar.getBottom(); ++y)
        for (int x = bar.getX(); x < bar.getRight(); ++x)
        {
            const auto c = design.getPixelAt(x, y).getARGB();
            if (c == green)
                ink.push_back({x, y});
            else if (c != h.editor().baseImage.getPixelAt(x, y).getARGB())
                ++foreign;
        }
    EXPECT_EQ(h.editor().nameScrollMax, 0.0f);
    EXPECT_EQ(foreign, 0);
    ASSERT_FALSE(ink.empty());

    // The same glyphs as the bitmap font's, each pixel doubled, wherever the bar centres them.
    const auto expected = PixelText::ink(PixelText::layout(name, 0, 0, 2), 2);
    int minX = ink.front().x, minY = ink.front().y, expectedMinX = expected.front().x;
    for (const auto& p : ink)
        minX = juce::jmin(minX, p.x);
    for (const auto& p : expected)
        expectedMinX = juce::jmin(expectedMinX, p.x);
    std::vector<juce::Point<int>> shifted;
    for (const auto& p : expected)
        shifted.push_back({p.x - expectedMinX + minX, p.y - expected.front().y + minY});
    EXPECT_EQ(ink, shifted);
    EXPECT_GE(ink.back().y - minY + 1, 14); // capitals 14 points, descenders below

    for (const float zoom : {2.0f, 3.0f})
    {
        EditorHarness z(zoom);
        setUp(z);
        EXPECT_EQ(blocksUnlike(design, z.paintZoomed(), (int)zoom, letteringArea(design, bar)), 0) << zoom;
    }
}

// Halving by nearest neighbour drops every other column: "TIME" read "TI E" and the envelope
// line broke up. Every block of the full-size paint that holds a stroke of strong contrast must
// leave a visible trace at 50 %, neither lost in the light nor swallowed by the dark.
TEST(EditorLettering, HalfZoomKeepsEveryStrokeOfTheLetteringAndTheEnvelopeLine)
{
    EditorHarness full, half(0.5f);
    const auto big = full.paintZoomed();
    const auto small = half.paintZoomed();
    ASSERT_EQ(small.getWidth(), geo::designWidth / 2);
    ASSERT_EQ(small.getHeight(), geo::designHeight / 2);

    int strokes = 0, lost = 0;
    for (int by = 0; by < small.getHeight(); ++by)
        for (int bx = 0; bx < small.getWidth(); ++bx)
        {
            int lightest = 0, darkest = 765;
            for (int dy = 0; dy < 2; ++dy)
                for (int dx = 0; dx < 2; ++dx)
                {
                    const int b = brightness(big.getPixelAt(2 * bx + dx, 2 * by + dy));
                    lightest = juce::jmax(lightest, b);
                    darkest = juce::jmin(darkest, b);
                }
            const int contrast = lightest - darkest;
            if (contrast < 300)
                continue;
            ++strokes;
            const int b = brightness(small.getPixelAt(bx, by));
            if (b > lightest - contrast / 5 || b < darkest + contrast / 5)
            {
                if (++lost <= 10)
                    ADD_FAILURE() << "block at " << 2 * bx << ", " << 2 * by << ": " << darkest << " .. "
                                  << lightest << " became " << b;
            }
        }
    EXPECT_GT(strokes, 1000);
    EXPECT_EQ(lost, 0) << "of " << strokes;

    // The envelope line in particular: every green point of it at 100 % shows green at 50 %.
    int greenLost = 0;
    for (int y = geo::envScreen.getY(); y < geo::envScreen.getBottom(); ++y)
        for (int x = geo::envScreen.getX(); x < geo::envScreen.getRight(); ++x)
            if (big.getPixelAt(x, y).getARGB() == green && small.getPixelAt(x / 2, y / 2).getGreen() < 50)
                ++greenLost;
    EXPECT_EQ(greenLost, 0);
}
