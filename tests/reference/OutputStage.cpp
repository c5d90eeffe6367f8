/*
 * Zeroes non-finite samples, derives filter values and a bounded tempo, and limits stereo peaks.
 * The helpers keep no state, while Limiter carries its gain from one block to the next. Its
 * prepare sets the smoothing for the sample rate and must come before process, which scales both
 * channels by one shared gain and then soft-clips.
 */
#include "reference/OutputStage.h"

#include "reference/FastMath.h"

#include <cmath>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

namespace OutputStage
{
CutoffSettings cutoffSettings(float cutoffPercent, double sampleRate) noexcept
{
    const float u = cutoffPercent / 100.0f;
    // The sweep is exponential: 0 gives 40 Hz, 50 about 894 Hz and 100 gives 20 kHz, or 19845 Hz
    // at 44.1 kHz, where the cap is lower.
    return {juce::jmin(40.0f * std::pow(500.0f, u), (float)(0.45 * sampleRate)), 0.1f + 0.25f * (1.0f - u),
            1.0f + 0.8f * (1.0f - u)};
}

bool silenceNonFinite(float* const* channels, int numChannels, int numSamples) noexcept
{
    bool found = false;
    for (int c = 0; c < numChannels; ++c)
    {
        float* x = channels[c];
        for (int n = 0; n < numSamples; ++n)
        {
            if (!std::isfinite(x[n]))
            {
                x[n] = 0.0f;
                found = true;
            }
        }
    }
    return found;
}

double tempoFrom(juce::AudioPlayHead* playHead)
{
    if (playHead != nullptr)
    {
        if (const auto position = playHead->getPosition())
        {
            if (const auto bpm = position->getBpm(); bpm && std::isfinite(*bpm))
                return juce::jlimit(20.0, 300.0, *bpm);
        }
    }
    // Reached without a play head, a position or a finite tempo.
    return 120.0;
}

void Limiter::prepare(double sampleRate) noexcept
{
    gain = 1.0f;
    attack = 1.0f - std::exp(-1.0f / (float)(0.0015 * sampleRate));
    release = 1.0f - std::exp(-1.0f / (float)(0.1 * sampleRate));
}

void Limiter::process(float* left, float* right, int numSamples) noexcept
{
    auto softClip = [](float y)
    {
        const float magnitude = std::abs(y);
        if (!(magnitude > 0.9f))
            return y;
        return std::copysign(0.9f + 0.08f * FastMath::tanh((magnitude - 0.9f) / 0.08f), y);
    };

    float g = gain;
    for (int i = 0; i < numSamples; ++i)
    {
        const float peak = juce::jmax(std::abs(left[i]), std::abs(right[i]));
        const float target = peak > 0.98f ? 0.98f / peak : 1.0f;
        // A peak of 1.96 asks for a gain of 0.5, but g closes in with a 1.5 ms time constant, so
        // the first samples overshoot and softClip bends them.
        g += (target - g) * (g > target ? attack : release);
        left[i] = softClip(left[i] * g);
        right[i] = softClip(right[i] * g);
    }

    // A non-finite sample must not leave the gain stuck at NaN.
    gain = std::isfinite(g) ? g : 1.0f;
}
} // namespace OutputStage
} // namespace reference
