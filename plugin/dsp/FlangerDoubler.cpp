/*
 * Mixes a stereo signal with a delayed, low-passed and softly saturated copy of itself, whose
 * delay is swept by a sine LFO. prepare sizes the two delay lines and must run before process,
 * which indexes them. Each block is worked through in short stretches: control ramps and LFO
 * first, then the read positions shared by both channels, then per channel the read, filter,
 * saturation, output mix and write back into the line. The write position, LFO phase and filter
 * states carry over from block to block.
 */
#include "FlangerDoubler.h"

#include "DelayTap.h"

#include "FastMath.h"
#include "Simd.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
struct Voicing
{
    float baseMs, rangeMs;
};

// The delay sweeps from baseMs to baseMs + rangeMs: 0.3 to 8 ms here, 10 to 60 ms for the doubler.
constexpr Voicing flangerVoicing{0.3f, 7.7f};
constexpr Voicing doublerVoicing{10.0f, 50.0f};

// Samples worked on at a time, at most.
constexpr int chunk = 64;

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

    // Ramps last 50 ms, 2400 steps at 48 kHz.
    const auto rampSteps = (int)std::floor(0.05 * sampleRate);
    const std::pair<juce::SmoothedValue<float>*, float> smoothers[] = {
        {&manualSmooth, 0.35f}, {&widthSmooth, 0.5f}, {&regenSmooth, 0.4f}, {&mixSmooth, 0.5f}};
    for (auto [smoother, initial] : smoothers)
    {
        smoother->reset(rampSteps);
        smoother->setCurrentAndTargetValue(initial);
    }
}

// Silences the lines and filters only; the write position, LFO phase and control ramps carry on,
// since any position in an all-zero line is equivalent.
void FlangerDoubler::reset()
{
    std::fill(lineL.begin(), lineL.end(), 0.0f);
    std::fill(lineR.begin(), lineR.end(), 0.0f);
    lowpassL = lowpassR = 0.0f;
}

