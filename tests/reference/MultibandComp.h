#pragma once

#include "reference/LinkwitzRiley.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

// "Smash": a fixed three-band compressor (splits at 98.3 Hz and 1660 Hz, +6 dB per band,
// 1.75:1 with a 6 dB soft knee). Louder than bypass by design.
class MultibandComp
{
public:
    MultibandComp();

    void prepare(const juce::dsp::ProcessSpec& newSpec);
    void reset();
    void process(juce::AudioBuffer<float>& buffer);

    // Mean-square detector level of band 0 (low), 1 (mid) or 2 (high), before the detector offset.
    float getEnvelope(int bandIndex) const { return band[(size_t)bandIndex].envelope; }

private:
    struct Band
    {
        float thresholdDb, attackMs, releaseMs;
        float attackCoef = 0.0f, releaseCoef = 0.0f;
        float envelope = 0.0f; // mean-square level
    };

    juce::dsp::ProcessSpec spec{48000.0, 512, 2};
    LinkwitzRiley lowSplit, midSplitLow, midSplitHigh, highSplit, lowAllpass;
    std::array<juce::AudioBuffer<float>, 3> bandBuffer;
    std::array<Band, 3> band;
    double sampleRate = 48000.0;
};
} // namespace reference
