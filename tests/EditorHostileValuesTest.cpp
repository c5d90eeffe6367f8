// A host can automate a parameter to a value that is not a number. The engine plays the default;
// the panel shows the default too, everywhere a value becomes a position, and painting ends.

#include "EditorDisplay.h"
#include "support/EditorHarness.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace EditorLayout;

namespace
{
int differingPixels(const juce::Image& a, const juce::Image& b)
{
    const juce::Image::BitmapData x(a, juce::Image::BitmapData::readOnly),
        y(b, juce::Image::BitmapData::readOnly);
    int n = 0;
    for (int row = 0; row < x.height; ++row)
        for (int col = 0; col < x.width; ++col)
            n += x.getPixelColour(col, row) != y.getPixelColour(col, row) ? 1 : 0;
    return n;
}
} // namespace

TEST(EditorHostileValues, ValuesThatAreNotNumbersPaintAndHitTestAsTheDefault)
{
    const float notNumbers[] = {std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity()};
    // The envelope's four, a fader per section, the tune (tuner and tune readout), a synced delay
    // time and the switches.
    const char* const ids[] = {ParamIds::attack, ParamIds::decay,   ParamIds::sustain, ParamIds::release,
                               ParamIds::glide,  ParamIds::fdMix,   ParamIds::dlTime,  ParamIds::wbRate,
                               ParamIds::stTone, ParamIds::master,  ParamIds::tune,    ParamIds::allFx,
                               ParamIds::mono,   ParamIds::infLoop, ParamIds::rvPower, ParamIds::dlSync};

    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    p.detectedPitch.store(261.6f); // the tuner shows, and reads the tune
    ed.timerCallback();
    ed.tuneReadoutTicks = 10;
    const auto atDefaults = h.paintDesign();
    int notFinite = 0; // cases the framework let through, which are the ones that matter

    for (const char* id : ids)
    {
        auto* parameter = p.parameters.getParameter(id);
        for (const float notNumber : notNumbers)
        {
            SCOPED_TRACE(juce::String(id) + " = " + juce::String(notNumber));
            parameter->setValueNotifyingHost(notNumber);
            if (!std::isfinite(parameter->getValue()))
            {
                ++notFinite;
                p.presetModified.store(false); // the change itself would show the save icon
                SpecialFiles::Watchdog watchdog(juce::String("painting ") + id + " not a number");
                const auto painted = h.paintDesign();
                EXPECT_FALSE(watchdog.fired());
                EXPECT_EQ(differingPixels(painted, atDefaults), 0);

                // The fader and the envelope points are where the default puts them.
                for (size_t i = 0; i < faders.size(); ++i)
                {
                    if (std::strcmp(faders[i].id, id) != 0)
                        continue;
                    const int t = thumbPosition(faders[i], parameter->getDefaultValue());
                    const juce::Point<int> thumb = faders[i].horizontal
                                                       ? juce::Point<int>{t, faders[i].cross}
                                                       : juce::Point<int>{faders[i].cross, t};
                    EXPECT_EQ(ed.controlAt(thumb), (int)i);
                }
                int sx, sy, ax, ay, dx, susY, sex, rx;
                ed.getEnvPoints(sx, sy, ax, ay, dx, susY, sex, rx);
                for (const int x : {ax, dx, sex, rx})
                    EXPECT_TRUE(x >= 0 && x < geo::envScreen.getWidth()) << x;
            }
            parameter->setValueNotifyingHost(parameter->getDefaultValue());
        }
    }
    EXPECT_GE(notFinite, 16) << "every parameter takes a NaN from a host";
}

TEST(EditorHostileValues, TheLineWalkEndsWhateverItsEnds)
{
    juce::Image screen(juce::Image::ARGB, 135, 75, true);
    {
        juce::Image::BitmapData data(screen, juce::Image::BitmapData::writeOnly);
        SpecialFiles::Watchdog watchdog("plotting lines to the ends of the ints");
        EditorDisplay::plotLine(data, std::numeric_limits<int>::min(), 0, 10, 10, juce::Colours::green);
        EditorDisplay::plotLine(data, 0, 0, std::numeric_limits<int>::max(), std::numeric_limits<int>::min(),
                                juce::Colours::green);
        EXPECT_FALSE(watchdog.fired());
        EditorDisplay::plotLine(data, 2, 2, 5, 0, juce::Colours::green);
    }
    int lit = 0;
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 135; ++x)
            lit += screen.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_EQ(lit, 4);

    // Far ends walk without overflowing, step by step.
    int steps = 0;
    EditorDisplay::walkLine(std::numeric_limits<int>::max() - 3, 0, std::numeric_limits<int>::max(), 0,
                            [&](int, int) { ++steps; });
    EXPECT_EQ(steps, 4);
}
