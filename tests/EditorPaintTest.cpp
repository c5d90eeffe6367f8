// What the panel shows, as pixel facts computed from the layout tables and the resource images.

#include "EditorDisplay.h"
#include "Resources.h"
#include "support/EditorHarness.h"
#include "support/PixelText.h"

#include <gtest/gtest.h>

using namespace EditorLayout;

namespace
{
// Packed ARGB values, compared for exact equality below, so a pixel blended at an antialiased edge
// counts as neither green nor dark.
const juce::uint32 green = 0xff04cf90, orange = 0xffff9e2c, darkGrey = 0xff3a3a3a, readoutDark = 0xff030303;

// Takes the host's 0 to 1 scale, not the parameter's own units; tests that need real units go
// through convertTo0to1 first. The id must name an existing parameter, because the pointer is used
// unchecked.
void setNormalised(TromboxelAudioProcessor& p, const char* id, float v)
{
    p.parameters.getParameter(id)->setValueNotifyingHost(v);
}

// Number of pixels in `area` where the two images differ.
int differences(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area,
                juce::Point<int> bOffset = {})
{
    // `area` is in the coordinates of `a`; `b` is read at the same point plus bOffset. JUCE
    // returns transparent black for a point outside an image, so a sprite hanging over an edge
    // shows up as differing pixels instead of failing the read.
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x + bOffset.x, y + bOffset.y))
                ++n;
    return n;
}

// The painted area shows `source`'s piece `from` exactly, placed at `to`.
::testing::AssertionResult shows(const juce::Image& painted, const juce::Image& source,
                                 juce::Rectangle<int> from, juce::Point<int> to)
{
    // The area is moved to where the piece was painted, and the offset leads back into the source.
    // With `from` at (8, 31) and `to` at (100, 50) the offset is (-92, -19), so painted (103, 52)
    // is compared with source (11, 33).
    const int n = differences(painted, source, from.withPosition(to), from.getPosition() - to);
    if (n == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << n << " pixels of " << from.toString() << " differ at " << to.toString();
}

::testing::AssertionResult shows(const juce::Image& painted, const juce::Image& source,
                                 juce::Rectangle<int> r)
{
    return shows(painted, source, r, r.getPosition());
}

// The dark text pixels (readout dark, the editor's own colour) in an area, as a set of offsets.
std::vector<juce::Point<int>> inkOf(const juce::Image& image, juce::Rectangle<int> area, juce::uint32 ink)
{
    // Points are collected row by row, left to right, relative to the area's corner. The tests
    // compare these vectors with ==, so the order has to match as well as the positions.
    std::vector<juce::Point<int>> points;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt(x, y).getARGB() == ink)
                points.push_back({x - area.getX(), y - area.getY()});
    return points;
}

// The dark pixels of `text` in the panel's pixel font as the readout of fader `index` sets it:
// centred under the fader, the capitals from one point below the readout's top.
std::vector<juce::Point<int>> expectedReadoutInk(int index, const juce::String& text)
{
    const auto& f = faders[(size_t)index];
    const auto placed = PixelText::layout(text, PixelText::centredLeft(text, f.readoutX), f.readoutY + 1);
    // The ink is laid out in panel coordinates, then shifted by the same corner that readoutArea()
    // uses, so that it can be compared with inkOf(). For a readout centred at x 100, a pixel at x
    // 93 becomes 13. Change the corner in both functions together.
    auto points = PixelText::ink(placed);
    for (auto& p : points)
        p -= {f.readoutX - 20, f.readoutY};
    return points;
}

// Around the readout's centre, clear of its neighbours' readouts.
juce::Rectangle<int> readoutArea(int index)
{
    const auto& f = faders[(size_t)index];
    // Covers the 20 columns left of the centre and 20 from the centre on. Expected ink outside
    // this box could never be found by inkOf(), so a readout text must fit within 40 x 10 points.
    return {f.readoutX - 20, f.readoutY, 40, 10};
}

bool isGreen(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB() == green;
}
} // namespace

