#include "Wobble.h"

#include "DelayTap.h"
#include "FastMath.h"
#include "Simd.h"

#include "Parameters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
    // earlier stretches wrote: each stretch is written to the lines first, then read. A stretch
    // also ends where a hold-off ends, so the envelope heads one way through each.
    const int span = juce::jlimit(1, chunk, (int)baseDelay - 2);
    auto stretchAt = [&](int start, int holding) {
        return std::min({span, numSamples - start, holding > 0 ? holding : span});
    };

    alignas(16) float rates[chunk], depths[chunk], centre[chunk], sines[chunk];
    // The LFO's phases of a stretch, worked out sample by sample during the stretch before it: that
    // recursion then runs beside the delay's.
    alignas(16) float phases[chunk];
    bool steadyRate = true;
    float steadyIncrement = 0.0f;
    auto nextRates = [&](int count)
    {
        steadyRate = !rateSmooth.isSmoothing();
        simd::fillSmoothed(rateSmooth, rates, count);
        steadyIncrement = rates[0] / sr;
    };
    auto advancePhase = [&](int k)
    {
        phases[k] = phase;
        phase += steadyRate ? steadyIncrement : rates[k] / sr;
        if (phase >= 1.0f)
            phase -= 1.0f;
    };
    auto advanceSteadyPhase = [&](int k)
    {
        phases[k] = phase;
        phase += steadyIncrement;
        if (phase >= 1.0f)
            phase -= 1.0f;
    };
    if (numSamples > 0)
    {
        const int count = stretchAt(0, countdown);
        nextRates(count);
        for (int k = 0; k < count; ++k)
            advancePhase(k);
    }

    using simd::Float4;
    using simd::Int4;
    const Float4 one = Float4::broadcast(1.0f), swingScale = Float4::broadcast(0.016f),
                 rateV = Float4::broadcast(sr);
    const Float4 base = Float4::broadcast(baseDelay);
    const Int4 length = Int4::broadcast(lineLength), lastCell = Int4::broadcast(lineLength - 1);
    const Int4 none = Int4::broadcast(0), steps = Int4::of(0, 1, 2, 3);
    const Float4 largest = Float4::broadcast(3.4028235e38f);
    const float fadeOut = 1.0f - v, fadeIn = 1.0f - u, glide = 1.0f - q;
    const float* cells = lines.data();

    for (int start = 0; start < numSamples;)
    {
        const int count = stretchAt(start, countdown);
        const bool holding = countdown > 0;
        countdown -= holding ? count : 0;
        const int following = start + count < numSamples ? stretchAt(start + count, countdown) : 0;
        const simd::Ramp depthRamp(depthSmooth, depths, count);
        if (following > 0)
            nextRates(following);
        // The rest of the rates, for steps of the phase that are taken and then dropped.
        for (int k = following; k < count; ++k)
            rates[k] = following > 0 ? rates[following - 1] : 0.0f;

        // Written before reading; NaN and inf are stored as silence so they cannot reach the
        // output (which is all wet) nor the units after this one.
        {
            auto finiteOrSilent = [&](Float4 x)
            { return Float4::select(Float4::greaterEqual(largest, Float4::abs(x)), x, Float4()); };
            int k = 0;
            float* writable = lines.data();
            if (pos + count <= lineLength)
            {
                for (; k + 4 <= count; k += 4)
                {
                    const Float4 l = finiteOrSilent(Float4::load(left + start + k));
                    const Float4 r = finiteOrSilent(Float4::load(right + start + k));
                    Float4::interleaveLow(l, r).store(writable + 2 * (pos + k));
                    Float4::interleaveHigh(l, r).store(writable + 2 * (pos + k) + 4);
                }
            }
            for (; k < count; ++k)
            {
                int p = pos + k;
                if (p >= lineLength)
                    p -= lineLength;
                const auto inL = left[start + k], inR = right[start + k];
                writable[2 * p] = std::isfinite(inL) ? inL : 0.0f;
                writable[2 * p + 1] = std::isfinite(inR) ? inR : 0.0f;
            }
            // The repeat of position 0 after the last.
            writable[2 * lineLength] = writable[0];
            writable[2 * lineLength + 1] = writable[1];
        }

        // After a note-on the swing fades out for the held-off time, then returns. The envelope
        // scales only the swing, so a held-off vibrato rests at the centre of its swing and comes
        // back without a pitch jump. `moving` is false once the envelope sits where its next step
        // leaves it: then it holds, and the targets are known before the delay's smoothing starts.
        const float towards = holding ? 0.0f : 1.0f, rate = holding ? fadeOut : fadeIn;
        const bool moving = env + (towards - env) * rate != env;

        // The target's two terms, baseDelay + swing and the LFO's sine * swing, four samples at a
        // time, or the target itself while the envelope holds.
        {
            const Float4 envelope = Float4::broadcast(env);
            int k = 0;
            for (; k + 4 <= count; k += 4)
            {
                const Float4 swing = depthRamp.at(k) * swingScale * rateV;
                const Float4 centred = base + swing,
                             swung = simd::sin2piOfPhase(Float4::load(phases + k)) * swing;
                if (moving)
                {
                    centred.store(centre + k);
                    swung.store(sines + k);
                }
                else
                    (centred + swung * envelope).store(centre + k);
            }
            for (; k < count; ++k)
            {
                const float swing = depthRamp[k] * 0.016f * sr;
                centre[k] = baseDelay + swing;
                sines[k] = FastMath::sin2pi(phases[k]) * swing;
                if (!moving)
                    centre[k] = centre[k] + sines[k] * env;
            }
        }

        // The taps DelayTap::behind finds, in whole numbers: the write position is whole and the
        // delay a float, so the read position lies the delay rounded up behind it and the
        // fraction is what the rounding added. {L[i], R[i], L[i + 1], R[i + 1]} of two samples
        // are weighted together, and four samples go out at once.
        const bool wraps = pos + count > lineLength;
        auto tapsOf4 = [&](int k, Float4 d)
        {
            const Int4 whole = Int4::truncate(d);
            const Float4 wholeF = whole.toFloat();
            const Float4 up = Float4::greater(d, wholeF);
            const Float4 f = (wholeF + Float4::select(up, one, Float4())) - d, keep = one - f;
            Int4 p = Int4::broadcast(pos + k) + steps;
            if (wraps)
                p = p - Int4::masked(Int4::greater(p, lastCell), length);
            // `up` as a whole number is -1 where the delay was rounded up.
            Int4 i = (p - whole) + Int4::fromMask(up);
            i = i + Int4::masked(Int4::greater(none, i), length);
            alignas(16) std::int32_t at[4];
            i.store(at);
            const Float4 a = Float4::load(cells + 2 * (std::size_t)(std::uint32_t)at[0]);
            const Float4 b = Float4::load(cells + 2 * (std::size_t)(std::uint32_t)at[1]);
            const Float4 c = Float4::load(cells + 2 * (std::size_t)(std::uint32_t)at[2]);
            const Float4 e = Float4::load(cells + 2 * (std::size_t)(std::uint32_t)at[3]);
            const Float4 out01 = Float4::lowHalves(a, b) * Float4::pairLow(keep) +
                                 Float4::highHalves(a, b) * Float4::pairLow(f);
            const Float4 out23 = Float4::lowHalves(c, e) * Float4::pairHigh(keep) +
                                 Float4::highHalves(c, e) * Float4::pairHigh(f);
            Float4::shuffle<0, 2, 0, 2>(out01, out23).store(left + start + k);
            Float4::shuffle<1, 3, 1, 3>(out01, out23).store(right + start + k);
        };
        auto tapsOf1 = [&](int k, float d)
        {
            const int whole = (int)d;
            const float wholeF = (float)whole;
            const bool up = wholeF < d;
            const float f = (up ? wholeF + 1.0f : wholeF) - d;
            int p = pos + k;
            if (p >= lineLength)
                p -= lineLength;
            int i = p - whole - (up ? 1 : 0);
            if (i < 0)
                i += lineLength;
            const Float4 weighted = Float4::load(cells + 2 * i) * Float4::of(1.0f - f, 1.0f - f, f, f);
            const Float4 out = weighted + Float4::highHalves(weighted, weighted);
            left[start + k] = out.first();
            right[start + k] = out.second();
        };

        // The delay's smoothing sample by sample, the next stretch's LFO phases beside it (all
        // through this stretch: the phase is taken back to where the next stretch ends when that
        // is shorter), and the taps four samples at a time: they wait on neither recursion.
        auto run = [&](auto movingEnvelope, auto steady)
        {
            auto smooth = [&](int k)
            {
                if constexpr (decltype(movingEnvelope)::value)
                {
                    env += (towards - env) * rate;
                    delay += (centre[k] + sines[k] * env - delay) * glide;
                }
                else
                    delay += (centre[k] - delay) * glide;
                if constexpr (decltype(steady)::value)
                    advanceSteadyPhase(k);
                else
                    advancePhase(k);
                return delay;
            };
            // A negative delay takes its first target directly.
            if (delay < 0.0f)
            {
                if constexpr (decltype(movingEnvelope)::value)
                    delay = centre[0] + sines[0] * (env + (towards - env) * rate);
                else
                    delay = centre[0];
            }
            const int groups = count / 4;
            for (int g = 0; g < groups; ++g)
            {
                const float d0 = smooth(4 * g), d1 = smooth(4 * g + 1), d2 = smooth(4 * g + 2);
                const float d3 = smooth(4 * g + 3);
                tapsOf4(4 * g, Float4::of(d0, d1, d2, d3));
            }
            for (int k = 4 * groups; k < count; ++k)
                tapsOf1(k, smooth(k));
        };
        if (!moving && steadyRate)
            run(std::false_type{}, std::true_type{});
        else if (!moving)
            run(std::false_type{}, std::false_type{});
        else if (steadyRate)
            run(std::true_type{}, std::true_type{});
        else
            run(std::true_type{}, std::false_type{});
        if (following < count)
            phase = phases[following];
        // A stretch cut short by the end of a hold-off leaves the rest of the next one's phases.
        for (int k = count; k < following; ++k)
            advancePhase(k);

        start += count;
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
