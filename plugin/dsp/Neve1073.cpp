#include "Neve1073.h"

#include "FastMath.h"
#include "Simd.h"

#include <cmath>

void Neve1073::prepare(double newSampleRate, int maximumBlockSize)
{
    spec = {newSampleRate, (juce::uint32)juce::jmax(1, maximumBlockSize), 2};
    sampleRate = newSampleRate;

    lowShelf.reset();
    highShelf.reset();
    dcBlock.reset();

    splitCoef = 1.0f - std::exp(-1570.7964f / (float)newSampleRate); // 250 Hz one-pole
    splitState[0] = splitState[1] = 0.0f;

    const int ramp = (int)std::floor(0.03 * newSampleRate);
    driveSmooth.reset(ramp);
    outputSmooth.reset(ramp);
    // The ramps start at the values for a setting of 0.35, matching updateFilters below: 16 * 0.35
    // = 5.6 dB of drive is a factor of 1.905.
    driveSmooth.setCurrentAndTargetValue(1.9054607f);
    outputSmooth.setCurrentAndTargetValue(0.40052617f);

    updateFilters(0.35f);
}

void Neve1073::updateFilters(float amount)
{
    using Design = juce::dsp::IIR::ArrayCoefficients<double>;
    const float p = amount;

    const auto lowGain = (double)juce::Decibels::decibelsToGain(0.3f * p);
    const auto highGain = (double)juce::Decibels::decibelsToGain(0.4f * p);

    lowShelf.setCoefficients(Design::makeLowShelf(sampleRate, 70.0, 0.7, lowGain));
    highShelf.setCoefficients(Design::makeHighShelf(sampleRate, highShelfHz(sampleRate), 0.7, highGain));
    dcBlock.setCoefficients(Design::makeHighPass(sampleRate, 8.0));
}

double Neve1073::highShelfHz(double rate) noexcept
{
    // At 24 kHz and above the shelf sits at 12 kHz. Below, 12 kHz would lie at or above the
    // Nyquist frequency, where the design's poles leave the unit circle; it moves down instead.
    return rate >= 24000.0 ? 12000.0 : juce::jmin(12000.0, 0.45 * rate);
}

float Neve1073::driveFor(float amount) noexcept
{
    return juce::Decibels::decibelsToGain(16.0f * amount);
}

float Neve1073::outputFor(float amount) noexcept
{
    const float p = amount;
    // The sine fades the output in from silence at 0 to full at 0.5 and holds it there. At 0.35 it
    // is 0.891, times -6.945 dB gives 0.4005.
    const float shape = std::sin(juce::jmin(2.0f * p, 1.0f) * juce::MathConstants<float>::halfPi);
    return shape * juce::Decibels::decibelsToGain(-15.9f * p + 2.0f * p * p - 2.5f * (1.0f - p));
}

void Neve1073::setTargets(float amount) noexcept
{
    driveSmooth.setTargetValue(driveFor(amount));
    outputSmooth.setTargetValue(outputFor(amount));
}

namespace
{
using simd::Double2;
using simd::Float4;

// A biquad's coefficients and both channels' state in registers: left in lane 0, right in lane 1.
struct StereoSection
{
    Double2 b0, b1, b2, a1, a2, s1, s2;

    explicit StereoSection(Biquad& filter) noexcept
    {
        const auto c = filter.getCoefficients();
        b0 = Double2::broadcast(c.b0);
        b1 = Double2::broadcast(c.b1);
        b2 = Double2::broadcast(c.b2);
        a1 = Double2::broadcast(c.a1);
        a2 = Double2::broadcast(c.a2);
        const auto& st = filter.getState();
        s1 = Double2::of(st[0][0], st[1][0]);
        s2 = Double2::of(st[0][1], st[1][1]);
    }

