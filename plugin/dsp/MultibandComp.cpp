#include "MultibandComp.h"

#include <cmath>

namespace
{
constexpr float bandGain = 1.9952624f; // +6 dB on every band, applied before detection
constexpr float detectorOffsetDb = 2.5f;
constexpr float gainSlope = -0.4285714f; // 1 - 1 / 1.75
constexpr float kneeDb = 6.0f;
constexpr float dbToNepers = 0.11512925f; // ln(10) / 20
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
    const juce::dsp::ProcessSpec filterSpec{spec.sampleRate, spec.maximumBlockSize, 2};
    using Type = juce::dsp::LinkwitzRileyFilterType;
    const auto setUp = [&](juce::dsp::LinkwitzRileyFilter<float>& filter, Type type, float hz)
    {
        filter.prepare(filterSpec);
        filter.setType(type);
        filter.setCutoffFrequency(hz);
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
    {
        bandSamples.setSize(2, numSamples, false, false, true);
        for (int ch = 0; ch < numChannels; ++ch)
            bandSamples.copyFrom(ch, 0, buffer, ch, 0, numSamples);
    }

    const auto run = [&](juce::dsp::LinkwitzRileyFilter<float>& filter, int bandIndex)
    {
        auto block = juce::dsp::AudioBlock<float>(bandBuffer[(size_t)bandIndex])
                         .getSubsetChannelBlock(0, (size_t)numChannels)
                         .getSubBlock(0, (size_t)numSamples);
        filter.process(juce::dsp::ProcessContextReplacing<float>(block));
    };

    run(lowSplit, 0);
    run(lowAllpass, 0); // gives the low band the upper bands' phase, so the three sum flat
    run(midSplitLow, 1);
    for (int ch = 0; ch < numChannels; ++ch)
        bandBuffer[2].copyFrom(ch, 0, bandBuffer[1], ch, 0, numSamples);
    run(midSplitHigh, 1);
    run(highSplit, 2);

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
        // The mean-square level at which the soft knee begins (3 dB below the threshold).
        const float kneeStartLevel =
            std::pow(10.0f, (settings.thresholdDb - detectorOffsetDb - 0.5f * kneeDb) / 10.0f);

        for (int n = 0; n < numSamples; ++n)
        {
            left[n] *= bandGain;
            float power = left[n] * left[n];
            if (right != nullptr)
            {
                right[n] *= bandGain;
                power += right[n] * right[n];
            }
            power *= powerScale;

            envelope += (power - envelope) * (power > envelope ? settings.attackCoef : settings.releaseCoef);

            // Below the knee the gain is exactly 1: skip the logarithm (the common case when quiet).
            if (envelope + 1.0e-12f > kneeStartLevel)
            {
                const float over =
                    10.0f * std::log10(envelope + 1.0e-12f) + detectorOffsetDb - settings.thresholdDb;
                float gainDb = 0.0f;
                if (2.0f * over > kneeDb)
                    gainDb = gainSlope * over;
                else if (2.0f * over > -kneeDb)
                    gainDb = gainSlope * (over + 0.5f * kneeDb) * (over + 0.5f * kneeDb) / (2.0f * kneeDb);

                // 10^(dB/20) as an exponential, which is cheaper than pow; -100 dB or below is silence.
                const float gain = gainDb > -100.0f ? std::exp(gainDb * dbToNepers) : 0.0f;
                left[n] *= gain;
                if (right != nullptr)
                    right[n] *= gain;
            }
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
