// The name bar speaks for the panel: every control's name and value while the pointer rests on
// it or drags it, the preset's name again when it leaves, and a word when no audio runs.

#include "EditorDisplay.h"
#include "support/EditorHarness.h"
#include "support/PixelText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace EditorLayout;

namespace
{
void setReal(TromboxelAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

void setNormalised(TromboxelAudioProcessor& p, const char* id, float value)
{
    p.parameters.getParameter(id)->setValueNotifyingHost(value);
}

const juce::String sharp = juce::String(juce::CharPointer_UTF8("\xe2\x99\xaf"));

// A point on each control, found by asking the editor: the first design point that answers it.
std::map<int, juce::Point<int>> pointOfEveryControl(const TromboxelEditor& ed)
{
    std::map<int, juce::Point<int>> points;
    for (int y = 0; y < geo::designHeight; ++y)
        for (int x = 0; x < geo::designWidth; ++x)
            points.emplace(ed.controlAt({x, y}), juce::Point<int>{x, y});
    return points;
}

const juce::uint32 green = 0xff04cf90;
} // namespace

// Every control the panel can answer has its text, made only of letters the name bar's font has.
TEST(EditorNameBar, EveryControlSaysWhatItIsAndWhatItIsSetTo)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();

    setReal(p, ParamIds::attack, 240.0f);
    setReal(p, ParamIds::decay, 1200.0f);
    setReal(p, ParamIds::sustain, 80.0f);
    setReal(p, ParamIds::release, 38.0f);
    setReal(p, ParamIds::fdManual, 35.0f);
    setReal(p, ParamIds::fdWidth, 50.0f);
    setReal(p, ParamIds::fdSpeed, 0.4f);
    setReal(p, ParamIds::fdRegen, 40.0f);
    setReal(p, ParamIds::fdMix, 50.0f);
    setReal(p, ParamIds::dlTime, 350.0f);
    setReal(p, ParamIds::dlFb, 40.0f);
    setReal(p, ParamIds::dlMix, 25.0f);
    setReal(p, ParamIds::rvSize, 60.0f);
    setReal(p, ParamIds::rvDamp, 50.0f);
    setReal(p, ParamIds::rvMix, 20.0f);
    setNormalised(p, ParamIds::wbRate, 8.5f / 13.0f);
    setReal(p, ParamIds::wbSync, 1.0f);
    setReal(p, ParamIds::wbDepth, 50.0f);
    setReal(p, ParamIds::wbShape, 0.0f);
    setReal(p, ParamIds::stDrive, 6.0f);
    setReal(p, ParamIds::stTone, -25.0f);
    setReal(p, ParamIds::stMix, 100.0f);
    setReal(p, ParamIds::cutoff, 65.882f);
    setReal(p, ParamIds::master, 35.0f);
    setReal(p, ParamIds::glide, 60.0f);
    setReal(p, ParamIds::tune, 2.5f);
    setReal(p, ParamIds::mono, 0.0f);
    setReal(p, ParamIds::fdMode, 1.0f);
    setReal(p, ParamIds::dlSync, 0.0f);
    setReal(p, ParamIds::velOn, 0.0f);
    setReal(p, ParamIds::infLoop, 0.0f);
    setReal(p, ParamIds::rvPower, 0.0f);
    setReal(p, ParamIds::mbOn, 1.0f);
    setReal(p, ParamIds::allFx, 1.0f);
    p.presetName = "Brass";
    p.presetModified.store(true); // the save icon is a control only now
    // The sample sounds 12 cents above A4 once tuned 2.5 semitones up.
    p.detectedPitch.store(440.0f * std::pow(2.0f, (0.12f - 2.5f) / 12.0f));
    p.rootOffset = 0;

