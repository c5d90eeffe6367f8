#include "reference/FlangerDoubler.h"

#include "reference/DelayTap.h"

#include "reference/FastMath.h"

#include <algorithm>
#include <cmath>
#include <utility>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

namespace
{
struct Voicing
{
    float baseMs, rangeMs;
};

constexpr Voicing flangerVoicing{0.3f, 7.7f};
constexpr Voicing doublerVoicing{10.0f, 50.0f};

float finiteOr(float value, float fallback) noexcept
{
    return std::isfinite(value) ? value : fallback;
}
} // namespace

void FlangerDoubler::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    // 90 ms holds the longest doubler delay (60 ms) with room to spare.
    lineLength = (int)(0.09 * sampleRate) + 8;
    lineL.assign((size_t)lineLength, 0.0f);
    lineR.assign((size_t)lineLength, 0.0f);
    writePos = 0;
    lfoPhase = 0.0f;
    lowpassL = lowpassR = 0.0f;

    const auto rampSteps = (int)std::floor(0.05 * sampleRate);
    const std::pair<juce::SmoothedValue<float>*, float> smoothers[] = {
        {&manualSmooth, 0.35f}, {&widthSmooth, 0.5f}, {&regenSmooth, 0.4f}, {&mixSmooth, 0.5f}};
    for (auto [smoother, initial] : smoothers)
    {
        smoother->reset(rampSteps);
        smoother->setCurrentAndTargetValue(initial);
    }
}

void FlangerDoubler::reset()
{
    std::fill(lineL.begin(), lineL.end(), 0.0f);
    std::fill(lineR.begin(), lineR.end(), 0.0f);
    lowpassL = lowpassR = 0.0f;
}

void FlangerDoubler::process(juce::AudioBuffer<float>& buffer, const Settings& settings)
{
    if (buffer.getNumChannels() < 2)
        return;

    doubler = settings.doubler;
    speedHz = finiteOr(settings.speedHz, speedHz);
    manualSmooth.setTargetValue(finiteOr(settings.manualPercent * 0.01f, manualSmooth.getTargetValue()));
    widthSmooth.setTargetValue(finiteOr(settings.widthPercent * 0.01f, widthSmooth.getTargetValue()));
    regenSmooth.setTargetValue(
        juce::jlimit(0.0f, 0.95f, finiteOr(settings.regenPercent * 0.01f, regenSmooth.getTargetValue())));
    mixSmooth.setTargetValue(finiteOr(settings.mixPercent * 0.01f, mixSmooth.getTargetValue()));

    const auto voicing = doubler ? doublerVoicing : flangerVoicing;
    const auto rate = (float)sampleRate;
    const auto phaseIncrement = speedHz / rate;
    const auto k = std::exp(-37699.113f / rate); // 6 kHz one-pole in the feedback path
    const auto msToSamples = 0.001 * sampleRate;

    auto* left = buffer.getWritePointer(0);
    auto* right = buffer.getWritePointer(1);
    const auto numSamples = buffer.getNumSamples();

    auto phase = lfoPhase;
    auto pos = writePos;
    auto lpL = lowpassL, lpR = lowpassR;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto m = manualSmooth.getNextValue();
        const auto w = widthSmooth.getNextValue();
        const auto r = regenSmooth.getNextValue();
        const auto x = mixSmooth.getNextValue();

        const auto lfo = 0.5f * FastMath::sin2pi(phase) + 0.5f;
        phase += phaseIncrement;
        if (phase >= 1.0f)
            phase -= 1.0f;

        // The manual fader sets the centre; width hands up to half of the travel to the LFO.
        const auto position = juce::jlimit(0.0f, 1.0f, lfo * w * 0.5f + m * (1.0f - 0.5f * w));
        const auto delay = (double)(voicing.baseMs + position * voicing.rangeMs) * msToSamples;

        const auto tap = DelayTap::behind(pos, delay, lineLength);

        auto side = [&](std::vector<float>& line, float& lowpass, float& sample)
        {
            const auto d = tap.read(line);
            lowpass += (d - lowpass) * (1.0f - k);
            // Two huge opposite inputs can overflow the filter; start it afresh instead of
            // letting inf or NaN circulate for good.
            if (!std::isfinite(lowpass))
                lowpass = 0.0f;
            const auto wet = FastMath::tanh(1.2f * lowpass) / 1.2f;
            const auto input = sample;
            const auto feedback = input + wet * r;
            // A NaN or inf input never enters the line, where it would loop forever.
            line[(size_t)pos] = std::isfinite(feedback) ? feedback : 0.0f;
            sample = input * (1.0f - x) + wet * x;
        };

        side(lineL, lpL, left[n]);
        side(lineR, lpR, right[n]);

        if (++pos == lineLength)
            pos = 0;
    }

    lfoPhase = phase;
    writePos = pos;
    lowpassL = lpL;
    lowpassR = lpR;
}
} // namespace reference
