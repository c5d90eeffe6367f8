#include "PixelDelay.h"

#include "DelayTap.h"
#include "Simd.h"

#include "Parameters.h"

#include <algorithm>
#include <cmath>

namespace
{
// Samples worked on at a time, at most.
constexpr int chunk = 256;
} // namespace

void PixelDelay::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    // 2.2 s lines stay ahead of the 2 s maximum time, including the glide.
    lineLength = std::max(1, (int)(2.2 * sampleRate));
    lineL.assign((size_t)lineLength, 0.0f);
    lineR.assign((size_t)lineLength, 0.0f);
    writePos = 0;
    lowpassL = lowpassR = 0.0f;
    highpassL = highpassR = 0.0f;

    timeSmooth.reset((int)std::floor(0.08 * sampleRate));
    feedbackSmooth.reset((int)std::floor(0.03 * sampleRate));
    feedbackSmooth.setCurrentAndTargetValue(0.4f);
    mixSmooth.reset((int)std::floor(0.03 * sampleRate));
    mixSmooth.setCurrentAndTargetValue(0.25f);
}

void PixelDelay::reset()
{
    std::fill(lineL.begin(), lineL.end(), 0.0f);
    std::fill(lineR.begin(), lineR.end(), 0.0f);
    lowpassL = lowpassR = 0.0f;
    highpassL = highpassR = 0.0f;
}

