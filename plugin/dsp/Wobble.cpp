#include "Wobble.h"

#include "DelayTap.h"
#include "FastMath.h"
#include "Simd.h"

#include "Parameters.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace
{
// Samples worked on at a time, at most.
constexpr int chunk = 64;
} // namespace

void Wobble::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    // 100 ms holds the largest delay (35 ms) and its smoothing with room to spare.
    lineLength = (int)(0.1 * sampleRate) + 8;
    lines.assign((size_t)(2 * (lineLength + 1)), 0.0f);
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
    std::fill(lines.begin(), lines.end(), 0.0f);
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

    // The delay never falls below its 3 ms base, so a stretch shorter than that reads only what
    // earlier stretches wrote: each stretch is written to the lines first, then read.
    const int span = juce::jlimit(1, chunk, (int)baseDelay - 2);
    alignas(16) float rates[chunk], depths[chunk], sines[chunk], pairs[2 * chunk];

    for (int start = 0; start < numSamples; start += span)
    {
        const int count = std::min(span, numSamples - start);
        // Whether the rate holds is known before its smoother steps through the stretch.
        const bool steadyRate = !rateSmooth.isSmoothing();
        simd::fillSmoothed(rateSmooth, rates, count);
        const simd::Ramp depthRamp(depthSmooth, depths, count);

        // The LFO's phase sample by sample, its sine four samples at a time.
        const float steadyIncrement = rates[0] / sr;
        for (int n = 0; n < count; ++n)
        {
            sines[n] = phase;
            phase += steadyRate ? steadyIncrement : rates[n] / sr;
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
        int n = 0;
        for (; n + 4 <= count; n += 4)
            simd::sin2pi(simd::Float4::load(sines + n)).store(sines + n);
        for (; n < count; ++n)
            sines[n] = FastMath::sin2pi(sines[n]);

        // Written before reading; NaN and inf are stored as silence so they cannot reach the
        // output (which is all wet) nor the units after this one.
        {
            using simd::Float4;
            const Float4 largest = Float4::broadcast(3.4028235e38f);
            auto finiteOrSilent = [&](Float4 x)
            { return Float4::select(Float4::greaterEqual(largest, Float4::abs(x)), x, Float4()); };
            int k = 0;
            float* cells = lines.data();
            if (pos + count <= lineLength)
            {
                for (; k + 4 <= count; k += 4)
                {
                    const Float4 l = finiteOrSilent(Float4::load(left + start + k));
                    const Float4 r = finiteOrSilent(Float4::load(right + start + k));
                    Float4::interleaveLow(l, r).store(cells + 2 * (pos + k));
                    Float4::interleaveHigh(l, r).store(cells + 2 * (pos + k) + 4);
                }
            }
            for (; k < count; ++k)
            {
                int p = pos + k;
                if (p >= lineLength)
                    p -= lineLength;
                const auto inL = left[start + k], inR = right[start + k];
                cells[2 * p] = std::isfinite(inL) ? inL : 0.0f;
                cells[2 * p + 1] = std::isfinite(inR) ? inR : 0.0f;
            }
            // The repeat of position 0 after the last.
            cells[2 * lineLength] = cells[0];
            cells[2 * lineLength + 1] = cells[1];
        }

        // The target's two terms, baseDelay + swing and sine * swing, four samples at a time.
        alignas(16) float centre[chunk];
        {
            using simd::Float4;
            const Float4 scale = Float4::broadcast(0.016f), rateV = Float4::broadcast(sr);
            int k = 0;
            for (; k + 4 <= count; k += 4)
            {
                const Float4 swing = depthRamp.at(k) * scale * rateV;
                (Float4::broadcast(baseDelay) + swing).store(centre + k);
                (Float4::load(sines + k) * swing).store(sines + k);
            }
            for (; k < count; ++k)
            {
                const float swing = depthRamp[k] * 0.016f * sr;
                centre[k] = baseDelay + swing;
                sines[k] = sines[k] * swing;
            }
        }

        // After a note-on the swing fades out for the held-off time, then returns; each part of
        // the stretch runs without a test per sample. The envelope scales only the swing, so a
        // held-off vibrato rests at the centre of its swing and comes back without a pitch jump.
        const float fadeOut = 1.0f - v, fadeIn = 1.0f - u, glide = 1.0f - q;
        int p = pos;
        // `moving` is false once the envelope sits where its next step leaves it: then it holds.
        auto run = [&](int from, int to, float towards, float rate, auto moving)
        {
            int k = from;
            if (k < to && delay < 0.0f)
            {
                // A negative delay takes its first target directly.
                delay = centre[k] + sines[k] * (env + (towards - env) * rate);
            }
            for (; k < to; ++k)
            {
                if constexpr (decltype(moving)::value)
                    env += (towards - env) * rate;
                const auto target = centre[k] + sines[k] * env;
                delay += (target - delay) * glide;

                // The tap DelayTap::behind finds, in whole numbers: the write position is whole
                // and the delay a float, so the read position lies the delay rounded up behind it
                // and the fraction is what the rounding added.
                const int whole = (int)delay;
                const float wholeF = (float)whole;
                const bool up = wholeF < delay;
                const float fraction = (up ? wholeF + 1.0f : wholeF) - delay;
                int i = p - whole - (up ? 1 : 0);
                if (i < 0)
                    i += lineLength;
                // {L[i], R[i], L[i + 1], R[i + 1]} weighted and the halves added.
                const auto pair = simd::Float4::load(lines.data() + 2 * i);
                const auto weighted =
                    pair * simd::Float4::of(1.0f - fraction, 1.0f - fraction, fraction, fraction);
                const auto out = weighted + simd::Float4::highHalves(weighted, weighted);
                out.storeLow(pairs + 2 * k);
                if (++p == lineLength)
                    p = 0;
            }
        };
        const int held = std::min(countdown, count);
        auto runFrom = [&](int from, int to, float towards, float rate)
        {
            if (env + (towards - env) * rate == env)
                run(from, to, towards, rate, std::false_type{});
            else
                run(from, to, towards, rate, std::true_type{});
        };
        runFrom(0, held, 0.0f, fadeOut);
        countdown -= held;
        runFrom(held, count, 1.0f, fadeIn);

        // The output pairs back into the two channels.
        int k = 0;
        for (; k + 4 <= count; k += 4)
        {
            const auto a = simd::Float4::load(pairs + 2 * k), b = simd::Float4::load(pairs + 2 * k + 4);
            simd::Float4::shuffle<0, 2, 0, 2>(a, b).store(left + start + k);
            simd::Float4::shuffle<1, 3, 1, 3>(a, b).store(right + start + k);
        }
        for (; k < count; ++k)
        {
            left[start + k] = pairs[2 * k];
            right[start + k] = pairs[2 * k + 1];
        }

        pos += count;
        if (pos >= lineLength)
            pos -= lineLength;
    }

    writePos = pos;
    lfoPhase = phase;
    onsetEnvelope = env;
    onsetCountdown = countdown;
    smoothedDelay = delay;
}
