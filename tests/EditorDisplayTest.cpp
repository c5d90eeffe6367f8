#include "EditorDisplay.h"
#include "ComputerKeys.h"
#include "Parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

using namespace EditorDisplay;

TEST(EditorDisplay, ReadoutTexts)
{
    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    // The unit and the number of decimals follow the raw value, not the rounded one: 999.6 prints
    // as 1000 but stays in ms, and 9.96 keeps its decimal as 10.0hz. The sign does too, so 0.3
    // gives +0% while -0.4 gives a bare 0%.
    const Case cases[] = {
        {ParamIds::dlTime, 999.6f, "1000ms"}, {ParamIds::dlTime, 1000.0f, "1.0s"},
        {ParamIds::attack, 240.0f, "240ms"},  {ParamIds::release, 1234.0f, "1.2s"},
        {ParamIds::glide, 0.0f, "0ms"},       {ParamIds::wbShape, 2.4f, "2ms"},
        {ParamIds::fdSpeed, 9.96f, "10.0hz"}, {ParamIds::fdSpeed, 10.0f, "10hz"},
        {ParamIds::wbRate, 0.4f, "0.4hz"},    {ParamIds::stDrive, 6.0f, "6db"},
        {ParamIds::stTone, 0.3f, "+0%"},      {ParamIds::stTone, -0.4f, "0%"},
        {ParamIds::stTone, 25.0f, "+25%"},    {ParamIds::stTone, -25.0f, "-25%"},
        {ParamIds::sustain, 49.5f, "50%"},    {ParamIds::fdMix, 100.0f, "100%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readoutText(c.id, c.value, 0.5f, false), c.text) << c.id << " " << c.value;
}

TEST(EditorDisplay, SyncedFadersShowTheDivisionUnderTheFader)
{
    // The value 10.0 is the same in each call, so the division can only come from the normalised
    // position in the third argument.
    for (const char* id : {ParamIds::dlTime, ParamIds::wbRate})
    {
        EXPECT_EQ(readoutText(id, 10.0f, 0.0f, true), "1/32");
        EXPECT_EQ(readoutText(id, 10.0f, 1.0f, true), "1/1");
        EXPECT_EQ(readoutText(id, 10.0f, 8.5f / 13.0f, true), "1/4");
    }
    // Only those two faders follow the tempo.
    EXPECT_EQ(readoutText(ParamIds::dlFb, 40.0f, 1.0f, true), "40%");
}

TEST(EditorDisplay, TuneTexts)
{
    // The semitones are cut towards zero and the cents carry the rest with their own sign: -1.5 is
    // -1 st and -50 ct, and -0.99 is +0 st and -99 ct. Whole semitones show no cents.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "tune +0 st"},         {2.5f, "tune +2 st +50 ct"},   {-0.5f, "tune +0 st -50 ct"},
        {-1.5f, "tune -1 st -50 ct"}, {-0.99f, "tune +0 st -99 ct"}, {-1.0f, "tune -1 st"},
        {48.0f, "tune +48 st"},       {0.01f, "tune +0 st +1 ct"},
    };
    for (const auto& [tune, text] : cases)
        EXPECT_EQ(tuneText(tune), text) << tune;
}

TEST(EditorDisplay, TunerLightsTheBarOfTheSamplesOffset)
{
    const float a4 = 440.0f;
    // Cents are a frequency ratio of 2^(cents / 1200), so 40 cents above 440 Hz is about 450.3 Hz.
    const auto above = [a4](float cents) { return a4 * std::pow(2.0f, cents / 1200.0f); };

    const auto inTune = tunerReading(above(3.0f), 0.0f, 0);
    EXPECT_NEAR(inTune.cents, 3.0f, 0.01f);
    EXPECT_EQ(inTune.index, 4);
    EXPECT_TRUE(inTune.inTune);

    const auto sharp = tunerReading(above(40.0f), 0.0f, 0);
    EXPECT_EQ(sharp.index, 7);
    EXPECT_FALSE(sharp.inTune);

    const auto flat = tunerReading(above(-20.0f), 0.0f, 0);
    EXPECT_EQ(flat.index, 2);
    EXPECT_FALSE(flat.inTune);

    // Tune and root offset move the sample against the notes: a quarter tone up of a C4 sample.
    const auto moved = tunerReading(261.6256f, 0.5f, 12);
    // A quarter tone lies equally near two notes, so a tiny rounding error decides between +50 and
    // -50 cents. Either end bar is therefore accepted.
    EXPECT_NEAR(std::abs(moved.cents), 50.0f, 0.05f);
    EXPECT_TRUE(moved.index == 0 || moved.index == 8);
}

TEST(EditorDisplay, MetersSpanFortyDecibels)
{
    EXPECT_EQ(meterHeight(0.0f), 0);
    EXPECT_EQ(meterHeight(1.0f), 96);
    EXPECT_EQ(meterHeight(2.0f), 96);
    EXPECT_EQ(meterHeight(0.01f), 0); // -40 dB: the bottom
    EXPECT_EQ(meterHeight(0.1f), 48); // -20 dB: half way
    // (40 - 6.02) / 40 * 96 is 81.55, which rounds to 82.
    EXPECT_EQ(meterHeight(0.5f), 82); // -6.02 dB
    EXPECT_EQ(meterHeight(0.001f), 0);
}

TEST(EditorDisplay, LogoPlaysItsIdleLoopThenTheLongMovementForwardsAndBack)
{
    EXPECT_EQ(logoFrame(0), 0);
    EXPECT_EQ(logoFrame(1), 0); // a frame lasts two ticks
    EXPECT_EQ(logoFrame(2), 1);
    EXPECT_EQ(logoFrame(2 * 119), 9);
    EXPECT_EQ(logoFrame(2 * 120), 10);
    EXPECT_EQ(logoFrame(2 * 169), 59);
    EXPECT_EQ(logoFrame(2 * 170), 59);
    EXPECT_EQ(logoFrame(2 * 219), 10);
    EXPECT_EQ(logoFrame(2 * 220), 0);

    // One whole cycle is 220 steps of two ticks: 120 idle, 50 up from frame 10 to 59 and 50 back
    // down.
    for (int tick = 0; tick < 2 * 220; ++tick)
    {
        const int f = logoFrame(tick);
        ASSERT_GE(f, 0);
        ASSERT_LE(f, 59);
    }
}

TEST(EditorDisplay, LightenMovesLitPixelsAQuarterTowardsWhite)
{
    juce::Image image(juce::Image::ARGB, 4, 1, true);
    image.setPixelAt(0, 0, juce::Colour(0xff04cf90));
    image.setPixelAt(1, 0, juce::Colour(0xff101010)); // dark outline: r + g + b < 90
    image.setPixelAt(2, 0, juce::Colour(0x00000000));
    image.setPixelAt(3, 0, juce::Colour(0xff808080));

    const auto lit = lightened(image);
    // 255 - round((255 - c) * 0.75)
    EXPECT_EQ(lit.getPixelAt(0, 0).getARGB(), 0xff43dbacu);
    EXPECT_EQ(lit.getPixelAt(1, 0).getARGB(), 0xff101010u);
    EXPECT_EQ(lit.getPixelAt(2, 0).getAlpha(), 0);
    EXPECT_EQ(lit.getPixelAt(3, 0).getARGB(), 0xffa0a0a0u);
    // Copies of a juce::Image share their pixels, so lightening in place would show here.
    EXPECT_EQ(image.getPixelAt(0, 0).getARGB(), 0xff04cf90u); // the original is untouched
}

TEST(EditorDisplay, LinesFollowTheIntegerBresenhamWalk)
{
    juce::Image image(juce::Image::ARGB, 8, 8, true);
    {
        juce::Image::BitmapData data(image, juce::Image::BitmapData::writeOnly);
        plotLine(data, 0, 0, 6, 3, juce::Colours::white);
        plotLine(data, 7, 7, 20, 7, juce::Colours::white); // runs off the image: clipped, no crash
    }
    const std::pair<int, int> expected[] = {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}};
    int lit = 0;
    // Row 7 is left out because the clipped line lies there; the sloped line alone lights one
    // pixel for each x from 0 to 6.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 8; ++x)
            lit += image.getPixelAt(x, y).getAlpha() > 0 ? 1 : 0;
    EXPECT_EQ(lit, 7);
    for (const auto& [x, y] : expected)
        EXPECT_GT(image.getPixelAt(x, y).getAlpha(), 0) << x << "," << y;
    EXPECT_GT(image.getPixelAt(7, 7).getAlpha(), 0);
}