TEST(EditorPaint, ThumbsSitWhereTheValuesPutThem)
{
    EditorHarness h;
    auto& ed = h.editor();
    // The fixed seed gives the same thumb positions on every run, so a failure can be repeated.
    juce::Random random(7);
    for (int round = 0; round < 3; ++round)
    {
        std::vector<float> values;
        for (const auto& f : faders)
        {
            values.push_back(random.nextFloat());
            setNormalised(h.processor(), f.id, values.back());
        }
        // All faders are set before this single paint, so the checks also cover thumbs drawn next
        // to each other.
        const auto painted = h.paintDesign();
        for (size_t i = 0; i < faders.size(); ++i)
        {
            const auto& f = faders[i];
            // Read back from the parameter instead of taken from `values`, so that any snapping to
            // the parameter's steps moves the expected thumb as well.
            const float v = ed.param(f.id)->getValue();
            EXPECT_TRUE(
                shows(painted, ed.designImage, f.horizontal ? geo::capH : geo::capV, thumbOrigin(f, v)))
                << f.id << " at " << v;
        }
    }
}

TEST(EditorPaint, SwitchesShowTheirLitSpritesExactlyWhereTheyAreOn)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    // With All FX off the effect panels are washed over, and the switches inside them would no
    // longer match their sprites pixel for pixel.
    setNormalised(p, ParamIds::allFx, 1.0f);

    for (const bool on : {false, true})
    {
        const float v = on ? 1.0f : 0.0f;
        for (const char* id : {ParamIds::mono, ParamIds::fdMode, ParamIds::dlSync, ParamIds::wbSync,
                               ParamIds::velOn, ParamIds::infLoop, ParamIds::mbOn, ParamIds::fdPower,
                               ParamIds::dlPower, ParamIds::rvPower, ParamIds::wbPower, ParamIds::stPower})
            setNormalised(p, id, v);

        const auto painted = h.paintDesign();
        SCOPED_TRACE(on ? "all on" : "all off");
        // POLY and DOUBLE are drawn after their partners and cover the columns the two share.
        EXPECT_TRUE(shows(painted, on ? ed.inverseImage : ed.baseImage, rMono.withTrimmedRight(2)));
        // One parameter drives both halves of a pair, so exactly one half is lit. With mono at 0,
        // MONO shows the plain base image and POLY its lit piece from the design image; at 1 the
        // roles swap. FLANGE and DOUBLE work the same way on fdMode, with FLANGE lit at 0.
        EXPECT_TRUE(shows(painted, on ? ed.baseImage : ed.designImage, rPoly));
        EXPECT_TRUE(shows(painted, on ? ed.baseImage : ed.inverseImage, rFlange.withTrimmedRight(2)));
        EXPECT_TRUE(shows(painted, on ? ed.designImage : ed.baseImage, rDouble));
        for (const auto& power : powers)
            EXPECT_TRUE(shows(painted, on ? ed.designImage : ed.baseImage, power.r)) << power.id;

        if (on)
        {
            EXPECT_TRUE(
                shows(painted, ed.syncActiveImage, ed.syncActiveImage.getBounds(), rSyncDl.getPosition()));
            EXPECT_TRUE(
                shows(painted, ed.syncActiveImage, ed.syncActiveImage.getBounds(), rSyncWb.getPosition()));
            EXPECT_TRUE(shows(painted, ed.velocityActiveImage, ed.velocityActiveImage.getBounds(),
                              rVelocity.getPosition()));
            // One sheet holds the lit faces of both buttons at 52 x 20 points: SMASH starts at row
            // 31, and ALLFX, checked after the loop, at row 7. The source rectangle therefore
            // differs from the place on the panel.
            EXPECT_TRUE(shows(painted, ed.allFxSmashImage, {8, 31, 52, 20}, rSmash.getPosition()));
            EXPECT_TRUE(
                shows(painted, ed.infinityOnImage, ed.infinityOnImage.getBounds(), rInfGlyph.getPosition()));
        }
        else
        {
            // When off, these four have no sprite of their own and the base image must show
            // through. The infinity glyph is different: it has a separate image for each state.
            for (auto r : {rSyncDl, rSyncWb, rVelocity, rSmash})
                EXPECT_TRUE(shows(painted, ed.baseImage, r)) << r.toString();
            EXPECT_TRUE(shows(painted, ed.infinityOffImage, ed.infinityOffImage.getBounds(),
                              rInfGlyph.getPosition()));
        }
    }

    EXPECT_TRUE(shows(h.paintDesign(), ed.allFxSmashImage, {8, 7, 52, 20}, rAllFx.getPosition()));
}