    const std::map<int, juce::String> expected{
        {0, "Attack 240 ms"},
        {1, "Decay 1.20 s"},
        {2, "Sustain 80 %"},
        {3, "Release 38 ms"},
        {4, "Doubler manual 35 %"},
        {5, "Doubler width 50 %"},
        {6, "Doubler speed 0.40 Hz"},
        {7, "Doubler regen 40 %"},
        {8, "Doubler mix 50 %"},
        {9, "Delay time 350 ms"},
        {10, "Delay feedback 40 %"},
        {11, "Delay mix 25 %"},
        {12, "Reverb size 60 %"},
        {13, "Reverb damp 50 %"},
        {14, "Reverb mix 20 %"},
        {15, "Wobble rate 1/4"},
        {16, "Wobble depth 50 %"},
        {17, "Wobble delay 0 ms"},
        {18, "Saturation drive 6.0 dB"},
        {19, "Saturation tone -25 %"},
        {20, "Saturation mix 100 %"},
        {21, "Cutoff 2.40 kHz"},
        {22, "Pre amp 35 %"},
        {23, "Glide 60 ms"},
        {Control::mono, "Mono off"},
        {Control::poly, "Poly on"},
        {Control::flange, "Flanger off"},
        {Control::doubler, "Doubler on"},
        {Control::syncDelay, "Delay sync off"},
        {Control::syncWobble, "Wobble sync on"},
        {Control::allFx, "All FX on"},
        {Control::velocity, "Velocity off"},
        {Control::infinity, "Infinite Loop off"},
        {200, "Flanger/Doubler on"},
        {201, "Delay on"},
        {202, "Reverb off"},
        {203, "Wobble on"},
        {204, "Saturation on"},
        {Control::presets, "Brass*"},
        {Control::arrowUp, "Brass*"},
        {Control::arrowDown, "Brass*"},
        {Control::smash, "Smash on"},
        {Control::tuneMinus, "tune +2 st +50 ct"},
        {Control::tunePlus, "tune +2 st +50 ct"},
        {Control::saveIcon, "Save preset"},
        {Control::logo, juce::String("Tromboxel v") + JucePlugin_VersionString},
        {Control::tuner, "Tuner A4 +12 ct"},
        {Control::keyboard, "C" + sharp + "4"},
        {Control::envAttack, "Attack 240 ms"},
        {Control::envDecay, "Decay 1.20 s, sustain 80 %"},
        {Control::envSustain, "Sustain 80 %"},
        {Control::envRelease, "Release 38 ms"},
        {Control::none, "Brass*"},
    };

    auto values = ed.panelValues();
    values.note = 61;
    for (const auto& [control, text] : expected)
    {
        const auto shown = EditorDisplay::controlText(control, values);
        EXPECT_EQ(shown, text) << "control " << control;
        for (const auto c : shown)
            EXPECT_NE(Art::PixelFont::find((char32_t)c), nullptr)
                << "control " << control << ": the name bar's font has no " << (int)c;
    }

    // The table holds every control the panel answers anywhere (all envelope points included).
    auto found = pointOfEveryControl(ed);
    for (const char* id : {ParamIds::attack, ParamIds::decay, ParamIds::sustain, ParamIds::release})
        setNormalised(p, id, 1.0f);
    for (const auto& entry : pointOfEveryControl(ed))
        found.insert(entry);
    for (const auto& [control, point] : found)
        EXPECT_EQ(expected.count(control), 1u) << "control " << control << " at " << point.toString();
    EXPECT_EQ(found.size(), expected.size());

    // The Flanger/Doubler faders are named by the section's mode.
    setReal(p, ParamIds::fdMode, 0.0f);
    EXPECT_EQ(EditorDisplay::controlText(4, ed.panelValues()), "Flanger manual 35 %");
    EXPECT_EQ(EditorDisplay::controlText(Control::tuner,
                                         [&]
                                         {
                                             p.detectedPitch.store(0.0f);
                                             return ed.panelValues();
                                         }()),
              "Tuner: no pitch found");
}