TEST(EditorDisplay, NoteNamesPutMiddleCInTheFourthOctave)
{
    const std::pair<int, const char*> cases[] = {
        {60, "C4"}, {48, "C3"}, {36, "C2"}, {83, "B5"}, {0, "C-1"}, {127, "G9"}, {69, "A4"},
    };
    for (const auto& [note, name] : cases)
        EXPECT_EQ(noteName(note), name) << note;
    EXPECT_EQ(noteName(61), juce::String(juce::CharPointer_UTF8("C\xe2\x99\xaf"
                                                                "4")));
    EXPECT_EQ(noteName(-5), "C-1"); // out of range: clamped, never an index off the table
    EXPECT_EQ(noteName(1000), "G9");
}

// The windows: 1 point of border and a 26-point title bar, as the standalone's.
TEST(EditorDisplay, TheZoomFitsTheScreensUsableAreaWithTheWindowsFrame)
{
    const juce::BorderSize<int> frame{27, 1, 1, 1};
    struct Case
    {
        float wanted;
        int width, height;
        float zoom;
    };
    const Case cases[] = {
        {2.0f, 1920, 1080, 1.0f}, // 1402 x 1108 would run off a 1080-line screen
        {2.0f, 1920, 1040, 1.0f}, // the same below a panel
        {2.0f, 1920, 1108, 2.0f}, // exactly enough
        {2.0f, 1920, 1107, 1.0f}, {3.0f, 1920, 1160, 2.0f}, {3.0f, 2560, 1600, 2.0f},
        {3.0f, 3840, 2160, 3.0f}, {3.0f, 2102, 1648, 3.0f}, {3.0f, 2101, 1648, 2.0f},
        {1.0f, 3840, 2160, 1.0f}, // never more than the saved choice
        {0.5f, 3840, 2160, 0.5f}, {1.0f, 701, 600, 0.5f},   {1.0f, 200, 100, 0.5f}, // none fits: the smallest
    };
    for (const auto& c : cases)
        EXPECT_EQ(fittingZoom(c.wanted, {0, 0, c.width, c.height}, frame), c.zoom)
            << c.wanted << " on " << c.width << " x " << c.height;

    // An unknown screen keeps the saved zoom.
    EXPECT_EQ(fittingZoom(3.0f, {}, frame), 3.0f);
}