TEST(EditorPaint, HoverLightensOnlyTheHoveredSprite)
{
    EditorHarness h;
    auto& ed = h.editor();
    // Pins the resting sprite to the base image, from which the expected lightened piece is cut
    // below.
    setNormalised(h.processor(), ParamIds::mono, 0.0f);

    const auto before = h.paintDesign();
    h.moveToDesign(rMono.getCentre());
    // Stops the test here if the pointer did not reach the control, since the comparisons below
    // would then say nothing about hovering.
    ASSERT_EQ(ed.hoveredControl, Control::mono);
    const auto after = h.paintDesign();

    // The clipped piece has its own origin at (0, 0), so it is compared from there and placed at
    // rMono. Its last two columns are left out because POLY is drawn over them.
    const auto lit = EditorDisplay::lightened(ed.baseImage.getClippedImage(rMono));
    EXPECT_TRUE(shows(after, lit, lit.getBounds().withTrimmedRight(2), rMono.getPosition()));
    // Besides the sprite only the name bar changes: it names the control.
    EXPECT_EQ(differences(before, after, {0, 0, geo::designWidth, geo::designHeight}),
              differences(before, after, rMono) + differences(before, after, geo::presetBar));
    // The sum above would also hold if nothing had changed at all; these two checks rule that out.
    EXPECT_GT(differences(before, after, rMono), 0);
    EXPECT_GT(differences(before, after, geo::presetBar), 0);
}

TEST(EditorPaint, EnvelopeCurveAndHandlesComeFromTheEnvelopePoints)
{
    EditorHarness h;
    auto& ed = h.editor();
    h.processor().detectedPitch.store(0.0f); // no tuner in the way
    for (const auto& [id, v] : {std::pair{ParamIds::attack, 0.3f}, std::pair{ParamIds::decay, 0.6f},
                                std::pair{ParamIds::sustain, 0.5f}, std::pair{ParamIds::release, 0.8f}})
        setNormalised(h.processor(), id, v);

    // The points are filled in by reference and are relative to the envelope screen's corner,
    // hence `origin` in the checks below. They depend on the four values just set, so one call
    // serves both passes.
    int sx, sy, ax, ay, dx, susY, sex, rx;
    ed.getEnvPoints(sx, sy, ax, ay, dx, susY, sex, rx);
    const auto origin = geo::envScreen.getPosition();

    for (const bool hovered : {false, true})
    {
        // The pointer is placed on the second handle, where decay meets sustain. The radius below
        // singles out index 1, so the order of `handles` must stay in step with this.
        if (hovered)
            h.moveToDesign(origin + juce::Point<int>(dx, susY));
        const auto painted = h.paintDesign();

        // Small handles are 3 x 3, the hovered one 5 x 5.
        const std::pair<int, int> handles[] = {{ax, ay}, {dx, susY}, {sex, susY}, {rx, sy}};
        for (int i = 0; i < 4; ++i)
        {
            // A radius of 1 spans -1 to 1, which is 3 points; a radius of 2 spans -2 to 2, which
            // is 5.
            const int r = hovered && i == 1 ? 2 : 1;
            const auto centre = origin + juce::Point<int>(handles[i].first, handles[i].second);
            for (int y = -r; y <= r; ++y)
                for (int x = -r; x <= r; ++x)
                    EXPECT_TRUE(isGreen(painted, centre.x + x, centre.y + y)) << "handle " << i;
        }

        // The sustain line is horizontal between its two points; the start of the attack is lit.
        for (int x = dx; x <= sex; ++x)
            EXPECT_TRUE(isGreen(painted, origin.x + x, origin.y + susY)) << x;
        EXPECT_TRUE(isGreen(painted, origin.x + sx, origin.y + sy));
    }
}

