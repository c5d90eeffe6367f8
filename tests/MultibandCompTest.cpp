#include "dsp/MultibandComp.h"
#include "support/AllocationCounter.h"
#include "support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>

namespace
{
using cplx = std::complex<double>;
constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double bandGain = 1.9952624;
constexpr double midThresholdDb = -23.2;

// The crossovers are bilinear (prewarped) images of analog Linkwitz-Riley sections, so their
// response at f is the analog one at s = j tan(pi f / fs) / tan(pi fc / fs).
cplx warped(double hz, double cornerHz)
{
    return {0.0, std::tan(pi * hz / rate) / std::tan(pi * cornerHz / rate)};
}
cplx butterworth(cplx s)
{
    return s * s + std::sqrt(2.0) * s + 1.0;
}
cplx lowpass4(cplx s)
{
    return 1.0 / (butterworth(s) * butterworth(s));
}
cplx highpass4(cplx s)
{
    return (s * s) * (s * s) / (butterworth(s) * butterworth(s));
}
cplx allpass2(cplx s)
{
    return (s * s - std::sqrt(2.0) * s + 1.0) / butterworth(s);
}

struct Bands
{
    cplx low, mid, high;
};
Bands bandResponses(double hz)
{
    const auto a = warped(hz, 98.3), b = warped(hz, 1660.0);
    return {lowpass4(a) * allpass2(b), highpass4(a) * lowpass4(b), highpass4(a) * highpass4(b)};
}

// The static curve: 1.75:1 above threshold with a 6 dB knee.
double curveGainDb(double overDb)
{
    if (2.0 * overDb > 6.0)
        return -0.4285714 * overDb;
    if (2.0 * overDb > -6.0)
        return -0.4285714 * (overDb + 3.0) * (overDb + 3.0) / 12.0;
    return 0.0;
}

MultibandComp preparedComp(int blockSize = 512)
{
    MultibandComp comp;
    comp.prepare({rate, (juce::uint32)blockSize, 2});
    return comp;
}

// Runs `length` samples made by `fill(buffer, firstSample)` through the unit in blocks.
juce::AudioBuffer<float> run(MultibandComp& comp, int channels, int length,
                             const std::function<void(juce::AudioBuffer<float>&, int)>& fill,
                             int blockSize = 512)
{
    juce::AudioBuffer<float> out(channels, length), block(channels, blockSize);
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min(blockSize, length - start);
        block.setSize(channels, n, false, false, true);
        fill(block, start);
        comp.process(block);
        for (int ch = 0; ch < channels; ++ch)
            out.copyFrom(ch, start, block, ch, 0, n);
    }
    return out;
}

// Left sin, right cos: the stereo sum of squares is constant, so the mean-square detector settles
// on the exact power with no ripple.
auto quadrature(double hz, double amplitude)
{
    return [=](juce::AudioBuffer<float>& b, int start)
    {
        for (int n = 0; n < b.getNumSamples(); ++n)
        {
            const double phase = 2.0 * pi * hz * (start + n) / rate;
            b.setSample(0, n, (float)(amplitude * std::sin(phase)));
            b.setSample(1, n, (float)(amplitude * std::cos(phase)));
        }
    };
}

// The same sine on every channel.
auto sine(double hz, double amplitude)
{
    return [=](juce::AudioBuffer<float>& b, int start)
    {
        for (int n = 0; n < b.getNumSamples(); ++n)
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                b.setSample(ch, n, (float)(amplitude * std::sin(2.0 * pi * hz * (start + n) / rate)));
    };
}

// Least-squares complex amplitude of a sine at hz in y[from, to), as p + jq for p sin + q cos.
cplx fitSine(const float* y, int from, int to, double hz)
{
    return Signal::fitSine(y, from, to, 2.0 * pi * hz / rate);
}

double db(double gain)
{
    return 20.0 * std::log10(gain);
}
} // namespace

TEST(MultibandComp, SilenceInGivesSilenceOut)
{
    auto comp = preparedComp();
    const auto zeros = [](juce::AudioBuffer<float>& b, int) { b.clear(); };

    auto out = run(comp, 2, 48000, zeros);
    EXPECT_EQ(out.getMagnitude(0, 48000), 0.0f);

    // After a loud passage and its tail, the followers fall back and silence is silence again.
    run(comp, 2, 48000, sine(200.0, 0.9));
    out = run(comp, 2, 10 * 48000, zeros);
    EXPECT_LT(out.getMagnitude(9 * 48000, 48000), 1e-6f);
    for (int b = 0; b < 3; ++b)
        EXPECT_LT(comp.getEnvelope(b), 1e-9f) << "band " << b;

    // reset() clears filters and followers at once.
    run(comp, 2, 4800, sine(200.0, 0.9));
    comp.reset();
    out = run(comp, 2, 4800, zeros);
    EXPECT_EQ(out.getMagnitude(0, 4800), 0.0f);
}

