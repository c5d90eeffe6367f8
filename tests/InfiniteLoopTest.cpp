#include "dsp/InfiniteLoop.h"
#include "dsp/DefaultSound.h"
#include "dsp/PitchEstimator.h"
#include "dsp/SampleAnalysis.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// A sine per channel (amplitude per channel), decaying slowly, with a zero guard sample.
juce::AudioBuffer<float> tone(double hz, double sampleRate, int frames,
                              std::initializer_list<float> amplitudes)
{
    juce::AudioBuffer<float> buffer((int)amplitudes.size(), frames + 1);
    buffer.clear();
    int c = 0;
    for (float amplitude : amplitudes)
    {
        for (int i = 0; i < frames; ++i)
        {
            const double t = i / sampleRate;
            buffer.setSample(c, i,
                             amplitude * (float)(std::exp(-0.5 * t) *
                                                 std::sin(2.0 * juce::MathConstants<double>::pi * hz * t)));
        }
        ++c;
    }
    return buffer;
}

float largestStep(const float* x, int from, int to)
{
    float step = 0.0f;
    for (int i = from + 1; i < to; ++i)
        step = std::max(step, std::abs(x[i] - x[i - 1]));
    return step;
}

// The wrap and the whole loop move no faster than the source does around the loop start.
void expectSeamless(const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& loop, int start,
                    int length)
{
    for (int c = 0; c < loop.getNumChannels(); ++c)
    {
        SCOPED_TRACE(c);
        const float* x = source.getReadPointer(c);
        const float* y = loop.getReadPointer(c);
        const float sourceStep = largestStep(x, start - 2000, start + 2000);
        ASSERT_GT(sourceStep, 0.0f);

        EXPECT_EQ(y[length], y[0]);
        EXPECT_EQ(y[0], x[start]);
        EXPECT_LE(std::abs(y[0] - y[length - 1]), 1.05f * sourceStep);
        EXPECT_LE(largestStep(y, 0, length + 1), 1.05f * sourceStep);
    }
}
} // namespace

TEST(InfiniteLoop, DefaultSoundLoopsAtC4)
{
    auto source = DefaultSound::make();
    SampleAnalysis::normalize(source, DefaultSound::sampleRate);
    const float pitch = PitchEstimator::estimate(source, DefaultSound::sampleRate);

    juce::AudioBuffer<float> loop;
    int start = -1, length = -1;
    InfiniteLoop::Details d;
    ASSERT_TRUE(InfiniteLoop::build(source, DefaultSound::sampleRate, pitch, loop, start, length, d));

    EXPECT_EQ(d.minLen, 7200);  // 150 ms is longer than four periods
    EXPECT_EQ(d.maxLen, 39352); // 72001 - 9 - 3840 - 28800
    EXPECT_EQ(d.referenceOffset, 28800);
    EXPECT_NEAR(d.targetHz, 261.6255653, 1e-4);

    // The first upward zero crossing within one period after the reference.
    const float* x = source.getReadPointer(0);
    EXPECT_GT(start, 28800);
    EXPECT_LE(start, 28800 + 183);
    EXPECT_LE(x[start - 1], 0.0f);
    EXPECT_GT(x[start], 0.0f);
    for (int i = 28801; i < start; ++i)
        EXPECT_FALSE(x[i - 1] <= 0.0f && x[i] > 0.0f) << i;

    EXPECT_EQ(d.start, start);
    EXPECT_EQ(d.loopLength, length);
    EXPECT_GE(length, 2400); // at least 50 ms
    EXPECT_EQ(d.crossfade, 240);
    ASSERT_EQ(loop.getNumChannels(), 1);
    ASSERT_EQ(loop.getNumSamples(), length + 1);
    expectSeamless(source, loop, start, length);

    // Every other path gives the same as the details variant.
    juce::AudioBuffer<float> again;
    int start2 = 0, length2 = 0;
    ASSERT_TRUE(InfiniteLoop::build(source, DefaultSound::sampleRate, pitch, again, start2, length2));
    EXPECT_EQ(start2, start);
    EXPECT_EQ(length2, length);
}

TEST(InfiniteLoop, StereoSharesOnePositionList)
{
    // Right is the left at a third of the level, so with one position list it stays so.
    const auto source = tone(220.0, 44100.0, 88200, {0.6f, 0.2f});
    const float pitch = PitchEstimator::estimate(source, 44100.0);
    ASSERT_NEAR(pitch, 220.0f, 0.05f);

    juce::AudioBuffer<float> loop;
    int start = 0, length = 0;
    InfiniteLoop::Details d;
    ASSERT_TRUE(InfiniteLoop::build(source, 44100.0, pitch, loop, start, length, d));
    ASSERT_EQ(loop.getNumChannels(), 2);
    ASSERT_EQ(loop.getNumSamples(), length + 1);
    EXPECT_NEAR(d.targetHz, 220.0, 1e-4); // A3
    EXPECT_GT(d.frames, 0);

    // Whole periods of the target: 220 Hz at 44.1 kHz is 200.45 samples.
    const double periods = length / (44100.0 / 220.0);
    EXPECT_LT(std::abs(periods - std::round(periods)), 1.0 / 200.0);

    for (int k = 0; k <= length; ++k)
        ASSERT_NEAR(loop.getSample(1, k), loop.getSample(0, k) / 3.0f, 1e-6f) << k;
    expectSeamless(source, loop, start, length);

    const auto mono = tone(220.0, 44100.0, 88200, {0.6f});
    juce::AudioBuffer<float> monoLoop;
    int monoStart = 0, monoLength = 0;
    ASSERT_TRUE(InfiniteLoop::build(mono, 44100.0, pitch, monoLoop, monoStart, monoLength));
    EXPECT_EQ(monoLoop.getNumChannels(), 1);
    EXPECT_EQ(monoLoop.getNumSamples(), monoLength + 1);
    expectSeamless(mono, monoLoop, monoStart, monoLength);
}

