/*
 * Runs audio in place through a tanh curve with smoothed drive and makeup gain, then a tone tilt
 * around a one-pole low-pass, then a blend with the dry input. Parameter changes only move the
 * smoothers' targets; processing steps them towards these. Mono and stereo go through 64-sample
 * chunks, four samples at a time, while wider buffers take a plain per-sample loop with the same
 * formulas. Both paths share the smoothers and the low-pass state, which carry over from one
 * buffer to the next.
 */
#include "Saturation.h"

#include "FastMath.h"
#include "Simd.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include <cmath>

void Saturation::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();

    // 20 ms of ramp, 960 samples at 48 kHz. The length is set before the defaults, which then take
    // effect at once instead of ramping.
    const int rampSamples = (int)std::floor(0.02 * sampleRate);
    for (auto* smoother : {&driveSmooth, &makeupSmooth, &toneSmooth, &mixSmooth})
        smoother->reset(rampSamples);

    // The parameters' defaults: 6 dB of drive, neutral tone, fully wet.
    driveSmooth.setCurrentAndTargetValue(1.9952624f);
    // 6 dB of drive gives -0.64 x 6 = -3.84 dB, a gain of 0.6427, matching what setParams would
    // compute.
    makeupSmooth.setCurrentAndTargetValue(0.6426877f);
    toneSmooth.setCurrentAndTargetValue(0.0f);
    mixSmooth.setCurrentAndTargetValue(1.0f);
}

// Clears only the filter memory; parameter ramps under way carry on.
void Saturation::reset()
{
    toneLowpass[0] = 0.0f;
    toneLowpass[1] = 0.0f;
}