TEST(MultibandComp, QuietSignalsComeOutSixDecibelsLouderAndFlat)
{
    // At -60 dBFS every band sits far below its knee, so only the band gain and the crossovers'
    // all-pass sum remain.
    for (const double hz : {30.0, 98.3, 400.0, 1660.0, 5000.0, 15000.0})
    {
        SCOPED_TRACE(testing::Message() << hz << " Hz");
        auto comp = preparedComp();
        const double amplitude = 0.001;
        const int length = 48000;
        const auto out = run(comp, 2, length, quadrature(hz, amplitude));

        const cplx expected = bandGain * allpass2(warped(hz, 98.3)) * allpass2(warped(hz, 1660.0));
        const cplx left = fitSine(out.getReadPointer(0), length / 2, length, hz) / amplitude;
        const cplx right =
            fitSine(out.getReadPointer(1), length / 2, length, hz) / (cplx(0.0, 1.0) * amplitude);
        for (const cplx measured : {left, right})
        {
            EXPECT_NEAR(std::abs(measured), bandGain, 1e-4);
            EXPECT_NEAR(std::arg(measured / expected), 0.0, 1e-4);
        }
    }
}

TEST(MultibandComp, MidBandFollowsTheKneeCurve)
{
    const double hz = 400.0;
    const auto response = bandResponses(hz);

    // Detector level relative to the mid band's threshold, and the gain it must produce.
    struct Case
    {
        double overDb, gainDb;
    };
    for (const Case c : {Case{10.0, -4.2857}, Case{3.0, -1.2857}, Case{1.5, -0.7232}, Case{0.0, -0.3214},
                         Case{-3.0, 0.0}, Case{-10.0, 0.0}})
    {
        SCOPED_TRACE(testing::Message() << c.overDb << " dB over");
        ASSERT_NEAR(curveGainDb(c.overDb), c.gainDb, 1e-4);

        // Mean square of the boosted band = (g |M| A)^2 / 2 for the quadrature pair; read with the
        // +2.5 dB offset it must land at threshold + over.
        const double meanSquare = std::pow(10.0, (midThresholdDb + c.overDb - 2.5) / 10.0);
        const double amplitude = std::sqrt(2.0 * meanSquare) / (bandGain * std::abs(response.mid));

        auto comp = preparedComp();
        const int length = 72000; // 1.5 s: the follower's attack is about 31 ms
        const auto out = run(comp, 2, length, quadrature(hz, amplitude));

        EXPECT_NEAR(10.0 * std::log10(comp.getEnvelope(1)), 10.0 * std::log10(meanSquare), 0.01);

        // Undo the band gain and the other two bands (left at unity) to see the mid band's gain.
        const cplx total = fitSine(out.getReadPointer(0), length - 12000, length, hz) / amplitude;
        const cplx midGain = (total / bandGain - response.low - response.high) / response.mid;
        EXPECT_NEAR(db(std::abs(midGain)), c.gainDb, 0.01);
        EXPECT_NEAR(std::arg(midGain), 0.0, 1e-3);
    }
}

TEST(MultibandComp, IdenticalChannelsStayIdenticalAndMatchAMonoBuffer)
{
    juce::Random random(3);
    std::vector<float> noise(48000);
    for (auto& v : noise)
        v = 0.5f * (random.nextFloat() * 2.0f - 1.0f);
    const auto fill = [&](juce::AudioBuffer<float>& b, int start)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.copyFrom(ch, 0, noise.data() + start, b.getNumSamples());
    };

    auto stereoComp = preparedComp();
    auto monoComp = preparedComp();
    const auto stereo = run(stereoComp, 2, 48000, fill);
    const auto mono = run(monoComp, 1, 48000, fill);

    // (x^2 + x^2) / 2 for two equal channels is x^2 / 1 for one: same detector, same result.
    for (int n = 0; n < 48000; ++n)
    {
        ASSERT_EQ(stereo.getSample(0, n), stereo.getSample(1, n)) << n;
        ASSERT_EQ(stereo.getSample(0, n), mono.getSample(0, n)) << n;
    }
}

