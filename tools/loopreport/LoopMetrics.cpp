#include "LoopMetrics.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace LoopMetrics
{
namespace
{
struct Peak
{
    double lag = 0.0;
    double value = -1.0;
};

double ncc(const float* a, const float* b, int w)
{
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (int i = 0; i < w; ++i)
    {
        ab += (double)a[i] * b[i];
        aa += (double)a[i] * a[i];
        bb += (double)b[i] * b[i];
    }
    return ab / std::sqrt(aa * bb + 1e-20);
}

// The lag in [lo, hi] at which y[t + lag ...] best matches y[t ...] over w samples, refined
// between whole samples by a parabola through the best score and its neighbours.
Peak bestLagAhead(const std::vector<float>& y, int t, int w, int lo, int hi)
{
    Peak best;
    std::vector<double> scores((size_t)(hi - lo + 1));
    int at = lo;
    for (int lag = lo; lag <= hi; ++lag)
    {
        const double s = ncc(y.data() + t, y.data() + t + lag, w);
        scores[(size_t)(lag - lo)] = s;
        if (s > best.value)
        {
            best.value = s;
            at = lag;
        }
    }
    best.lag = at;
    if (at > lo && at < hi)
    {
        const double y0 = scores[(size_t)(at - lo - 1)], y1 = scores[(size_t)(at - lo)],
                     y2 = scores[(size_t)(at - lo + 1)];
        const double d = y0 - 2.0 * y1 + y2;
        if (d < 0.0)
        {
            const double shift = 0.5 * (y0 - y2) / d;
            best.lag = at + shift;
            best.value = y1 - 0.25 * (y0 - y2) * shift;
        }
    }
    return best;
}

double rms(const std::vector<float>& y, int from, int count)
{
    double sum = 0.0;
    for (int i = from; i < from + count; ++i)
        sum += (double)y[(size_t)i] * y[(size_t)i];
    return std::sqrt(sum / std::max(1, count));
}

double decibels(double ratio)
{
    return 20.0 * std::log10(std::max(ratio, 1e-10));
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0.0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 == 1 ? v[m] : 0.5 * (v[m - 1] + v[m]);
}

// Frame periods over frames starting in [from, to]: each frame's best lag near the period. Pitch
// is only defined where the waveform repeats, so frames that repeat clearly less well than the
// best of the stretch (an attack, a breath) are left out. `clarity` gets the median peak.
std::vector<double> framePeriods(const std::vector<float>& y, int from, int to, int hop, int w, int lo,
                                 int hi, double* clarity = nullptr)
{
    std::vector<Peak> peaks;
    const int last = std::min(to, (int)y.size() - hi - w - 1);
    double best = 0.0;
    for (int t = std::max(0, from); t <= last; t += hop)
    {
        peaks.push_back(bestLagAhead(y, t, w, lo, hi));
        best = std::max(best, peaks.back().value);
    }
    std::vector<double> lags, values;
    for (const auto& p : peaks)
    {
        values.push_back(p.value);
        if (p.value > 0.0 && p.value >= 0.9 * best)
            lags.push_back(p.lag);
    }
    if (clarity != nullptr)
        *clarity = median(values);
    return lags;
}

// How much each period resembles the one before it around `centre`: the best correlation of
// y[centre - h, centre + h) with the same stretch one period earlier, the period free to vary by
// 3 %. Sounds that keep their waveform score near 1; a seam joining unlike waveforms scores low.
double likeness(const std::vector<float>& y, int centre, int h, int lo, int hi)
{
    if (centre - h - hi < 0 || centre + h > (int)y.size())
        return 1.0;
    double best = -1.0;
    for (int lag = lo; lag <= hi; ++lag)
        best = std::max(best, ncc(y.data() + centre - h, y.data() + centre - h - lag, 2 * h));
    return best;
}

// The worst likeness over windows centred every quarter period across [from, from + span).
double worstLikeness(const std::vector<float>& y, int from, int span, int step, int h, int lo, int hi)
{
    double worst = 1.0;
    for (int c = from; c < from + span; c += step)
        worst = std::min(worst, likeness(y, c, h, lo, hi));
    return worst;
}

// Largest sample-to-sample step at a join (the samples either side of index `at`) over the
// largest step within 10 ms around it.
double stepRatio(const std::vector<float>& y, int at, double sampleRate)
{
    const int n = (int)y.size();
    if (at < 2 || at + 2 >= n)
        return 0.0;
    double join = 0.0, around = 0.0;
    const int reach = std::max(8, (int)(0.01 * sampleRate));
    for (int i = std::max(1, at - reach); i < std::min(n, at + reach); ++i)
    {
        const double step = std::abs((double)y[(size_t)i] - y[(size_t)i - 1]);
        if (i >= at - 1 && i <= at + 1)
            join = std::max(join, step);
        else
            around = std::max(around, step);
    }
    // A join in near silence is no click.
    if (join < 1e-4)
        return 0.0;
    return join / std::max(around, 1e-9);
}
} // namespace

double estimatePeriod(const std::vector<float>& y, int from, int count, double sampleRate)
{
    from = std::max(0, from);
    count = std::min(count, (int)y.size() - from);
    const int tauMin = std::max(2, (int)(sampleRate / 5000.0));
    const int tauMax = std::min((int)(sampleRate / 30.0), count / 2);
    const int w = count - tauMax;
    if (tauMax <= tauMin + 2 || w < 64)
        return 0.0;

    const float* x = y.data() + from;
    std::vector<double> d((size_t)tauMax + 1, 0.0);
    for (int tau = 1; tau <= tauMax; ++tau)
    {
        double sum = 0.0;
        for (int i = 0; i < w; ++i)
        {
            const double diff = (double)x[i] - x[i + tau];
            sum += diff * diff;
        }
        d[(size_t)tau] = sum;
    }

    // Cumulative mean normalised difference: dips well below 1 at the period and its multiples.
    std::vector<double> c((size_t)tauMax + 1, 1.0);
    double running = 0.0;
    for (int tau = 1; tau <= tauMax; ++tau)
    {
        running += d[(size_t)tau];
        c[(size_t)tau] = running > 0.0 ? d[(size_t)tau] * tau / running : 1.0;
    }

    int tau = -1;
    for (int t = tauMin; t < tauMax; ++t)
    {
        if (c[(size_t)t] < 0.15)
        {
            while (t + 1 < tauMax && c[(size_t)t + 1] < c[(size_t)t])
                ++t;
            tau = t;
            break;
        }
    }
    if (tau < 0)
    {
        tau = tauMin;
        for (int t = tauMin; t < tauMax; ++t)
            if (c[(size_t)t] < c[(size_t)tau])
                tau = t;
        if (c[(size_t)tau] > 0.5)
            return 0.0; // nothing repeats: noise
    }

    double period = tau;
    if (tau > 1 && tau < tauMax)
    {
        const double y0 = c[(size_t)tau - 1], y1 = c[(size_t)tau], y2 = c[(size_t)tau + 1];
        const double den = y0 - 2.0 * y1 + y2;
        if (den > 0.0)
            period += 0.5 * (y0 - y2) / den;
    }
    return period;
}

Figures measure(const std::vector<float>& y, double sampleRate, int entry, int loopLength)
{
    Figures f;
    const int n = (int)y.size();
    const int M = loopLength;
    const int wrap = entry + M;
    f.loopMs = 1000.0 * M / sampleRate;
    if (M <= 0 || wrap >= n)
        return f;

    // The sample's period around the loop start.
    const int around = (int)(0.15 * sampleRate);
    const double P = estimatePeriod(y, entry - around, 2 * around, sampleRate);
    f.periodSamples = P;
    f.pitched = P > 0.0;

    // Level: windows of whole periods, at least 20 ms, at most half a pass. A loop too short for
    // one period in half a pass is measured a whole pass at a time: the passes are alike, so such a
    // loop shows no jump here, only in its seam and click figures.
    int w = (int)(0.02 * sampleRate);
    if (f.pitched)
        w = (int)std::lround(std::ceil(0.02 * sampleRate / P) * P);
    if (w > M / 2)
        w = f.pitched && P <= M / 2 ? (int)std::lround(std::floor((M / 2) / P) * P) : M / 2;
    if (f.pitched && P > M / 2)
        w = M;
    w = std::max(1, w);
    if (wrap - w >= 0 && wrap + w <= n)
    {
        const double before = rms(y, wrap - w, w), after = rms(y, wrap, w);
        f.wrapJumpDb = before < 1e-9 && after < 1e-9 ? 0.0 : decibels(after / std::max(before, 1e-12));
    }
    double loud = 0.0, quiet = 1e30;
    for (int t = entry; t + w <= wrap && t + w <= n; t += w)
    {
        const double r = rms(y, t, w);
        loud = std::max(loud, r);
        quiet = std::min(quiet, r);
    }
    if (loud > 0.0)
        f.levelRangeDb = decibels(loud / std::max(quiet, 1e-12));

    f.clickRatio = std::max(stepRatio(y, wrap, sampleRate), stepRatio(y, entry, sampleRate));
    f.click = f.clickRatio > clickFactor;

    if (!f.pitched)
        return f;

    // Pitch: frame periods by the best lag within 6 % of the period, before the loop (its last
    // quarter second) and while it plays (several passes of a short loop, at least a second of a long
    // one). A high note is measured over as many periods as make 5 ms, so that the lag's rounding
    // to whole samples costs no precision.
    const int periodsPerLag = std::max(1, (int)std::lround(0.005 * sampleRate / P));
    const double lagGuess = periodsPerLag * P;
    const int frameW = std::max((int)std::lround(2.0 * lagGuess), (int)(0.03 * sampleRate));
    // Within 6 %, but never as far as the next multiple of the period.
    const double lagReach = std::min(0.06 * lagGuess, 0.4 * P);
    const int lo = std::max(2, (int)std::floor(lagGuess - lagReach));
    const int hi = (int)std::ceil(lagGuess + lagReach);
    const int hop = std::max(1, (int)(0.005 * sampleRate));
    auto before = framePeriods(y, entry - (int)(0.25 * sampleRate), entry - hi - frameW, hop, frameW, lo, hi);
    if (before.empty())
        before = framePeriods(y, std::max(0, entry - hi - frameW), std::max(0, entry - hi - frameW), hop,
                              frameW, lo, hi);
    double clarity = 0.0;
    auto looping = framePeriods(y, entry, entry + std::max(M, (int)sampleRate) - hi - frameW, hop, frameW, lo,
                                hi, &clarity);
    // A drum or a noise has a period only by accident: no pitch to judge.
    if (before.empty() || looping.empty() || clarity < 0.7)
    {
        f.pitched = false;
        return f;
    }
    for (auto* lags : {&before, &looping})
        for (auto& lag : *lags)
            lag /= periodsPerLag;
    const double beforeLag = std::accumulate(before.begin(), before.end(), 0.0) / (double)before.size();
    const double loopLag = std::accumulate(looping.begin(), looping.end(), 0.0) / (double)looping.size();
    f.beforeHz = sampleRate / beforeLag;
    f.loopHz = sampleRate / loopLag;
    f.pitchCents = 1200.0 * std::log2(beforeLag / loopLag);
    double spread = 0.0;
    for (double lag : looping)
        spread += std::pow(1200.0 * std::log2(loopLag / lag), 2.0);
    f.pitchSpreadCents = std::sqrt(spread / (double)looping.size());

    // Seam: the likeness of each period to the one before, at its worst across the wrap (5 ms and
    // a period either side), against the same figure over stretches of the loop away from it.
    const int h = std::max((int)std::lround(P), (int)(0.0025 * sampleRate));
    const int lo3 = std::min((int)std::floor(0.97 * P), (int)std::lround(P) - 1);
    const int hi3 = std::max((int)std::ceil(1.03 * P), (int)std::lround(P) + 1);
    const int step = std::max(1, (int)(P / 4.0));
    const int reach = (int)(0.005 * sampleRate) + (int)std::lround(P);
    const int span = 2 * reach;
    f.seamSimilarity = worstLikeness(y, wrap - reach, span, step, h, lo3, hi3);

    std::vector<double> body;
    const int bodyFrom = entry + span + h + hi3;
    const int bodyTo = wrap - span - h;
    if (bodyTo - bodyFrom >= span)
    {
        const int groups = std::min(8, (bodyTo - bodyFrom) / span);
        for (int g = 0; g < groups; ++g)
        {
            const int from =
                bodyFrom + (int)((double)g * (bodyTo - bodyFrom - span) / std::max(1, groups - 1));
            body.push_back(worstLikeness(y, from, span, step, h, lo3, hi3));
        }
    }
    else
    {
        // A loop too short for a stretch away from its seam: compare with the sample before it.
        for (int from = entry - span - h; from >= std::max(h + hi3, entry - (int)(0.3 * sampleRate));
             from -= span)
            body.push_back(worstLikeness(y, from, span, step, h, lo3, hi3));
    }
    f.bodySimilarity = body.empty() ? 1.0 : median(body);
    f.seamBreak = f.seamSimilarity < std::min(0.85, f.bodySimilarity - 0.15);
    return f;
}
} // namespace LoopMetrics
