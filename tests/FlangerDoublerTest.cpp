#include "dsp/FlangerDoubler.h"
#include "support/AllocationCounter.h"
#include "support/EffectRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
using Settings = FlangerDoubler::Settings;

Settings constantDelay(bool doubler, float manualPercent, float regenPercent = 0.0f)
{
    Settings s;
    s.doubler = doubler;
    s.manualPercent = manualPercent;
    s.widthPercent = 0.0f;
    s.regenPercent = regenPercent;
    s.mixPercent = 100.0f;
    return s;
}

// The wet output of one pass through a constant delay of delaySamples: linear interpolation
// between the two taps around it, the 6 kHz one-pole, then the tanh(1.2 x) / 1.2 saturation.
// With regen above 0 it holds until the first repeat comes round.
std::vector<double> onePass(const std::vector<float>& input, double delaySamples, double sampleRate)
{
    const auto k = std::exp(-2.0 * juce::MathConstants<double>::pi * 6000.0 / sampleRate);
    const auto whole = (long)std::floor(delaySamples);
    const auto frac = delaySamples - (double)whole;
    auto at = [&](long n) { return n >= 0 && n < (long)input.size() ? (double)input[(std::size_t)n] : 0.0; };

    std::vector<double> out(input.size(), 0.0);
    double lowpass = 0.0;
    for (long n = 0; n < (long)input.size(); ++n)
    {
        const auto d = (1.0 - frac) * at(n - whole) + frac * at(n - whole - 1);
        lowpass += (d - lowpass) * (1.0 - k);
        out[(std::size_t)n] = std::tanh(1.2 * lowpass) / 1.2;
    }
    return out;
}

void expectImpulsePass(const std::vector<float>& output, double delaySamples, double sampleRate,
                       const char* what)
{
    std::vector<float> impulse(output.size(), 0.0f);
    impulse[0] = 1.0f;
    const auto expected = onePass(impulse, delaySamples, sampleRate);
    for (std::size_t n = 0; n < output.size(); ++n)
        ASSERT_NEAR(output[n], expected[n], 1e-4) << what << " at sample " << n;
}
} // namespace

struct ConstantDelayCase
{
    bool doubler;
    float manualPercent;
    double sampleRate;
    double delaySamples;
};

TEST(FlangerDoubler, ImpulseThroughConstantDelayArrivesFilteredAndSaturated)
{
    const ConstantDelayCase cases[] = {
        {false, 0.0f, 44100.0, 13.23},   // 0.3 ms, the shortest flanger delay
        {false, 100.0f, 48000.0, 384.0}, // 8 ms, the longest flanger delay
        {true, 0.0f, 48000.0, 480.0},    // 10 ms, the shortest doubler delay
        {true, 100.0f, 44100.0, 2646.0}, // 60 ms, the longest doubler delay
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << (c.doubler ? "doubler" : "flanger") << " manual "
                                        << c.manualPercent << " at " << c.sampleRate);
        FlangerDoubler fx;
        fx.prepare(c.sampleRate);
        const auto settings = constantDelay(c.doubler, c.manualPercent);
        settle(fx, (std::size_t)(0.2 * c.sampleRate), settings);

        const auto length = (std::size_t)c.delaySamples + 64;
        StereoSignal signal(length);
        signal.left[0] = signal.right[0] = 1.0f;
        runThrough(fx, signal, 256, settings);

        expectImpulsePass(signal.left, c.delaySamples, c.sampleRate, "left");
        expectImpulsePass(signal.right, c.delaySamples, c.sampleRate, "right");
    }
}

TEST(FlangerDoubler, MixZeroPassesTheInputExactly)
{
    FlangerDoubler fx;
    fx.prepare(48000.0);
    Settings s;
    s.doubler = false;
    s.speedHz = 3.0f;
    s.widthPercent = 100.0f;
    s.regenPercent = 95.0f;
    s.mixPercent = 0.0f;
    settle(fx, 4800, s);

    const auto input = testNoise(48000);
    StereoSignal signal(input);
    signal.right = testNoise(48000, 0.5f, 7);
    const auto inputRight = signal.right;
    runThrough(fx, signal, 333, s);

    for (std::size_t n = 0; n < input.size(); ++n)
    {
        ASSERT_EQ(signal.left[n], input[n]) << n;
        ASSERT_EQ(signal.right[n], inputRight[n]) << n;
    }
}