TEST(EditorPaint, TunerShowsBarsAndSignsForTheSamplesPitch)
{
    EditorHarness h;
    auto& p = h.processor();
    // Tune is set to 0 in its own units and the root offset to 0, so that the detected pitch alone
    // decides what the tuner shows.
    p.parameters.getParameter(ParamIds::tune)
        ->setValueNotifyingHost(p.parameters.getParameter(ParamIds::tune)->convertTo0to1(0.0f));
    p.rootOffset = 0;
    const auto screen = geo::envScreen.getPosition();
    const auto at = [&](const juce::Image& image, int x, int y)
    { return argbAt(image, screen.x + x, screen.y + y); };

    struct Case
    {
        // The distance from A at 440 Hz. Bars run from 0 to 8 with 4 in the middle, and exactly
        // one of the three signs is lit in each case.
        float cents;
        int litBar;
        juce::uint32 barColour;
        bool flat, inTune, sharp;
    };
    for (const auto& c :
         {Case{3.0f, 4, green, false, true, false}, Case{40.0f, 7, orange, false, false, true},
          Case{-30.0f, 2, orange, true, false, false}})
    {
        // An octave is 1200 cents and doubles the frequency: 40 cents gives about 450.3 Hz, and
        // -30 cents about 432.4 Hz.
        p.detectedPitch.store(440.0f * std::pow(2.0f, c.cents / 1200.0f));
        const auto painted = h.paintDesign();
        SCOPED_TRACE(c.cents);

        for (int i = 0; i <= 8; ++i)
        {
            const juce::uint32 expected = i == c.litBar ? c.barColour : darkGrey;
            // Bars are 4 points apart, so bar 4 starts at x 109 and bar 7 at x 121.
            const int x = 93 + 4 * i;
            EXPECT_EQ(at(painted, x, 14), expected) << "bar " << i;
            // The second probe follows the arch of the bars: row 6 at bar 4, one row lower per
            // step outwards, row 10 at bars 0 and 8. The first probe stays at row 14 for all of
            // them.
            EXPECT_EQ(at(painted, x + 2, 6 + std::abs(i - 4)), expected) << "bar " << i;
        }
        // The marker above the lit bar is green even when the bar itself is orange.
        const int marker = 93 + 4 * c.litBar;
        EXPECT_EQ(at(painted, marker, 2), green);
        EXPECT_EQ(at(painted, marker + 1, 3), green);

        EXPECT_EQ(at(painted, 97, 17), c.flat ? orange : darkGrey);
        EXPECT_EQ(at(painted, 110, 18), c.inTune ? green : darkGrey);
        EXPECT_EQ(at(painted, 122, 18), c.sharp ? orange : darkGrey);
    }
}

TEST(EditorPaint, MetersRiseFromTheBottomForKnownPeaks)
{
    EditorHarness h;
    auto& ed = h.editor();
    h.processor().outputPeakLeft.store(0.1f);  // -20 dB: 48 points
    h.processor().outputPeakRight.store(1.0f); // full height
    // The tick is run by hand after the peaks are stored and before the paint, so the result does
    // not hang on when a real timer would fire.
    ed.timerCallback();
    const auto painted = h.paintDesign();

    const auto& l = geo::meterL;
    EXPECT_TRUE(isGreen(painted, l.getX(), l.getBottom() - 1));
    // getBottom() is one past the last row, so 48 lit rows end at bottom - 48 and the row at
    // bottom - 49 must still be unlit. The probes use both the left and the right column to cover
    // the meter's width.
    EXPECT_TRUE(isGreen(painted, l.getRight() - 1, l.getBottom() - 48));
    EXPECT_FALSE(isGreen(painted, l.getX(), l.getBottom() - 49));

    const auto& r = geo::meterR;
    EXPECT_TRUE(isGreen(painted, r.getX(), r.getY()));
    EXPECT_TRUE(isGreen(painted, r.getRight() - 1, r.getBottom() - 1));
}

