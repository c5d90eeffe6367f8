#include "dsp/Wobble.h"
#include "support/AllocationCounter.h"
#include "support/EffectRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
using Settings = Wobble::Settings;

Settings wobbleAt(float rateHz, float depthPercent, float onsetDelayMs = 0.0f)
{
    Settings s;
    s.rateHz = rateHz;
    s.depthPercent = depthPercent;
    s.onsetDelayMs = onsetDelayMs;
    return s;
}

// A ramp input makes the output reveal the read position: linear interpolation of a ramp is
// exact, so the delay in samples is the distance back along the ramp.
struct RampProbe
{
    double slope;
    std::size_t start = 0;

    StereoSignal next(std::size_t length)
    {
        std::vector<float> ramp(length);
        for (std::size_t n = 0; n < length; ++n)
            ramp[n] = (float)(slope * (double)(start + n));
        start += length;
        return StereoSignal(ramp);
    }

    double delayAt(const StereoSignal& out, std::size_t blockStart, std::size_t n) const
    {
        return (double)(blockStart + n) - (double)out.left[n] / slope;
    }
};
} // namespace

TEST(Wobble, DepthZeroIsAPlainThreeMillisecondDelay)
{
    struct Case
    {
        double sampleRate, delaySamples;
    };
    for (const auto& c : {Case{44100.0, 132.3}, Case{48000.0, 144.0}})
    {
        SCOPED_TRACE(c.sampleRate);
        Wobble wobble;
        wobble.prepare(c.sampleRate);
        const auto s = wobbleAt(7.0f, 0.0f);
        settle(wobble, (std::size_t)(0.3 * c.sampleRate), s, 120.0);

        const auto whole = (std::size_t)std::floor(c.delaySamples);
        const auto frac = (float)(c.delaySamples - (double)whole);
        StereoSignal signal(2000);
        signal.left[0] = signal.right[0] = 1.0f;
        runThrough(wobble, signal, 256, s, 120.0);

        // The output is all wet: nothing but the impulse, delayed and split over two taps. The
        // float delay smoothing settles within about 0.001 samples of the target.
        std::vector<float> expected(signal.size(), 0.0f);
        expected[whole] = 1.0f - frac;
        expected[whole + 1] += frac;
        for (std::size_t n = 0; n < signal.size(); ++n)
        {
            ASSERT_NEAR(signal.left[n], expected[n], 2e-3f) << n;
            ASSERT_NEAR(signal.right[n], expected[n], 2e-3f) << n;
        }
    }
}

TEST(Wobble, ArmingHoldsOffForTheWobbleDelayTime)
{
    struct Case
    {
        float onsetDelayMs;
        int countdown;
    };
    const Case cases[] = {{0.0f, 0}, {4.9f, 0}, {5.0f, 240}, {1000.0f, 48000}, {3000.0f, 144000}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.onsetDelayMs);
        Wobble wobble;
        wobble.prepare(48000.0);
        const auto s = wobbleAt(5.0f, 50.0f, c.onsetDelayMs);
        settle(wobble, 512, s, 120.0); // the time is taken from the block step

        wobble.armOnset();
        EXPECT_EQ(wobble.getOnsetCountdown(), c.countdown);

        settle(wobble, 100, s, 120.0);
        EXPECT_EQ(wobble.getOnsetCountdown(), std::max(0, c.countdown - 100));
        if (c.countdown == 0)
        {
            EXPECT_EQ(wobble.getOnsetEnvelope(), 1.0f); // no dent in the vibrato
        }
    }
}

