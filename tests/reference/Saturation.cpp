#include "reference/Saturation.h"

#include "reference/FastMath.h"

#include <cmath>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

void Saturation::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();

    const int rampSamples = (int)std::floor(0.02 * sampleRate);
    for (auto* smoother : {&driveSmooth, &makeupSmooth, &toneSmooth, &mixSmooth})
        smoother->reset(rampSamples);

    // The parameters' defaults: 6 dB of drive, neutral tone, fully wet.
    driveSmooth.setCurrentAndTargetValue(1.9952624f);
    makeupSmooth.setCurrentAndTargetValue(0.6426877f);
    toneSmooth.setCurrentAndTargetValue(0.0f);
    mixSmooth.setCurrentAndTargetValue(1.0f);
}

void Saturation::reset()
{
    toneLowpass[0] = 0.0f;
    toneLowpass[1] = 0.0f;
}

void Saturation::setParams(float driveDb, float tone, float mix)
{
    // Compensation follows 0.64 of the drive's decibels, so each dB of drive adds 0.36 dB of level.
    driveSmooth.setTargetValue(juce::Decibels::decibelsToGain(driveDb));
    makeupSmooth.setTargetValue(juce::Decibels::decibelsToGain(-0.64f * driveDb));
    toneSmooth.setTargetValue(tone);
    mixSmooth.setTargetValue(mix);
}

void Saturation::process(juce::AudioBuffer<float>& buffer)
{
    const int numChannels = buffer.getNumChannels();
    const int numSamples = buffer.getNumSamples();
    const float a = std::exp(-2.0f * juce::MathConstants<float>::pi * 800.0f / (float)sampleRate);

    // Taking write pointers also marks the buffer as not clear.
    float* const* channels = buffer.getArrayOfWritePointers();
    float lp[2] = {toneLowpass[0], toneLowpass[1]};

    for (int n = 0; n < numSamples; ++n)
    {
        const float g = driveSmooth.getNextValue();
        const float m = makeupSmooth.getNextValue();
        const float t = 0.7f * toneSmooth.getNextValue();
        const float w = mixSmooth.getNextValue();

        for (int k = 0; k < numChannels; ++k)
        {
            float& state = lp[k == 0 ? 0 : 1];
            const float x = channels[k][n];

            // -0.093 makes the curve asymmetric (even harmonics); +0.09273 = tanh(0.093) puts zero
            // back at zero and 1.0087 restores unit slope there.
            const float s = (FastMath::tanh(x * g - 0.093f) + 0.09273f) * 1.0087f * m;

            state += (s - state) * (1.0f - a);
            // A NaN sample would otherwise live on in the low-pass and silence the unit for good.
            if (!std::isfinite(state))
                state = 0.0f;

            const float high = s - state;
            const float toned = state * (1.0f - t) + high * (1.0f + t);
            channels[k][n] = x * (1.0f - w) + toned * w;
        }
    }

    toneLowpass[0] = lp[0];
    toneLowpass[1] = lp[1];
}
} // namespace reference