TEST(EditorPaint, AllFxOffWashesTheEffectPanels)
{
    EditorHarness h;
    setNormalised(h.processor(), ParamIds::allFx, 1.0f);
    const auto on = h.paintDesign();
    setNormalised(h.processor(), ParamIds::allFx, 0.0f);
    const auto off = h.paintDesign();

    // The alpha 0x8c is 140 of 255, about 55 percent, over a light grey of 219. A channel of 40
    // becomes roughly 40 + 0.55 * 179 = 138.
    const juce::Colour wash(0x8cdbdbdb);
    const auto washed = [&](int x, int y)
    {
        // The expected colour is computed from the picture with All FX on, so whatever lies under
        // the wash is accounted for. Two steps per channel are allowed for rounding in the blend.
        const auto expected = on.getPixelAt(x, y).overlaidWith(wash);
        const auto got = off.getPixelAt(x, y);
        return std::abs(got.getRed() - expected.getRed()) <= 2 &&
               std::abs(got.getGreen() - expected.getGreen()) <= 2 &&
               std::abs(got.getBlue() - expected.getBlue()) <= 2;
    };
    const auto dark = [&](int x, int y)
    {
        // Dark means an average below 30 per channel. The result is 1 or 0 so that the edge loops
        // can add it up.
        const auto c = h.editor().baseImage.getPixelAt(x, y);
        return c.getRed() + c.getGreen() + c.getBlue() < 90 ? 1 : 0;
    };
    for (const auto& r : fxWashes)
    {
        if (r == rSmash)
            continue; // the SMASH button's own sprite does not depend on All FX
        int notWashed = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                notWashed += washed(x, y) ? 0 : 1;
        EXPECT_EQ(notWashed, 0) << r.toString();

        // The wash is the section's whole box: the box's dark frame runs along its four edges.
        int frame = 0;
        for (int x = r.getX(); x < r.getRight(); ++x)
            frame += dark(x, r.getY()) + dark(x, r.getBottom() - 1);
        for (int y = r.getY(); y < r.getBottom(); ++y)
            frame += dark(r.getX(), y) + dark(r.getRight() - 1, y);
        // Each corner lies on two edges and is counted in both loops, so a complete frame gives
        // the plain sum of the edge lengths: 300 for a box of 100 x 50.
        EXPECT_EQ(frame, 2 * (r.getWidth() + r.getHeight())) << r.toString() << " is not its section's box";
    }
    // Outside the panels nothing changes but the ALLFX button itself.
    EXPECT_EQ(differences(on, off, {0, 0, 20, 540}), 0);
    EXPECT_EQ(differences(on, off, geo::envScreen), 0);
}

// The letters are the panel's own bitmap font, pixel for pixel, as the generated TrueType font
// draws them.
TEST(EditorPaint, ReadoutsShowTheTextOfTheirValues)
{
    EditorHarness h;
    auto& p = h.processor();
    // Unsynced, the fader under dlTime reads out a time; synced, it names a division, which is
    // tested at the end.
    setNormalised(p, ParamIds::dlSync, 0.0f);
    setNormalised(p, ParamIds::wbSync, 0.0f);

    struct Case
    {
        const char* id;
        float real;
        const char* text;
    };
    // The cases sit on both sides of the format limits. Unit and decimals follow from the
    // unrounded value: 999.6 is still below 1000, so it stays in ms and then rounds to 1000.
    // Likewise 9.96 keeps its decimal and 10.0 drops it. The plus sign also comes before rounding,
    // so 0.3 reads "+0%", while -0.4 loses its sign and reads "0%".
    for (const auto& c : {Case{ParamIds::dlTime, 999.6f, "1000ms"}, Case{ParamIds::dlTime, 1000.0f, "1.0s"},
                          Case{ParamIds::fdSpeed, 9.96f, "10.0hz"}, Case{ParamIds::fdSpeed, 10.0f, "10hz"},
                          Case{ParamIds::stTone, 0.3f, "+0%"}, Case{ParamIds::stTone, -0.4f, "0%"}})
    {
        auto* parameter = p.parameters.getParameter(c.id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(c.real));
        int index = 0;
        // The ids are C strings, so their contents are compared, not their addresses. The search
        // has no end check: an id used in the cases must be present in `faders`.
        while (std::strcmp(faders[(size_t)index].id, c.id) != 0)
            ++index;

        const auto expected = expectedReadoutInk(index, c.text);
        // Two empty sets would compare equal, so a text without ink must not get as far as the
        // comparison.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(inkOf(h.paintDesign(), readoutArea(index), readoutDark), expected) << c.text;
    }

    // Synced, the time fader names the division under it: 1/32 at the bottom, 1/1 at the top.
    setNormalised(p, ParamIds::dlSync, 1.0f);
    for (const auto& [v, text] : {std::pair{0.0f, "1/32"}, std::pair{1.0f, "1/1"}})
    {
        setNormalised(p, ParamIds::dlTime, v);
        // The 9 is the place of the dlTime fader in `faders`; reordering that table means changing
        // it here too.
        EXPECT_EQ(inkOf(h.paintDesign(), readoutArea(9), readoutDark), expectedReadoutInk(9, text)) << text;
    }
}

