/*
 * Pins what a host sees of the plug-in's parameters, and the tempo-sync and unit helpers that go
 * with them. A table of expected rows is walked in step with a fresh processor's parameter list,
 * so position counts as much as content. Other tests push values through the host's 0 to 1 scale
 * and read the real value back, or call the sync functions directly with fader positions and
 * tempos. Each test that needs a processor builds its own, so a value set in one cannot disturb
 * the defaults checked in another.
 */
#include "PluginProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct ParamRow
{
    const char* id;
    const char* name;
    bool isBool;
    // All in real units, not 0 to 1. An interval of 0 means continuous. A skew below 1 gives the
    // low end more of the travel: attack at half position is 1 + 3999 * 0.5^(1 / 0.3), about 398
    // ms rather than 2000. For switches only the default is compared.
    float start, end, interval, skew, defaultValue;
};

// The host-visible parameter set, in host order.
const ParamRow expectedParams[] = {
    {"attack", "Attack", false, 1, 4000, 0, 0.3f, 4},
    {"decay", "Decay", false, 1, 4000, 0, 0.3f, 180},
    {"sustain", "Sustain", false, 0, 100, 0, 1, 80},
    {"release", "Release", false, 1, 8000, 0, 0.3f, 240},
    {"glide", "Glide", false, 0, 2000, 0, 0.4f, 0},
    {"tune", "Tune", false, -48, 48, 0.01f, 1, 0},
    {"mono", "Mono", true, 0, 1, 1, 1, 0},
    {"velOn", "Velocity", true, 0, 1, 1, 1, 0},
    {"infLoop", "Infinite Loop", true, 0, 1, 1, 1, 0},
    {"fdMode", "Doubler Mode", true, 0, 1, 1, 1, 1},
    {"fdManual", "FD Manual", false, 0, 100, 0, 1, 35},
    {"fdWidth", "FD Width", false, 0, 100, 0, 1, 50},
    {"fdSpeed", "FD Speed", false, 0.03f, 20, 0, 0.35f, 0.4f},
    {"fdRegen", "FD Regen", false, 0, 95, 0, 1, 40},
    {"fdMix", "FD Mix", false, 0, 100, 0, 1, 50},
    {"fdPower", "FD Power", true, 0, 1, 1, 1, 1},
    {"dlTime", "Delay Time", false, 10, 2000, 0, 0.35f, 350},
    {"dlFb", "Delay Feedback", false, 0, 95, 0, 1, 40},
    {"dlMix", "Delay Mix", false, 0, 100, 0, 1, 25},
    {"dlPower", "Delay Power", true, 0, 1, 1, 1, 1},
    {"dlSync", "Delay Sync", true, 0, 1, 1, 1, 0},
    {"rvSize", "Reverb Size", false, 0, 100, 0, 1, 60},
    {"rvDamp", "Reverb Damp", false, 0, 100, 0, 1, 50},
    {"rvMix", "Reverb Mix", false, 0, 100, 0, 1, 20},
    {"rvPower", "Reverb Power", true, 0, 1, 1, 1, 1},
    {"wbRate", "Wobble Rate", false, 0.05f, 20, 0, 0.35f, 2},
    {"wbDepth", "Wobble Depth", false, 0, 100, 0, 1, 50},
    {"wbShape", "Wobble Delay", false, 0, 3000, 0, 0.4f, 0},
    {"wbPower", "Wobble Power", true, 0, 1, 1, 1, 1},
    {"wbSync", "Wobble Sync", true, 0, 1, 1, 1, 0},
    {"stDrive", "Sat Drive", false, 0, 24, 0, 1, 6},
    {"stTone", "Sat Tone", false, -100, 100, 0, 1, 0},
    {"stMix", "Sat Mix", false, 0, 100, 0, 1, 100},
    {"stPower", "Sat Power", true, 0, 1, 1, 1, 1},
    {"mbOn", "Smash", true, 0, 1, 1, 1, 1},
    {"allFx", "All FX", true, 0, 1, 1, 1, 1},
    {"master", "Preamp", false, 0, 100, 0, 1, 35},
    {"cutoff", "Cutoff", false, 0, 100, 0, 1, 100},
    {"pbend", "Pitch Bend", false, -12, 12, 0.01f, 1, 0},
};
} // namespace

TEST(Parameters, EveryParameterInHostOrderWithItsRangeAndDefault)
{
    TromboxelAudioProcessor processor;
    const auto& list = processor.getParameters();
    // Must stop the test on a mismatch, since the loop indexes the table by the list's position.
    ASSERT_EQ(list.size(), (int)std::size(expectedParams));

    for (int i = 0; i < list.size(); ++i)
    {
        const auto& row = expectedParams[i];
        SCOPED_TRACE(row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(list[i]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->getParameterID(), row.id);
        EXPECT_EQ(ranged->getVersionHint(), 1);
        EXPECT_EQ(ranged->getName(100), row.name);
        // The label stays empty; units come from ParamUnits::unitOf instead.
        EXPECT_EQ(ranged->getLabel(), "");

        const auto& range = ranged->getNormalisableRange();
        if (row.isBool)
        {
            EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(ranged), nullptr);
        }
        else
        {
            ASSERT_NE(dynamic_cast<juce::AudioParameterFloat*>(ranged), nullptr);
            EXPECT_FLOAT_EQ(range.start, row.start);
            EXPECT_FLOAT_EQ(range.end, row.end);
            EXPECT_FLOAT_EQ(range.interval, row.interval);
            EXPECT_FLOAT_EQ(range.skew, row.skew);
            EXPECT_FALSE(range.symmetricSkew);
        }

        // getDefaultValue() is normalised, so it goes through the range to be compared in real
        // units. The raw value on the next line is already in real units.
        EXPECT_FLOAT_EQ(range.convertFrom0to1(ranged->getDefaultValue()), row.defaultValue);
        EXPECT_FLOAT_EQ(processor.parameters.getRawParameterValue(row.id)->load(), row.defaultValue);
    }
}

