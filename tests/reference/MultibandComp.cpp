#include "reference/MultibandComp.h"

#include "reference/FastMath.h"

#include <cmath>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

namespace
{
constexpr float bandGain = 1.9952624f; // +6 dB on every band, applied before detection
constexpr float detectorOffsetDb = 2.5f;
constexpr float gainSlope = -0.4285714f; // 1 - 1 / 1.75
constexpr float kneeDb = 6.0f;
constexpr float dbToOctaves = 0.16609640f; // log2(10) / 20: decibels of gain to a power of two
constexpr float tenLog10Of2 = 3.01029996f; // 10 log10(x) = this * log2(x)
constexpr float lowSplitHz = 98.3f;
constexpr float highSplitHz = 1660.0f;
} // namespace

MultibandComp::MultibandComp()
{
    // Fixed voicing: threshold dB, attack ms, release ms for the low, mid and high band.
    band[0] = {-21.8f, 156.0f, 364.0f};
    band[1] = {-23.2f, 102.0f, 282.0f};
    band[2] = {-22.0f, 79.5f, 219.0f};

    // Ready at 48 kHz until prepared, so an early block cannot index empty filter state.
    prepare(spec);
}

void MultibandComp::prepare(const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    sampleRate = spec.sampleRate;

    // The bands are always worked on as stereo pairs, whatever channel count prepare is given.
    using Type = LinkwitzRiley::Type;
    const auto setUp = [&](LinkwitzRiley& filter, Type type, float hz)
    {
        filter.setup(type, hz, sampleRate);
        filter.reset();
    };
    setUp(lowSplit, Type::lowpass, lowSplitHz);
    setUp(midSplitLow, Type::highpass, lowSplitHz);
    setUp(midSplitHigh, Type::lowpass, highSplitHz);
    setUp(highSplit, Type::highpass, highSplitHz);
    setUp(lowAllpass, Type::allpass, highSplitHz);

    // The followers run at 0.3 of the voiced times.
    const float samplesPerMs = 0.3f * 0.001f * (float)sampleRate;
    for (auto& b : band)
    {
        b.attackCoef = 1.0f - std::exp(-1.0f / (b.attackMs * samplesPerMs));
        b.releaseCoef = 1.0f - std::exp(-1.0f / (b.releaseMs * samplesPerMs));
        b.envelope = 0.0f;
    }

    for (auto& buffer : bandBuffer)
        buffer.setSize(2, (int)spec.maximumBlockSize);
}

void MultibandComp::reset()
{
    for (auto* filter : {&lowSplit, &midSplitLow, &midSplitHigh, &highSplit, &lowAllpass})
        filter->reset();

    for (auto& b : band)
        b.envelope = 0.0f;
}

