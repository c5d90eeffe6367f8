/*
 * Measures a sample's level, scales it to a common loudness, fills in a dead channel and finds
 * where the sound begins. The last frame of a buffer is a guard that the peak and window
 * measurements leave out. measureLevel does the work for both normalizingGain, which only reports
 * the gain, and normalize, which applies it in place. Nothing is kept between calls.
 */
#include "SampleAnalysis.h"

#include <algorithm>
#include <cmath>

namespace SampleAnalysis
{
namespace
{
float peakExcludingGuard(const juce::AudioBuffer<float>& buffer)
{
    // Both callers turn away buffers shorter than two frames, so at least one frame remains.
    const int frames = buffer.getNumSamples() - 1;
    float peak = 0.0f;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(buffer.getReadPointer(c), frames);
        peak = std::max({peak, std::abs(range.getStart()), std::abs(range.getEnd())});
    }
    return peak;
}

// Sum of x[i]^2 over i < length in double precision, four partial sums side by side so the adds
// need not wait on each other.
double sumOfSquares(const float* x, int length)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= length; i += 4)
    {
        s0 += (double)x[i] * (double)x[i];
        s1 += (double)x[i + 1] * (double)x[i + 1];
        s2 += (double)x[i + 2] * (double)x[i + 2];
        s3 += (double)x[i + 3] * (double)x[i + 3];
    }
    for (; i < length; ++i)
        s0 += (double)x[i] * (double)x[i];
    return (s0 + s1) + (s2 + s3);
}

double channelRms(const float* data, int length)
{
    // The squares in single precision, as the level has always been measured.
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= length; i += 4)
    {
        // Each product is rounded to float before it joins the double sum; casting the factors
        // first, as sumOfSquares does, would shift the results slightly.
        s0 += data[i] * data[i];
        s1 += data[i + 1] * data[i + 1];
        s2 += data[i + 2] * data[i + 2];
        s3 += data[i + 3] * data[i + 3];
    }
    for (; i < length; ++i)
        s0 += data[i] * data[i];
    return std::sqrt(((s0 + s1) + (s2 + s3)) / length);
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

    // A 50 ms window, 2205 frames at 44.1 kHz with a hop of 1102. The floor of 64 keeps the hop at
    // 32 or more, so the window loop always advances.
    int w = (int)(0.05 * sampleRate);
    if (w < 65)
        w = 64;
    m.windowLength = w;
    m.hop = w / 2;
    // A sample no longer than one window returns with its peak filled in but applies not set, so
    // normalize leaves it alone.
    if (w >= length)
        return m;

    // Half-overlapping windows that stay clear of the guard sample. Each window is two hops (and
    // the odd sample of an odd length), so every hop's sum is taken once and serves two windows.
    const int hop = m.hop;
    auto hopSum = [&](int from, int count)
    {
        double sum = 0.0;
        for (int c = 0; c < channels; ++c)
            sum += sumOfSquares(buffer.getReadPointer(c, from), count);
        return sum;
    };
    double previous = hopSum(0, hop);
    // The strict comparison ends the last window at frame length - 2 at the latest, just before
    // the guard. Frames after the last full window do not count towards the RMS.
    for (int h = 0; h + w < length; h += hop)
    {
        const double next = hopSum(h + hop, hop);
        double sum = previous + next;
        // With a window of 2205 two hops cover 2204 frames, and this adds the last one. It stays
        // out of previous because it belongs to the following hop.
        if (w > 2 * hop)
            sum += hopSum(h + 2 * hop, w - 2 * hop);
        m.maxRms = std::max(m.maxRms, std::sqrt(sum / ((double)channels * w)));
        previous = next;
    }

    if (m.maxRms < 0.000001)
        return m;

    m.applies = true;
    // The stricter limit wins, so the scaled peak stays within about 0.5 and the loudest window
    // within about 0.2. A peak of 0.8 with an RMS of 0.1 allows 0.626 and 1.995, so the gain is
    // 0.626. Quiet samples get a gain above 1.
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

    // The guard frame is scaled too, so it stays in proportion to the sound.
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
    // A channel counts as dead below a thousandth of the other's RMS. Two silent channels fail the
    // first test and stay as they are.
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

    // Relative to the sample's own peak, so a quiet recording is judged like a loud one: a peak of
    // 0.5 gives about 0.0016.
    const float threshold = peak * 0.0031622776f; // -50 dB
    for (int i = 0; i < frames; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            // The first frame where any channel crosses the threshold decides. Stepping back 1 ms,
            // 44 frames at 44.1 kHz, keeps the beginning of the attack; a crossing at frame 30
            // gives 0.
            if (std::abs(buffer.getSample(c, i)) > threshold)
                return std::max(0, i - (int)(0.001 * sampleRate));
        }
    }
    return 0;
}
} // namespace SampleAnalysis
