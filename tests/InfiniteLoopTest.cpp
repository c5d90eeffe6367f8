#include "dsp/InfiniteLoop.h"
#include "dsp/DefaultSound.h"
#include "dsp/PitchEstimator.h"
#include "dsp/SampleAnalysis.h"
#include "support/Signal.h"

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

// A note of `seconds` at `hz`: harmonics of the given amplitudes, decaying by `decayDbPerSecond`,
// with a zero guard sample.
juce::AudioBuffer<float> note(double hz, double sampleRate, double seconds,
                              std::initializer_list<double> harmonics, double decayDbPerSecond = 0.0)
{
    const int frames = (int)(seconds * sampleRate);
    juce::AudioBuffer<float> buffer(1, frames + 1);
    buffer.clear();
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sampleRate;
        double v = 0.0;
        int k = 0;
        for (double amplitude : harmonics)
        {
            ++k;
            v += amplitude * std::sin(juce::MathConstants<double>::twoPi * k * hz * t + 0.3 * k);
        }
        buffer.setSample(0, i, (float)(0.4 * v * std::pow(10.0, -decayDbPerSecond * t / 20.0)));
    }
    return buffer;
}

// The pitch a loop plays: its passes laid end to end, as the voices read it, measured by their
// upward zero crossings.
double loopedHz(const juce::AudioBuffer<float>& loop, int length, double sampleRate)
{
    std::vector<float> passes((size_t)length * 3);
    for (size_t i = 0; i < passes.size(); ++i)
        passes[i] = loop.getSample(0, (int)(i % (size_t)length));
    return Signal::measureFrequency(passes.data(), (int)passes.size(), sampleRate);
}