// Sets targets only, so a change is heard over the ramp length. A drive of 12 dB gives a gain of
// 3.98 and a makeup of -7.68 dB, or 0.413.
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
    // The share of the low-pass state kept per sample: at 48 kHz exp(-0.1047) = 0.90, so each
    // sample moves the state about 0.10 of the way to its input.
    const float a = std::exp(-2.0f * juce::MathConstants<float>::pi * 800.0f / (float)sampleRate);

    // Taking write pointers also marks the buffer as not clear.
    float* const* channels = buffer.getArrayOfWritePointers();
    // The chunk arrays below have room for two channels, so wider buffers must leave here.
    if (numChannels > 2)
    {
        processSampleBySample(channels, numChannels, numSamples, a);
        return;
    }

    using simd::Float4;
    constexpr int chunk = 64;
    alignas(16) float drive[chunk], makeup[chunk], tone[chunk], mix[chunk];
    alignas(16) float shaped[2][chunk], lowpassed[2][chunk];
    const float k = 1.0f - a;
    const Float4 one = Float4::broadcast(1.0f);

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min(chunk, numSamples - start);
        // Building a Ramp steps a moving smoother by count samples, so each is built once per
        // chunk, outside the channel loops; both channels then read the same values.
        const simd::Ramp driveRamp(driveSmooth, drive, count), makeupRamp(makeupSmooth, makeup, count);
        const simd::Ramp toneRamp(toneSmooth, tone, count), mixRamp(mixSmooth, mix, count);
        // The part divisible by four. A buffer of 70 samples gives chunks of 64 and 6; the second
        // has whole = 4 and leaves two samples to the scalar loops.
        const int whole = count & ~3;

        // The curve, four samples at a time. -0.093 makes it asymmetric (even harmonics);
        // +0.09273 = tanh(0.093) puts zero back at zero and 1.0087 restores unit slope there.
        for (int c = 0; c < numChannels; ++c)
        {
            const float* x = channels[c] + start;
            int n = 0;
            for (; n < whole; n += 4)
            {
                // The offset makes the limits unequal: before makeup, the output tends to about
                // +1.102 on one side and -0.915 on the other.
                const Float4 driven = Float4::load(x + n) * driveRamp.at(n) - Float4::broadcast(0.093f);
                ((simd::tanh(driven) + Float4::broadcast(0.09273f)) * Float4::broadcast(1.0087f) *
                 makeupRamp.at(n))
                    .store(shaped[c] + n);
            }
            for (; n < count; ++n)
                shaped[c][n] =
                    (FastMath::tanh(x[n] * driveRamp[n] - 0.093f) + 0.09273f) * 1.0087f * makeupRamp[n];
        }

        // The tone tilt's 800 Hz low-pass runs sample by sample, both channels side by side.
        const float* shapedR = shaped[numChannels - 1];
        const simd::OnePole4 onePole(k);
        // Starts from toneLowpass without writing to it, so a second run begins at the same state
        // and overwrites the first run's output. In mono both sides read channel 0.
        auto lowpass = [&](bool guarded)
        {
            float stateL = toneLowpass[0], stateR = toneLowpass[1];
            int n = 0;
            if (!guarded)
            {
                // OnePole4 expects the previous output in every lane, and leaves it so, which is
                // why first() gives the final state below.
                Float4 l = Float4::broadcast(stateL), r = Float4::broadcast(stateR);
                for (; n < whole; n += 4)
                {
                    onePole.run(Float4::load(shaped[0] + n), l).store(lowpassed[0] + n);
                    onePole.run(Float4::load(shapedR + n), r).store(lowpassed[1] + n);
                }
                stateL = l.first();
                stateR = r.first();
            }
            // Finishes the last count - whole samples after the vector loop, or covers the entire
            // chunk when guarded, since n is then still 0.
            for (; n < count; ++n)
            {
                stateL += (shaped[0][n] - stateL) * k;
                stateR += (shapedR[n] - stateR) * k;
                // A NaN sample would otherwise live on in the low-pass and silence the unit for good.
                if (guarded)
                {
                    stateL = std::isfinite(stateL) ? stateL : 0.0f;
                    stateR = std::isfinite(stateR) ? stateR : 0.0f;
                }
                lowpassed[0][n] = stateL;
                lowpassed[1][n] = stateR;
            }
            return std::make_pair(stateL, stateR);
        };
        // A state that went non-finite stays so to the chunk's end; only then is the chunk run
        // again with the state cleared where it happened.
        auto [endL, endR] = lowpass(false);
        if (!(std::isfinite(endL) && std::isfinite(endR)))
            std::tie(endL, endR) = lowpass(true);
        toneLowpass[0] = endL;
        if (numChannels == 2)
            toneLowpass[1] = endR;

        // Tone and mix, four samples at a time.
        for (int c = 0; c < numChannels; ++c)
        {
            // Still the dry input, as the curve wrote to shaped; the blend needs it before
            // overwriting it.
            float* x = channels[c] + start;
            int n = 0;
            for (; n < whole; n += 4)
            {
                // Low and high are weighted 1 - tilt and 1 + tilt: a tone of 1 gives 0.3 and 1.7,
                // while 0 adds them back to the shaped signal.
                const Float4 tilt = Float4::broadcast(0.7f) * toneRamp.at(n);
                const Float4 w = mixRamp.at(n);
                const Float4 low = Float4::load(lowpassed[c] + n);
                const Float4 high = Float4::load(shaped[c] + n) - low;
                const Float4 toned = low * (one - tilt) + high * (one + tilt);
                (Float4::load(x + n) * (one - w) + toned * w).store(x + n);
            }
            for (; n < count; ++n)
            {
                const float tilt = 0.7f * toneRamp[n];
                const float low = lowpassed[c][n];
                const float high = shaped[c][n] - low;
                const float toned = low * (1.0f - tilt) + high * (1.0f + tilt);
                x[n] = x[n] * (1.0f - mixRamp[n]) + toned * mixRamp[n];
            }
        }
    }
}

// Takes the kept share a, not k = 1 - a as the chunked path uses.
void Saturation::processSampleBySample(float* const* channels, int numChannels, int numSamples, float a)
{
    float lp[2] = {toneLowpass[0], toneLowpass[1]};

    for (int n = 0; n < numSamples; ++n)
    {
        // One step per frame, before the channel loop, so the ramps last equally long whatever the
        // channel count and all channels share the values.
        const float g = driveSmooth.getNextValue();
        const float m = makeupSmooth.getNextValue();
        const float t = 0.7f * toneSmooth.getNextValue();
        const float w = mixSmooth.getNextValue();

        for (int k = 0; k < numChannels; ++k)
        {
            float& state = lp[k == 0 ? 0 : 1];
            const float x = channels[k][n];
            const float s = (FastMath::tanh(x * g - 0.093f) + 0.09273f) * 1.0087f * m;
            state += (s - state) * (1.0f - a);
            if (!std::isfinite(state))
                state = 0.0f;
            // Uses the state already updated with this sample, as the chunked path does, so low
            // and high sum to s.
            const float high = s - state;
            const float toned = state * (1.0f - t) + high * (1.0f + t);
            channels[k][n] = x * (1.0f - w) + toned * w;
        }
    }

    toneLowpass[0] = lp[0];
    toneLowpass[1] = lp[1];
}