TEST(EditorPaint, NameBarCentresShortNamesAndScrollsLongOnesInsideTheBar)
{
    EditorHarness h;
    auto& ed = h.editor();
    auto& p = h.processor();
    // An unsaved change narrows the room for the name and adds a green icon to the bar, so the
    // flag is held down until that case is tested.
    p.presetModified.store(false);
    const auto bar = geo::presetBar;

    const auto greenColumns = [&](const juce::Image& image)
    {
        std::vector<int> columns;
        for (int x = bar.getX(); x < bar.getRight(); ++x)
            for (int y = bar.getY(); y < bar.getBottom(); ++y)
                if (image.getPixelAt(x, y).getGreen() > 100 && image.getPixelAt(x, y).getRed() < 100)
                {
                    columns.push_back(x);
                    // One hit is enough for a column. Each is listed once and in ascending order,
                    // so front() and back() are the left and right ends of what is drawn.
                    break;
                }
        return columns;
    };

    p.presetName = "Short";
    auto columns = greenColumns(h.paintDesign());
    ASSERT_FALSE(columns.empty());
    EXPECT_NEAR((columns.front() + columns.back()) / 2.0, bar.getCentreX(), 3.0);
    // Read after the paint, which brings the scroll range in line with the current name. A name
    // that fits leaves nothing to scroll.
    EXPECT_EQ(ed.nameScrollMax, 0.0f);

    p.presetName = "A name far too long to fit into the preset name bar at all";
    columns = greenColumns(h.paintDesign());
    EXPECT_GT(ed.nameScrollMax, 0.0f);
    ASSERT_FALSE(columns.empty());
    // The text's clip starts 6 points inside the bar and is 334 points wide while no save icon is
    // shown.
    EXPECT_GE(columns.front(), bar.getX() + 6);
    EXPECT_LT(columns.back(), bar.getX() + 6 + 334);

    // With an unsaved change the room shrinks to 314 points, leaving space for the save icon.
    p.presetModified.store(true);
    const auto modified = h.paintDesign();
    columns = greenColumns(modified);
    EXPECT_GE(columns.front(), bar.getX() + 6);
    // Green is allowed in two places now: inside the narrower clip, or from the save icon's left
    // edge onwards.
    for (int x : columns)
        EXPECT_TRUE(x < bar.getX() + 6 + 314 || x >= rSaveIcon.getX()) << x;

    // Scrolled, the start of the text has moved out of the clip to the left.
    ed.nameScrollPos = ed.nameScrollMax;
    const auto scrolled = h.paintDesign();
    EXPECT_GT(differences(modified, scrolled, {bar.getX() + 6, bar.getY(), 314, bar.getHeight()}), 0);
    // The 6 points left of the clip must stay untouched, which shows that scrolled text is cut off
    // and does not run out over the margin.
    EXPECT_EQ(differences(modified, scrolled, {bar.getX(), bar.getY(), 6, bar.getHeight()}), 0);
}

TEST(EditorPaint, TuneReadoutReplacesTheNameForItsTicks)
{
    EditorHarness h;
    auto& ed = h.editor();
    auto& p = h.processor();
    p.presetModified.store(false);
    auto* tune = p.parameters.getParameter(ParamIds::tune);
    // Half a semitone down splits into zero whole semitones and -50 cents, which gives "+0 st -50
    // ct" below.
    tune->setValueNotifyingHost(tune->convertTo0to1(-0.5f));
    // Cleared once more after the tune change, so that a flag raised by it cannot bring the save
    // icon into the comparison.
    p.presetModified.store(false);

    const auto nameShown = [&](const juce::String& text)
    {
        // The reference text is drawn on an empty image and not on the panel. That works because
        // inkOf() takes only fully green pixels; blended edge pixels, which depend on the
        // background, are ignored on both sides.
        juce::Image image(juce::Image::ARGB, geo::designWidth, geo::designHeight, true);
        juce::Graphics g(image);
        g.setFont(juce::Font(ed.determinationTypeface).withPointHeight(15.0f));
        g.setColour(juce::Colour(green));
        g.drawText(text, geo::presetBar, juce::Justification::centred, false);
        return inkOf(image, geo::presetBar, green);
    };

    // Any count above zero would do to show the readout; setting it back to 0 brings the name
    // back.
    ed.tuneReadoutTicks = 45;
    EXPECT_EQ(inkOf(h.paintDesign(), geo::presetBar, green), nameShown("tune +0 st -50 ct"));
    ed.tuneReadoutTicks = 0;
    EXPECT_EQ(inkOf(h.paintDesign(), geo::presetBar, green), nameShown(p.presetName));
}

