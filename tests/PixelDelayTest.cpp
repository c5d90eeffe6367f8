/*
 * Checks the delay by feeding it signals whose echoes can be predicted sample by sample: impulses
 * for timing, level and filtering, a ramp for the moving read position, and noise for channel
 * symmetry and reset. Tests that need a steady delay time first run the effect with the same
 * settings, because a change of time glides instead of jumping. At full mix the dry signal stays
 * at half level, so the expected values include it wherever the input isn't zero. The remaining
 * tests cover bad input in the feedback loop and memory allocation during processing.
 */
#include "dsp/PixelDelay.h"
#include "support/AllocationCounter.h"
#include "support/EffectRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Settings = PixelDelay::Settings;

// Zero feedback stops repeats from overlapping the echo, and full mix puts that echo at level 1.
Settings singleEcho(float timeMs)
{
    Settings s;
    s.timeMs = timeMs;
    s.feedbackPercent = 0.0f;
    s.mixPercent = 100.0f;
    return s;
}

// Fader position in the middle of a division's slice of the travel.
float faderFor(int divisionIndex)
{
    // The travel is split into 13 equal slices. Index 8 gives 8.5 / 13 = 0.654, and aiming for the
    // middle keeps rounding from tipping it into a neighbour.
    return ((float)divisionIndex + 0.5f) / 13.0f;
}
} // namespace

