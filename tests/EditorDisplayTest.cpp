/*
 * Checks the plain functions that turn parameter values, pitches, levels and tick counts into what
 * the panel shows: texts, bar indexes, heights and frame numbers. Most cases pass a literal input
 * and compare the exact result, so no editor or processor is built. The image cases draw into
 * small images in memory and read single pixels back. Many inputs sit on either side of a rounding
 * or switching point, so moving a threshold breaks a case.
 */
#include "EditorDisplay.h"
#include "Parameters.h"

#include <gtest/gtest.h>

#include <cmath>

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