TEST(MultibandComp, MonoSineIsDetectedOnItsOneChannel)
{
    // A single sine's square swings between 0 and twice its mean. The follower rises with the
    // attack coefficient and falls with the slower release one, so it settles above the mean
    // square where ca * E[(p - e)+] = cr * E[(e - p)+]. With p = P (1 - cos) and e = u P this is
    // (ca - cr) A(u) = cr (u - 1), A(u) = (sqrt(1 - c^2) - c acos(c)) / pi with c = u - 1.
    const double ca = 1.0 - std::exp(-1.0 / (102.0 * 0.3e-3 * rate));
    const double cr = 1.0 - std::exp(-1.0 / (282.0 * 0.3e-3 * rate));
    double lo = 1.0, hi = 2.0;
    for (int i = 0; i < 60; ++i)
    {
        const double u = 0.5 * (lo + hi), c = u - 1.0;
        const double balance = (ca - cr) * (std::sqrt(1.0 - c * c) - c * std::acos(c)) / pi - cr * (u - 1.0);
        (balance > 0.0 ? lo : hi) = u;
    }
    const double rideDb = 10.0 * std::log10(lo);
    ASSERT_NEAR(rideDb, 1.17, 0.05);

    const double hz = 400.0;
    const auto response = bandResponses(hz);
    const double meanSquare = std::pow(10.0, (midThresholdDb + 10.0 - 2.5) / 10.0);
    // One channel, K = 1: the mean square of the boosted band is (g |M| A)^2 / 2.
    const double amplitude = std::sqrt(2.0 * meanSquare) / (bandGain * std::abs(response.mid));

    auto comp = preparedComp();
    const int length = 72000;
    const auto out = run(comp, 1, length, sine(hz, amplitude));

    EXPECT_NEAR(10.0 * std::log10(comp.getEnvelope(1)), 10.0 * std::log10(meanSquare) + rideDb, 0.01);
    const cplx total = fitSine(out.getReadPointer(0), length - 12000, length, hz) / amplitude;
    const cplx midGain = (total / bandGain - response.low - response.high) / response.mid;
    EXPECT_NEAR(db(std::abs(midGain)), curveGainDb(10.0 + rideDb), 0.01);
}

TEST(MultibandComp, BlockLengthDoesNotChangeTheResult)
{
    // Prepared for 512; blocks shorter, odd and four times longer must all give the same signal.
    const auto fill = [](juce::AudioBuffer<float>& b, int start)
    {
        for (int n = 0; n < b.getNumSamples(); ++n)
        {
            const double t = (start + n) / rate;
            const float v =
                (float)(0.4 * std::sin(2.0 * pi * 60.0 * t) + 0.3 * std::sin(2.0 * pi * 700.0 * t) +
                        0.2 * std::sin(2.0 * pi * 5000.0 * t));
            b.setSample(0, n, v);
            b.setSample(1, n, -0.5f * v);
        }
    };
    auto reference = preparedComp();
    const auto expected = run(reference, 2, 24000, fill);

    for (const int blockSize : {1, 37, 511, 2048})
    {
        auto comp = preparedComp();
        const auto out = run(comp, 2, 24000, fill, blockSize);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 24000; ++n)
                ASSERT_NEAR(out.getSample(ch, n), expected.getSample(ch, n), 1e-6f)
                    << "block " << blockSize << " channel " << ch << " sample " << n;
    }
}

TEST(MultibandComp, ProcessDoesNotAllocateWithinThePreparedSize)
{
    auto comp = preparedComp(512);
    // Sized through setSize like the unit's own buffers: the sized constructor books a smaller
    // channel table, so growing back after a shrink would reallocate the test's buffer.
    juce::AudioBuffer<float> stereo, mono;
    stereo.setSize(2, 512);
    mono.setSize(1, 512);
    stereo.clear();
    mono.clear();
    stereo.setSample(0, 0, 1.0f);

    AllocationCounter counter;
    for (const int n : {512, 100, 1, 333, 512})
    {
        stereo.setSize(2, n, false, false, true);
        mono.setSize(1, n, false, false, true);
        comp.process(stereo);
        comp.process(mono);
    }
    EXPECT_EQ(counter.count(), 0u);
}