TEST(PixelDelay, SyncedTimesPlaceTheSingleUnfilteredEcho)
{
    struct Case
    {
        const char* name;
        double sampleRate, bpm;
        bool sync;
        float timeMs, fader;
        double echoSamples;
    };
    // A quarter note lasts 60000 / bpm ms, so 1/32 at 300 bpm is 200 / 8 = 25 ms. That is 1200
    // samples at 48 kHz but 1102.5 at 44.1 kHz. The fader's ends select the shortest and the
    // longest division.
    const Case cases[] = {
        {"1/4 at 120 bpm: 500 ms", 48000.0, 120.0, true, 350.0f, faderFor(8), 24000.0},
        {"1/32 at 300 bpm: 25 ms", 48000.0, 300.0, true, 350.0f, 0.0f, 1200.0},
        {"1/32 at 300 bpm, 44.1 kHz: half-way between samples", 44100.0, 300.0, true, 350.0f, 0.0f, 1102.5},
        {"1/1 at 20 bpm: 12 s held at 2000 ms", 48000.0, 20.0, true, 350.0f, 1.0f, 96000.0},
        {"sync off: raw 250 ms, fader ignored", 48000.0, 20.0, false, 250.0f, 1.0f, 12000.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        PixelDelay delay;
        delay.prepare(c.sampleRate);
        auto s = singleEcho(c.timeMs);
        s.sync = c.sync;
        s.timeNormalised = c.fader;
        // The 200 ms run outlasts the 80 ms glide, so the delay time stands still before the
        // impulse arrives.
        settle(delay, (std::size_t)(0.2 * c.sampleRate), s, c.bpm);

        // A delay between two samples is read by linear interpolation: 1102.5 puts half of the
        // echo on sample 1102 and half on 1103. For whole delays the fraction is 0 and the second
        // share vanishes.
        const auto whole = (std::size_t)std::floor(c.echoSamples);
        const auto frac = (float)(c.echoSamples - (double)whole);
        // Long enough to include the place where a second echo would land, at twice the delay.
        StereoSignal signal(2 * whole + 100);
        signal.left[0] = signal.right[0] = 1.0f;
        runThrough(delay, signal, 512, s, c.bpm);

        // Dry at half level at full mix, the echo at full level, and no second echo.
        std::vector<float> expected(signal.size(), 0.0f);
        expected[0] = 0.5f;
        expected[whole] += 1.0f - frac;
        expected[whole + 1] += frac;
        for (std::size_t n = 0; n < signal.size(); ++n)
        {
            ASSERT_NEAR(signal.left[n], expected[n], 1e-6f) << n;
            ASSERT_NEAR(signal.right[n], expected[n], 1e-6f) << n;
        }
    }
}

TEST(PixelDelay, TimeChangeGlidesLinearlyOver80ms)
{
    constexpr double rate = 48000.0;
    constexpr float slope = 5.0e-5f; // a ramp input makes the output reveal the read position
    PixelDelay delay;
    delay.prepare(rate);

    // The first part is longer than the 16800-sample delay, so the line already plays the ramp
    // when the time changes. The second part outlasts the 3840-sample glide. Over both, the ramp
    // peaks at 2.4, below the level of 4 at which the line clamps.
    const std::size_t before = 40000, after = 8000;
    std::vector<float> ramp(before + after);
    for (std::size_t n = 0; n < ramp.size(); ++n)
        ramp[n] = slope * (float)n;

    // Both signals are consecutive pieces of one ramp, so the line holds no step where the
    // settings change.
    StereoSignal first(std::vector<float>(ramp.begin(), ramp.begin() + before));
    runThrough(delay, first, 512, singleEcho(350.0f), 120.0);
    StereoSignal second(std::vector<float>(ramp.begin() + before, ramp.end()));
    runThrough(delay, second, 512, singleEcho(700.0f), 120.0);

    // Mix is 100 %: output = input / 2 + line value, and the line holds the ramp.
    auto delayAt = [&](const StereoSignal& s, std::size_t offset, std::size_t n)
    {
        // Removing the dry half leaves the echo, slope * (position - delay). Dividing by the slope
        // gives the position being read, and the distance from the current position is the delay
        // in samples.
        const auto echo = (double)s.left[n] - 0.5 * (double)ramp[offset + n];
        return (double)(offset + n) - echo / slope;
    };

    EXPECT_NEAR(delayAt(first, 0, before - 1), 16800.0, 0.05);
    // The float ramp of the smoother drifts from the ideal line by up to about 0.025 ms.
    const auto rampSteps = 3840.0; // 80 ms
    for (std::size_t k = 0; k < after; k += 97)
    {
        // The glide has already taken one step on the first sample, hence k + 1: the delay starts
        // at 350.09 ms and reaches 700 ms at k = 3839.
        const auto ms = 350.0 + 350.0 * std::min(1.0, (double)(k + 1) / rampSteps);
        // The drift of 0.025 ms is 1.2 samples at 48 kHz, so 1.5 leaves little slack.
        ASSERT_NEAR(delayAt(second, before, k), ms * 48.0, 1.5) << "sample " << k << " after the change";
        ASSERT_EQ(second.left[k], second.right[k]);
    }
    // Once the glide is over the drift must be gone: 700 ms is 33600 samples.
    EXPECT_NEAR(delayAt(second, before, after - 1), 33600.0, 0.05);
}

TEST(PixelDelay, RepeatsPassTheBandPassButTheFirstEchoDoesNot)
{
    constexpr double rate = 48000.0;
    PixelDelay delay;
    delay.prepare(rate);
    Settings s;
    s.timeMs = 100.0f; // 4800 samples
    s.feedbackPercent = 95.0f;
    s.mixPercent = 100.0f;
    settle(delay, 9600, s, 120.0);

    StereoSignal signal(3 * 4800);
    signal.left[0] = signal.right[0] = 1.0f;
    runThrough(delay, signal, 512, s, 120.0);

    // The first echo is a single sample with exact zeros after it, which shows that the filters
    // act only on what is fed back.
    EXPECT_FLOAT_EQ(signal.left[4800], 1.0f);
    for (std::size_t n = 4801; n < 9600; ++n)
        ASSERT_EQ(signal.left[n], 0.0f) << n;

    // The second echo is the first one through an 8 kHz one-pole low-pass minus its own
    // 100 Hz one-pole low-pass, scaled by the feedback.
    const auto a = std::exp(-2.0 * juce::MathConstants<double>::pi * 8000.0 / rate);
    const auto h = std::exp(-2.0 * juce::MathConstants<double>::pi * 100.0 / rate);
    double lowpass = 0.0, highpass = 0.0, sum = 0.0;
    for (std::size_t m = 0; m < 4800; ++m)
    {
        // The low-pass steps first and the 100 Hz stage follows its new value, the same order
        // within a sample that the effect must use to match.
        lowpass += ((m == 0 ? 1.0 : 0.0) - lowpass) * (1.0 - a);
        highpass += (lowpass - highpass) * (1.0 - h);
        const auto expected = 0.95 * (lowpass - highpass);
        ASSERT_NEAR(signal.left[9600 + m], expected, 1e-5) << m;
        ASSERT_EQ(signal.right[9600 + m], signal.left[9600 + m]);
        sum += signal.left[9600 + m];
    }
    // On the first sample the low-pass holds 1 - a and the 100 Hz stage takes (1 - a) * (1 - h) of
    // it away, leaving (1 - a) * h. Scaled by the feedback, that is about 0.609.
    EXPECT_NEAR(signal.left[9600], 0.95 * (1.0 - a) * h, 1e-5);
    EXPECT_NEAR(sum, 0.0, 1e-3); // the high-pass leaves no DC in the repeats
}

TEST(PixelDelay, FeedbackGuardStoresNonFiniteAsSilenceAndClampsLoudValues)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        float input, stored;
    };
    const Case cases[] = {{nan, 0.0f},    {inf, 0.0f},      {-inf, 0.0f},
                          {100.0f, 4.0f}, {-100.0f, -4.0f}, {3.0f, 3.0f}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "input " << c.input);
        PixelDelay delay;
        delay.prepare(48000.0);
        Settings s;
        s.timeMs = 10.0f; // 480 samples
        s.feedbackPercent = 95.0f;
        s.mixPercent = 100.0f;
        settle(delay, 4800, s, 120.0);

        // Twenty delay times give the loop many passes in which a bad value could spread or grow.
        StereoSignal signal(480 * 20);
        signal.left[0] = signal.right[0] = c.input;
        runThrough(delay, signal, 512, s, 120.0);

        // The first echo plays the stored value; every repeat after it stays finite and bounded.
        EXPECT_EQ(signal.left[480], c.stored);
        EXPECT_EQ(signal.right[480], c.stored);
        // Sample 0 is skipped because the dry path passes the input straight through there. After
        // it the input is zero, so the limit of 4 applies to the echoes alone.
        for (std::size_t n = 1; n < signal.size(); ++n)
        {
            ASSERT_TRUE(std::isfinite(signal.left[n]) && std::isfinite(signal.right[n])) << n;
            ASSERT_LE(std::abs(signal.left[n]), 4.0f) << n;
        }

        // Finite inputs are left out, since their repeats are still circulating and would mix with
        // the probe.
        if (!std::isfinite(c.input))
        {
            // Nothing was stored, so the loop is clean: a new impulse gives exactly one echo at
            // full level and nothing before it.
            StereoSignal probe(600);
            probe.left[0] = probe.right[0] = 1.0f;
            runThrough(delay, probe, 512, s, 120.0);
            EXPECT_EQ(probe.left[0], 0.5f);
            EXPECT_EQ(probe.left[480], 1.0f);
            EXPECT_EQ(probe.right[480], 1.0f);
            for (std::size_t n = 1; n < 480; ++n)
                ASSERT_EQ(probe.left[n], 0.0f) << n;
        }
    }
}

