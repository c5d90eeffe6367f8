#include "MultibandComp.h"

#include "FastMath.h"

#include <cmath>
#include <type_traits>

namespace
{
constexpr float bandGain = 1.9952624f; // +6 dB on every band, applied before detection
constexpr float detectorOffsetDb = 2.5f;
constexpr float gainSlope = -0.4285714f; // 1 - 1 / 1.75
constexpr float kneeDb = 6.0f;
constexpr float dbToOctaves = 0.16609640f; // log2(10) / 20: decibels of gain to a power of two
constexpr float tenLog10Of2 = 3.01029996f; // 10 log10(x) = this * log2(x)
constexpr float lowSplitHz = 98.3f;
constexpr float highSplitHz = 1660.0f;

// Samples worked on at a time: the band signals and levels of one chunk sit on the stack.
constexpr int chunk = 64;

using simd::Float4;

struct StageOutputs
{
    Float4 high, band, low;
};

// One state-variable stage, operation for operation as LinkwitzRiley's, on four lanes.
inline StageOutputs runStage(Float4 x, Float4& s1, Float4& s2, Float4 g, Float4 r2PlusG, Float4 h) noexcept
{
    const Float4 yH = (x - r2PlusG * s1 - s2) * h;
    const Float4 yB = g * yH + s1;
    s1 = g * yH + yB;
    const Float4 yL = g * yB + s2;
    s2 = g * yB + yL;
    return {yH, yB, yL};
}

// The gain in each band for its mean-square level, over the band's threshold: the compression
// curve in decibels, worked without branches, on several registers at once.
template <size_t N>
inline void gainsFor(std::array<Float4, N>& level, const std::array<Float4, N>& offsetDb) noexcept
{
    for (size_t i = 0; i < N; ++i)
        level[i] = level[i] + Float4::broadcast(1.0e-12f);
    simd::log2Each(level);
    const Float4 slope = Float4::broadcast(gainSlope);
    for (size_t i = 0; i < N; ++i)
    {
        // 10 log10 of the mean-square level, over the threshold.
        const Float4 over = Float4::broadcast(tenLog10Of2) * level[i] + offsetDb[i];
        const Float4 twiceOver = Float4::broadcast(2.0f) * over;
        const Float4 aboveKnee = Float4::greater(twiceOver, Float4::broadcast(kneeDb));
        const Float4 inKnee = Float4::greater(twiceOver, Float4::broadcast(-kneeDb));
        // The knee's curve (and its division) only where a level lies in it.
        Float4 kneeGainDb;
        if (!Float4::allSet(aboveKnee) && Float4::any(inKnee))
        {
            const Float4 intoKnee = over + Float4::broadcast(0.5f * kneeDb);
            kneeGainDb = slope * intoKnee * intoKnee / Float4::broadcast(2.0f * kneeDb);
        }
        level[i] = Float4::select(aboveKnee, slope * over, Float4::select(inKnee, kneeGainDb, Float4()));
    }
    std::array<Float4, N> octaves = level;
    for (size_t i = 0; i < N; ++i)
        octaves[i] = octaves[i] * Float4::broadcast(dbToOctaves);
    simd::exp2Each(octaves);
    // -100 dB or below is silence.
    for (size_t i = 0; i < N; ++i)
        level[i] =
            Float4::select(Float4::greater(level[i], Float4::broadcast(-100.0f)), octaves[i], Float4());
}
} // namespace

MultibandComp::MultibandComp()
{
    // Fixed voicing: threshold dB, attack ms, release ms for the low, mid and high band.
    band[0] = {-21.8f, 156.0f, 364.0f};
    band[1] = {-23.2f, 102.0f, 282.0f};
    band[2] = {-22.0f, 79.5f, 219.0f};

    // Ready at 48 kHz until prepared, so an early block cannot index empty filter state.
    prepare(spec);
}

void MultibandComp::prepare(const juce::dsp::ProcessSpec& newSpec)
{
    spec = newSpec;
    sampleRate = spec.sampleRate;

    // The coefficients of the framework's Linkwitz-Riley design at each split.
    LinkwitzRiley low, high;
    low.setup(LinkwitzRiley::Type::lowpass, lowSplitHz, sampleRate);
    high.setup(LinkwitzRiley::Type::lowpass, highSplitHz, sampleRate);
    lowG = low.getG();
    lowH = low.getH();
    highG = high.getG();
    highH = high.getH();
    r2 = low.getR2();

    // The followers run at 0.3 of the voiced times.
    const float samplesPerMs = 0.3f * 0.001f * (float)sampleRate;
    for (auto& b : band)
    {
        b.attackCoef = 1.0f - std::exp(-1.0f / (b.attackMs * samplesPerMs));
        b.releaseCoef = 1.0f - std::exp(-1.0f / (b.releaseMs * samplesPerMs));
    }
    reset();
}

void MultibandComp::reset()
{
    stages = {};
    for (auto& b : band)
        b.envelope = 0.0f;
}

