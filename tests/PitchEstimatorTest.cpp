#include "dsp/PitchEstimator.h"
#include "dsp/DefaultSound.h"
#include "dsp/SampleAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
juce::AudioBuffer<float> sine(double hz, double sampleRate, int length, float amplitude = 0.5f,
                              float offset = 0.0f)
{
    juce::AudioBuffer<float> buffer(1, length);
    for (int i = 0; i < length; ++i)
        buffer.setSample(0, i,
                         offset + amplitude * (float)std::sin(2.0 * juce::MathConstants<double>::pi * hz * i /
                                                              sampleRate));
    return buffer;
}
} // namespace

TEST(PitchEstimator, PureSinesAndTheOctaveGuard)
{
    // 33000 samples at 44100 Hz. The winning lag is the multiple of the period nearest a whole
    // sample, which may be any number of periods; the guard then takes the shortest sub-multiple of
    // it that correlates within 12 %. At 440 Hz the best lag holds nine periods.
    struct Case
    {
        double hz;
        int bestLag;
        int chosenLag;
        double expectedHz;
    };
    const Case cases[] = {
        {100.0, 441, 441, 100.0},
        {110.0, 401, 401, 110.0},
        {220.0, 401, 200, 220.0},
        {440.0, 902, 100, 440.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hz);
        const auto d = PitchEstimator::analyse(sine(c.hz, 44100.0, 33000), 44100.0);
        EXPECT_EQ(d.analysisLength, 16384);
        EXPECT_EQ(d.analysisOffset, 8250);
        EXPECT_EQ(d.minLag, 22);
        EXPECT_EQ(d.maxLag, 1764);
        EXPECT_EQ(d.bestLag, c.bestLag);
        EXPECT_EQ(d.chosenLag, c.chosenLag);
        EXPECT_NEAR(d.refinedLag, 44100.0 / c.expectedHz, 0.02);
        EXPECT_NEAR(d.hz, c.expectedHz, 0.02);
    }
}

TEST(PitchEstimator, TwoPeriodLagOfTheDefaultSoundIsHalved)
{
    auto buffer = DefaultSound::make();
    SampleAnalysis::normalize(buffer, DefaultSound::sampleRate);

    const auto d = PitchEstimator::analyse(buffer, DefaultSound::sampleRate);
    EXPECT_EQ(d.bestLag, 367);
    EXPECT_EQ(d.chosenLag, 183);
    EXPECT_NEAR(d.refinedLag, 48000.0 / 261.6255653, 0.01); // 183.47
    EXPECT_NEAR(d.hz, 261.6255653, 0.02);
    EXPECT_EQ(PitchEstimator::estimate(buffer, DefaultSound::sampleRate), d.hz);
}

TEST(PitchEstimator, WindowAndLagRangeFollowTheLength)
{
    struct Case
    {
        int length;
        double sampleRate;
        int analysisLength, analysisOffset, minLag, maxLag;
    };
    const Case cases[] = {
        {4096, 44100.0, 2048, 1024, 22, 1024}, // the shortest sample analysed
        {7680, 48000.0, 3840, 1920, 24, 1920}, // long enough for 25 Hz at 48 kHz
        {7678, 48000.0, 3839, 1919, 24, 1919}, // a little shorter and the lowest pitch rises
        {100000, 48000.0, 16384, 25000, 24, 1920},
        {20000, 4000.0, 10000, 5000, 2, 160}, // the shortest lag stays at 2
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.length);
        const auto d = PitchEstimator::analyse(sine(441.0, c.sampleRate, c.length), c.sampleRate);
        EXPECT_EQ(d.analysisLength, c.analysisLength);
        EXPECT_EQ(d.analysisOffset, c.analysisOffset);
        EXPECT_EQ(d.minLag, c.minLag);
        EXPECT_EQ(d.maxLag, c.maxLag);
    }

    EXPECT_EQ(PitchEstimator::analyse(sine(441.0, 44100.0, 4095), 44100.0).analysisLength, 0);
    EXPECT_EQ(PitchEstimator::estimate(sine(441.0, 44100.0, 4095), 44100.0), 0.0f);
}

