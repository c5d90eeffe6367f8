/*
 * Works on blocks at the end of the signal chain: it derives the ladder's settings, removes
 * non-finite samples, glides a gain, reads the host tempo and limits the output. The free
 * functions keep nothing between calls, so the caller of approach must pass the returned gain into
 * the next block. Limiter does carry its gain from block to block, and prepare must run before
 * process, because the initial coefficients of 1 make the gain jump to its target within one
 * sample. The block loops take four samples at a time and finish the remaining zero to three one
 * by one.
 */
#include "OutputStage.h"

#include "FastMath.h"
#include "Simd.h"

#include <algorithm>

#include <cmath>

namespace OutputStage
{
CutoffSettings cutoffSettings(float cutoffPercent, double sampleRate) noexcept
{
    // The corner rises exponentially: 0 % gives 40 Hz, 50 % about 894 Hz and 100 % 20 kHz. The
    // 0.45 cap keeps it below half the sample rate, so at 44.1 kHz it stops at 19845 Hz. Resonance
    // and drive fall linearly as the corner rises, from 0.35 to 0.1 and from 1.8 to 1.
    const float u = cutoffPercent / 100.0f;
    return {juce::jmin(40.0f * std::pow(500.0f, u), (float)(0.45 * sampleRate)), 0.1f + 0.25f * (1.0f - u),
            1.0f + 0.8f * (1.0f - u)};
}

bool silenceNonFinite(float* const* channels, int numChannels, int numSamples) noexcept
{
    // Almost every block is all finite: look first, four samples at a time.
    using simd::Float4;
    bool clean = true;
    for (int c = 0; c < numChannels && clean; ++c)
    {
        const float* x = channels[c];
        Float4 finite = Float4::greaterEqual(Float4(), Float4());
        int n = 0;
        for (; n + 4 <= numSamples; n += 4)
        {
            const Float4 v = Float4::load(x + n);
            // NaN fails the comparison and infinity exceeds the largest float. A lane that has
            // turned false selects itself from then on, so one check after the loop covers the
            // whole run.
            finite = Float4::select(
                finite, Float4::greaterEqual(Float4::broadcast(3.4028235e38f), Float4::abs(v)), finite);
        }
        clean = Float4::allSet(finite);
        for (; n < numSamples && clean; ++n)
            clean = std::isfinite(x[n]);
    }
    if (clean)
        return false;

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

float approach(float* left, float* right, int numSamples, float gain, float target,
               float coefficient) noexcept
{
    using simd::Float4;
    const simd::OnePole4 toward(coefficient);
    const Float4 goal = Float4::broadcast(target);
    Float4 g = Float4::broadcast(gain);
    int i = 0;
    for (; i + 4 <= numSamples; i += 4)
    {
        // A gain already at its target is held exactly, without running the filter.
        const Float4 gains = gain == target ? g : toward.run(goal, g);
        (Float4::load(left + i) * gains).store(left + i);
        (Float4::load(right + i) * gains).store(right + i);
    }
    float last = g.first();
    for (; i < numSamples; ++i)
    {
        last += (target - last) * coefficient;
        left[i] *= last;
        right[i] *= last;
    }
    return last;
}

double tempoFrom(juce::AudioPlayHead* playHead)
{
    if (playHead != nullptr)
    {
        if (const auto position = playHead->getPosition())
        {
            // The finite test comes before the clamp because NaN would pass through jlimit, whose
            // comparisons are both false for it.
            if (const auto bpm = position->getBpm(); bpm && std::isfinite(*bpm))
                return juce::jlimit(20.0, 300.0, *bpm);
        }
    }
    return 120.0;
}

void Limiter::prepare(double sampleRate) noexcept
{
    gain = 1.0f;
    // One-pole coefficients for time constants of 1.5 ms and 100 ms. At 48 kHz the attack spans 72
    // samples, giving about 0.0138 per sample.
    attack = 1.0f - std::exp(-1.0f / (float)(0.0015 * sampleRate));
    release = 1.0f - std::exp(-1.0f / (float)(0.1 * sampleRate));
}

namespace
{
float softClip(float y) noexcept
{
    const float magnitude = std::abs(y);
    // Negated so that NaN also returns here unchanged.
    if (!(magnitude > 0.9f))
        return y;
    // Value and slope both match the straight part at 0.9, and the curve flattens towards 0.98: an
    // input of 0.98 gives about 0.961.
    return std::copysign(0.9f + 0.08f * FastMath::tanh((magnitude - 0.9f) / 0.08f), y);
}

// The soft clip on four samples; most blocks have no sample above 0.9 and pass untouched.
simd::Float4 softClip(simd::Float4 y) noexcept
{
    using simd::Float4;
    const Float4 magnitude = Float4::abs(y);
    const Float4 over = Float4::greater(magnitude, Float4::broadcast(0.9f));
    if (!Float4::any(over))
        return y;
    const Float4 clipped =
        Float4::copySign(Float4::broadcast(0.9f) +
                             Float4::broadcast(0.08f) *
                                 simd::tanh((magnitude - Float4::broadcast(0.9f)) / Float4::broadcast(0.08f)),
                         y);
    // Lanes at or below the knee keep their exact input, even when a neighbour is clipped.
    return Float4::select(over, clipped, y);
}
} // namespace

void Limiter::process(float* left, float* right, int numSamples) noexcept
{
    using simd::Float4;
    const int whole = numSamples & ~3;

    // Where no sample of the block reaches 0.98 every target is 1: the gain is either at 1 and
    // stays there, or recovers towards it, four samples at a time.
    Float4 peaks;
    for (int i = 0; i < whole; i += 4)
        peaks = Float4::max(
            peaks, Float4::max(Float4::abs(Float4::load(left + i)), Float4::abs(Float4::load(right + i))));
    float peak = std::max({peaks.lane(0), peaks.lane(1), peaks.lane(2), peaks.lane(3)});
    for (int i = whole; i < numSamples; ++i)
        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});

