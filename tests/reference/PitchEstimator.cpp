#include "reference/PitchEstimator.h"

#include "reference/Correlation.h"
#include "reference/SampleAnalysis.h"

#include <algorithm>
#include <cmath>
#include <vector>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

namespace PitchEstimator
{
Details analyse(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    return analyse(buffer, sampleRate, SampleAnalysis::findStart(buffer, sampleRate));
}

Details analyse(const juce::AudioBuffer<float>& buffer, double sampleRate, int soundStart)
{
    Details d;
    // Leading silence or quiet noise is no part of the note: the sample is measured after it.
    const int from = juce::jlimit(0, std::max(0, buffer.getNumSamples() - 1), soundStart);
    d.soundStart = from;
    const int n = buffer.getNumSamples() - from;
    if (n < 4096)
        return d;

    // A window from a quarter in, past the attack.
    const int A = std::min(n / 2, 16384);
    const int o = from + std::min(n / 4, n - A - 1);
    d.analysisLength = A;
    d.analysisOffset = o;

    std::vector<float> mono((size_t)A, 0.0f);
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* src = buffer.getReadPointer(c, o);
        for (int i = 0; i < A; ++i)
            mono[(size_t)i] += src[i];
    }

    float sum = 0.0f;
    for (float v : mono)
        sum += v;
    const float mean = sum / (float)A;

    // Widened once so the correlation loops multiply doubles without converting.
    std::vector<double> x((size_t)A);
    for (int i = 0; i < A; ++i)
        x[(size_t)i] = (double)(mono[(size_t)i] - mean);

    int minLag = (int)(sampleRate / 2000.0);
    if (minLag < 3)
        minLag = 2;
    const int maxLag = std::min((int)(sampleRate / 25.0), A / 2);
    d.minLag = minLag;
    d.maxLag = maxLag;
    if (maxLag <= minLag)
        return d;

    const int W = A - maxLag;
    d.comparisonLength = W;
    const double e0 = Correlation::energy(x.data(), W);
    if (e0 < 1e-9)
        return d;

    // r is indexed by lag; entries below minLag are never read.
    std::vector<float> r((size_t)maxLag + 1, 0.0f);
    for (int lag = minLag; lag <= maxLag; ++lag)
    {
        const auto s = Correlation::crossAndEnergy(x.data(), x.data() + lag, W);
        r[(size_t)lag] = (float)(s.cross / std::sqrt(e0 * s.energy + 1e-12));
    }

    // Short lags correlate by mere closeness; search only after the first dip to zero.
    int start = minLag;
    for (int lag = minLag; lag < maxLag; ++lag)
    {
        if (r[(size_t)lag] <= 0.0f)
        {
            start = lag;
            break;
        }
    }
    d.searchStart = start;

    int best = start;
    for (int lag = start + 1; lag <= maxLag; ++lag)
    {
        if (r[(size_t)lag] > r[(size_t)best])
            best = lag;
    }
    d.bestLag = best;
    d.bestCorrelation = r[(size_t)best];
    if (r[(size_t)best] < 0.5f)
        return d;

    // A lag of several periods can edge out the single period: the multiple that lies closest to a
    // whole number of samples wins, which may be any number of periods. Prefer the shortest
    // sub-multiple that correlates nearly as well.
    const float threshold = 0.88f * r[(size_t)best];
    int chosen = best;
    for (int divisor = best / start; divisor >= 2; --divisor)
    {
        const int candidate = best / divisor;
        if (candidate >= start && r[(size_t)candidate] > threshold)
        {
            chosen = candidate;
            break;
        }
    }
    d.chosenLag = chosen;

    double refined = chosen;
    if (minLag < chosen && chosen < maxLag)
    {
        const double y0 = r[(size_t)chosen - 1];
        const double y1 = r[(size_t)chosen];
        const double y2 = r[(size_t)chosen + 1];
        const double curvature = y0 - 2.0 * y1 + y2;
        if (std::abs(curvature) > 1e-9)
            refined = chosen + 0.5 * (y0 - y2) / curvature;
    }
    d.refinedLag = refined;
    d.hz = (float)(sampleRate / refined);
    return d;
}

float estimate(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    return analyse(buffer, sampleRate).hz;
}

float estimate(const juce::AudioBuffer<float>& buffer, double sampleRate, int soundStart)
{
    return analyse(buffer, sampleRate, soundStart).hz;
}
} // namespace PitchEstimator
} // namespace reference
