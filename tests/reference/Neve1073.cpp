#include "reference/Neve1073.h"

#include "reference/FastMath.h"

#include <cmath>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

void Neve1073::prepare(double newSampleRate, int maximumBlockSize)
{
    spec = {newSampleRate, (juce::uint32)juce::jmax(1, maximumBlockSize), 2};
    sampleRate = newSampleRate;

    lowShelf.reset();
    highShelf.reset();
    dcBlock.reset();

    splitCoef = 1.0f - std::exp(-1570.7964f / (float)newSampleRate); // 250 Hz one-pole
    splitState[0] = splitState[1] = 0.0f;

    const int ramp = (int)std::floor(0.03 * newSampleRate);
    driveSmooth.reset(ramp);
    outputSmooth.reset(ramp);
    driveSmooth.setCurrentAndTargetValue(1.9054607f);
    outputSmooth.setCurrentAndTargetValue(0.40052617f);

    updateFilters(0.35f);
}

void Neve1073::updateFilters(float amount)
{
    using Design = juce::dsp::IIR::ArrayCoefficients<double>;
    const float p = amount;

    const auto lowGain = (double)juce::Decibels::decibelsToGain(0.3f * p);
    const auto highGain = (double)juce::Decibels::decibelsToGain(0.4f * p);

    lowShelf.setCoefficients(Design::makeLowShelf(sampleRate, 70.0, 0.7, lowGain));
    highShelf.setCoefficients(Design::makeHighShelf(sampleRate, highShelfHz(sampleRate), 0.7, highGain));
    dcBlock.setCoefficients(Design::makeHighPass(sampleRate, 8.0));
}

double Neve1073::highShelfHz(double rate) noexcept
{
    // At 24 kHz and above the shelf sits at 12 kHz. Below, 12 kHz would lie at or above the
    // Nyquist frequency, where the design's poles leave the unit circle; it moves down instead.
    return rate >= 24000.0 ? 12000.0 : juce::jmin(12000.0, 0.45 * rate);
}

float Neve1073::driveFor(float amount) noexcept
{
    return juce::Decibels::decibelsToGain(16.0f * amount);
}

float Neve1073::outputFor(float amount) noexcept
{
    const float p = amount;
    const float shape = std::sin(juce::jmin(2.0f * p, 1.0f) * juce::MathConstants<float>::halfPi);
    return shape * juce::Decibels::decibelsToGain(-15.9f * p + 2.0f * p * p - 2.5f * (1.0f - p));
}

void Neve1073::setTargets(float amount) noexcept
{
    driveSmooth.setTargetValue(driveFor(amount));
    outputSmooth.setTargetValue(outputFor(amount));
}

void Neve1073::process(juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    auto* left = buffer.getWritePointer(0);
    auto* right = buffer.getWritePointer(1);

    for (int c = 0; c < 2; ++c)
    {
        lowShelf.process(c == 0 ? left : right, numSamples, c);
        highShelf.process(c == 0 ? left : right, numSamples, c);
    }
    float sL = splitState[0], sR = splitState[1];
    const float a = splitCoef;

    // Low band saturates asymmetrically (the squared term), the high band symmetrically and gently.
    auto shape = [](float x, float& state, float coef)
    {
        state += (x - state) * coef;
        const float low = state;
        const float high = x - low;
        return FastMath::tanh(0.7f * (low + 0.17f * low * low)) / 0.7f + 2.0f * FastMath::tanh(0.5f * high);
    };

    for (int i = 0; i < numSamples; ++i)
    {
        const float d = driveSmooth.getNextValue();
        const float o = outputSmooth.getNextValue();
        left[i] = shape(left[i] * d, sL, a) * o;
        right[i] = shape(right[i] * d, sR, a) * o;
    }

    // A non-finite input must not leave the split stuck forever.
    splitState[0] = std::isfinite(sL) ? sL : 0.0f;
    splitState[1] = std::isfinite(sR) ? sR : 0.0f;

    dcBlock.process(left, numSamples, 0);
    dcBlock.process(right, numSamples, 1);
}
} // namespace reference