TEST(EditorDisplay, WheelMovementCountsInNotches)
{
    const float notch = 50.0f / 256.0f;
    EXPECT_FLOAT_EQ(wheelNotches(0.0f, notch, false), 1.0f);
    EXPECT_FLOAT_EQ(wheelNotches(0.0f, -2.0f * notch, false), -2.0f);
    EXPECT_FLOAT_EQ(wheelNotches(0.0f, notch, true), -1.0f);
    EXPECT_FLOAT_EQ(wheelNotches(notch, 0.0f, false), 1.0f);           // sideways, to the right
    EXPECT_FLOAT_EQ(wheelNotches(-notch, 0.1f * notch, false), -1.0f); // the larger movement counts
    EXPECT_FLOAT_EQ(wheelNotches(0.0f, 0.0f, false), 0.0f);
}

TEST(EditorDisplay, ValueTextsSpellTheReadoutsUnitsOut)
{
    std::map<juce::String, float> realValues, normalisedValues;
    PanelValues values;
    values.real = [&](const char* id) { return realValues[id]; };
    values.normalised = [&](const char* id) { return normalisedValues[id]; };
    values.sampleRate = 48000.0;

    struct Case
    {
        const char* id;
        float value;
        const char* text;
    };
    const Case cases[] = {
        {ParamIds::attack, 240.0f, "240 ms"},    {ParamIds::dlTime, 999.4f, "999 ms"},
        {ParamIds::dlTime, 999.6f, "1.00 s"},    {ParamIds::release, 1234.0f, "1.23 s"},
        {ParamIds::glide, 60.0f, "60 ms"},       {ParamIds::wbShape, 2.4f, "2 ms"},
        {ParamIds::fdSpeed, 0.4f, "0.40 Hz"},    {ParamIds::wbRate, 12.0f, "12.0 Hz"},
        {ParamIds::stDrive, 6.0f, "6.0 dB"},     {ParamIds::stTone, 25.0f, "+25 %"},
        {ParamIds::stTone, -25.0f, "-25 %"},     {ParamIds::stTone, 0.3f, "0 %"},
        {ParamIds::rvSize, 60.0f, "60 %"},       {ParamIds::master, 35.0f, "35 %"},
        {ParamIds::cutoff, 0.0f, "40 Hz"},       {ParamIds::cutoff, 50.0f, "894 Hz"},
        {ParamIds::cutoff, 65.882f, "2.40 kHz"}, {ParamIds::cutoff, 100.0f, "20.0 kHz"},
        {ParamIds::tune, -1.5f, "-1 st -50 ct"},
    };
    for (const auto& c : cases)
    {
        realValues[c.id] = c.value;
        EXPECT_EQ(valueText(c.id, values), c.text) << c.id << " " << c.value;
    }

    // The corner stays below the audio's Nyquist rate, as the filter holds it.
    realValues[ParamIds::cutoff] = 100.0f;
    values.sampleRate = 44100.0;
    EXPECT_EQ(valueText(ParamIds::cutoff, values), "19.8 kHz");

    // A synced fader names its division; a switch says on or off.
    normalisedValues[ParamIds::dlSync] = 1.0f;
    normalisedValues[ParamIds::dlTime] = 8.5f / 13.0f;
    EXPECT_EQ(valueText(ParamIds::dlTime, values), "1/4");
    normalisedValues[ParamIds::mbOn] = 1.0f;
    EXPECT_EQ(valueText(ParamIds::mbOn, values), "on");
    EXPECT_EQ(valueText(ParamIds::infLoop, values), "off");
}