TEST(MultibandComp, RecoversFromNonFiniteInput)
{
    const auto fill = [](juce::AudioBuffer<float>& b, int start)
    {
        for (int n = 0; n < b.getNumSamples(); ++n)
        {
            const double t = (start + n) / rate;
            const float v =
                (float)(0.3 * std::sin(2.0 * pi * 60.0 * t) + 0.3 * std::sin(2.0 * pi * 400.0 * t) +
                        0.2 * std::sin(2.0 * pi * 4000.0 * t));
            b.setSample(0, n, v);
            b.setSample(1, n, v);
        }
    };
    const int blockSize = 512, badBlock = 3, badSample = 200;

    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(bad);
        auto hit = preparedComp(blockSize);
        auto clean = preparedComp(blockSize);
        int block = 0;
        const auto hitOut = run(
            hit, 2, 3 * 48000,
            [&](juce::AudioBuffer<float>& b, int start)
            {
                fill(b, start);
                if (block++ == badBlock)
                    b.setSample(1, badSample, bad);
            },
            blockSize);
        const auto cleanOut = run(clean, 2, 3 * 48000, fill, blockSize);

        // From the next block on, the output is finite; the followers start again from zero and
        // have caught up with the undisturbed unit well within two seconds.
        for (int ch = 0; ch < 2; ++ch)
        {
            for (int n = (badBlock + 1) * blockSize; n < 3 * 48000; ++n)
                ASSERT_TRUE(std::isfinite(hitOut.getSample(ch, n))) << n;
            for (int n = 2 * 48000; n < 3 * 48000; ++n)
                ASSERT_NEAR(hitOut.getSample(ch, n), cleanOut.getSample(ch, n), 1e-4f) << n;
        }
    }
}

// The crossovers are the framework's Linkwitz-Riley filters computed in a tighter loop: the
// same output, to the bit, for every type.
TEST(MultibandComp, CrossoversMatchTheFrameworkFilters)
{
    juce::Random random(11);
    for (const auto type :
         {juce::dsp::LinkwitzRileyFilterType::lowpass, juce::dsp::LinkwitzRileyFilterType::highpass,
          juce::dsp::LinkwitzRileyFilterType::allpass})
    {
        for (const float cutoff : {98.3f, 1660.0f})
        {
            juce::dsp::LinkwitzRileyFilter<float> reference;
            reference.prepare({44100.0, 300, 2});
            reference.setType(type);
            reference.setCutoffFrequency(cutoff);
            LinkwitzRiley ours;
            ours.setup(type, cutoff, 44100.0);

            juce::AudioBuffer<float> a(2, 300), b(2, 300);
            for (int block = 0; block < 5; ++block)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 300; ++i)
                        a.setSample(c, i, random.nextFloat() * 2.0f - 1.0f);
                b.makeCopyOf(a);
                juce::dsp::AudioBlock<float> blockA(a);
                reference.process(juce::dsp::ProcessContextReplacing<float>(blockA));
                for (int c = 0; c < 2; ++c)
                    ours.process(b.getWritePointer(c), 300, c);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 300; ++i)
                        ASSERT_EQ(a.getSample(c, i), b.getSample(c, i));
            }
        }
    }
}

TEST(MultibandComp, SharedFirstStageSplitMatchesTheFrameworkFilters)
{
    juce::Random random(12);
    juce::dsp::LinkwitzRileyFilter<float> lowRef, highRef;
    for (auto* f : {&lowRef, &highRef})
    {
        f->prepare({44100.0, 1, 1});
        f->setCutoffFrequency(98.3f);
    }
    lowRef.setType(juce::dsp::LinkwitzRileyFilterType::lowpass);
    highRef.setType(juce::dsp::LinkwitzRileyFilterType::highpass);

    LinkwitzRiley low, high;
    low.setup(LinkwitzRiley::Type::lowpass, 98.3f, 44100.0);
    high.setup(LinkwitzRiley::Type::highpass, 98.3f, 44100.0);
    LinkwitzRiley::State sLow{}, sHigh{};

    for (int i = 0; i < 2000; ++i)
    {
        const float x = random.nextFloat() * 2.0f - 1.0f;
        float lowOut, highOut;
        LinkwitzRiley::tickSplit(low, high, x, sLow, sHigh, lowOut, highOut);
        ASSERT_EQ(lowOut, lowRef.processSample(0, x)) << i;
        ASSERT_EQ(highOut, highRef.processSample(0, x)) << i;
    }
}