void FlangerDoubler::process(juce::AudioBuffer<float>& buffer, const Settings& settings)
{
    // With fewer than two channels the buffer, the settings and all state stay untouched.
    if (buffer.getNumChannels() < 2)
        return;

    doubler = settings.doubler;
    // A NaN or infinite setting keeps the value already in force.
    speedHz = finiteOr(settings.speedHz, speedHz);
    manualSmooth.setTargetValue(finiteOr(settings.manualPercent * 0.01f, manualSmooth.getTargetValue()));
    widthSmooth.setTargetValue(finiteOr(settings.widthPercent * 0.01f, widthSmooth.getTargetValue()));
    // The saturator's slope never exceeds one, so a regen of at most 0.95 keeps the feedback loop
    // decaying.
    regenSmooth.setTargetValue(
        juce::jlimit(0.0f, 0.95f, finiteOr(settings.regenPercent * 0.01f, regenSmooth.getTargetValue())));
    mixSmooth.setTargetValue(finiteOr(settings.mixPercent * 0.01f, mixSmooth.getTargetValue()));

    const auto voicing = doubler ? doublerVoicing : flangerVoicing;
    const auto rate = (float)sampleRate;
    const auto phaseIncrement = speedHz / rate;
    // At 48 kHz k is about 0.456, so each sample moves the filter about 0.544 of the way to the
    // echo.
    const auto k = std::exp(-37699.113f / rate); // 6 kHz one-pole in the feedback path
    const auto msToSamples = 0.001 * sampleRate;

    auto* left = buffer.getWritePointer(0);
    auto* right = buffer.getWritePointer(1);
    const auto numSamples = buffer.getNumSamples();

    using simd::Float4;
    auto phase = lfoPhase;
    auto pos = writePos;
    float lowpass[2] = {lowpassL, lowpassR};
    std::vector<float>* lines[2] = {&lineL, &lineR};
    float* channels[2] = {left, right};
    const simd::OnePole4 feedbackFilter(1.0f - k);

    // The delay is never shorter than the voicing's base, so a stretch shorter than that reads
    // only what earlier stretches wrote: its taps, filters and writes each go in one pass.
    const int span = juce::jlimit(1, chunk, (int)(voicing.baseMs * msToSamples) - 2);
    alignas(16) float manual[chunk], width[chunk], regen[chunk], mix[chunk], fraction[chunk];
    alignas(16) float echo[chunk], filtered[chunk], written[chunk];
    int index[chunk], next[chunk];

    // At 48 kHz the flanger's 0.3 ms is 14.4 samples, giving a span of 12; the doubler's 480 is
    // capped at 64.
    for (int start = 0; start < numSamples; start += span)
    {
        const int count = std::min(span, numSamples - start);
        // Each ramp advances once per stretch, outside the channel loop, so both channels get the
        // same control values.
        simd::fillSmoothed(manualSmooth, manual, count);
        simd::fillSmoothed(widthSmooth, width, count);
        simd::fillSmoothed(regenSmooth, regen, count);
        simd::fillSmoothed(mixSmooth, mix, count);

        // The LFO's phase sample by sample, then its sine and the read positions.
        alignas(16) float lfo[chunk];
        for (int n = 0; n < count; ++n)
        {
            // The phase is stored before it advances, so a block starts exactly where the previous
            // one stopped.
            lfo[n] = phase;
            phase += phaseIncrement;
            if (phase >= 1.0f)
                phase -= 1.0f;
        }
        int n = 0;
        for (; n + 4 <= count; n += 4)
        {
            const Float4 half = Float4::broadcast(0.5f);
            const Float4 l = half * simd::sin2pi(Float4::load(lfo + n)) + half;
            const Float4 w = Float4::load(width + n);
            // The manual fader sets the centre; width hands up to half of the travel to the LFO.
            const Float4 position =
                l * w * half + Float4::load(manual + n) * (Float4::broadcast(1.0f) - half * w);
            Float4::min(Float4::broadcast(1.0f), Float4::max(Float4(), position)).store(lfo + n);
        }
        for (; n < count; ++n)
        {
            const auto l = 0.5f * FastMath::sin2pi(lfo[n]) + 0.5f;
            // The array now holds positions instead of phases. With manual 0.35 and width 0.5 the
            // position runs from 0.2625 to 0.5125, a flanger delay of about 2.3 to 4.2 ms.
            lfo[n] = juce::jlimit(0.0f, 1.0f, l * width[n] * 0.5f + manual[n] * (1.0f - 0.5f * width[n]));
        }
        for (n = 0; n < count; ++n)
        {
            const auto delay = (double)(voicing.baseMs + lfo[n] * voicing.rangeMs) * msToSamples;
            // Each delay is measured back from the slot where this same sample will be written.
            int p = pos + n;
            if (p >= lineLength)
                p -= lineLength;
            const auto tap = DelayTap::behind(p, delay, lineLength);
            index[n] = tap.index;
            next[n] = tap.next;
            fraction[n] = tap.fraction;
        }

        const int whole = count & ~3;
        for (int c = 0; c < 2; ++c)
        {
            const auto& line = *lines[c];
            float* x = channels[c] + start;
            for (n = 0; n < count; ++n)
                echo[n] = (1.0f - fraction[n]) * line[(size_t)index[n]] + fraction[n] * line[(size_t)next[n]];

            // The feedback path's low-pass; two huge opposite inputs can overflow it, and then it
            // starts afresh where that happened instead of letting inf or NaN circulate for good.
            Float4 state = Float4::broadcast(lowpass[c]);
            for (n = 0; n < whole; n += 4)
                feedbackFilter.run(Float4::load(echo + n), state).store(filtered + n);
            float s = state.first();
            for (; n < count; ++n)
                filtered[n] = s += (echo[n] - s) * (1.0f - k);
            // Once the recursion turns inf or NaN it never becomes finite again, so testing the
            // last state covers the whole stretch.
            if (!std::isfinite(s))
            {
                // lowpass[c] still holds the state from before this stretch, so the whole stretch
                // is filtered again from there.
                s = lowpass[c];
                for (n = 0; n < count; ++n)
                {
                    s += (echo[n] - s) * (1.0f - k);
                    if (!std::isfinite(s))
                        s = 0.0f;
                    filtered[n] = s;
                }
            }
            lowpass[c] = s;

            for (n = 0; n < whole; n += 4)
            {
                // Dividing by the drive keeps quiet echoes at unity gain and bounds loud ones to
                // about 0.833.
                const Float4 wet = simd::tanh(Float4::broadcast(1.2f) * Float4::load(filtered + n)) /
                                   Float4::broadcast(1.2f);
                const Float4 input = Float4::load(x + n);
                const Float4 feedback = input + wet * Float4::load(regen + n);
                // A NaN or inf input never enters the line, where it would loop forever.
                Float4::select(Float4::greaterEqual(Float4::broadcast(3.4028235e38f), Float4::abs(feedback)),
                               feedback, Float4())
                    .store(written + n);
                const Float4 m = Float4::load(mix + n);
                (input * (Float4::broadcast(1.0f) - m) + wet * m).store(x + n);
            }
            // The one to three samples left over take the same steps singly.
            for (; n < count; ++n)
            {
                const auto wet = FastMath::tanh(1.2f * filtered[n]) / 1.2f;
                const auto input = x[n];
                const auto feedback = input + wet * regen[n];
                written[n] = std::isfinite(feedback) ? feedback : 0.0f;
                x[n] = input * (1.0f - mix[n]) + wet * mix[n];
            }

            auto& target = *lines[c];
            // A stretch that crosses the line's end is split: with length 4328, position 4322 and
            // 12 samples, six go at the end and six at the start.
            const int first = std::min(count, lineLength - pos);
            std::copy(written, written + first, target.data() + pos);
            std::copy(written + first, written + count, target.data());
        }

        // Advances only after both channels are written, so they stay aligned in their lines.
        pos += count;
        if (pos >= lineLength)
            pos -= lineLength;
    }

    lfoPhase = phase;
    writePos = pos;
    lowpassL = lowpass[0];
    lowpassR = lowpass[1];
}