TEST(FlangerDoubler, MaximumRegenDecaysWithSilenceIn)
{
    struct Case
    {
        const char* name;
        Settings settings;
        double longestDelayMs;
    };
    Settings doubler = constantDelay(true, 100.0f, 95.0f);
    Settings sweptFlanger;
    sweptFlanger.doubler = false;
    sweptFlanger.speedHz = 2.0f;
    sweptFlanger.widthPercent = 100.0f;
    sweptFlanger.regenPercent = 95.0f;
    sweptFlanger.mixPercent = 100.0f;
    const Case cases[] = {{"doubler 60 ms", doubler, 60.0}, {"swept flanger", sweptFlanger, 8.0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        constexpr double rate = 48000.0;
        FlangerDoubler fx;
        fx.prepare(rate);
        settle(fx, 9600, c.settings);

        const auto burst = (std::size_t)(0.5 * rate), tail = (std::size_t)(3.0 * rate);
        StereoSignal signal(burst + tail);
        for (std::size_t n = 0; n < burst; ++n)
            signal.left[n] = signal.right[n] =
                0.5f * (float)std::sin(2.0 * juce::MathConstants<double>::pi * 200.0 * (double)n / rate);
        runThrough(fx, signal, 512, c.settings);

        // A window longer than the longest delay reads only what it or the window before wrote.
        // The interpolation, the one-pole and the saturation never raise a peak and the regen
        // scales each pass by 0.95, so window peaks cannot grow. Over the tail they must fall by
        // at least 0.95 per two windows, a generous allowance for what the one-pole carries
        // across a window edge.
        const auto window = (std::size_t)std::ceil(c.longestDelayMs * 0.001 * rate) + 2;
        std::vector<float> peaks;
        for (auto start = burst; start + window <= signal.size(); start += window)
        {
            float peak = 0.0f;
            for (auto n = start; n < start + window; ++n)
                peak = std::max({peak, std::abs(signal.left[n]), std::abs(signal.right[n])});
            peaks.push_back(peak);
        }

        ASSERT_GT(peaks.front(), 0.1f);
        for (std::size_t w = 1; w < peaks.size(); ++w)
            ASSERT_LE(peaks[w], peaks[w - 1]) << "window " << w;
        const auto passes = (double)(peaks.size() - 1) / 2.0;
        EXPECT_LE(peaks.back(), peaks.front() * std::pow(0.95, passes));
    }
}

TEST(FlangerDoubler, MonoInputGivesIdenticalChannels)
{
    FlangerDoubler fx;
    fx.prepare(44100.0);
    Settings s; // defaults: swept doubler with regen and half mix
    s.speedHz = 5.0f;
    StereoSignal signal(testNoise(44100));
    runThrough(fx, signal, 177, s);

    expectIdenticalChannels(signal);
}

TEST(FlangerDoubler, ResetClearsTheLinesButKeepsTheLfoPhase)
{
    constexpr double rate = 48000.0;
    FlangerDoubler fx;
    fx.prepare(rate);
    auto s = constantDelay(true, 100.0f, 60.0f); // 60 ms, echo 2880 samples after its source
    s.speedHz = 1.5f;
    settle(fx, 4800, s);

    StereoSignal before(testNoise(2000));
    runThrough(fx, before, 500, s);

    // The LFO runs at fdSpeed whatever the width: 6800 samples at 1.5 Hz.
    const auto phase = fx.getLfoPhase();
    EXPECT_NEAR(phase, std::fmod(6800.0 * 1.5 / rate, 1.0), 2e-3);

    fx.reset();
    EXPECT_EQ(fx.getLfoPhase(), phase);

    StereoSignal after(rate);
    runThrough(fx, after, 512, s);
    expectSilent(after);
}

TEST(FlangerDoubler, NonFiniteInputEntersTheLineAsSilence)
{
    constexpr double rate = 44100.0;
    constexpr auto inf = std::numeric_limits<float>::infinity();
    FlangerDoubler fx;
    fx.prepare(rate);
    const auto s = constantDelay(false, 0.0f); // 13.23 samples, no regen
    settle(fx, 8820, s);

    std::vector<float> input(600, 0.5f);
    const std::size_t hazardAt[] = {100, 200, 300};
    input[100] = std::numeric_limits<float>::quiet_NaN();
    input[200] = inf;
    input[300] = -inf;

    StereoSignal signal(input);
    runThrough(fx, signal, 256, s);

    // The wet path treats each hazard as a zero sample; only the hazard's own sample, which
    // the dry path carries, is not finite.
    auto asSilence = input;
    for (auto n : hazardAt)
        asSilence[n] = 0.0f;
    const auto expected = onePass(asSilence, 13.23, rate);
    for (std::size_t n = 0; n < input.size(); ++n)
    {
        if (std::find(std::begin(hazardAt), std::end(hazardAt), n) != std::end(hazardAt))
            continue;
        ASSERT_NEAR(signal.left[n], expected[n], 1e-4) << n;
        ASSERT_NEAR(signal.right[n], expected[n], 1e-4) << n;
    }
}

TEST(FlangerDoubler, RecoversFromInputThatOverflowsTheFeedbackFilter)
{
    constexpr double rate = 44100.0;
    constexpr auto biggest = std::numeric_limits<float>::max();
    FlangerDoubler fx;
    fx.prepare(rate);
    const auto s = constantDelay(false, 0.0f, 95.0f); // 13.23 samples, strongest feedback
    settle(fx, 8820, s);

    // A run of the largest floats and then their negatives drives the one-pole past the float
    // range; inf or NaN left in its state would circulate for good.
    const std::size_t hazards = 32;
    StereoSignal signal((std::size_t)rate);
    for (std::size_t n = 0; n < hazards; ++n)
        signal.left[n] = signal.right[n] = n < hazards / 2 ? biggest : -biggest;
    runThrough(fx, signal, 256, s);

    for (auto n = hazards; n < signal.size(); ++n)
    {
        ASSERT_TRUE(std::isfinite(signal.left[n]) && std::isfinite(signal.right[n])) << n;
        ASSERT_LE(std::abs(signal.left[n]), 1.0f / 1.2f) << n;
    }
    EXPECT_LT(std::abs(signal.left.back()), 1e-30f);
    EXPECT_LT(std::abs(signal.right.back()), 1e-30f);

    // And the unit answers an impulse as a fresh one does, up to the first repeat.
    StereoSignal probe(26);
    probe.left[0] = probe.right[0] = 1.0f;
    runThrough(fx, probe, 256, s);
    expectImpulsePass(probe.left, 13.23, rate, "left");
    expectImpulsePass(probe.right, 13.23, rate, "right");
}

TEST(FlangerDoubler, ProcessDoesNotAllocate)
{
    FlangerDoubler fx;
    fx.prepare(48000.0);
    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    block.setSample(0, 0, 1.0f);

    AllocationCounter counter;
    fx.process(block, Settings{});
    EXPECT_EQ(counter.count(), 0u);
}
