/*
 * Makes test signals and takes readings from stretches of audio. The measuring functions work on
 * raw pointers, keep nothing between calls and leave the bounds to the caller. The generators
 * return new buffers, and installRawSample puts an AudioBuffer straight into the processor's
 * fields.
 */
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
        // Taking zero on the lower side only counts a sample of exactly 0 once, not twice.
        if (x[i - 1] <= 0.0f && x[i] > 0.0f)
        {
            // With -0.2 at index 4 and 0.6 at index 5, t = 4 + 0.2 / 0.8 = 4.25.
            const double t = (i - 1) + (double)(-x[i - 1]) / (double)(x[i] - x[i - 1]);
            if (crossings == 0)
                first = t;
            last = t;
            ++crossings;
        }
    }
    if (crossings < 2)
        return 0.0;
    // N crossings enclose N - 1 periods: 5 crossings spread over 400 samples at 48000 Hz give 4 *
    // 48000 / 400 = 480 Hz.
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
    // Positive when measured is the higher one; 880 against 440 gives 1200. Both must be above
    // zero.
    return 1200.0 * std::log2(measured / reference);
}

void installRawSample(TromboxelAudioProcessor& processor, const juce::AudioBuffer<float>& buffer,
                      double sampleRate, int rootOffset)
{
    // Buffer, rate and loop fields change together under the lock, so code holding the same lock
    // can't see a new buffer with old loop points.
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
    // The extra frame continues the slope, so interpolating past the last real frame stays on the
    // line.
    juce::AudioBuffer<float> buffer(1, frames + 1);
    for (int j = 0; j <= frames; ++j)
        buffer.setSample(0, j, (float)j * slope);
    return buffer;
}

juce::AudioBuffer<float> constant(int frames, float value)
{
    juce::AudioBuffer<float> buffer(1, frames + 1);
    buffer.clear();
    // Fills only `frames` values; the guard keeps the zero from clear().
    juce::FloatVectorOperations::fill(buffer.getWritePointer(0), value, frames);
    return buffer;
}

// Sums the normal equations for sin, cos and a constant, then solves them by Cramer's rule. n is
// the index into y, so the phase refers to y[0] and not to `from`. The range needs enough samples
// to tell the three functions apart, or the determinant d is zero.
std::complex<double> fitSine(const float* y, int from, int to, double w)
{
    double m[3][3] = {}, r[3] = {};
    for (int n = from; n < to; ++n)
    {
        const double b[3] = {std::sin(w * n), std::cos(w * n), 1.0};
        for (int i = 0; i < 3; ++i)
        {
            r[i] += b[i] * y[n];
            for (int j = 0; j < 3; ++j)
                m[i][j] += b[i] * b[j];
        }
    }
    const auto det3 = [](const double a[3][3])
    {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
               a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    };
    const double d = det3(m);
    double solution[2];
    for (int c = 0; c < 2; ++c)
    {
        double mc[3][3];
        // Column c gives way to the right-hand side. The constant shapes the fit but is not solved
        // for, as only the first two unknowns are returned.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                mc[i][j] = j == c ? r[i] : m[i][j];
        solution[c] = det3(mc) / d;
    }
    return {solution[0], solution[1]};
}
} // namespace Signal