void PixelDelay::process(juce::AudioBuffer<float>& buffer, const Settings& settings, double bpm)
{
    if (buffer.getNumChannels() < 2)
        return;

    auto timeMs = settings.sync ? SyncDiv::delayTimeMs(settings.timeNormalised, bpm) : settings.timeMs;
    // The time indexes the line: a value that is not a number keeps the previous one.
    if (!std::isfinite(timeMs))
        timeMs = timeSmooth.getTargetValue();
    timeSmooth.setTargetValue(juce::jlimit(10.0f, 2000.0f, timeMs));

    const auto feedback = settings.feedbackPercent * 0.01f;
    if (std::isfinite(feedback))
        feedbackSmooth.setTargetValue(juce::jlimit(0.0f, 0.95f, feedback));
    const auto mix = settings.mixPercent * 0.01f;
    if (std::isfinite(mix))
        mixSmooth.setTargetValue(mix);

    const auto rate = (float)sampleRate;
    const auto a = std::exp(-50265.484f / rate); // 8 kHz low-pass
    const auto h = std::exp(-628.31854f / rate); // 100 Hz, subtracted to make the high-pass
    const auto msToSamples = 0.001 * sampleRate;

    auto* left = buffer.getWritePointer(0);
    auto* right = buffer.getWritePointer(1);
    const auto numSamples = buffer.getNumSamples();

    using simd::Float4;
    const simd::OnePole4 lowpass(1.0f - a), highpass(1.0f - h);
    Float4 lp[2] = {Float4::broadcast(lowpassL), Float4::broadcast(lowpassR)};
    Float4 hp[2] = {Float4::broadcast(highpassL), Float4::broadcast(highpassR)};
    std::vector<float>* lines[2] = {&lineL, &lineR};
    float* channels[2] = {left, right};

    // The shortest time is 10 ms: a stretch shorter than that reads nothing it writes itself, so
    // its reads, filters and writes each go in one pass.
    const int span = juce::jlimit(1, chunk, (int)(0.01 * sampleRate) - 2);
    alignas(16) float feedbacks[chunk], mixes[chunk], fraction[chunk], echo[chunk], written[chunk];
    int index[chunk], next[chunk];
    auto pos = writePos;

    for (int start = 0; start < numSamples; start += span)
    {
        const int count = std::min(span, numSamples - start);
        const simd::Ramp feedbackRamp(feedbackSmooth, feedbacks, count);
        const simd::Ramp mixRamp(mixSmooth, mixes, count);

        // Where each sample reads, both lines alike. A time that holds reads every sample at the
        // same distance behind the write position, so one tap serves the stretch.
        const bool steady = !timeSmooth.isSmoothing();
        int steadyIndex = 0;
        float steadyFraction = 0.0f;
        if (steady)
        {
            const auto tap =
                DelayTap::behind(pos, (double)timeSmooth.getTargetValue() * msToSamples, lineLength);
            steadyIndex = tap.index;
            steadyFraction = tap.fraction;
        }
        else
        {
            for (int n = 0; n < count; ++n)
            {
                const auto t = timeSmooth.getNextValue();
                int p = pos + n;
                if (p >= lineLength)
                    p -= lineLength;
                const auto tap = DelayTap::behind(p, (double)t * msToSamples, lineLength);
                index[n] = tap.index;
                next[n] = tap.next;
                fraction[n] = tap.fraction;
            }
        }
        auto readEchoes = [&](const std::vector<float>& line)
        {
            if (!steady)
            {
                for (int n = 0; n < count; ++n)
                    echo[n] =
                        (1.0f - fraction[n]) * line[(size_t)index[n]] + fraction[n] * line[(size_t)next[n]];
                return;
            }
            const float f = steadyFraction, keep = 1.0f - steadyFraction;
            int n = 0;
            if (steadyIndex + count < lineLength)
            {
                // Both neighbours of every read lie inside the line: straight through memory.
                const float* cells = line.data() + steadyIndex;
                for (; n + 4 <= count; n += 4)
                    (Float4::broadcast(keep) * Float4::load(cells + n) +
                     Float4::broadcast(f) * Float4::load(cells + n + 1))
                        .store(echo + n);
            }
            for (; n < count; ++n)
            {
                int i = steadyIndex + n;
                if (i >= lineLength)
                    i -= lineLength;
                const int j = i + 1 == lineLength ? 0 : i + 1;
                echo[n] = keep * line[(size_t)i] + f * line[(size_t)j];
            }
        };

        const int whole = count & ~3;
        // The usual stretch: the time holds and neither the reads nor the writes wrap. Both
        // channels go through one pass, reading, filtering and writing each line in place, so
        // their filters' recursions overlap.
        if (steady && steadyIndex + count < lineLength && pos + count <= lineLength)
        {
            const Float4 f = Float4::broadcast(steadyFraction),
                         keep = Float4::broadcast(1.0f - steadyFraction);
            const Float4 largest = Float4::broadcast(3.4028235e38f), ceiling = Float4::broadcast(4.0f);
            const Float4 floor = Float4::broadcast(-4.0f), one = Float4::broadcast(1.0f),
                         half = Float4::broadcast(0.5f);
            const float* reads[2] = {lineL.data() + steadyIndex, lineR.data() + steadyIndex};
            float* writes[2] = {lineL.data() + pos, lineR.data() + pos};
            for (int n = 0; n < whole; n += 4)
            {
                const Float4 feedbackGain = feedbackRamp.at(n), m = mixRamp.at(n);
                for (int c = 0; c < 2; ++c)
                {
                    float* x = channels[c] + start;
                    const Float4 e = keep * Float4::load(reads[c] + n) + f * Float4::load(reads[c] + n + 1);
                    const Float4 low = lowpass.run(e, lp[c]);
                    const Float4 high = low - highpass.run(low, hp[c]);
                    const Float4 input = Float4::load(x + n);
                    // A runaway or poisoned value must not stay in the loop: NaN and inf become
                    // silence, anything louder than 4 is held there.
                    const Float4 w = high * feedbackGain + input;
                    Float4::select(Float4::greaterEqual(largest, Float4::abs(w)),
                                   Float4::min(ceiling, Float4::max(floor, w)), Float4())
                        .store(writes[c] + n);
                    // The echo is heard unfiltered; only what goes back into the line is shaped.
                    (input * (one - half * m) + e * m).store(x + n);
                }
            }
            for (int c = 0; c < 2; ++c)
            {
                float* x = channels[c] + start;
                float l = lp[c].first(), hh = hp[c].first();
                for (int n = whole; n < count; ++n)
                {
                    const float e = (1.0f - steadyFraction) * reads[c][n] + steadyFraction * reads[c][n + 1];
                    l += (e - l) * (1.0f - a);
                    hh += (l - hh) * (1.0f - h);
                    const float input = x[n];
                    const float w = (l - hh) * feedbackRamp[n] + input;
                    writes[c][n] = std::isfinite(w) ? juce::jlimit(-4.0f, 4.0f, w) : 0.0f;
                    x[n] = input * (1.0f - 0.5f * mixRamp[n]) + e * mixRamp[n];
                }
                lp[c] = Float4::broadcast(l);
                hp[c] = Float4::broadcast(hh);
            }
            pos += count;
            if (pos >= lineLength)
                pos -= lineLength;
            continue;
        }
        for (int c = 0; c < 2; ++c)
        {
            auto& line = *lines[c];
            float* x = channels[c] + start;
            readEchoes(line);

            // The repeats pass the 8 kHz low-pass and the 100 Hz high-pass on their way back.
            int n = 0;
            for (; n < whole; n += 4)
            {
                const Float4 low = lowpass.run(Float4::load(echo + n), lp[c]);
                const Float4 high = low - highpass.run(low, hp[c]);
                const Float4 input = Float4::load(x + n);
                const Float4 m = mixRamp.at(n);
                // A runaway or poisoned value must not stay in the loop: NaN and inf become
                // silence, anything louder than 4 is held there.
                Float4 w = high * feedbackRamp.at(n) + input;
                const Float4 finite = Float4::greaterEqual(Float4::broadcast(3.4028235e38f), Float4::abs(w));
                w = Float4::select(
                    finite, Float4::min(Float4::broadcast(4.0f), Float4::max(Float4::broadcast(-4.0f), w)),
                    Float4());
                w.store(written + n);
                // The echo is heard unfiltered; only what goes back into the line is shaped.
                (input * (Float4::broadcast(1.0f) - Float4::broadcast(0.5f) * m) + Float4::load(echo + n) * m)
                    .store(x + n);
            }
            float l = lp[c].first(), hh = hp[c].first();
            for (; n < count; ++n)
            {
                l += (echo[n] - l) * (1.0f - a);
                hh += (l - hh) * (1.0f - h);
                const float input = x[n];
                const float w = (l - hh) * feedbackRamp[n] + input;
                written[n] = std::isfinite(w) ? juce::jlimit(-4.0f, 4.0f, w) : 0.0f;
                x[n] = input * (1.0f - 0.5f * mixRamp[n]) + echo[n] * mixRamp[n];
            }
            lp[c] = Float4::broadcast(l);
            hp[c] = Float4::broadcast(hh);

            const int first = std::min(count, lineLength - pos);
            std::copy(written, written + first, line.data() + pos);
            std::copy(written + first, written + count, line.data());
        }
        pos += count;
        if (pos >= lineLength)
            pos -= lineLength;
    }

    writePos = pos;
    // Filters that overflowed start afresh rather than holding inf or NaN for good.
    auto finiteOrZero = [](float v) { return std::isfinite(v) ? v : 0.0f; };
    lowpassL = finiteOrZero(lp[0].first());
    lowpassR = finiteOrZero(lp[1].first());
    highpassL = finiteOrZero(hp[0].first());
    highpassR = finiteOrZero(hp[1].first());
}