    // Transposed direct form II, as Biquad::process, its output rounded to float as that stores it.
    // The terms that do not wait on the output are added first, so only a multiply and a subtract
    // lie between one output and the next.
    Float4 tick(Float4 x) noexcept
    {
        const Double2 xd = simd::widenLow(x);
        const Double2 y = b0 * xd + s1;
        s1 = (b1 * xd + s2) - a1 * y;
        s2 = b2 * xd - a2 * y;
        return y.toFloats();
    }

    // Back into the filter; a non-finite state starts afresh, as Biquad::process does.
    void storeInto(Biquad& filter) const noexcept
    {
        auto& st = filter.getState();
        for (int c = 0; c < 2; ++c)
        {
            st[(size_t)c] = {s1.lane(c), s2.lane(c)};
            if (!std::isfinite(st[(size_t)c][0]) || !std::isfinite(st[(size_t)c][1]))
                st[(size_t)c] = {0.0, 0.0};
        }
    }
};
} // namespace

void Neve1073::process(juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    auto* left = buffer.getWritePointer(0);
    auto* right = buffer.getWritePointer(1);

    // The shelves and the DC blocker run both channels side by side in double precision; the
    // saturators four samples of a channel at a time between them.
    StereoSection low(lowShelf), high(highShelf), dc(dcBlock);
    const simd::OnePole4 splitFilter(splitCoef);
    Float4 split[2] = {Float4::broadcast(splitState[0]), Float4::broadcast(splitState[1])};

    constexpr int chunk = 64;
    alignas(16) float drive[chunk], output[chunk], shaped[2][chunk];

    for (int start = 0; start < numSamples; start += chunk)
    {
        const int count = std::min(chunk, numSamples - start);
        const simd::Ramp driveRamp(driveSmooth, drive, count), outputRamp(outputSmooth, output, count);

        for (int i = 0; i < count; ++i)
        {
            const Float4 shelved =
                high.tick(low.tick(Float4::of(left[start + i], right[start + i], 0.0f, 0.0f)));
            shaped[0][i] = shelved.first();
            shaped[1][i] = shelved.lane(1);
        }

        // Drive, the 250 Hz split, and the two saturators: the low band asymmetrically (the
        // squared term), the high band symmetrically and gently.
        const int whole = count & ~3;
        for (int c = 0; c < 2; ++c)
        {
            float* x = shaped[c];
            int i = 0;
            for (; i < whole; i += 4)
            {
                const Float4 driven = Float4::load(x + i) * driveRamp.at(i);
                const Float4 lowBand = splitFilter.run(driven, split[c]);
                const Float4 highBand = driven - lowBand;
                const Float4 lowShaped = simd::tanh(Float4::broadcast(0.7f) *
                                                    (lowBand + Float4::broadcast(0.17f) * lowBand * lowBand));
                const Float4 highShaped = simd::tanh(Float4::broadcast(0.5f) * highBand);
                ((lowShaped * Float4::broadcast(1.0f / 0.7f) + Float4::broadcast(2.0f) * highShaped) *
                 outputRamp.at(i))
                    .store(x + i);
            }
            float s = split[c].first();
            for (; i < count; ++i)
            {
                const float driven = x[i] * driveRamp[i];
                s += (driven - s) * splitCoef;
                const float highBand = driven - s;
                x[i] = (FastMath::tanh(0.7f * (s + 0.17f * s * s)) * (1.0f / 0.7f) +
                        2.0f * FastMath::tanh(0.5f * highBand)) *
                       outputRamp[i];
            }
            split[c] = Float4::broadcast(s);
        }

        for (int i = 0; i < count; ++i)
        {
            const Float4 out = dc.tick(Float4::of(shaped[0][i], shaped[1][i], 0.0f, 0.0f));
            left[start + i] = out.first();
            right[start + i] = out.lane(1);
        }
    }

    low.storeInto(lowShelf);
    high.storeInto(highShelf);
    dc.storeInto(dcBlock);

    // A non-finite input must not leave the split stuck forever.
    const float sL = split[0].first(), sR = split[1].first();
    splitState[0] = std::isfinite(sL) ? sL : 0.0f;
    splitState[1] = std::isfinite(sR) ? sR : 0.0f;
}