TEST(InfiniteLoop, WithoutPitchTheLoopIsUntouchedSourceOfTenMillisecondSteps)
{
    // At 44321 Hz the 10 ms guess is 443.21 samples, so the candidates are rounded multiples.
    const double sr = 44321.0;
    const auto source = tone(220.0, sr, (int)sr * 2, {0.5f});

    juce::AudioBuffer<float> loop;
    int start = 0, length = 0;
    InfiniteLoop::Details d;
    ASSERT_TRUE(InfiniteLoop::build(source, sr, 0.0f, loop, start, length, d));

    EXPECT_DOUBLE_EQ(d.periodGuess, 443.21);
    EXPECT_EQ(d.targetHz, 0.0);
    EXPECT_EQ(d.frames, 0);
    EXPECT_EQ(length, d.bestLength);
    bool multiple = false;
    for (int k = 1; k * 443.21 < length + 1; ++k)
        multiple = multiple || std::llround(k * 443.21) == length;
    EXPECT_TRUE(multiple) << length;

    // Between the crossfades the loop is the source itself.
    const int fade = (int)(0.005 * sr);
    EXPECT_EQ(d.crossfade, fade);
    for (int k = fade; k < length - fade; ++k)
        ASSERT_EQ(loop.getSample(0, k), source.getSample(0, start + k)) << k;
    expectSeamless(source, loop, start, length);
}

TEST(InfiniteLoop, FailsWithoutTouchingTheLoop)
{
    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> source;
        InfiniteLoop::Outcome outcome;
    };

    juce::AudioBuffer<float> silent(2, 88201);
    silent.clear();

    Case cases[] = {
        {"half a second", tone(220.0, 44100.0, 22049, {0.5f}), InfiniteLoop::Outcome::tooShort},
        {"silent", std::move(silent), InfiniteLoop::Outcome::silentReference},
        {"no channels", juce::AudioBuffer<float>(0, 88201), InfiniteLoop::Outcome::silentReference},
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::AudioBuffer<float> loop(1, 10);
        loop.clear();
        loop.setSample(0, 3, 0.75f);
        int start = 5, length = 7;
        InfiniteLoop::Details d;
        EXPECT_FALSE(InfiniteLoop::build(c.source, 44100.0, 220.0f, loop, start, length, d));
        EXPECT_EQ(d.outcome, c.outcome);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(length, 0);
        ASSERT_EQ(loop.getNumSamples(), 10);
        EXPECT_EQ(loop.getSample(0, 3), 0.75f);
    }
}

TEST(InfiniteLoop, HalfASecondPlusOneIsExamined)
{
    // 22051 samples: minLen 6615 (150 ms), reference at 8820, room for 22051 - 9 - 3528 - 8820.
    juce::AudioBuffer<float> loop;
    int start = 0, length = 0;
    InfiniteLoop::Details d;
    EXPECT_TRUE(
        InfiniteLoop::build(tone(220.0, 44100.0, 22050, {0.5f}), 44100.0, 220.0f, loop, start, length, d));
    EXPECT_EQ(d.minLen, 6615);
    EXPECT_EQ(d.referenceOffset, 8820);
    EXPECT_EQ(d.maxLen, 9694);
    EXPECT_GT(length, 0);
}

TEST(InfiniteLoop, ReferenceMovesEarlierWhenThereIsNoRoom)
{
    // A 10 Hz guess asks for four periods (17640 samples); 0.7 s at 44.1 kHz has room for them
    // after a reference 20 % in but not 40 % in.
    const int frames = 30870;
    juce::AudioBuffer<float> loop;
    int start = 0, length = 0;
    InfiniteLoop::Details d;
    InfiniteLoop::build(tone(220.0, 44100.0, frames, {0.5f}), 44100.0, 10.0f, loop, start, length, d);
    EXPECT_EQ(d.minLen, 17640);
    EXPECT_EQ(d.referenceOffset, (int)(0.2 * frames));
    EXPECT_EQ(d.maxLen, frames + 1 - 9 - 3528 - (int)(0.2 * frames));
    EXPECT_NE(d.outcome, InfiniteLoop::Outcome::noRoom);
}