TEST(PitchEstimator, OnlyTheAnalysisWindowCounts)
{
    // 4096 samples: 441 Hz inside [1024, 3072), a louder 1000 Hz tone around it.
    auto buffer = sine(1000.0, 44100.0, 4096, 0.9f);
    const auto inner = sine(441.0, 44100.0, 2048, 0.3f);
    buffer.copyFrom(0, 1024, inner, 0, 0, 2048);

    const auto d = PitchEstimator::analyse(buffer, 44100.0);
    EXPECT_EQ(d.analysisOffset, 1024);
    EXPECT_EQ(d.analysisLength, 2048);
    EXPECT_NEAR(d.hz, 441.0, 0.05);
}

TEST(PitchEstimator, ConstantOffsetDoesNotMatter)
{
    const auto d = PitchEstimator::analyse(sine(220.0, 44100.0, 33000, 0.3f, 0.6f), 44100.0);
    EXPECT_EQ(d.bestLag, 401);
    EXPECT_EQ(d.chosenLag, 200);
    EXPECT_NEAR(d.hz, 220.0, 0.02);
}

TEST(PitchEstimator, NoPitchWithoutPeriodicity)
{
    juce::AudioBuffer<float> silence(2, 33000);
    silence.clear();
    EXPECT_EQ(PitchEstimator::estimate(silence, 44100.0), 0.0f);

    juce::Random random(1234);
    juce::AudioBuffer<float> noise(1, 33000);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample(0, i, random.nextFloat() * 2.0f - 1.0f);
    const auto d = PitchEstimator::analyse(noise, 44100.0);
    EXPECT_LT(d.bestCorrelation, 0.5f);
    EXPECT_EQ(d.hz, 0.0f);

    // The mix is a sum of the channels: opposite channels cancel to silence.
    auto stereo = sine(220.0, 44100.0, 33000);
    stereo.setSize(2, 33000, true);
    stereo.copyFrom(1, 0, stereo, 0, 0, 33000);
    stereo.applyGain(1, 0, 33000, -1.0f);
    EXPECT_EQ(PitchEstimator::estimate(stereo, 44100.0), 0.0f);
}

TEST(PitchEstimator, ChordOfAnOctaveReadsItsLowerNote)
{
    // C4 with C5 at equal level repeats at C4's period; the best lag holds several of them.
    for (double sampleRate : {44100.0, 48000.0})
    {
        SCOPED_TRACE(sampleRate);
        const double c4 = 261.6255653;
        auto buffer = sine(c4, sampleRate, 33000, 0.4f);
        const auto c5 = sine(2.0 * c4, sampleRate, 33000, 0.4f);
        buffer.addFrom(0, 0, c5, 0, 0, 33000);

        const auto d = PitchEstimator::analyse(buffer, sampleRate);
        EXPECT_NEAR(d.refinedLag, sampleRate / c4, 0.05);
        EXPECT_NEAR(1200.0 * std::log2(d.hz / c4), 0.0, 1.0);
    }
}

TEST(PitchEstimator, EveryNoteOfTheKeyboardReadsItsOwnPitch)
{
    // Whatever number of periods the best lag holds, the guard comes back to one of them.
    for (int note = 36; note <= 84; note += 3)
    {
        const double hz = 440.0 * std::pow(2.0, (note - 69) / 12.0);
        SCOPED_TRACE(note);
        auto buffer = sine(hz, 44100.0, 33000, 0.4f);
        const auto second = sine(2.0 * hz, 44100.0, 33000, 0.15f);
        const auto third = sine(3.0 * hz, 44100.0, 33000, 0.05f);
        buffer.addFrom(0, 0, second, 0, 0, 33000);
        buffer.addFrom(0, 0, third, 0, 0, 33000);
        EXPECT_NEAR(1200.0 * std::log2(PitchEstimator::estimate(buffer, 44100.0) / hz), 0.0, 1.0);
    }
}