TEST(Wobble, OnsetFadesOutHoldsAtTheCentreAndReturns)
{
    constexpr double rate = 48000.0;
    Wobble wobble;
    wobble.prepare(rate);
    const auto s = wobbleAt(5.0f, 50.0f, 1000.0f);
    RampProbe probe{1.0e-5};

    auto run = [&](std::size_t length)
    {
        const auto blockStart = probe.start;
        auto signal = probe.next(length);
        runThrough(wobble, signal, 512, s, 120.0);
        return std::make_pair(blockStart, signal);
    };

    run(24000); // settle, and store the 1000 ms hold-off
    wobble.armOnset();
    ASSERT_EQ(wobble.getOnsetCountdown(), 48000);

    // 25 ms (1200 samples) is one time constant of the fade.
    run(1200);
    EXPECT_NEAR(wobble.getOnsetEnvelope(), std::exp(-1.0), 1e-3);

    // Held off: the delay rests at the centre of its swing, 3 ms + 8 ms = 528 samples, while
    // the 5 Hz LFO keeps turning underneath.
    run(10800);
    const auto [heldStart, held] = run(36000);
    for (std::size_t n = 0; n < held.size(); n += 101)
        ASSERT_NEAR(probe.delayAt(held, heldStart, n), 528.0, 0.5) << n;
    EXPECT_EQ(wobble.getOnsetCountdown(), 0);
    const auto heldEnvelope = wobble.getOnsetEnvelope();
    EXPECT_LT(heldEnvelope, 1e-10f);

    // 200 ms (9600 samples) is one time constant of the return.
    run(9600);
    EXPECT_NEAR(wobble.getOnsetEnvelope(), 1.0 - std::exp(-1.0), 1e-3);

    // Back in full: the delay swings 528 +- 384 samples again, less the 3 ms smoothing.
    const auto [backStart, back] = run(48000);
    double lowest = 1e9, highest = 0.0;
    for (std::size_t n = 0; n < back.size(); ++n)
    {
        lowest = std::min(lowest, probe.delayAt(back, backStart, n));
        highest = std::max(highest, probe.delayAt(back, backStart, n));
    }
    EXPECT_GT(highest - lowest, 2.0 * 384.0 * 0.95);
    EXPECT_LT(highest - lowest, 2.0 * 384.0 + 1.0);
}

TEST(Wobble, SyncedRatesFollowTheTempo)
{
    struct Case
    {
        const char* name;
        double bpm;
        bool sync;
        float fader, rawHz;
        double expectedHz;
    };
    const Case cases[] = {
        {"1/4 at 120 bpm", 120.0, true, (8.0f + 0.5f) / 13.0f, 0.3f, 2.0},
        {"1/32 at 120 bpm", 120.0, true, 0.0f, 0.3f, 16.0},
        {"1/32 at 300 bpm: 40 Hz held at 20", 300.0, true, 0.0f, 0.3f, 20.0},
        {"1/1 at 120 bpm", 120.0, true, 1.0f, 0.3f, 0.5},
        {"sync off: raw rate, fader ignored", 300.0, false, 0.0f, 7.0f, 7.0},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        constexpr double rate = 48000.0;
        Wobble wobble;
        wobble.prepare(rate);
        auto s = wobbleAt(c.rawHz, 50.0f);
        s.sync = c.sync;
        s.rateNormalised = c.fader;
        settle(wobble, 4800, s, c.bpm); // past the 50 ms rate glide

        // 960 samples: 0.4 cycles at 20 Hz and 0.8 at 40 Hz, so the clamp shows.
        const auto phaseBefore = wobble.getLfoPhase();
        settle(wobble, 960, s, c.bpm);
        auto advance = (double)wobble.getLfoPhase() - phaseBefore;
        if (advance < 0.0)
            advance += 1.0;
        EXPECT_NEAR(advance, c.expectedHz * 960.0 / rate, 1e-3);
    }
}

TEST(Wobble, FirstSampleAfterPrepareOrResetTakesTheTargetDelay)
{
    constexpr double rate = 48000.0;
    constexpr double swing = 384.0; // 50 % depth: 8 ms
    Wobble wobble;
    wobble.prepare(rate);
    const auto s = wobbleAt(0.05f, 50.0f);
    RampProbe probe{1.0e-5};

    // After prepare the phase is 0, so the delay starts at the centre, 528 samples, and only
    // grows during the first quarter cycle. A glide from zero would echo the input at once.
    auto first = probe.next(24000);
    runThrough(wobble, first, 512, s, 120.0);
    for (std::size_t n = 0; n < 527; ++n)
        ASSERT_EQ(first.left[n], 0.0f) << n;

    StereoSignal more = probe.next(24000);
    runThrough(wobble, more, 512, s, 120.0);

    const double phase = wobble.getLfoPhase();
    ASSERT_LT(phase, 0.25); // the delay still grows, so nothing new is read early
    wobble.reset();
    EXPECT_EQ(wobble.getLfoPhase(), phase);
    auto targetAt = [&](double n)
    {
        return 144.0 + swing +
               std::sin(2.0 * juce::MathConstants<double>::pi * (phase + n * 0.05 / rate)) * swing;
    };
    const auto target = targetAt(0.0);

    // The lines are empty and the read position starts at the target, so the output stays
    // silent until the first new sample is that far back, then follows the ramp.
    const auto blockStart = probe.start;
    auto afterReset = probe.next(2000);
    runThrough(wobble, afterReset, 512, s, 120.0);
    const auto silentUntil = (std::size_t)std::floor(target) - 1;
    for (std::size_t n = 0; n < silentUntil; ++n)
        ASSERT_EQ(afterReset.left[n], 0.0f) << n;
    // Later the 3 ms smoothing trails the slowly moving target by slope * q / (1 - q).
    const auto n = silentUntil + 200;
    const auto q = std::exp(-1.0 / (0.003 * rate));
    const auto slopeNow = targetAt((double)n + 0.5) - targetAt((double)n - 0.5);
    EXPECT_NEAR(probe.delayAt(afterReset, blockStart, n), targetAt((double)n) - slopeNow * q / (1.0 - q),
                0.1);
}

