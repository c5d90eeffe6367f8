#pragma once

#include "LinkwitzRiley.h"
#include "Simd.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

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

    // One state-variable stage (half of a fourth-order Linkwitz-Riley filter) on four lanes.
    struct Stage
    {
        simd::Float4 s1, s2;
    };

    // The crossovers run as four stages of four lanes each, both channels at once: the 98.3 Hz
    // input stage (twice over, so its low and high outputs come out side by side), the 98.3 Hz
    // low-pass and high-pass second stages, the 1660 Hz input stage beside the low band's all-pass,
    // and the 1660 Hz low-pass and high-pass second stages.
    std::array<Stage, 4> stages;
    float lowG = 0.0f, lowH = 1.0f, highG = 0.0f, highH = 1.0f, r2 = 1.4142135f;

    // The band followers' coefficients and levels, in the lanes {mid, high, low, low}.
    struct Follower
    {
        simd::Float4 attack, release, powerScale, envelope;
    };

    // Splits a chunk into the bands and runs the followers on them, writing their levels.
    void splitBands(const float* inL, const float* inR, float* bands, float* levels, int count,
                    Follower& follower) noexcept;

    juce::dsp::ProcessSpec spec{48000.0, 512, 2};
    std::array<Band, 3> band;
    double sampleRate = 48000.0;
};
