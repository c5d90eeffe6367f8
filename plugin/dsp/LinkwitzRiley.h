#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// A fourth-order Linkwitz-Riley low-pass, high-pass or all-pass for two channels: the framework's
// juce::dsp::LinkwitzRileyFilter, operation for operation (the same output to the bit), with its
// state held in locals over a block instead of being reloaded through a call per sample. The
// Smash crossovers run five of these on every sample.
class LinkwitzRiley
{
public:
    using Type = juce::dsp::LinkwitzRileyFilterType;

    void setup(Type newType, float cutoffHz, double sampleRate) noexcept
    {
        type = newType;
        g = (float)std::tan(juce::MathConstants<double>::pi * cutoffHz / sampleRate);
        R2 = (float)std::sqrt(2.0);
        h = (float)(1.0 / (1.0 + R2 * g + g * g));
    }

    void reset() noexcept { state = {}; }

    // The state-variable stages' coefficients, for code that runs several filters side by side.
    float getG() const noexcept { return g; }
    float getR2() const noexcept { return R2; }
    float getH() const noexcept { return h; }

    using State = std::array<float, 4>;

    // One sample through the filter with the given state. Callers keep the state in locals over a
    // block so that several filters' independent recurrences can run side by side.
    float tick(float x, State& s) const noexcept
    {
        const auto first = stage(x, s[0], s[1]);
        if (type == Type::allpass)
            return first.low - R2 * first.band + first.high;

        return secondStage(type == Type::lowpass ? first.low : first.high, s);
    }

    // A low-pass and a high-pass at the same cutoff, fed the same input from the same reset, go
    // through the same first stage: it runs once, and both states stay exactly as if each filter
    // had run on its own.
    static void tickSplit(const LinkwitzRiley& lowpass, const LinkwitzRiley& highpass, float x, State& sLow,
                          State& sHigh, float& low, float& high) noexcept
    {
        jassert(lowpass.type == Type::lowpass && highpass.type == Type::highpass);
        jassert(lowpass.g == highpass.g);
        const auto first = lowpass.stage(x, sLow[0], sLow[1]);
        sHigh[0] = sLow[0];
        sHigh[1] = sLow[1];
        low = lowpass.secondStage(first.low, sLow);
        high = highpass.secondStage(first.high, sHigh);
    }

    // Filters one channel's samples in place.
    void process(float* samples, int numSamples, int channel) noexcept
    {
        auto st = state[(size_t)channel];
        for (int i = 0; i < numSamples; ++i)
            samples[i] = tick(samples[i], st);
        state[(size_t)channel] = st;
    }

    std::array<State, 2> state{};

private:
    struct StageOutputs
    {
        float high, band, low;
    };

    // One of the two cascaded state-variable stages, on its two state values.
    StageOutputs stage(float x, float& s1, float& s2) const noexcept
    {
        const float yH = (x - (R2 + g) * s1 - s2) * h;
        const float yB = g * yH + s1;
        s1 = g * yH + yB;
        const float yL = g * yB + s2;
        s2 = g * yB + yL;
        return {yH, yB, yL};
    }

    float secondStage(float x, State& s) const noexcept
    {
        const auto second = stage(x, s[2], s[3]);
        return type == Type::lowpass ? second.low : second.high;
    }

    Type type = Type::lowpass;
    float g = 0.0f, R2 = 1.4142135f, h = 1.0f;
};