// Splits a chunk into the three bands, each with its +6 dB: per sample, {mid left, mid right,
// high left, high right} at bands[4n] and the low band's left and right in lanes 2 and 3 of
// bands[4 (chunk + n)].
void MultibandComp::splitBands(const float* inL, const float* inR, float* bands, float* levels, int count,
                               Follower& follower) noexcept
{
    const Float4 gLow = Float4::broadcast(lowG), hLow = Float4::broadcast(lowH);
    const Float4 cLow = Float4::broadcast(r2 + lowG);
    const Float4 gHigh = Float4::broadcast(highG), hHigh = Float4::broadcast(highH);
    const Float4 cHigh = Float4::broadcast(r2 + highG);
    const Float4 r2v = Float4::broadcast(r2);
    const Float4 gain = Float4::broadcast(bandGain);
    // Lanes 0 and 1 take a stage's low-pass output, lanes 2 and 3 its high-pass output.

    Float4 s0 = stages[0].s1, t0 = stages[0].s2, s1 = stages[1].s1, t1 = stages[1].s2;
    Float4 s2 = stages[2].s1, t2 = stages[2].s2, s3 = stages[3].s1, t3 = stages[3].s2;

    // The four stages run a sample apart: at step n the first stage takes sample n, the second
    // sample n - 1, the third n - 2 and the last n - 3, each from what the stage before it gave at
    // the step before. Each stage then waits only on its own states, and the four overlap; every
    // stage still does the same operations on the same samples.
    Float4 intoSecond, intoThird, intoLast, lowBand;
    auto step = [&](int n, auto first, auto second, auto third, auto last)
    {
        Float4 nextSecond, nextThird, nextLast, nextLow;
        if constexpr (decltype(last)::value)
        {
            // The 1660 Hz split's second stages: the mid band's low-pass and the high band's
            // high-pass, of sample n - 3.
            const auto d = runStage(intoLast, s3, t3, gHigh, cHigh, hHigh);
            const Float4 upper = Float4::shuffle<0, 1, 2, 3>(d.low, d.high) * gain;
            const Float4 low = lowBand * gain;
            const int k = n - 3;
            upper.store(bands + 4 * k);
            low.store(bands + 4 * (chunk + k));

            // Each band's power follows its mean-square level, its attack while the power is
            // above it.
            const Float4 upperSquares = upper * upper, lowSquares = low * low;
            // {mid L, high L, low L, low R} + {mid R, high R, low R, low L}: left plus right.
            const Float4 power = (Float4::shuffle<0, 2, 2, 3>(upperSquares, lowSquares) +
                                  Float4::shuffle<1, 3, 3, 2>(upperSquares, lowSquares)) *
                                 follower.powerScale;
            auto& envelope = follower.envelope;
            envelope += (power - envelope) *
                        Float4::select(Float4::greater(power, envelope), follower.attack, follower.release);
            envelope.store(levels + 4 * k);
        }
        if constexpr (decltype(third)::value)
        {
            // The 1660 Hz split's first stage on what lies above 98.3 Hz (the high-pass, in lanes
            // 2 and 3), beside the all-pass on the low-pass, which gives the low band the upper
            // bands' phase.
            const auto c = runStage(intoThird, s2, t2, gHigh, cHigh, hHigh);
            nextLow = c.low - r2v * c.band + c.high;
            nextLast = Float4::lowHalves(c.low, c.high);
        }
        if constexpr (decltype(second)::value)
        {
            // The 98.3 Hz split's second stages: the low band's low-pass and the upper bands'
            // high-pass.
            const auto b = runStage(intoSecond, s1, t1, gLow, cLow, hLow);
            nextThird = Float4::shuffle<2, 3, 0, 1>(b.high, b.low);
        }
        if constexpr (decltype(first)::value)
        {
            // The 98.3 Hz split's first stage, once in each half, gives {low L, low R, high L,
            // high R}.
            const auto a = runStage(Float4::of(inL[n], inR[n], inL[n], inR[n]), s0, t0, gLow, cLow, hLow);
            nextSecond = Float4::shuffle<0, 1, 2, 3>(a.low, a.high);
        }
        intoSecond = nextSecond;
        intoThird = nextThird;
        intoLast = nextLast;
        lowBand = nextLow;
    };
    using on = std::true_type;
    using off = std::false_type;
    // Filling the pipe, the steps where all four run, and emptying it.
    if (count >= 3)
    {
        step(0, on{}, off{}, off{}, off{});
        step(1, on{}, on{}, off{}, off{});
        step(2, on{}, on{}, on{}, off{});
        for (int n = 3; n < count; ++n)
            step(n, on{}, on{}, on{}, on{});
        step(count, off{}, on{}, on{}, on{});
        step(count + 1, off{}, off{}, on{}, on{});
        step(count + 2, off{}, off{}, off{}, on{});
    }
    else
    {
        for (int n = 0; n < count + 3; ++n)
        {
            // A stretch of one or two samples: stages run where their sample lies in it.
            const bool a = n < count, b = n >= 1 && n - 1 < count, c = n >= 2 && n - 2 < count,
                       d = n >= 3 && n - 3 < count;
            if (a && b && c)
                step(n, on{}, on{}, on{}, off{});
            else if (a && b)
                step(n, on{}, on{}, off{}, off{});
            else if (a)
                step(n, on{}, off{}, off{}, off{});
            else if (b && c && d)
                step(n, off{}, on{}, on{}, on{});
            else if (b && c)
                step(n, off{}, on{}, on{}, off{});
            else if (b)
                step(n, off{}, on{}, off{}, off{});
            else if (c && d)
                step(n, off{}, off{}, on{}, on{});
            else if (c)
                step(n, off{}, off{}, on{}, off{});
            else if (d)
                step(n, off{}, off{}, off{}, on{});
        }
    }

    stages = {Stage{s0, t0}, Stage{s1, t1}, Stage{s2, t2}, Stage{s3, t3}};
}

