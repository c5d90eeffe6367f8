#include "reference/Wobble.h"

#include "reference/DelayTap.h"
#include "reference/FastMath.h"

#include "Parameters.h"

#include <algorithm>
#include <cmath>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

void Wobble::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    // 100 ms holds the largest delay (35 ms) and its smoothing with room to spare.
    lineLength = (int)(0.1 * sampleRate) + 8;
    lineL.assign((size_t)lineLength, 0.0f);
    lineR.assign((size_t)lineLength, 0.0f);
    writePos = 0;

    const auto rampSteps = (int)std::floor(0.05 * sampleRate);
    rateSmooth.reset(rampSteps);
    rateSmooth.setCurrentAndTargetValue(2.0f);
    depthSmooth.reset(rampSteps);
    depthSmooth.setCurrentAndTargetValue(0.5f);

    onsetCountdown = 0;
    lfoPhase = 0.0f;
    smoothedDelay = -1.0f;
    onsetEnvelope = 1.0f;
    onsetDelayMs = 0.0f;
}

void Wobble::reset()
{
    std::fill(lineL.begin(), lineL.end(), 0.0f);
    std::fill(lineR.begin(), lineR.end(), 0.0f);
    smoothedDelay = -1.0f;
}

void Wobble::armOnset() noexcept
{
    // Below 5 ms a hold-off would only be a dent in the vibrato.
    onsetCountdown = onsetDelayMs < 5.0f ? 0 : (int)((float)sampleRate * onsetDelayMs * 0.001f);
}

void Wobble::process(juce::AudioBuffer<float>& buffer, const Settings& settings, double bpm)
{
    if (buffer.getNumChannels() < 2)
        return;

    const auto rateHz = settings.sync ? SyncDiv::wobbleRateHz(settings.rateNormalised, bpm) : settings.rateHz;
    // Rate and depth drive the read position: values that are not numbers keep the last ones.
    if (std::isfinite(rateHz))
        rateSmooth.setTargetValue(juce::jlimit(0.05f, 20.0f, rateHz));
    const auto depth = settings.depthPercent * 0.01f;
    if (std::isfinite(depth))
        depthSmooth.setTargetValue(juce::jlimit(0.0f, 1.0f, depth));
    if (std::isfinite(settings.onsetDelayMs))
        onsetDelayMs = settings.onsetDelayMs;

    const auto sr = (float)sampleRate;
    const auto q = std::exp(-1.0f / (0.003f * sr)); // 3 ms delay smoothing
    const auto u = std::exp(-1.0f / (0.2f * sr));   // 200 ms vibrato return
    const auto v = std::exp(-1.0f / (0.025f * sr)); // 25 ms vibrato fade at a note-on
    const auto baseDelay = 0.003f * sr;

    auto* left = buffer.getWritePointer(0);
    auto* right = buffer.getWritePointer(1);
    const auto numSamples = buffer.getNumSamples();

    auto pos = writePos;
    auto phase = lfoPhase;
    auto env = onsetEnvelope;
    auto countdown = onsetCountdown;
    auto delay = smoothedDelay;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto r = rateSmooth.getNextValue();
        const auto d = depthSmooth.getNextValue();

        if (countdown > 0)
        {
            --countdown;
            env += (0.0f - env) * (1.0f - v);
        }
        else
        {
            env += (1.0f - env) * (1.0f - u);
        }

        // The envelope scales only the swing, so a held-off vibrato rests at the centre of its
        // swing and comes back without a pitch jump.
        const auto swing = d * 0.016f * sr;
        const auto target = baseDelay + swing + FastMath::sin2pi(phase) * swing * env;

        if (delay < 0.0f)
            delay = target;
        delay += (target - delay) * (1.0f - q);

        const auto tap = DelayTap::behind(pos, (double)delay, lineLength);

        // Written before reading; NaN and inf are stored as silence so they cannot reach the
        // output (which is all wet) nor the units after this one.
        const auto inL = left[n], inR = right[n];
        lineL[(size_t)pos] = std::isfinite(inL) ? inL : 0.0f;
        lineR[(size_t)pos] = std::isfinite(inR) ? inR : 0.0f;

        left[n] = tap.read(lineL);
        right[n] = tap.read(lineR);

        phase += r / sr;
        if (phase >= 1.0f)
            phase -= 1.0f;
        if (++pos == lineLength)
            pos = 0;
    }

    writePos = pos;
    lfoPhase = phase;
    onsetEnvelope = env;
    onsetCountdown = countdown;
    smoothedDelay = delay;
}
} // namespace reference