    // At unity gain with nothing above the soft clip's knee, every sample passes as it is.
    if (gain == 1.0f && peak <= 0.9f)
        return;

    if (peak <= 0.98f && gain <= 1.0f)
    {
        const simd::OnePole4 recovery(release);
        Float4 g = Float4::broadcast(gain);
        // Still needed here: a peak between 0.9 and 0.98 at unity gain needs the soft clip but no
        // recovery.
        const bool atUnity = gain == 1.0f;
        int i = 0;
        for (; i < whole; i += 4)
        {
            const Float4 gains = atUnity ? g : recovery.run(Float4::broadcast(1.0f), g);
            softClip(Float4::load(left + i) * gains).store(left + i);
            softClip(Float4::load(right + i) * gains).store(right + i);
        }
        float last = g.first();
        for (; i < numSamples; ++i)
        {
            last += (1.0f - last) * release;
            left[i] = softClip(left[i] * last);
            right[i] = softClip(right[i] * last);
        }
        gain = std::isfinite(last) ? last : 1.0f;
        return;
    }

    float g = gain;
    for (int i = 0; i < numSamples; ++i)
    {
        // The louder channel sets one gain for both, which keeps the stereo balance.
        const float samplePeak = juce::jmax(std::abs(left[i]), std::abs(right[i]));
        const float target = samplePeak > 0.98f ? 0.98f / samplePeak : 1.0f;
        // The gain falls with attack and rises with release. A peak of 1.96 sets a target of 0.5,
        // but at 48 kHz the first step from 1 only reaches about 0.993, so the soft clip has to
        // catch what the gain is too slow for.
        g += (target - g) * (g > target ? attack : release);
        left[i] = softClip(left[i] * g);
        right[i] = softClip(right[i] * g);
    }

    // A non-finite sample must not leave the gain stuck at NaN.
    gain = std::isfinite(g) ? g : 1.0f;
}
} // namespace OutputStage
