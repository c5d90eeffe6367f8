#include "InfiniteLoop.h"

#include "Correlation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace InfiniteLoop
{
namespace
{
// Normalised cross-correlation of two stretches of the guide, given the first one's energy.
double ncc(const double* a, double energyA, const double* b, int w) noexcept
{
    const auto sums = Correlation::crossAndEnergy(a, b, w);
    return sums.cross / std::sqrt(energyA * sums.energy + 1e-12);
}

// Truncates like a plain cast, but an absurdly low pitch cannot overflow the int.
int toIntClamped(double v) noexcept
{
    return (int)std::min(v, 1.0e9);
}
} // namespace

bool build(const juce::AudioBuffer<float>& source, double sampleRate, float pitchHz,
           juce::AudioBuffer<float>& loop, int& outStart, int& outLength)
{
    Details details;
    return build(source, sampleRate, pitchHz, loop, outStart, outLength, details);
}

bool build(const juce::AudioBuffer<float>& source, double sampleRate, float pitchHz,
           juce::AudioBuffer<float>& loop, int& outStart, int& outLength, Details& d)
{
    outStart = 0;
    outLength = 0;
    d = Details{};

    const double sr = sampleRate;
    const int n = source.getNumSamples();
    const int channels = source.getNumChannels();
    const int L = n - 1; // the guard is not part of the sound

    d.outcome = Outcome::tooShort;
    if (n <= (int)(0.5 * sr))
        return false;

    const bool pitched = pitchHz > 0.0f && std::isfinite(pitchHz);
    const double P = pitched ? sr / pitchHz : 0.01 * sr;
    const int minLen = toIntClamped(std::max(4.0 * P, 0.15 * sr));
    d.periodGuess = P;
    d.minLen = minLen;

    // The reference stretch sits in the sustained part, 40 % in (20 % when that leaves no room).
    const int W = (int)(0.08 * sr);
    int a = (int)(0.4 * L);
    int maxLen = std::min(n - 9 - W - a, (int)(2.0 * sr));
    if (maxLen <= minLen)
    {
        a = (int)(0.2 * L);
        maxLen = std::min(n - 9 - W - a, (int)(2.0 * sr));
    }
    d.maxLen = maxLen;
    d.referenceOffset = a;
    d.outcome = Outcome::noRoom;
    if (maxLen <= minLen || W <= 0)
        return false;

    // The mono guide, widened to double once. Every search below reads it, only the rendering reads
    // the real channels. Nothing before the reference is ever looked at, and nothing beyond the
    // longest candidate plus a start shift of one period, the longest tracking lag and its
    // window, so only that stretch is mixed: a long file is not copied whole.
    const int W2 = (int)(0.05 * sr);
    const int guideBegin = a;
    const int guideEnd =
        (int)std::min<long long>(L, (long long)a + W + maxLen + 2 * ((long long)P + 2) + W2 +
                                        (long long)(sr / 45.0) + (long long)(0.06 * sr) + 16);
    std::vector<double> guide((size_t)(guideEnd - guideBegin));
    const float* const* channelData = source.getArrayOfReadPointers();
    for (int i = guideBegin; i < guideEnd; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < channels; ++c)
            sum += channelData[c][i];
        guide[(size_t)(i - guideBegin)] = sum;
    }
    // x(i) is the guide at source index i.
    auto x = [&guide, guideBegin](int i) { return guide.data() + (i - guideBegin); };

    d.outcome = Outcome::silentReference;
    const double eRef = Correlation::energy(x(a), W);
    if (eRef < 1e-8)
        return false;

    // Loop length: the whole number of periods whose end best resembles the reference.
    d.outcome = Outcome::noCandidate;
    int kMin = toIntClamped(std::ceil(minLen / P));
    if (kMin < 2)
        kMin = 1;
    const int kMax = std::max(kMin, toIntClamped(maxLen / P));
    const int kStep = std::max(1, (kMax - kMin) / 400);
    double bestScore = -2.0;
    int bestLen = 0;
    for (int k = kMin; k <= kMax; k += kStep)
    {
        const long long cand = std::llround(k * P);
        if (a + W + cand >= L)
            break;
        const double score = ncc(x(a), eRef, x(a + (int)cand), W);
        if (score > bestScore)
        {
            bestScore = score;
            bestLen = (int)cand;
        }
    }
    d.bestLength = bestLen;
    if (bestLen == 0)
        return false;

    int s = a;
    if ((int)P > 0 && a + 1 < L)
    {
        const int last = std::min(a + (int)P, L - 1);
        for (int i = a + 1; i <= last; ++i)
        {
            if (*x(i - 1) <= 0.0 && *x(i) > 0.0)
            {
                s = i;
                break;
            }
        }
    }
    d.start = s;

    const int length = s + W + bestLen < n ? bestLen : L - s - W;
    d.length = length;
    d.outcome = Outcome::shorterThanMinimum;
    if (length < minLen)
        return false;

    // Below 100 Hz the 10 ms hop would round to nothing and the frame walk would never advance.
    const int hop = std::max(1, (int)(0.01 * sr));
    double T = 0.01 * sr;
    double target = 0.0;
    std::vector<double> frameHz;

    if (pitched)
    {
        int lagMin = (int)(sr / 800.0);
        if (lagMin < 9)
            lagMin = 8;
        const int lagMax = std::min(n - s - W2 - 3, (int)(sr / 45.0));

        // The first lag that comes close to the best correlation: the single period rather than
        // a multiple of it.
        T = P;
        if (lagMax > lagMin)
        {
            std::vector<double> scores((size_t)(lagMax - lagMin + 1));
            const double eStart = Correlation::energy(x(s), W2);
            double best = -std::numeric_limits<double>::infinity();
            for (int lag = lagMin; lag <= lagMax; ++lag)
            {
                const double score = ncc(x(s), eStart, x(s + lag), W2);
                scores[(size_t)(lag - lagMin)] = score;
                best = std::max(best, score);
            }
            for (int lag = lagMin; lag <= lagMax; ++lag)
            {
                if (scores[(size_t)(lag - lagMin)] > 0.9 * best)
                {
                    T = lag;
                    break;
                }
            }
        }

        int lagLo = (int)(0.94 * T);
        if (lagLo < 3)
            lagLo = 2;
        const int lagHi = (int)(1.06 * T);
        const int endLimit = std::min(L, s + length + (int)(0.06 * sr));
        if (s + lagHi + W2 < endLimit)
        {
            frameHz.reserve((size_t)((endLimit - s) / hop + 1));
            for (int pos = s; pos + lagHi + W2 < endLimit; pos += hop)
            {
                int frameLag = lagLo;
                if (lagHi >= lagLo)
                {
                    const double ePos = Correlation::energy(x(pos), W2);
                    double best = -std::numeric_limits<double>::infinity();
                    for (int lag = lagLo; lag <= lagHi; ++lag)
                    {
                        const double score = ncc(x(pos), ePos, x(pos + lag), W2);
                        if (score > best)
                        {
                            best = score;
                            frameLag = lag;
                        }
                    }
                }
                frameHz.push_back(sr / frameLag);
            }
        }

        if (!frameHz.empty())
        {
            double sum = 0.0;
            for (double f : frameHz)
                sum += f;
            const double mean = sum / (double)frameHz.size();
            const double semitones = std::round(12.0 * std::log2(mean / 440.0));
            target = 440.0 * std::pow(2.0, semitones / 12.0);
        }
    }
    d.period = T;
    d.frames = (int)frameHz.size();
    d.targetHz = target;

    // Source positions to read: stretches the tracker found sharp are read more slowly and flat
    // ones faster, so the loop plays at the target.
    std::vector<double> positions;
    auto useIdentity = [&]
    {
        positions.resize((size_t)length);
        for (int k = 0; k < length; ++k)
            positions[(size_t)k] = s + k;
    };

    if (target > 0.0 && !frameHz.empty())
    {
        const int maxCount = (int)(1.5 * length);
        const int frames = (int)frameHz.size();
        const double end = s + length;
        const double fLo = 0.9 * target;
        const double fHi = 1.1 * target;
        positions.reserve((size_t)maxCount + 1);
        double pos = s;
        for (;;)
        {
            positions.push_back(pos);
            const double u = (pos - s) / hop;
            const int i0 = juce::jlimit(0, frames - 1, (int)u);
            const int i1 = std::min(i0 + 1, frames - 1);
            const double frac = juce::jlimit(0.0, 1.0, u - i0);
            const double f =
                juce::jlimit(fLo, fHi, (1.0 - frac) * frameHz[(size_t)i0] + frac * frameHz[(size_t)i1]);
            pos += target / f;
            if (pos >= end || (int)positions.size() >= maxCount)
                break;
        }
    }
    else
    {
        useIdentity();
    }

    int M = (int)positions.size();
    if (target > 0.0)
    {
        const double per = sr / target;
        M = (int)(std::floor(M / per) * per);
    }

    const int minLoop = std::max((int)(2.0 * T), (int)(0.05 * sr));
    if (M < minLoop)
    {
        useIdentity();
        M = length;
    }

    d.outcome = Outcome::tooFewSamples;
    if (M < 64)
        return false;

    loop.setSize(channels, M + 1, false, false, false);

    const int X = std::min((int)(0.005 * sr), M / 4);
    for (int c = 0; c < channels; ++c)
    {
        const float* in = source.getReadPointer(c);
        float* out = loop.getWritePointer(c);

        for (int k = 0; k < M; ++k)
        {
            const double p = std::min(positions[(size_t)k], (double)(L - 2));
            const int i = (int)p;
            const float t = (float)(p - i);
            out[k] = (1.0f - t) * in[i] + t * in[i + 1];
        }

        // The head starts as the source continuing from s and the tail ends as the source
        // leading up to s, so both entering the loop and every wrap are seamless.
        for (int k = 0; k < X; ++k)
        {
            const float g = (1.0f - std::cos((float)k * 3.1415927f / (float)X)) / 2.0f;
            out[k] = in[std::min(s + k, L - 1)] * (1.0f - g) + out[k] * g;
            out[M - X + k] = out[M - X + k] * (1.0f - g) + in[std::max(0, s - X + k)] * g;
        }

        out[M] = out[0];
    }

    d.loopLength = M;
    d.crossfade = X;
    d.outcome = Outcome::built;
    outStart = s;
    outLength = M;
    return true;
}
} // namespace InfiniteLoop