TEST(Parameters, TuneAndBendSnapToHundredthsOthersAreContinuous)
{
    TromboxelAudioProcessor processor;
    for (const char* id : {"tune", "pbend"})
    {
        auto* p = processor.parameters.getParameter(id);
        // The host side takes 0 to 1 only, hence the conversion first. Without the 0.01 step the
        // result would miss 3.14 by about 0.0016, well over the tolerance.
        p->setValueNotifyingHost(p->convertTo0to1(3.14159f));
        EXPECT_NEAR(processor.parameters.getRawParameterValue(id)->load(), 3.14f, 1e-4f) << id;
    }

    auto* release = processor.parameters.getParameter("release");
    release->setValueNotifyingHost(release->convertTo0to1(123.4567f));
    EXPECT_NEAR(processor.parameters.getRawParameterValue("release")->load(), 123.4567f, 1e-2f);
}

TEST(SyncDivisions, TableRunsFromThirtySecondToWhole)
{
    // Fatal on failure because the fixed indices below rely on the size.
    ASSERT_EQ(SyncDiv::divs.size(), 13u);
    EXPECT_STREQ(SyncDiv::divs.front().label, "1/32");
    EXPECT_DOUBLE_EQ(SyncDiv::divs.front().beats, 0.125);
    EXPECT_STREQ(SyncDiv::divs[6].label, "1/4T");
    EXPECT_DOUBLE_EQ(SyncDiv::divs[6].beats, 2.0 / 3.0);
    EXPECT_STREQ(SyncDiv::divs[8].label, "1/4");
    EXPECT_STREQ(SyncDiv::divs.back().label, "1/1");
    // Strictly rising beats rule out duplicates and mean that moving the fader up never shortens
    // the division.
    for (size_t i = 1; i < SyncDiv::divs.size(); ++i)
        EXPECT_GT(SyncDiv::divs[i].beats, SyncDiv::divs[i - 1].beats);
}

TEST(SyncDivisions, FaderPositionSelectsDivision)
{
    EXPECT_EQ(SyncDiv::indexForNormalised(0.0f), 0);
    // The fader is cut into 13 equal slices: 0.5 * 13 = 6.5 lands in slice 6.
    EXPECT_EQ(SyncDiv::indexForNormalised(0.5f), 6);
    // 1.0 * 13 would be index 13, one past the end, so the top position belongs to the last slice.
    EXPECT_EQ(SyncDiv::indexForNormalised(1.0f), 12);
    EXPECT_EQ(SyncDiv::indexForNormalised(12.0f / 13.0f - 1e-4f), 11);
    // Positions outside 0 to 1 are held at the first or last division.
    EXPECT_EQ(SyncDiv::indexForNormalised(-0.2f), 0);
    EXPECT_EQ(SyncDiv::indexForNormalised(1.7f), 12);
}

TEST(SyncDivisions, DelayTimesAndWobbleRatesWithClamps)
{
    const float quarter = 8.5f / 13.0f; // the middle of the "1/4" slice
    const float whole = 1.0f;
    const float thirtySecond = 0.0f;

    struct Case
    {
        float fader;
        double bpm;
        float delayMs;
        float rateHz;
    };
    // A beat lasts 60000 / bpm ms and the rate is one cycle per division: 1/32 at 120 bpm is 0.125
    // * 500 = 62.5 ms, or 16 Hz. The two clamps are separate: a whole note at 20 bpm has its delay
    // cut to 2000 ms, yet its rate still follows the full 12000 ms, giving 0.0833 Hz and not 0.5.
    const Case cases[] = {
        {quarter, 120.0, 500.0f, 2.0f},          {whole, 120.0, 2000.0f, 0.5f},
        {thirtySecond, 120.0, 62.5f, 16.0f},     {whole, 20.0, 2000.0f, 0.083333f}, // 12000 ms clamped
        {thirtySecond, 300.0, 25.0f, 20.0f},                                        // 40 Hz clamped
        {thirtySecond, 20.0, 375.0f, 2.666667f},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "fader " << c.fader << " bpm " << c.bpm);
        EXPECT_NEAR(SyncDiv::delayTimeMs(c.fader, c.bpm), c.delayMs, 1e-3f);
        EXPECT_NEAR(SyncDiv::wobbleRateHz(c.fader, c.bpm), c.rateHz, 1e-4f);
    }
}

// Every parameter says what unit its real value is in; a switch is off or on.
TEST(Parameters, EveryParameterHasItsUnit)
{
    TromboxelAudioProcessor processor;
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        ASSERT_NE(ranged, nullptr);
        SCOPED_TRACE(ranged->getParameterID());
        const char* unit = ParamUnits::unitOf(ranged->getParameterID().toRawUTF8());
        // A parameter added without a unit stops here, before the null pointer could reach
        // juce::String.
        ASSERT_NE(unit, nullptr);
        const bool isSwitch = dynamic_cast<const juce::AudioParameterBool*>(ranged) != nullptr;
        // Checked both ways: a switch must say "off/on", and a continuous parameter must not.
        EXPECT_EQ(juce::String(unit) == "off/on", isSwitch);
    }
    EXPECT_STREQ(ParamUnits::unitOf("release"), "ms");
    EXPECT_STREQ(ParamUnits::unitOf("stDrive"), "dB");
    // An unknown ID and a null one both give nullptr, so callers have to check before using the
    // text.
    EXPECT_EQ(ParamUnits::unitOf("reverb"), nullptr);
    EXPECT_EQ(ParamUnits::unitOf(nullptr), nullptr);
}
