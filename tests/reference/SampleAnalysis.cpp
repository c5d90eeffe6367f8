/*
 * Measures a decoded sample's level and start, and can rescale it or fill a dead channel in place.
 * Nothing is kept between calls. Both normalizingGain and normalize rest on measureLevel, which
 * shares its peak scan with findStart. The last sample of each channel is a guard: it is left out
 * of peaks, level windows and the start search, but is scaled and copied with the rest.
 */
#include "reference/SampleAnalysis.h"

#include <algorithm>
#include <cmath>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

namespace SampleAnalysis
{
namespace
{
// Needs at least two samples per channel so that one remains without the guard; both callers check
// this first.
float peakExcludingGuard(const juce::AudioBuffer<float>& buffer)
{
    const int frames = buffer.getNumSamples() - 1;
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(buffer.getReadPointer(c), frames);
        peak = std::max({peak, std::abs(range.getStart()), std::abs(range.getEnd())});
    }
    return peak;
}

// Divides by length, so the caller must rule out zero.
double channelRms(const float* data, int length)
{
    double sum = 0.0;
    for (int i = 0; i < length; ++i)
    {
        const float square = data[i] * data[i];
        sum += square;
    }
    return std::sqrt(sum / length);
}
} // namespace

LevelMeasurement measureLevel(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    LevelMeasurement m;
    const int channels = buffer.getNumChannels();
    const int length = buffer.getNumSamples();
    if (channels == 0 || length < 2 || buffer.hasBeenCleared())
        return m;

    m.peak = peakExcludingGuard(buffer);
    if (m.peak < 0.00001f)
        return m;

    // At 48 kHz this gives windows of 2400 samples, 1200 apart. The floor of 64 keeps the hop
    // above zero, without which the window loop would never advance.
    int w = (int)(0.05 * sampleRate);
    if (w < 65)
        w = 64;
    m.windowLength = w;
    m.hop = w / 2;
    // A sample no longer than one window keeps its level: applies stays false and gain 1, though
    // peak is filled in.
    if (w >= length)
        return m;

    // Half-overlapping windows that stay clear of the guard sample.
    for (int h = 0; h + w < length; h += m.hop)
    {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
        {
            const float* x = buffer.getReadPointer(c, h);
            for (int i = 0; i < w; ++i)
                sum += (double)x[i] * (double)x[i];
        }
        // Dividing by the channel count averages the power, so identical stereo channels measure
        // the same as mono.
        m.maxRms = std::max(m.maxRms, std::sqrt(sum / ((double)channels * w)));
    }

    if (m.maxRms < 0.000001)
        return m;

    m.applies = true;
    // The smaller gain wins: peak 1.0 with RMS 0.5 gives min(0.501, 0.399) = 0.399, so loudness
    // decides. Quiet samples get a gain above 1.
    m.gain = std::min(0.5011872f / m.peak, 0.1995262f / (float)m.maxRms);
    return m;
}

float normalizingGain(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    return measureLevel(buffer, sampleRate).gain;
}

void normalize(juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const auto m = measureLevel(buffer, sampleRate);
    if (!m.applies)
        return;

    // One gain for all channels keeps their balance.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        juce::FloatVectorOperations::multiply(buffer.getWritePointer(c), m.gain, buffer.getNumSamples());
}

bool repairDeadChannel(juce::AudioBuffer<float>& buffer)
{
    const int channels = buffer.getNumChannels();
    const int length = buffer.getNumSamples();
    if (channels < 2 || length < 1)
        return false;

    const double rms0 = channelRms(buffer.getReadPointer(0), length);
    const double rms1 = channelRms(buffer.getReadPointer(1), length);
    const double hi = std::max(rms0, rms1);
    const double lo = std::min(rms0, rms1);
    // With 0.5 against 0.0004 the limit is 0.0005, so the copy runs. Two silent channels fail the
    // first test and stay untouched.
    if (!(hi > 0.0 && lo < hi * 0.001))
        return false;

    const int loud = rms0 >= rms1 ? 0 : 1;
    for (int c = 0; c < channels; ++c)
    {
        if (c != loud)
            buffer.copyFrom(c, 0, buffer, loud, 0, length);
    }
    return true;
}

int findStart(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int channels = buffer.getNumChannels();
    const int length = buffer.getNumSamples();
    if (channels == 0 || length < 2 || buffer.hasBeenCleared())
        return 0;

    const int frames = length - 1; // the guard is not part of the sound
    const float peak = peakExcludingGuard(buffer);
    if (!(peak > 0.0f))
        return 0;

    const float threshold = peak * 0.0031622776f; // -50 dB
    for (int i = 0; i < frames; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            // One channel over the threshold is enough. At 48 kHz a hit at frame 1000 returns 952,
            // and one at frame 20 returns 0.
            if (std::abs(buffer.getSample(c, i)) > threshold)
                return std::max(0, i - (int)(0.001 * sampleRate));
        }
    }
    return 0;
}
} // namespace SampleAnalysis
} // namespace reference