TEST(Wobble, FullDepthAtTwentyHertzStaysInsideTheLine)
{
    constexpr double rate = 44100.0;
    Wobble wobble;
    wobble.prepare(rate);
    const auto s = wobbleAt(20.0f, 100.0f);
    RampProbe probe{1.0 / 88200.0};

    auto warm = probe.next(8820);
    runThrough(wobble, warm, 512, s, 120.0);
    const auto blockStart = probe.start;
    auto signal = probe.next(88200);
    runThrough(wobble, signal, 512, s, 120.0);

    // 19 ms +- 16 ms, the swing slightly narrowed by the 3 ms smoothing at 20 Hz. A read past
    // the end of the line would wrap round and show as a wrong delay here.
    double lowest = 1e9, highest = 0.0;
    for (std::size_t n = 0; n < signal.size(); ++n)
    {
        const auto d = probe.delayAt(signal, blockStart, n);
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
    }
    EXPECT_GE(lowest, 0.003 * rate - 0.05);
    EXPECT_LE(highest, 0.035 * rate + 0.05);
    EXPECT_GT(highest - lowest, 0.028 * rate);
}

TEST(Wobble, MonoInputGivesIdenticalChannels)
{
    Wobble wobble;
    wobble.prepare(44100.0);
    const auto s = wobbleAt(6.5f, 80.0f, 40.0f);
    StereoSignal signal(testNoise(44100));
    settle(wobble, 512, s, 120.0);
    wobble.armOnset();
    runThrough(wobble, signal, 199, s, 120.0);

    expectIdenticalChannels(signal);
}

TEST(Wobble, ResetClearsTheLinesButKeepsPhaseAndOnset)
{
    Wobble wobble;
    wobble.prepare(48000.0);
    const auto s = wobbleAt(3.0f, 50.0f, 500.0f);
    settle(wobble, 4800, s, 120.0);
    wobble.armOnset();

    StereoSignal loud(testNoise(100)); // reset before any of it comes out (at least 3 ms)
    runThrough(wobble, loud, 512, s, 120.0);
    const auto phase = wobble.getLfoPhase();
    const auto countdown = wobble.getOnsetCountdown();
    const auto envelope = wobble.getOnsetEnvelope();
    wobble.reset();
    EXPECT_EQ(wobble.getLfoPhase(), phase);
    EXPECT_EQ(wobble.getOnsetCountdown(), countdown);
    EXPECT_EQ(wobble.getOnsetEnvelope(), envelope);

    StereoSignal after(9600);
    runThrough(wobble, after, 512, s, 120.0);
    expectSilent(after);
}

TEST(Wobble, NonFiniteInputComesOutAsSilence)
{
    constexpr auto inf = std::numeric_limits<float>::infinity();
    Wobble wobble;
    wobble.prepare(48000.0);
    const auto s = wobbleAt(2.0f, 0.0f); // plain 144-sample delay
    settle(wobble, 14400, s, 120.0);

    StereoSignal signal(1000);
    signal.left[0] = signal.right[0] = std::numeric_limits<float>::quiet_NaN();
    signal.left[10] = signal.right[10] = inf;
    signal.left[20] = -inf;
    signal.right[20] = std::numeric_limits<float>::quiet_NaN();
    signal.left[30] = signal.right[30] = 1.0f;
    runThrough(wobble, signal, 256, s, 120.0);

    for (std::size_t n = 0; n < signal.size(); ++n)
    {
        const auto expected = n == 174 ? 1.0f : 0.0f;
        ASSERT_NEAR(signal.left[n], expected, 2e-3f) << n;
        ASSERT_NEAR(signal.right[n], expected, 2e-3f) << n;
    }
}

TEST(Wobble, ProcessDoesNotAllocate)
{
    Wobble wobble;
    wobble.prepare(48000.0);
    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    block.setSample(0, 0, 1.0f);
    auto s = wobbleAt(2.0f, 100.0f, 300.0f);
    s.sync = true;

    AllocationCounter counter;
    wobble.process(block, s, 140.0);
    wobble.armOnset();
    wobble.process(block, s, 140.0);
    EXPECT_EQ(counter.count(), 0u);
}
