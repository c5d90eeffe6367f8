#include "dsp/SampleAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Alternating +-level (the same square in every sample) with one full-scale spike, so the
// windows holding the spike are the loudest and their RMS is known in closed form.
juce::AudioBuffer<float> spikeOverSquareWave(int length, int spikeAt, float level)
{
    juce::AudioBuffer<float> buffer(1, length);
    auto* x = buffer.getWritePointer(0);
    for (int i = 0; i < length; ++i)
        x[i] = (i % 2 == 0) ? level : -level;
    x[spikeAt] = 1.0f;
    return buffer;
}

bool sameSamples(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample(c, i) != b.getSample(c, i))
                return false;
    return true;
}
} // namespace

TEST(SampleAnalysisNormalize, PeakOrLoudestWindowSetsTheGain)
{
    // With a 2205-sample window, spike 1.0 and a square wave of level c, the spike's windows hold
    // (1 + 2204 c^2) / 2205 = targetRms^2.
    struct Case
    {
        double targetRms;
        float expectedGain;
    };
    const Case cases[] = {
        {0.1, 0.5011872f}, // the peak rule: -6 dBFS
        {0.5, 0.3990524f}, // the window rule: 0.1995262 / 0.5
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.targetRms);
        const float level = (float)std::sqrt((c.targetRms * c.targetRms * 2205.0 - 1.0) / 2204.0);
        auto buffer = spikeOverSquareWave(44101, 5000, level);
        buffer.setSample(0, 44100, 2.0f); // the guard: not part of the peak, but scaled too

        const auto m = SampleAnalysis::measureLevel(buffer, 44100.0);
        EXPECT_FLOAT_EQ(m.peak, 1.0f);
        EXPECT_NEAR(m.maxRms, c.targetRms, 1e-6);
        EXPECT_TRUE(m.applies);
        EXPECT_NEAR(m.gain, c.expectedGain, 2e-6);
        EXPECT_EQ(SampleAnalysis::normalizingGain(buffer, 44100.0), m.gain);

        const juce::AudioBuffer<float> before(buffer);
        SampleAnalysis::normalize(buffer, 44100.0);
        for (int i : {0, 1, 4999, 5000, 44099, 44100})
            EXPECT_EQ(buffer.getSample(0, i), before.getSample(0, i) * m.gain) << i;
    }
}

TEST(SampleAnalysisNormalize, WindowIsFiftyMillisecondsAtLeast64SamplesOnAHalfWindowGrid)
{
    // A burst of +-1 exactly one window long, placed on the hop grid, fills one window completely
    // (RMS 1, gain 0.1995262); one sample later no window holds all of it (RMS sqrt((w-1)/w)).
    struct Case
    {
        double sampleRate;
        int window;
        int hop;
    };
    const Case cases[] = {{44100.0, 2205, 1102}, {1000.0, 64, 32}, {48000.0, 2400, 1200}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.sampleRate);
        const int length = 4 * c.window + 1;
        juce::AudioBuffer<float> silent(1, length);
        silent.clear();
        silent.setSample(0, 0, 0.5f);
        const auto m = SampleAnalysis::measureLevel(silent, c.sampleRate);
        EXPECT_EQ(m.windowLength, c.window);
        EXPECT_EQ(m.hop, c.hop);

        for (int shift : {0, 1})
        {
            juce::AudioBuffer<float> buffer(1, length);
            buffer.clear();
            for (int i = 0; i < c.window; ++i)
                buffer.setSample(0, c.hop + shift + i, (i % 2 == 0) ? 1.0f : -1.0f);

            const double rms = shift == 0 ? 1.0 : std::sqrt((c.window - 1.0) / c.window);
            EXPECT_NEAR(SampleAnalysis::normalizingGain(buffer, c.sampleRate), 0.1995262 / rms, 1e-6)
                << "shift " << shift;
        }
    }
}

TEST(SampleAnalysisNormalize, LeavesUnsuitableBuffersAlone)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> buffer;
    };

    auto constant = [](int channels, int length, float value)
    {
        juce::AudioBuffer<float> b(channels, length);
        for (int c = 0; c < channels; ++c)
            juce::FloatVectorOperations::fill(b.getWritePointer(c), value, length);
        return b;
    };

    juce::AudioBuffer<float> cleared(2, 44101);
    cleared.clear();

    auto tinySpike = constant(1, 44101, 0.0f);
    tinySpike.setSample(0, 3000, 2.0e-5f); // peak is enough, but its window's RMS is below 1e-6

    Case cases[] = {
        {"silent", constant(2, 44101, 0.0f)},   {"below -100 dBFS", constant(1, 44101, 5.0e-6f)},
        {"one sample", constant(1, 1, 0.5f)},   {"no window fits", constant(1, 2205, 0.5f)},
        {"flagged clear", std::move(cleared)},  {"no channels", juce::AudioBuffer<float>()},
        {"quiet window", std::move(tinySpike)},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(SampleAnalysis::measureLevel(c.buffer, 44100.0).applies);
        EXPECT_EQ(SampleAnalysis::normalizingGain(c.buffer, 44100.0), 1.0f);

        const juce::AudioBuffer<float> before(c.buffer);
        SampleAnalysis::normalize(c.buffer, 44100.0);
        EXPECT_TRUE(sameSamples(c.buffer, before));
    }

    // One sample longer than the window and it is measured.
    EXPECT_TRUE(SampleAnalysis::measureLevel(constant(1, 2206, 0.5f), 44100.0).applies);
}

TEST(SampleAnalysisRepair, CopiesTheLouderChannelOnlyWhenTheOtherIsDead)
{
    struct Case
    {
        const char* name;
        std::vector<float> channelLevels; // amplitude of a 1 kHz sine per channel
        bool repaired;
        int source; // the channel every other one ends up equal to
    };
    const Case cases[] = {
        {"right silent", {0.5f, 0.0f}, true, 0},
        {"left silent", {0.0f, 0.5f}, true, 1},
        {"65 dB apart", {0.5f, 0.5f * 0.00056234f}, true, 0},
        {"50 dB apart", {0.5f, 0.5f * 0.0031623f}, false, -1},
        {"both silent", {0.0f, 0.0f}, false, -1},
        {"four channels, second dead", {0.5f, 0.0f, 0.2f, 0.0f}, true, 0},
        {"four channels, first dead", {0.0f, 0.3f, 0.2f, 0.7f}, true, 1},
        {"mono", {0.5f}, false, -1},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const int channels = (int)c.channelLevels.size();
        juce::AudioBuffer<float> buffer(channels, 4801);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < 4801; ++i)
                buffer.setSample(
                    ch, i,
                    c.channelLevels[(size_t)ch] *
                        (float)std::sin(2.0 * juce::MathConstants<double>::pi * 1000.0 * i / 48000.0 + ch));
        const juce::AudioBuffer<float> before(buffer);

        EXPECT_EQ(SampleAnalysis::repairDeadChannel(buffer), c.repaired);
        for (int ch = 0; ch < channels; ++ch)
        {
            const int expectedFrom = c.repaired ? c.source : ch;
            for (int i = 0; i < 4801; i += 97)
                ASSERT_EQ(buffer.getSample(ch, i), before.getSample(expectedFrom, i)) << "channel " << ch;
        }
    }
}
