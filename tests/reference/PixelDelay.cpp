#include "reference/PixelDelay.h"

#include "reference/DelayTap.h"

#include "Parameters.h"

#include <algorithm>
#include <cmath>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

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

    auto pos = writePos;
    auto lpL = lowpassL, lpR = lowpassR;
    auto hpL = highpassL, hpR = highpassR;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto t = timeSmooth.getNextValue();
        const auto fb = feedbackSmooth.getNextValue();
        const auto m = mixSmooth.getNextValue();

        const auto tap = DelayTap::behind(pos, (double)t * msToSamples, lineLength);

        auto side = [&](std::vector<float>& line, float& lowpass, float& highpass, float& sample)
        {
            const auto d = tap.read(line);
            lowpass += (d - lowpass) * (1.0f - a);
            highpass += (lowpass - highpass) * (1.0f - h);
            const auto input = sample;
            auto written = (lowpass - highpass) * fb + input;
            // A runaway or poisoned value must not stay in the loop: NaN and inf become
            // silence, anything louder than 4 is held there.
            written = std::isfinite(written) ? juce::jlimit(-4.0f, 4.0f, written) : 0.0f;
            line[(size_t)pos] = written;
            // The echo is heard unfiltered; only what goes back into the line is shaped.
            sample = input * (1.0f - 0.5f * m) + d * m;
        };

        side(lineL, lpL, hpL, left[n]);
        side(lineR, lpR, hpR, right[n]);

        if (++pos == lineLength)
            pos = 0;
    }

    writePos = pos;
    lowpassL = lpL;
    lowpassR = lpR;
    highpassL = hpL;
    highpassR = hpR;
}
} // namespace reference
