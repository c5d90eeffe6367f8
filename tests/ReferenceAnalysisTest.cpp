// The sample analysis against its implementation before it was made fast (kept in
// tests/reference): the same level, the same dead-channel decision and the same pitch, lag for
// lag, on tones low and high, a chorus, noise and a sound after silence, at three rates.

#include "dsp/PitchEstimator.h"
#include "dsp/SampleAnalysis.h"
#include "reference/PitchEstimator.h"
#include "reference/SampleAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace
{
struct SoundCase
{
    const char* name;
    double hz;     // fundamental, 0 for noise
    double detune; // a second voice this many times higher, 0 for none
    double silenceSeconds;
    float rightLevel; // the right channel's level against the left; 0 makes it dead
};

const SoundCase soundCases[] = {
    {"Bass", 41.2, 0.0, 0.0, 0.8f},       {"Tenor", 146.83, 0.0, 0.0, 0.8f},
    {"High", 1318.5, 0.0, 0.0, 1.0f},     {"Chorus", 98.0, 1.0071, 0.0, 0.9f},
    {"Noise", 0.0, 0.0, 0.0, 1.0f},       {"AfterSilence", 220.0, 0.0, 0.4, 0.7f},
    {"DeadRight", 110.0, 0.0, 0.0, 0.0f},
};

void PrintTo(const SoundCase& c, std::ostream* os)
{
    *os << c.name;
}

// Two seconds of a decaying tone with four harmonics (and its detuned twin), a little noise on
// top, after the given silence; frames plus the guard sample.
juce::AudioBuffer<float> sound(const SoundCase& c, double rate)
{
    const int lead = (int)(c.silenceSeconds * rate), n = lead + (int)(2.0 * rate);
    juce::AudioBuffer<float> audio(2, n + 1);
    audio.clear();
    juce::Random random(11);
    const double twoPi = 2.0 * juce::MathConstants<double>::pi;
    for (int i = lead; i < n; ++i)
    {
        const double t = (i - lead) / rate;
        double x = 0.0;
        if (c.hz > 0.0)
        {
            for (int h = 1; h <= 4; ++h)
            {
                x += std::sin(twoPi * c.hz * h * t) / h;
                if (c.detune > 0.0)
                    x += 0.8 * std::sin(twoPi * c.hz * c.detune * h * t + h) / h;
            }
            x *= 0.3 * std::exp(-0.7 * t);
        }
        x += (c.hz > 0.0 ? 0.002 : 0.4) * (random.nextFloat() - 0.5f);
        audio.setSample(0, i, (float)x);
        audio.setSample(1, i,
                        (float)x * c.rightLevel +
                            (c.rightLevel > 0.0f ? 0.001f * (random.nextFloat() - 0.5f) : 0.0f));
    }
    return audio;
}

class ReferenceAnalysis : public ::testing::TestWithParam<SoundCase>
{
};

TEST_P(ReferenceAnalysis, MatchesTodaysAnalysis)
{
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(::testing::Message() << rate << " Hz");
        const auto audio = sound(GetParam(), rate);

        auto repaired = audio, repairedToday = audio;
        EXPECT_EQ(SampleAnalysis::repairDeadChannel(repaired),
                  reference::SampleAnalysis::repairDeadChannel(repairedToday));

        const auto level = SampleAnalysis::measureLevel(repaired, rate);
        const auto levelToday = reference::SampleAnalysis::measureLevel(repairedToday, rate);
        EXPECT_EQ(level.applies, levelToday.applies);
        EXPECT_EQ(level.peak, levelToday.peak);
        EXPECT_NEAR(level.maxRms, levelToday.maxRms, 1e-12 * levelToday.maxRms);
        EXPECT_NEAR(level.gain, levelToday.gain, 1e-6f * levelToday.gain);

        SampleAnalysis::normalize(repaired, rate);
        reference::SampleAnalysis::normalize(repairedToday, rate);
        const int start = SampleAnalysis::findStart(repaired, rate);
        EXPECT_EQ(start, reference::SampleAnalysis::findStart(repairedToday, rate));

        // Lag for lag the same decisions; the interpolated lag (from the three correlations
        // around the chosen one) within a millionth of a sample.
        const auto pitch = PitchEstimator::analyse(repaired, rate, start);
        const auto today = reference::PitchEstimator::analyse(repairedToday, rate, start);
        EXPECT_EQ(pitch.searchStart, today.searchStart);
        EXPECT_EQ(pitch.bestLag, today.bestLag);
        EXPECT_NEAR(pitch.bestCorrelation, today.bestCorrelation, 1e-6f);
        EXPECT_EQ(pitch.chosenLag, today.chosenLag);
        EXPECT_NEAR(pitch.refinedLag, today.refinedLag, 1e-6);
        EXPECT_NEAR(pitch.hz, today.hz, 1e-6f * today.hz);
        if (GetParam().hz > 0.0)
            EXPECT_GT(pitch.hz, 0.0f);
    }
}

INSTANTIATE_TEST_SUITE_P(Sounds, ReferenceAnalysis, ::testing::ValuesIn(soundCases),
                         [](const ::testing::TestParamInfo<SoundCase>& info)
                         { return std::string(info.param.name); });
} // namespace