double rmsDb(const float* x, int count)
{
    double sum = 0.0;
    for (int i = 0; i < count; ++i)
        sum += (double)x[i] * x[i];
    return 10.0 * std::log10(sum / count);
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
    // C4 is the sound's own pitch: the loop holds it, to within the rounding of its length.
    EXPECT_NEAR(d.targetHz, 261.6255653, 0.02);
    EXPECT_GT(d.seamScore, 0.999);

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
    EXPECT_NEAR(d.targetHz, 220.0, 0.02); // the tone's own pitch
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

TEST(InfiniteLoop, WithoutPitchTheLoopIsTheSourceInTenMillisecondSteps)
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

    // The tone decays by 0.5 nepers a second; the gain that brings the loop's end back to its
    // start's level makes up exactly that over the loop.
    const double decayDb = 20.0 * std::log10(std::exp(0.5 * length / sr));
    EXPECT_NEAR(d.levelGainDb, decayDb, 0.05);

    // Between the crossfades the loop is the source itself, its gain rising evenly in decibels.
    const int fade = (int)(0.005 * sr);
    EXPECT_EQ(d.crossfade, fade);
    for (int k = fade; k < length - fade; ++k)
    {
        const double gain = std::pow(10.0, d.levelGainDb * k / length / 20.0);
        ASSERT_NEAR(loop.getSample(0, k), source.getSample(0, start + k) * gain, 1e-6) << k;
    }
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

TEST(InfiniteLoop, LoopsPlayTheirNotesOwnPitch)
{
    // Notes on and between the semitones, pure and with harmonics: each loop holds the pitch of the
    // note it was cut from, to 2 cents.
    struct Case
    {
        const char* name;
        double hz, sampleRate;
        std::initializer_list<double> harmonics;
    };
    const Case cases[] = {
        {"sine A4", 440.0, 44100.0, {1.0}},
        {"sine 100 Hz", 100.0, 44100.0, {1.0}},
        {"sine 1200 Hz", 1200.0, 44100.0, {1.0}},
        {"harmonic 150 Hz", 150.0, 48000.0, {1.0, 0.5, 0.3, 0.2}},
        {"harmonic C4", 261.6255653, 44100.0, {1.0, 0.35, 0.12}},
        {"harmonic A3 30 cents flat", 220.0 * std::pow(2.0, -30.0 / 1200.0), 44100.0, {1.0, 0.4, 0.2}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto source = note(c.hz, c.sampleRate, 2.0, c.harmonics);
        const float pitch = PitchEstimator::estimate(source, c.sampleRate);
        EXPECT_NEAR(Signal::cents(pitch, c.hz), 0.0, 2.0);

        juce::AudioBuffer<float> loop;
        int start = 0, length = 0;
        InfiniteLoop::Details d;
        ASSERT_TRUE(InfiniteLoop::build(source, c.sampleRate, pitch, loop, start, length, d));
        EXPECT_NEAR(Signal::cents(loopedHz(loop, length, c.sampleRate), c.hz), 0.0, 2.0);
        EXPECT_NEAR(Signal::cents(d.targetHz, c.hz), 0.0, 2.0);
        EXPECT_NEAR(d.period, c.sampleRate / c.hz, 0.01); // the correlation's peak, not its flank
        expectSeamless(source, loop, start, length);
    }
}

TEST(InfiniteLoop, TrackedPeriodIsTheTrueOne)
{
    // From a guess a few percent off, the refinement climbs to the correlation's peak and every
    // frame of the tracking finds the period, not the edge of its search range. Above 800 Hz the
    // period is shorter than the usual shortest lag and must not be taken at twice its length.
    struct Case
    {
        double hz, sampleRate, guessFactor;
    };
    for (const auto& c : {Case{220.0, 44100.0, 1.03}, Case{100.0, 48000.0, 0.97}, Case{1200.0, 44100.0, 1.02},
                          Case{1800.0, 48000.0, 0.98}})
    {
        SCOPED_TRACE(c.hz);
        const auto source = note(c.hz, c.sampleRate, 1.0, {1.0});
        const auto guide = InfiniteLoop::mixGuide(source, 0, source.getNumSamples() - 1);
        const double period = c.sampleRate / c.hz;
        const int window = (int)(0.05 * c.sampleRate);
        const double refined = InfiniteLoop::refinePeriod(guide, 1000, period * c.guessFactor, c.sampleRate,
                                                          window, (int)(c.sampleRate / 45.0));
        EXPECT_NEAR(refined, period, 0.01);

        const auto frames =
            InfiniteLoop::trackPitch(guide, 1000, 20000, refined, window, (int)(0.02 * c.sampleRate));
        ASSERT_GT(frames.size(), 10u);
        for (const auto& f : frames)
        {
            EXPECT_NEAR(f.period, period, 0.002 * period) << f.centre;
            EXPECT_GT(f.likeness, 0.99);
        }
    }
}

TEST(InfiniteLoop, DecayingNoteWrapsAtAnEvenLevel)
{
    // 26 dB a second, as the built-in sound: without a correction every wrap would jump back up by
    // the loop's whole decay.
    const double sr = 48000.0;
    const auto source = note(261.6255653, sr, 1.5, {1.0, 0.35, 0.12}, 26.0);
    const float pitch = PitchEstimator::estimate(source, sr);

    juce::AudioBuffer<float> loop;
    int start = 0, length = 0;
    InfiniteLoop::Details d;
    ASSERT_TRUE(InfiniteLoop::build(source, sr, pitch, loop, start, length, d));
    EXPECT_NEAR(d.levelGainDb, 26.0 * length / sr, 0.3);

    // Whole periods, at least 20 ms: the level just before the wrap, just after it, and through
    // the pass.
    const double period = sr / 261.6255653;
    const int w = (int)std::lround(std::ceil(0.02 * sr / period) * period);
    const float* y = loop.getReadPointer(0);
    const double startDb = rmsDb(y, w);
    EXPECT_NEAR(rmsDb(y + length - w, w), startDb, 1.0);
    for (int from = 0; from + w <= length; from += w)
        EXPECT_NEAR(rmsDb(y + from, w), startDb, 1.0) << from;
    expectSeamless(source, loop, start, length);
}

TEST(InfiniteLoop, NoteAfterQuietNoiseIsLoopedFromTheNote)
{
    // A second of noise 60 dB down, then one second of the note: measured from the sample's first
    // frame the pitch window and the loop would both land in the noise.
    const double sr = 44100.0;
    const int lead = (int)sr;
    const auto tone = note(330.0, sr, 1.0, {1.0, 0.3});
    juce::AudioBuffer<float> source(1, lead + tone.getNumSamples());
    juce::Random random(7);
    for (int i = 0; i < lead; ++i)
        source.setSample(0, i, 0.0004f * (random.nextFloat() - 0.5f));
    source.copyFrom(0, lead, tone, 0, 0, tone.getNumSamples());

    const int soundStart = SampleAnalysis::findStart(source, sr);
    ASSERT_GE(soundStart, lead - (int)(0.001 * sr));

    const auto estimate = PitchEstimator::analyse(source, sr);
    EXPECT_EQ(estimate.soundStart, soundStart);
    EXPECT_GE(estimate.analysisOffset, lead);
    EXPECT_NEAR(Signal::cents(estimate.hz, 330.0), 0.0, 2.0);

    juce::AudioBuffer<float> loop;
    int start = 0, length = 0;
    InfiniteLoop::Details d;
    ASSERT_TRUE(InfiniteLoop::build(source, sr, estimate.hz, loop, start, length, d));
    EXPECT_EQ(d.soundStart, soundStart);
    EXPECT_GE(start, lead);
    EXPECT_NEAR(Signal::cents(loopedHz(loop, length, sr), 330.0), 0.0, 2.0);
    // The loop is the note at its own level, not the noise.
    EXPECT_NEAR(rmsDb(loop.getReadPointer(0), length),
                rmsDb(tone.getReadPointer(0), tone.getNumSamples() - 1), 0.5);
}