TEST(EditorPaint, VersionTagShowsWhileTheLogoIsHovered)
{
    EditorHarness h;
    const auto before = h.paintDesign();
    h.moveToDesign({620, 470});
    ASSERT_EQ(h.editor().hoveredControl, Control::logo);
    const auto after = h.paintDesign();

    // Only the tag's box changes (its one-point outline straddles the edges by half a point): it
    // ends at x 680 and is at least 54 points wide.
    EXPECT_GT(differences(before, after, {680 - 54, 429, 54, 16}), 0);
    EXPECT_EQ(differences(before, after, {681, 0, 19, 540}), 0);
    // The name bar names the instrument and its version too.
    const int bar = differences(before, after, geo::presetBar);
    // The bar changes too and lies within this area, so its count is the expected total instead of
    // 0.
    EXPECT_EQ(differences(before, after, {0, 0, 700, 428}), bar);
    EXPECT_EQ(differences(before, after, {0, 446, 700, 94}), 0);
    EXPECT_EQ(differences(before, after, {0, 0, 680 - 54 - 1, 540}), bar);
    // Changes in column 679 show that the tag really reaches up to x 680.
    EXPECT_GT(differences(before, after, {679, 429, 1, 16}), 0);
}

TEST(EditorPaint, HeldKeysAreDrawnPressedWithTheirBlackNeighboursOnTop)
{
    EditorHarness h;
    auto& ed = h.editor();
    auto& keys = h.processor().keyboardState;

    keys.noteOn(1, 62, 1.0f); // D: black neighbours 61 and 63
    keys.noteOn(1, 70, 1.0f); // a black key
    const auto painted = h.paintDesign();

    const auto white = noteRect(62);
    // From row 481 down, the white key is compared over its full width. The part above is shared
    // with the black keys, which are drawn over it and checked separately below.
    const juce::Rectangle<int> lowerPart{white.getX(), 481, white.getWidth(), white.getBottom() - 481};
    EXPECT_TRUE(shows(painted, ed.inverseImage, lowerPart));

    const auto maskedFrom = [&](const juce::Image& source, int note)
    {
        const auto r = noteRect(note);
        int wrong = 0, keyPixels = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
            {
                const auto b = ed.baseImage.getPixelAt(x, y);
                // A black key's rectangle also takes in lighter pixels around the key. The base
                // image serves as the mask: a pixel whose channels add up to more than 320 is
                // skipped.
                if (b.getRed() + b.getGreen() + b.getBlue() > 320)
                    continue;
                ++keyPixels;
                wrong += painted.getPixelAt(x, y) != source.getPixelAt(x, y) ? 1 : 0;
            }
        // Requires at least one key pixel, so that a mask matching nothing cannot pass as correct.
        return keyPixels > 0 && wrong == 0;
    };
    EXPECT_TRUE(maskedFrom(ed.baseImage, 61)); // up, redrawn over the pressed white key
    EXPECT_TRUE(maskedFrom(ed.baseImage, 63));
    EXPECT_TRUE(maskedFrom(ed.inverseImage, 70)); // down

    // Channel 0 stands for all channels in JUCE's keyboard state, so this releases both notes held
    // on channel 1.
    keys.allNotesOff(0);
    const auto released = h.paintDesign();
    EXPECT_TRUE(shows(released, ed.baseImage, rKeyboard));
}

TEST(EditorPaint, SaveIconAndDropFrame)
{
    EditorHarness h;
    auto& ed = h.editor();
    // The icon and the drop frame lie apart on the panel, so both states are set at once and
    // checked in a single paint.
    h.processor().presetModified.store(true);
    ed.fileDragOver = true;
    const auto painted = h.paintDesign();

    const int x = rSaveIcon.getX(), y = rSaveIcon.getY();
    EXPECT_TRUE(isGreen(painted, x + 2, y + 12)); // body
    EXPECT_TRUE(isGreen(painted, x + 6, y + 2));  // the shutter's window
    // Dark spots next to the green ones show that the icon has its cut-outs and is not a filled
    // square.
    EXPECT_EQ(argbAt(painted, x + 5, y + 1), 0xff030303u);
    EXPECT_EQ(argbAt(painted, x + 2, y + 1), 0xff030303u);

    // The frame is 3 points thick. The panel is 700 points wide, so 699 - i walks inwards from its
    // last column.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_TRUE(isGreen(painted, 350, i));
        EXPECT_TRUE(isGreen(painted, i, 270));
        EXPECT_TRUE(isGreen(painted, 699 - i, 270));
    }
}