TEST(EditorDisplay, ComputerKeysPlayTwoOctavesOfThePianoFromA)
{
    ComputerKeys keys;
    const char* const row = "AWSEDFTGYHUJKOLP";
    for (int i = 0; row[i] != 0; ++i)
        EXPECT_EQ(keys.noteFor(row[i]), 60 + i) << row[i];
    EXPECT_EQ(keys.noteFor('a'), 60); // either case
    for (const int other : {'Q', 'R', 'I', 'C', ' ', '1', '\0'})
        EXPECT_EQ(keys.noteFor(other), -1) << other;

    bool handled = false;
    EXPECT_EQ(keys.press('A', handled), 60);
    EXPECT_TRUE(handled);
    EXPECT_EQ(keys.press('A', handled), -1); // the key repeats: the note goes on
    EXPECT_TRUE(handled);
    EXPECT_EQ(keys.press('Q', handled), -1);
    EXPECT_FALSE(handled);

    // Z and X move the octave; a held note keeps its pitch and ends as it began.
    EXPECT_EQ(keys.press('Z', handled), -1);
    EXPECT_TRUE(handled);
    EXPECT_EQ(keys.press('Z', handled), -1); // a repeat does not move it again
    EXPECT_EQ(keys.base(), 48);
    EXPECT_EQ(keys.press('D', handled), 52);
    std::set<int> down{'A', 'D'};
    const auto isDown = [&](int key) { return down.count(key) != 0; };
    EXPECT_EQ(keys.releaseKeysNotDown(isDown), std::vector<int>{}); // Z is up: nothing sounds from it
    EXPECT_FALSE(keys.holds('Z'));
    down.erase('A');
    EXPECT_EQ(keys.releaseKeysNotDown(isDown), std::vector<int>{60});

    // K at the lower octave is A's C an octave up: one note for two keys, until both are up.
    EXPECT_EQ(keys.press('K', handled), 60);
    keys.press('X', handled);
    EXPECT_EQ(keys.press('A', handled), -1);
    down = {'K', 'A', 'D'};
    down.erase('K');
    EXPECT_EQ(keys.releaseKeysNotDown(isDown), std::vector<int>{});
    EXPECT_EQ(keys.releaseAll(), (std::vector<int>{60, 52})); // in the order of their keys
    EXPECT_EQ(keys.releaseAll(), std::vector<int>{});

    // The octave keys stop at C1 and C7.
    for (int i = 0; i < 10; ++i)
    {
        keys.press('Z', handled);
        keys.releaseAll();
    }
    EXPECT_EQ(keys.base(), ComputerKeys::lowestBase);
    for (int i = 0; i < 10; ++i)
    {
        keys.press('X', handled);
        keys.releaseAll();
    }
    EXPECT_EQ(keys.base(), ComputerKeys::highestBase);
}