TEST(PixelDelay, MonoInputGivesIdenticalChannels)
{
    PixelDelay delay;
    delay.prepare(44100.0);
    Settings s;
    // 23.7 ms is 1045.17 samples at 44.1 kHz, so both channels also go through the interpolation
    // between samples.
    s.timeMs = 23.7f;
    s.feedbackPercent = 90.0f;
    StereoSignal signal(testNoise(44100));
    runThrough(delay, signal, 211, s, 120.0);

    expectIdenticalChannels(signal);
}

TEST(PixelDelay, ResetClearsTheLinesSoNoOldEchoReturns)
{
    PixelDelay delay;
    delay.prepare(48000.0);
    Settings s;
    s.timeMs = 50.0f; // 2400 samples
    s.feedbackPercent = 80.0f;
    s.mixPercent = 100.0f;
    settle(delay, 4800, s, 120.0);

    // The noise is shorter than the 2400-sample delay, so none of it has come back when reset is
    // called and it is still stored in the lines.
    StereoSignal loud(testNoise(2000));
    runThrough(delay, loud, 512, s, 120.0);
    delay.reset();

    // Twenty delay times of silence give leftovers anywhere in the lines a chance to show up.
    StereoSignal after(48000);
    runThrough(delay, after, 512, s, 120.0);
    expectSilent(after);
}

TEST(PixelDelay, ProcessDoesNotAllocate)
{
    PixelDelay delay;
    delay.prepare(48000.0);
    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    block.setSample(0, 0, 1.0f);
    Settings s;
    s.sync = true;

    // The counter is created after the setup, because preparing the delay and making the buffer
    // may allocate; only the process call is measured.
    AllocationCounter counter;
    delay.process(block, s, 97.0);
    EXPECT_EQ(counter.count(), 0u);
}
