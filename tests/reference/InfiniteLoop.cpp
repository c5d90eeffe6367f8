#include "reference/InfiniteLoop.h"

#include "reference/Correlation.h"
#include "reference/SampleAnalysis.h"

#include <algorithm>
#include <cmath>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

namespace InfiniteLoop
{
namespace
{
// A seam's score loses this much per decibel of level between its two sides: between ends that
// match equally well, the one that needs the smaller level correction wins.
constexpr double levelPenaltyPerDb = 0.003;

// And this much per cent of pitch between its two sides: on a note with vibrato the loop then
// holds whole vibrato cycles.
constexpr double pitchPenaltyPerCent = 0.002;

// And this much per cent between the loop's average pitch and the pitch leading into it: among
// starts that join equally well, the one in a steady stretch of the note wins.
constexpr double steadinessPenaltyPerCent = 0.004;

// The level correction stops here; a loop region that loses more than this is rare and would mostly
// bring up noise.
constexpr double largestGainDb = 24.0;

// Drift below this many cents across the loop is left alone: reading the source one position per
// sample keeps it untouched.
constexpr double smallestDriftCents = 3.0;

// A sustained note drifts by a few cents; a larger figure is more likely the tracker misled by a
// changing timbre, so the correction stops here.
constexpr double largestDriftCents = 25.0;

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

// The vertex of the parabola through three equally spaced scores, as an offset from the middle.
double parabolicOffset(double y0, double y1, double y2) noexcept
{
    const double curvature = y0 - 2.0 * y1 + y2;
    if (curvature >= -1e-12)
        return 0.0;
    return juce::jlimit(-0.5, 0.5, 0.5 * (y0 - y2) / curvature);
}

// The period at a source position, interpolated between the frames' centres.
double periodAt(const std::vector<Frame>& frames, double fallback, double position) noexcept
{
    if (frames.empty())
        return fallback;
    if (position <= frames.front().centre)
        return frames.front().period;
    if (position >= frames.back().centre)
        return frames.back().period;
    const auto next = std::upper_bound(frames.begin(), frames.end(), position,
                                       [](double p, const Frame& f) { return p < f.centre; });
    const auto& f0 = *(next - 1);
    const double t = (position - f0.centre) / (next->centre - f0.centre);
    return (1.0 - t) * f0.period + t * next->period;
}
// The slope of a clear drift over [from, end] as read away from a loop running from start to end,
// within the bounds a sustained note's drift has; 0 when it is too small to matter.
double driftToFlatten(const std::vector<Frame>& frames, double from, int start, int end)
{
    const int span = end - start;
    if (span <= 0)
        return 0.0;
    const double largest = largestDriftCents / 1200.0 / span;
    const double slope = juce::jlimit(-largest, largest, pitchSlope(frames, from, end));
    return std::abs(slope * span * 1200.0) < smallestDriftCents ? 0.0 : slope;
}

// Other starts, tried when the reference finds no close match: the waveform of an ensemble or a
// chorus never comes back to some moments but does to others. They lie a tenth of the sound apart
// (0.1 to 0.3 s) either side of the reference, from 20 % into the sound to where a loop of one and
// a half times the shortest length still fits; the nearest first.
std::vector<int> alternativeStarts(int reference, int soundStart, int n, int minLen, double sr)
{
    const int sound = n - 1 - soundStart;
    const int step = juce::jlimit((int)(0.1 * sr), (int)(0.3 * sr), sound / 10);
    const int earliest = soundStart + (int)(0.2 * sound);
    const int latest = n - 9 - (int)(0.08 * sr) - minLen - minLen / 2;
    std::vector<int> starts;
    for (int j : {1, -1, 2, -2, 3, -3})
    {
        const int c = reference + j * step;
        if (c >= earliest && c <= latest)
            starts.push_back(c);
    }
    return starts;
}
} // namespace

Guide mixGuide(const juce::AudioBuffer<float>& source, int begin, int end)
{
    Guide g;
    g.begin = begin;
    g.end = std::max(begin, end);
    g.samples.assign((size_t)(g.end - g.begin), 0.0);
    const float* const* channelData = source.getArrayOfReadPointers();
    for (int i = g.begin; i < g.end; ++i)
    {
        float sum = 0.0f;
        for (int c = 0; c < source.getNumChannels(); ++c)
            sum += channelData[c][i];
        g.samples[(size_t)(i - g.begin)] = sum;
    }
    return g;
}

int upwardZeroCrossing(const Guide& guide, int from, int last)
{
    last = std::min(last, guide.end - 1);
    for (int i = std::max(from + 1, guide.begin + 1); i <= last; ++i)
    {
        if (*guide.at(i - 1) <= 0.0 && *guide.at(i) > 0.0)
            return i;
    }
    return from;
}

double refinePeriod(const Guide& guide, int at, double guess, double sampleRate, int window, int lagMax)
{
    int lagMin = (int)(sampleRate / 800.0);
    if (lagMin < 9)
        lagMin = 8;
    // A note above 800 Hz has its single period below that; search down to half the guess.
    lagMin = std::min(lagMin, std::max(2, (int)(0.5 * guess)));
    lagMax = std::min(lagMax, guide.end - at - window - 1);
    if (lagMax <= lagMin + 2 || at < guide.begin || window <= 0)
        return guess;

    std::vector<double> scores((size_t)(lagMax - lagMin + 1));
    const double energy = Correlation::energy(guide.at(at), window);
    for (int lag = lagMin; lag <= lagMax; ++lag)
        scores[(size_t)(lag - lagMin)] = ncc(guide.at(at), energy, guide.at(at + lag), window);
    auto score = [&](int lag) { return scores[(size_t)(lag - lagMin)]; };

    // Short lags correlate by mere closeness: start past the first dip to zero.
    int from = lagMin;
    for (int lag = lagMin; lag < lagMax; ++lag)
    {
        if (score(lag) <= 0.0)
        {
            from = lag;
            break;
        }
    }

    double best = -1.0;
    for (int lag = from; lag <= lagMax; ++lag)
        best = std::max(best, score(lag));
    if (best <= 0.0)
        return guess;

    // The first lag near the best is the single period rather than a multiple of it; it lies on
    // the rising side of its peak, so climb to the top.
    int lag = from;
    while (lag < lagMax && !(score(lag) > 0.9 * best))
        ++lag;
    while (lag < lagMax && score(lag + 1) >= score(lag))
        ++lag;

    if (lag <= from || lag >= lagMax)
        return lag;
    return lag + parabolicOffset(score(lag - 1), score(lag), score(lag + 1));
}

std::vector<Frame> trackPitch(const Guide& guide, int from, int to, double period, int window, int hop)
{
    std::vector<Frame> frames;
    if (window <= 0 || hop <= 0 || !(period > 0.0))
        return frames;

    // A high note is followed over as many periods as make a tenth of the window, so that rounding
    // the lag to whole samples costs no precision; never so far that a neighbouring multiple of the
    // period comes within reach.
    const int periodsPerLag = std::max(1, (int)std::lround(0.1 * window / period));
    const double guess = periodsPerLag * period;
    const double reach = std::min(0.06 * guess, 0.4 * period);
    const int lagLo = std::max(2, (int)(guess - reach));
    const int lagHi = std::max(lagLo + 2, (int)std::ceil(guess + reach));
    frames.reserve((size_t)std::max(0, (to - from) / hop + 1));

    std::vector<double> scores;
    double previous = guess;
    for (int pos = std::max(from, guide.begin); pos < to; pos += hop)
    {
        // Each frame follows the one before within 2 %, inside the reach overall.
        int lo = frames.empty() ? lagLo : std::max(lagLo, (int)std::floor(0.98 * previous));
        int hi = frames.empty() ? lagHi : std::min(lagHi, (int)std::ceil(1.02 * previous));
        if (hi - lo < 2)
        {
            lo = std::max(2, lo - 1);
            hi = lo + 2;
        }
        if (pos + hi + 1 + window > guide.end)
            break;

        // Scores one lag either side of the range, so the best lag always has two neighbours.
        scores.resize((size_t)(hi - lo + 3));
        const double energy = Correlation::energy(guide.at(pos), window);
        for (int lag = lo - 1; lag <= hi + 1; ++lag)
            scores[(size_t)(lag - lo + 1)] = ncc(guide.at(pos), energy, guide.at(pos + lag), window);

        int best = lo;
        for (int lag = lo + 1; lag <= hi; ++lag)
        {
            if (scores[(size_t)(lag - lo + 1)] > scores[(size_t)(best - lo + 1)])
                best = lag;
        }
        const double y0 = scores[(size_t)(best - lo)], y1 = scores[(size_t)(best - lo + 1)],
                     y2 = scores[(size_t)(best - lo + 2)];
        const double lag = best + parabolicOffset(y0, y1, y2);
        frames.push_back({pos + 0.5 * (window + lag), lag / periodsPerLag, y1});
        if (y1 > 0.5)
            previous = lag;
    }
    return frames;
}

Seam chooseSeam(const Guide& guide, int start, const SeamSearch& search, const std::vector<Frame>& frames)
{
    Seam best;
    const double period = search.period;
    const bool pitched = search.pitched;
    const int minLen = search.minLen, maxLen = search.maxLen, after = search.after;
    const int before = std::min(search.before, start - guide.begin);
    const int w = before + after;
    if (w <= 0 || period <= 0.0 || start + after > guide.end)
        return best;

    const double* startStretch = guide.at(start - before);
    const double startEnergy = Correlation::energy(startStretch, w);
    if (startEnergy < 1e-12)
        return best;

    int kMin = toIntClamped(std::ceil(minLen / period));
    if (kMin < 2)
        kMin = 1;
    const int kMax = std::max(kMin, toIntClamped(maxLen / period));
    const int kStep = std::max(1, (kMax - kMin) / 400);
    const int slack = pitched ? std::max(2, (int)std::ceil(0.03 * period)) : 0;
    // A long period's correlation changes slowly from lag to lag: its slack is searched coarsely
    // first.
    const int coarseStep = juce::jlimit(1, 4, (int)(period / 128.0));

    // Where each whole period ends, by the tracked pitch: a drifting or wavering note's k-th
    // period is not at k times the first one.
    std::vector<double> periodEnds;
    if (pitched)
    {
        periodEnds.reserve((size_t)kMax + 1);
        periodEnds.push_back(start);
        double cycles = 0.0;
        const int last = std::min(guide.end, start + maxLen + slack + 1);
        for (int p = start; p < last && (int)periodEnds.size() <= kMax; ++p)
        {
            const double next = cycles + 1.0 / periodAt(frames, period, p + 0.5);
            while (next >= (double)periodEnds.size() && (int)periodEnds.size() <= kMax)
                periodEnds.push_back(p + ((double)periodEnds.size() - cycles) / (next - cycles));
            cycles = next;
        }
    }

    // The pitch leading into the loop, and running sums of the tracked pitch from the start on, so
    // that each candidate knows the average pitch it would loop.
    double leadPitch = 0.0;
    int leadCount = 0;
    std::vector<double> pitchSums(1, 0.0);
    std::vector<double> pitchEnds;
    for (const auto& f : frames)
    {
        if (f.likeness < 0.5)
            continue;
        const double octaves = -std::log2(f.period);
        if (f.centre >= start - search.leadIn && f.centre < start)
        {
            leadPitch += octaves;
            ++leadCount;
        }
        else if (f.centre >= start)
        {
            pitchSums.push_back(pitchSums.back() + octaves);
            pitchEnds.push_back(f.centre);
        }
    }
    if (leadCount > 0)
        leadPitch /= leadCount;
    auto loopPitchCents = [&](double end)
    {
        const auto count = std::upper_bound(pitchEnds.begin(), pitchEnds.end(), end) - pitchEnds.begin();
        if (leadCount == 0 || count == 0)
            return 0.0;
        return 1200.0 * (pitchSums[(size_t)count] / (double)count - leadPitch);
    };

    // Energies of every stretch from running sums of squares.
    const int sumsFrom = start - before;
    const int sumsTo = std::min(guide.end, start + maxLen + slack + after + 1);
    std::vector<double> squares((size_t)(sumsTo - sumsFrom + 1), 0.0);
    for (int i = sumsFrom; i < sumsTo; ++i)
    {
        const double v = *guide.at(i);
        squares[(size_t)(i - sumsFrom + 1)] = squares[(size_t)(i - sumsFrom)] + v * v;
    }
    auto energyAt = [&](long long from)
    { return std::max(0.0, squares[(size_t)(from - sumsFrom + w)] - squares[(size_t)(from - sumsFrom)]); };

    // The tracked periods drift from the true ones over hundreds of periods; each candidate that
    // finds a clear match re-anchors the ones after it, so the search stays on the period ends.
    double anchorShift = 0.0;
    const double startPeriod = periodAt(frames, period, start);
    for (int k = kMin; k <= kMax; k += kStep)
    {
        long long predicted;
        if (pitched)
        {
            if (k >= (int)periodEnds.size())
                break;
            predicted = std::llround(periodEnds[(size_t)k] + anchorShift);
        }
        else
        {
            predicted = start + std::llround(k * period);
        }
        if (predicted + slack + after >= sumsTo)
            break;

        // A wavering note joins smoothly only where its pitch is what it was at the start, and a
        // loop whose pitch differs from the note leading into it is heard as out of tune.
        double pitchCost = 0.0;
        if (pitched)
            pitchCost =
                pitchPenaltyPerCent *
                    std::abs(1200.0 * std::log2(periodAt(frames, period, (double)predicted) / startPeriod)) +
                steadinessPenaltyPerCent * std::abs(loopPitchCents((double)predicted));

        // The best match within the slack: every few lags first, then every lag around the best.
        const long long lo = std::max<long long>(predicted - slack, (long long)start + minLen);
        const long long hi = std::min<long long>(predicted + slack, (long long)start + maxLen);
        if (lo > hi)
            continue;
        double localBest = -2.0, localEnergy = 0.0;
        long long localEnd = lo;
        auto tryEnd = [&](long long e)
        {
            const double energy = energyAt(e - before);
            const double likeness = Correlation::cross(startStretch, guide.at((int)e - before), w) /
                                    std::sqrt(startEnergy * energy + 1e-12);
            if (likeness > localBest)
            {
                localBest = likeness;
                localEnergy = energy;
                localEnd = e;
            }
        };
        for (long long e = lo; e <= hi; e += coarseStep)
            tryEnd(e);
        const long long coarseBest = localEnd;
        for (long long e = std::max(lo, coarseBest - coarseStep + 1);
             e <= std::min(hi, coarseBest + coarseStep - 1); ++e)
        {
            if (e != coarseBest)
                tryEnd(e);
        }

        const double levelDb = 10.0 * std::log10((localEnergy + 1e-12) / (startEnergy + 1e-12));
        const double score = localBest - levelPenaltyPerDb * std::abs(levelDb) - pitchCost;
        if (score > best.score)
        {
            best.end = (int)localEnd;
            best.periods = pitched ? k : 0;
            best.score = score;
            best.likeness = localBest;
            best.levelRatio = std::sqrt((localEnergy + 1e-12) / (startEnergy + 1e-12));
        }
        if (pitched && localBest > 0.6)
            anchorShift = (double)localEnd - periodEnds[(size_t)k];
    }
    return best;
}

double pitchSlope(const std::vector<Frame>& frames, double from, double to)
{
    // Only frames that repeat cleanly count, and only a line that stands well clear of their
    // scatter: a wavering or inharmonic tone has no drift to read away.
    double sx = 0.0, sy = 0.0, sxx = 0.0, sxy = 0.0, syy = 0.0;
    int count = 0;
    for (const auto& f : frames)
    {
        if (f.centre < from || f.centre > to || f.likeness < 0.9 || !(f.period > 0.0))
            continue;
        const double x = f.centre - from;
        const double y = -std::log2(f.period);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        syy += y * y;
        ++count;
    }
    if (count < 5)
        return 0.0;
    const double vxx = sxx - sx * sx / count;
    const double vxy = sxy - sx * sy / count;
    const double vyy = syy - sy * sy / count;
    if (!(vxx > 0.0))
        return 0.0;
    const double slope = vxy / vxx;
    const double residual = std::max(0.0, vyy - slope * vxy) / (count - 2);
    const double standardError = std::sqrt(residual / vxx);
    return std::abs(slope) >= 4.0 * standardError ? slope : 0.0;
}

std::vector<double> readPositions(int start, int span, double slope)
{
    std::vector<double> positions;
    if (span <= 0)
        return positions;

    if (slope == 0.0)
    {
        positions.resize((size_t)span);
        for (int k = 0; k < span; ++k)
            positions[(size_t)k] = start + k;
        return positions;
    }

    // With the pitch f0 2^(slope (p - start)) along the source, reading at f0 / f(p) samples per
    // output sample takes g(p) = (2^(slope (p - start)) - 1) / (slope ln 2) output samples to reach p.
    const double b = slope * std::log(2.0);
    const double total = std::expm1(b * span) / b;
    const int count = std::max(1, (int)std::lround(total));
    positions.resize((size_t)count);
    for (int m = 0; m < count; ++m)
        positions[(size_t)m] = start + std::log1p(b * m * total / count) / b;
    return positions;
}

void render(const juce::AudioBuffer<float>& source, const std::vector<double>& positions, int start, int span,
            float endGain, int crossfade, juce::AudioBuffer<float>& loop)
{
    const int L = source.getNumSamples() - 1;
    const int M = (int)positions.size();
    const int channels = source.getNumChannels();
    loop.setSize(channels, M + 1, false, false, false);

    // The gain moves in decibels with the source position: an exponential decay becomes level.
    std::vector<float> gain;
    if (endGain != 1.0f)
    {
        gain.resize((size_t)M);
        const double logGain = std::log((double)endGain);
        for (int k = 0; k < M; ++k)
            gain[(size_t)k] = (float)std::exp(logGain * (positions[(size_t)k] - start) / span);
    }

    const int X = crossfade;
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
        if (!gain.empty())
            juce::FloatVectorOperations::multiply(out, gain.data(), M);

        // The head starts as the source continuing from start and the tail ends as the source
        // leading up to it, so both entering the loop and every wrap are seamless.
        for (int k = 0; k < X; ++k)
        {
            const float g = (1.0f - std::cos((float)k * 3.1415927f / (float)X)) / 2.0f;
            out[k] = in[std::min(start + k, L - 1)] * (1.0f - g) + out[k] * g;
            out[M - X + k] = out[M - X + k] * (1.0f - g) + in[std::max(0, start - X + k)] * g;
        }

        out[M] = out[0];
    }
}