void MultibandComp::process(juce::AudioBuffer<float>& buffer)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = juce::jmin(buffer.getNumChannels(), 2);
    if (numSamples == 0 || numChannels == 0)
        return;

    float* left = buffer.getWritePointer(0);
    float* right = numChannels == 2 ? buffer.getWritePointer(1) : nullptr;

    // The followers of the three bands side by side, in the lanes {mid, high, low, low}.
    Follower follower;
    follower.attack =
        Float4::of(band[1].attackCoef, band[2].attackCoef, band[0].attackCoef, band[0].attackCoef);
    follower.release =
        Float4::of(band[1].releaseCoef, band[2].releaseCoef, band[0].releaseCoef, band[0].releaseCoef);
    follower.powerScale = Float4::broadcast(1.0f / (float)numChannels);
    follower.envelope = Float4::of(band[1].envelope, band[2].envelope, band[0].envelope, band[0].envelope);
    const Float4 offsets =
        Float4::of(detectorOffsetDb - band[1].thresholdDb, detectorOffsetDb - band[2].thresholdDb,
                   detectorOffsetDb - band[0].thresholdDb, detectorOffsetDb - band[0].thresholdDb);
    const std::array<Float4, 3> bandOffsets{Float4::broadcast(offsets.lane(0)),
                                            Float4::broadcast(offsets.lane(1)),
                                            Float4::broadcast(offsets.lane(2))};

    alignas(16) float bands[2 * 4 * chunk];
    alignas(16) float levels[4 * chunk];
    alignas(16) float silence[chunk] = {};

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min(chunk, numSamples - start);
        float* l = left + start;
        float* r = right != nullptr ? right + start : nullptr;
        // A mono buffer runs silence through the right-hand lanes, which then add nothing to the
        // detected power.
        splitBands(l, r != nullptr ? r : silence, bands, levels, count, follower);

        // Four samples at a time, one band of one channel to a register: the gains (no lane spent
        // twice on the low band), then the bands at their gains summed low + mid + high.
        int n = 0;
        for (; n + 4 <= count; n += 4)
        {
            Float4 r0 = Float4::load(levels + 4 * n), r1 = Float4::load(levels + 4 * n + 4);
            Float4 row2 = Float4::load(levels + 4 * n + 8), row3 = Float4::load(levels + 4 * n + 12);
            simd::transpose(r0, r1, row2, row3);
            std::array<Float4, 3> gains{r0, r1, row2};
            gainsFor(gains, bandOffsets);

            Float4 midL = Float4::load(bands + 4 * n), midR = Float4::load(bands + 4 * n + 4);
            Float4 highL = Float4::load(bands + 4 * n + 8), highR = Float4::load(bands + 4 * n + 12);
            simd::transpose(midL, midR, highL, highR);
            const float* lows = bands + 4 * (chunk + n);
            Float4 x0 = Float4::load(lows), x1 = Float4::load(lows + 4);
            Float4 lowL = Float4::load(lows + 8), lowR = Float4::load(lows + 12);
            simd::transpose(x0, x1, lowL, lowR);

            (lowL * gains[2] + midL * gains[0] + highL * gains[1]).store(l + n);
            if (r != nullptr)
                (lowR * gains[2] + midR * gains[0] + highR * gains[1]).store(r + n);
        }
        for (; n < count; ++n)
        {
            std::array<Float4, 1> one{Float4::load(levels + 4 * n)};
            gainsFor(one, std::array<Float4, 1>{offsets});
            const Float4 upper = Float4::load(bands + 4 * n) * Float4::pairLow(one[0]);
            const Float4 low = Float4::load(bands + 4 * (chunk + n)) * Float4::pairHigh(one[0]);
            const Float4 sum = Float4::highHalves(low, low) + upper + Float4::highHalves(upper, upper);
            l[n] = sum.first();
            if (r != nullptr)
                r[n] = sum.lane(1);
        }
    }

    const Float4 envelope = follower.envelope;
    band[1].envelope = envelope.lane(0);
    band[2].envelope = envelope.lane(1);
    band[0].envelope = envelope.lane(2);

    // A non-finite input sample would leave the crossovers and followers stuck for good; start
    // them afresh so the next block plays normally again. A filter whose state went NaN or
    // infinite keeps producing it, so the block's last output shows it.
    if (!(envelope.allFinite() && std::isfinite(left[numSamples - 1]) &&
          (right == nullptr || std::isfinite(right[numSamples - 1]))))
        reset();
}
