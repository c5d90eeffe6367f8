#include "dsp/Neve1073.h"
#include "support/Signal.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;

// Steady-state gain of one of the Preamp's filters at a frequency, in dB.
double gainDb(Biquad filter, double frequency)
{
    const int n = 48000 * 2;
    auto tone = Signal::sine(frequency, rate, n, 0.25f);
    filter.reset();
    filter.process(tone.data(), n, 0);
    const auto reference = Signal::sine(frequency, rate, 24000, 0.25f);
    return juce::Decibels::gainToDecibels(Signal::peak(tone.data(), n - 24000, 24000) /
                                          Signal::peak(reference.data(), 0, 24000));
}
} // namespace

TEST(Preamp, ShelvesRiseWithTheSettingAndTheHighPassOnlyRemovesDc)
{
    Neve1073 preamp;
    preamp.prepare(rate, 512);

    preamp.updateFilters(0.0f);
    for (const double f : {20.0, 1000.0, 18000.0})
    {
        EXPECT_NEAR(gainDb(preamp.lowShelf, f), 0.0, 1e-3) << f;
        EXPECT_NEAR(gainDb(preamp.highShelf, f), 0.0, 1e-3) << f;
    }

    preamp.updateFilters(1.0f);
    EXPECT_NEAR(gainDb(preamp.lowShelf, 15.0), 0.3, 0.02);
    EXPECT_NEAR(gainDb(preamp.lowShelf, 2000.0), 0.0, 0.01);
    EXPECT_NEAR(gainDb(preamp.highShelf, 20000.0), 0.4, 0.03);
    EXPECT_NEAR(gainDb(preamp.highShelf, 1000.0), 0.0, 0.01);

    // Second-order Butterworth at 8 Hz: 1 / sqrt(1 + (8/20)^4) at 20 Hz, about -0.11 dB.
    EXPECT_NEAR(gainDb(preamp.dcBlock, 20.0), -10.0 * std::log10(1.0 + std::pow(0.4, 4.0)), 0.01);
    std::vector<float> dc(48000, 0.5f);
    preamp.dcBlock.reset();
    preamp.dcBlock.process(dc.data(), 48000, 0);
    EXPECT_LT(std::abs(dc.back()), 1e-4f);
}

// The 8 Hz high-pass keeps rounding at the level of the input's own precision: a change of one
// part in five million at the input changes the output by about as much, not a thousand times more.
TEST(Preamp, RoundingStaysAtTheSignalsOwnPrecision)
{
    auto input = Signal::sine(196.0, rate, 9600, 0.3f);
    auto nudged = input;
    for (auto& x : nudged)
        x *= 1.0f + 2e-7f;

    Neve1073 a, b;
    a.prepare(rate, 9600);
    b.prepare(rate, 9600);
    juce::AudioBuffer<float> x(2, 9600), y(2, 9600);
    for (int c = 0; c < 2; ++c)
    {
        x.copyFrom(c, 0, input.data(), 9600);
        y.copyFrom(c, 0, nudged.data(), 9600);
    }
    a.process(x, 9600);
    b.process(y, 9600);

    float largest = 0.0f;
    for (int i = 0; i < 9600; ++i)
        largest = std::max(largest, std::abs(x.getSample(0, i) - y.getSample(0, i)));
    EXPECT_LT(largest, 2e-6f);
}

TEST(Preamp, PrepareAtANewRateDesignsForThirtyFivePercent)
{
    Neve1073 preamp;
    preamp.prepare(44100.0, 512);
    preamp.updateFilters(1.0f);
    preamp.prepare(96000.0, 512);
    Neve1073 fresh;
    fresh.prepare(96000.0, 512);
    EXPECT_NEAR(gainDb(preamp.highShelf, 18000.0), gainDb(fresh.highShelf, 18000.0), 1e-6);
    EXPECT_FLOAT_EQ(preamp.driveSmooth.getCurrentValue(), 1.9054607f);
    EXPECT_FLOAT_EQ(preamp.outputSmooth.getCurrentValue(), 0.40052617f);
}

// Below 24 kHz a 12 kHz shelf would sit at or above the Nyquist frequency, where its design is
// unstable; it moves to 0.45 x the rate there and stays at 12 kHz from 24 kHz up.
TEST(Preamp, HighShelfStaysBelowTheNyquistFrequency)
{
    for (const double sr : {8000.0, 12000.0, 16000.0, 22050.0, 23999.0, 24000.0, 44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(sr);
        EXPECT_EQ(Neve1073::highShelfHz(sr), sr >= 24000.0 ? 12000.0 : 0.45 * sr);

        Neve1073 preamp;
        preamp.prepare(sr, 512);
        preamp.updateFilters(1.0f);

        // Its impulse response dies away.
        std::vector<float> impulse((size_t)sr, 0.0f);
        impulse[0] = 1.0f;
        preamp.highShelf.process(impulse.data(), (int)impulse.size(), 0);
        EXPECT_LT(Signal::peak(impulse.data(), (int)sr / 2, (int)sr / 2), 1e-6f);

        // Where it moved, the top of the band still rises by the full 0.4 dB; at 44.1 and 48 kHz the
        // 12 kHz shelf gives it at 20 kHz as before.
        if (sr < 24000.0 || sr == 44100.0 || sr == 48000.0)
        {
            const double probe = sr < 24000.0 ? 0.48 * sr : 20000.0;
            const int n = (int)sr * 2;
            auto tone = Signal::sine(probe, sr, n, 0.25f);
            preamp.highShelf.reset();
            preamp.highShelf.process(tone.data(), n, 0);
            const auto w = 2.0 * juce::MathConstants<double>::pi * probe / sr;
            const double gain =
                juce::Decibels::gainToDecibels(std::abs(Signal::fitSine(tone.data(), n / 2, n, w)) / 0.25);
            EXPECT_NEAR(gain, 0.4, sr < 24000.0 ? 0.1 : 0.03);
        }
    }
}