void MultibandComp::process(juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = juce::jmin(buffer.getNumChannels(), 2);
    if (numSamples == 0 || numChannels == 0)
        return;

    // Split into three bands. Storage only grows (for a block longer than prepared), never shrinks.
    for (auto& bandSamples : bandBuffer)
        bandSamples.setSize(2, numSamples, false, false, true);

    // All five crossovers in one pass, sample by sample: their recurrences are independent of
    // each other, so the processor works on them side by side. Low band: low-pass, then the
    // all-pass that gives it the upper bands' phase so the three sum flat. Mid: high-pass, then
    // low-pass. High: the mid high-pass's output, high-passed again. The low-pass and high-pass
    // at each split frequency share their first stage.
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const float* in = buffer.getReadPointer(ch);
        float* low = bandBuffer[0].getWritePointer(ch);
        float* mid = bandBuffer[1].getWritePointer(ch);
        float* high = bandBuffer[2].getWritePointer(ch);
        auto sLow = lowSplit.state[(size_t)ch], sAll = lowAllpass.state[(size_t)ch];
        auto sMidLow = midSplitLow.state[(size_t)ch], sMidHigh = midSplitHigh.state[(size_t)ch];
        auto sHigh = highSplit.state[(size_t)ch];

        for (int n = 0; n < numSamples; ++n)
        {
            float belowLow, aboveLow, belowHigh, aboveHigh;
            LinkwitzRiley::tickSplit(lowSplit, midSplitLow, in[n], sLow, sMidLow, belowLow, aboveLow);
            LinkwitzRiley::tickSplit(midSplitHigh, highSplit, aboveLow, sMidHigh, sHigh, belowHigh,
                                     aboveHigh);
            low[n] = lowAllpass.tick(belowLow, sAll);
            mid[n] = belowHigh;
            high[n] = aboveHigh;
        }

        lowSplit.state[(size_t)ch] = sLow;
        lowAllpass.state[(size_t)ch] = sAll;
        midSplitLow.state[(size_t)ch] = sMidLow;
        midSplitHigh.state[(size_t)ch] = sMidHigh;
        highSplit.state[(size_t)ch] = sHigh;
    }

    // Compress each band with its own follower and sum the bands back into the buffer.
    for (int ch = 0; ch < numChannels; ++ch)
        buffer.clear(ch, 0, numSamples);

    const float powerScale = 1.0f / (float)numChannels;
    bool stateIsFinite = true;

    for (size_t b = 0; b < band.size(); ++b)
    {
        auto& settings = band[b];
        float* left = bandBuffer[b].getWritePointer(0);
        float* right = numChannels == 2 ? bandBuffer[b].getWritePointer(1) : nullptr;
        float envelope = settings.envelope;
        const float offsetDb = detectorOffsetDb - settings.thresholdDb;

        // In chunks: the follower runs sample by sample, then the gains for a whole chunk of
        // levels are computed in one loop without branches, which the compiler vectorises.
        constexpr int chunk = 256;
        float levels[chunk];
        for (int start = 0; start < numSamples; start += chunk)
        {
            const int count = std::min(chunk, numSamples - start);
            float* l = left + start;
            float* r = right != nullptr ? right + start : nullptr;

            for (int n = 0; n < count; ++n)
            {
                l[n] *= bandGain;
                float power = l[n] * l[n];
                if (r != nullptr)
                {
                    r[n] *= bandGain;
                    power += r[n] * r[n];
                }
                power *= powerScale;

                envelope +=
                    (power - envelope) * (power > envelope ? settings.attackCoef : settings.releaseCoef);
                levels[n] = envelope;
            }

            for (int n = 0; n < count; ++n)
            {
                // 10 log10 of the mean-square level, over the threshold.
                const float over = tenLog10Of2 * FastMath::log2(levels[n] + 1.0e-12f) + offsetDb;
                const float kneeGainDb =
                    gainSlope * (over + 0.5f * kneeDb) * (over + 0.5f * kneeDb) / (2.0f * kneeDb);
                const float gainDb =
                    2.0f * over > kneeDb ? gainSlope * over : (2.0f * over > -kneeDb ? kneeGainDb : 0.0f);
                // -100 dB or below is silence.
                levels[n] = gainDb > -100.0f ? FastMath::exp2(gainDb * dbToOctaves) : 0.0f;
            }

            for (int n = 0; n < count; ++n)
                l[n] *= levels[n];
            if (r != nullptr)
                for (int n = 0; n < count; ++n)
                    r[n] *= levels[n];
        }

        settings.envelope = envelope;
        stateIsFinite = stateIsFinite && std::isfinite(envelope);

        for (int ch = 0; ch < numChannels; ++ch)
        {
            buffer.addFrom(ch, 0, bandBuffer[b], ch, 0, numSamples);
            // A filter whose state went NaN or infinite keeps producing it, so its last output shows it.
            stateIsFinite = stateIsFinite && std::isfinite(bandBuffer[b].getSample(ch, numSamples - 1));
        }
    }

    // A non-finite input sample would leave the crossovers and followers stuck for good;
    // start them afresh so the next block plays normally again.
    if (!stateIsFinite)
        reset();
}
} // namespace reference