bool build(const juce::AudioBuffer<float>& source, double sampleRate, float pitchHz,
           juce::AudioBuffer<float>& loop, int& outStart, int& outLength)
{
    Details details;
    return build(source, sampleRate, pitchHz, SampleAnalysis::findStart(source, sampleRate), loop, outStart,
                 outLength, details);
}

bool build(const juce::AudioBuffer<float>& source, double sampleRate, float pitchHz,
           juce::AudioBuffer<float>& loop, int& outStart, int& outLength, Details& details)
{
    return build(source, sampleRate, pitchHz, SampleAnalysis::findStart(source, sampleRate), loop, outStart,
                 outLength, details);
}

bool build(const juce::AudioBuffer<float>& source, double sampleRate, float pitchHz, int soundStart,
           juce::AudioBuffer<float>& loop, int& outStart, int& outLength, Details& d)
{
    outStart = 0;
    outLength = 0;
    d = Details{};

    const double sr = sampleRate;
    const int n = source.getNumSamples();
    const int L = n - 1; // the guard is not part of the sound

    d.outcome = Outcome::tooShort;
    if (n <= (int)(0.5 * sr))
        return false;

    // Leading silence or quiet noise is no part of the note: everything is measured after it.
    const int t0 = juce::jlimit(0, std::max(0, L - 1), soundStart);
    d.soundStart = t0;

    const bool pitched = pitchHz > 0.0f && std::isfinite(pitchHz);
    const double P = pitched ? sr / pitchHz : 0.01 * sr;
    const int minLen = toIntClamped(std::max(4.0 * P, 0.15 * sr));
    d.periodGuess = P;
    d.minLen = minLen;

    // The reference stretch sits in the sustained part, 40 % into the sound (20 % when that leaves
    // no room).
    const int W = (int)(0.08 * sr);
    const int sound = L - t0;
    int a = t0 + (int)(0.4 * sound);
    int maxLen = std::min(n - 9 - W - a, (int)(2.0 * sr));
    if (maxLen <= minLen)
    {
        a = t0 + (int)(0.2 * sound);
        maxLen = std::min(n - 9 - W - a, (int)(2.0 * sr));
    }
    d.maxLen = maxLen;
    d.referenceOffset = a;
    d.outcome = Outcome::noRoom;
    if (maxLen <= minLen || W <= 0)
        return false;

    const auto otherStarts = alternativeStarts(a, t0, n, minLen, sr);
    const int firstStart =
        std::min(a, otherStarts.empty() ? a : *std::min_element(otherStarts.begin(), otherStarts.end()));
    const int lastStart =
        std::max(a, otherStarts.empty() ? a : *std::max_element(otherStarts.begin(), otherStarts.end()));

    // The mono guide, only over the stretch the stages read: 0.3 s before the earliest start for the
    // pitch leading into the loop, then the longest loop from the latest start with a period of
    // slack, the longest lag and the windows.
    const int fade = (int)(0.005 * sr);
    const int W2 = (int)(0.05 * sr);
    const int hop = std::max(1, (int)(0.02 * sr));
    const int guessSpan = (int)std::min(P, sr);
    const int lagCap = (int)std::min(std::max(sr / 45.0, 1.5 * P + 2.0), 2.0 * sr);
    const int guideBegin = std::max(0, firstStart - (int)(0.3 * sr) - fade - 2 * guessSpan - 2);
    const int guideEnd = (int)std::min<long long>(L, (long long)lastStart + 3LL * guessSpan + maxLen +
                                                         lagCap + W2 + W + (long long)(0.06 * sr) + 16);
    const Guide guide = mixGuide(source, guideBegin, guideEnd);

    d.outcome = Outcome::silentReference;
    if (Correlation::energy(guide.at(a), W) < 1e-8)
        return false;

    auto zeroCrossingAfter = [&](int from)
    {
        return (int)P > 0 && from + 1 < L ? upwardZeroCrossing(guide, from, std::min(from + (int)P, L - 1))
                                          : from;
    };
    auto roomAfter = [&](int from) { return std::min(n - 9 - W - from, (int)(2.0 * sr)); };

    int s = zeroCrossingAfter(a);
    const double T = pitched ? refinePeriod(guide, s, P, sr, W2, std::min(n - s - W2 - 3, lagCap)) : P;

    // Frames only need a few periods: the lag of several periods gives the precision.
    const int trackWindow = std::min(W2, std::max((int)(0.025 * sr), (int)(2.5 * T)));
    std::vector<Frame> frames;
    auto track = [&](int from, int to)
    {
        if (pitched)
            frames = trackPitch(guide, std::max(t0, from - (int)(0.3 * sr)), to, T, trackWindow, hop);
    };
    track(s, s + maxLen + 1);
    d.period = T;

    // The stretches either side of the seam: the crossfade and a period before it, a period after.
    const int periodSpan = (int)std::ceil(T);
    auto seamFrom = [&](int from)
    {
        SeamSearch search;
        search.minLen = minLen;
        search.maxLen = std::min(maxLen, roomAfter(from));
        search.period = T;
        search.pitched = pitched;
        search.before = fade + periodSpan;
        search.after = periodSpan;
        search.leadIn = (int)(0.25 * sr);
        return chooseSeam(guide, from, search, frames);
    };
    auto seam = seamFrom(s);

    // A close match at the reference is kept; otherwise the best of all starts wins.
    constexpr double closeMatch = 0.97;
    if (seam.score < closeMatch && !otherStarts.empty())
    {
        int trackTo = s + maxLen + 1;
        std::vector<int> starts;
        for (int c : otherStarts)
        {
            starts.push_back(zeroCrossingAfter(c));
            trackTo = std::max(trackTo, starts.back() + std::min(maxLen, roomAfter(starts.back())) + 1);
        }
        track(std::min(s, *std::min_element(starts.begin(), starts.end())), trackTo);
        seam = seamFrom(s);
        for (int c : starts)
        {
            const auto other = seamFrom(c);
            if (other.score > seam.score)
            {
                seam = other;
                s = c;
            }
            if (seam.score >= closeMatch)
                break;
        }
    }
    d.start = s;
    d.frames = (int)frames.size();

    d.outcome = Outcome::noCandidate;
    if (seam.end == 0)
        return false;
    const int span = seam.end - s;
    d.bestLength = span;
    d.periods = seam.periods;
    d.seamScore = seam.likeness;
    d.length = span;
    d.outcome = Outcome::shorterThanMinimum;
    if (span < minLen)
        return false;

    // The loop keeps the pitch the sample has where the loop starts: a drift through the loop is
    // read away, the sample's tuning is kept.
    double slope = seam.periods > 0 ? driftToFlatten(frames, s - 0.3 * sr, s, seam.end) : 0.0;
    auto positions = readPositions(s, span, slope);
    const int minLoop = std::max((int)(2.0 * T), (int)(0.05 * sr));
    if ((int)positions.size() < minLoop)
    {
        slope = 0.0;
        positions = readPositions(s, span, 0.0);
    }
    const int M = (int)positions.size();
    d.driftCents = slope * span * 1200.0;
    d.outcome = Outcome::tooFewSamples;
    if (M < 64)
        return false;

    // The end brought to the start's level, so a decaying sound does not jump back up each pass.
    double gainDb = juce::jlimit(-largestGainDb, largestGainDb, -20.0 * std::log10(seam.levelRatio));
    if (std::abs(gainDb) < 0.05)
        gainDb = 0.0;
    d.levelGainDb = gainDb;
    d.targetHz = seam.periods > 0 ? seam.periods * sr / M : 0.0;

    const int X = std::min(fade, M / 4);
    render(source, positions, s, span, gainDb == 0.0 ? 1.0f : (float)std::pow(10.0, gainDb / 20.0), X, loop);

    d.loopLength = M;
    d.crossfade = X;
    d.outcome = Outcome::built;
    outStart = s;
    outLength = M;
    return true;
}
} // namespace InfiniteLoop
} // namespace reference