// The pointer on CUT OFF shows its value; the preset name returns when it leaves. Dragged, a
// fader keeps speaking wherever the pointer goes; the tune buttons show the tune untouched.
TEST(EditorNameBar, HoverAndDragShowTheValueAndLeavingBringsTheNameBack)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    p.presetName = "Brass";
    p.presetModified.store(false);
    setReal(p, ParamIds::cutoff, 100.0f);
    p.presetModified.store(false);
    const auto& cut = faders[21];
    const juce::Point<int> thumb{cut.cross, thumbPosition(cut, 1.0f)};

    EXPECT_EQ(ed.nameBarText(), "Brass");
    const auto plain = h.paintDesign();
    h.moveToDesign(thumb);
    EXPECT_EQ(ed.nameBarText(), "Cutoff 20.0 kHz");
    const auto hovered = h.paintDesign();
    h.exit();
    EXPECT_EQ(ed.nameBarText(), "Brass");

    // The bar shows it in the panel's own green, as it letters the preset's name.
    int changed = 0;
    for (int y = 0; y < geo::designHeight; ++y)
        for (int x = 0; x < geo::designWidth; ++x)
            if (plain.getPixelAt(x, y) != hovered.getPixelAt(x, y))
            {
                ++changed;
                EXPECT_TRUE(geo::presetBar.contains(x, y) || faderHitArea(cut, 1.0f).contains(x, y))
                    << x << "," << y;
            }
    EXPECT_GT(changed, 0);

    h.moveToDesign(thumb);
    h.pressDesign(thumb);
    h.dragToDesign({cut.cross, cut.end});
    EXPECT_EQ(ed.nameBarText(), "Cutoff 40 Hz");
    h.dragToDesign({300, cut.end}); // far off the fader, still holding it
    EXPECT_EQ(ed.nameBarText(), "Cutoff 40 Hz");
    h.releaseDesign({300, cut.end});
    h.moveToDesign({300, 20});
    EXPECT_EQ(ed.nameBarText(), "Brass*");

    // An envelope point names what it moves while dragged.
    int sx, sy, ax, ay, dx, susY, sex, rx;
    ed.getEnvPoints(sx, sy, ax, ay, dx, susY, sex, rx);
    const auto release = geo::envScreen.getPosition() + juce::Point<int>(rx, sy);
    h.moveToDesign(release);
    EXPECT_TRUE(ed.nameBarText().startsWith("Release ")) << ed.nameBarText();
    h.pressDesign(release);
    h.dragToDesign(release.translated(-60, 0));
    EXPECT_TRUE(ed.nameBarText().startsWith("Release ")) << ed.nameBarText();
    h.releaseDesign(release.translated(-60, 0));

    setReal(p, ParamIds::tune, -3.0f);
    const float tuneBefore = p.parameters.getParameter(ParamIds::tune)->getValue();
    h.moveToDesign(rTunePlus.getCentre());
    EXPECT_EQ(ed.nameBarText(), "tune -3 st");
    EXPECT_EQ(p.parameters.getParameter(ParamIds::tune)->getValue(), tuneBefore);

    // A key says its note, hovered or held.
    h.moveToDesign(noteRect(60).getCentre().withY(490));
    EXPECT_EQ(ed.nameBarText(), "C4");
    h.pressDesign(noteRect(64).getCentre().withY(490));
    EXPECT_EQ(ed.nameBarText(), "E4");
    h.releaseDesign(noteRect(64).getCentre().withY(490));
}

// Only the standalone watches its audio output: a second without a processed block says so,
// until audio runs again. A control under the pointer still speaks over it.
TEST(EditorNameBar, TheStandaloneSaysWhenNoAudioOutputRuns)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    p.presetName = "Brass";
    p.presetModified.store(false);
    const juce::String missing = "no audio output: Options > Audio/MIDI Settings";

    for (int tick = 0; tick < 60; ++tick)
        ed.timerCallback();
    EXPECT_EQ(ed.nameBarText(), "Brass") << "a plug-in's host runs the audio when it likes";

    ed.watchesAudioOutput = true;
    for (int tick = 0; tick < 29; ++tick)
        ed.timerCallback();
    EXPECT_EQ(ed.nameBarText(), "Brass");
    ed.timerCallback();
    EXPECT_EQ(ed.nameBarText(), missing);

    h.moveToDesign(rSmash.getCentre());
    EXPECT_EQ(ed.nameBarText(), "Smash on");
    h.exit();
    EXPECT_EQ(ed.nameBarText(), missing);

    // Audio runs: the name is back at the next tick, and stays while blocks keep coming.
    juce::AudioBuffer<float> block(2, h.harness.blockSize);
    juce::MidiBuffer midi;
    for (int tick = 0; tick < 40; ++tick)
    {
        h.harness.renderBlock(block, midi);
        ed.timerCallback();
        ASSERT_EQ(ed.nameBarText(), "Brass") << tick;
    }
    for (int tick = 0; tick < 30; ++tick)
        ed.timerCallback();
    EXPECT_EQ(ed.nameBarText(), missing);

    // The long line scrolls inside the bar like a long preset name.
    h.paintDesign();
    EXPECT_GT(ed.nameScrollMax, 0.0f);
}

