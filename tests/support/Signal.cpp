#include "Signal.h"

#include <cmath>

namespace Signal
{
double measureFrequency(const float* x, int numSamples, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = 1; i < numSamples; ++i)
    {
        if (x[i - 1] <= 0.0f && x[i] > 0.0f)
        {
            const double t = (i - 1) + (double)(-x[i - 1]) / (double)(x[i] - x[i - 1]);
            if (crossings == 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    return (crossings - 1) * sampleRate / (last - first);
}

float peak(const float* x, int start, int count)
{
    float p = 0.0f;
    for (int i = start; i < start + count; ++i)
        p = std::max(p, std::abs(x[i]));
    return p;
}

int firstAbove(const float* x, int numSamples, float threshold)
{
    for (int i = 0; i < numSamples; ++i)
        if (std::abs(x[i]) > threshold)
            return i;
    return -1;
}

std::vector<float> sine(double frequency, double sampleRate, int numSamples, float amplitude, double phase)
{
    std::vector<float> out((size_t)numSamples);
    for (int i = 0; i < numSamples; ++i)
        out[(size_t)i] =
            amplitude *
            (float)std::sin(2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate + phase);
    return out;
}

double cents(double measured, double reference)
{
    return 1200.0 * std::log2(measured / reference);
}

void installRawSample(TromboxelAudioProcessor& processor, const juce::AudioBuffer<float>& buffer,
                      double sampleRate, int rootOffset)
{
    const juce::ScopedLock lock(processor.sampleLock);
    processor.sampleBuffer.makeCopyOf(buffer);
    processor.sampleRateOfSample = sampleRate;
    processor.loopBuffer.setSize(0, 0);
    processor.loopStart = 0;
    processor.loopLength = 0;
    processor.sampleStart = 0;
    processor.rootOffset = rootOffset;
}

juce::AudioBuffer<float> ramp(int frames, float slope)
{
    juce::AudioBuffer<float> buffer(1, frames + 1);
    for (int j = 0; j <= frames; ++j)
        buffer.setSample(0, j, (float)j * slope);
    return buffer;
}
} // namespace Signal