// Hover texts are lettered like the preset's name: whole font pixels of the panel's green at
// 100 %, each a solid block at 200 and 300 %, the capitals 14 points tall.
TEST(EditorNameBar, HoverTextsAreWholePixelsOfThePanelsGreenAtEveryZoom)
{
    for (const float zoom : {1.0f, 2.0f, 3.0f})
    {
        EditorHarness h(zoom);
        auto& p = h.processor();
        setReal(p, ParamIds::cutoff, 65.882f);
        setReal(p, ParamIds::fdSpeed, 0.4f);
        p.presetModified.store(false); // no save icon in the bar
        for (const auto& [point, text] :
             {std::pair{juce::Point<int>{faders[21].cross, thumbPosition(faders[21], 0.65882f)},
                        juce::String("Cutoff 2.40 kHz")},
              std::pair{
                  juce::Point<int>{
                      faders[6].cross,
                      thumbPosition(faders[6], p.parameters.getParameter(ParamIds::fdSpeed)->getValue())},
                  juce::String("Doubler speed 0.40 Hz")},
              std::pair{noteRect(66).getCentre(), "F" + sharp + "4"}})
        {
            SCOPED_TRACE(text + " at " + juce::String(zoom));
            h.moveToDesign(point);
            ASSERT_EQ(h.editor().nameBarText(), text);
            const auto shot = h.paintZoomed();
            const auto& base = h.editor().baseImage;
            const int s = (int)zoom;

            std::vector<juce::Point<int>> ink;
            const auto& bar = geo::presetBar;
            for (int y = bar.getY(); y < bar.getBottom(); ++y)
                for (int x = bar.getX(); x < bar.getRight(); ++x)
                    if (shot.getPixelAt(x * s, y * s).getARGB() == green)
                        ink.push_back({x, y});
            ASSERT_FALSE(ink.empty());

            // Around the lettering (the panel image's own scaling is not what is looked at here):
            // green or the plain bar, each point a solid block.
            juce::Rectangle<int> lettering(ink.front().x, ink.front().y, 1, 1);
            for (const auto& q : ink)
                lettering = lettering.getUnion({q.x, q.y, 1, 1});
            lettering = lettering.expanded(2).getIntersection(bar.reduced(4));
            int foreign = 0, broken = 0;
            for (int y = lettering.getY(); y < lettering.getBottom(); ++y)
                for (int x = lettering.getX(); x < lettering.getRight(); ++x)
                {
                    const auto c = shot.getPixelAt(x * s, y * s).getARGB();
                    foreign += c == green || c == base.getPixelAt(x, y).getARGB() ? 0 : 1;
                    for (int dy = 0; dy < s; ++dy)
                        for (int dx = 0; dx < s; ++dx)
                            broken += shot.getPixelAt(x * s + dx, y * s + dy).getARGB() == c ? 0 : 1;
                }
            EXPECT_EQ(foreign, 0);
            EXPECT_EQ(broken, 0);

            // The bitmap font's own glyphs, each pixel two points square, wherever the bar puts them.
            const auto expected = PixelText::ink(PixelText::layout(text, 0, 0, 2), 2);
            ASSERT_EQ(ink.size(), expected.size());
            int minX = ink.front().x, expectedMinX = expected.front().x;
            for (const auto& q : ink)
                minX = juce::jmin(minX, q.x);
            for (const auto& q : expected)
                expectedMinX = juce::jmin(expectedMinX, q.x);
            std::set<std::pair<int, int>> got, want;
            for (const auto& q : ink)
                got.insert({q.x - minX, q.y - ink.front().y});
            for (const auto& q : expected)
                want.insert({q.x - expectedMinX, q.y - expected.front().y});
            EXPECT_EQ(got, want);
        }
    }
}
