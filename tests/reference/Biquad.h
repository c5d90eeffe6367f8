#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

// A second-order section in transposed direct form II with double-precision state, one per
// channel, taking the framework's filter designs. The Preamp's 8 Hz high-pass has its poles so
// close to 1 that single-precision state turns rounding into an error of -60 dB on the signal.
class Biquad
{
public:
    // Takes a design in the framework's {b0, b1, b2, a0, a1, a2} order.
    void setCoefficients(const std::array<double, 6>& design) noexcept
    {
        const double a0 = design[3];
        b0 = design[0] / a0;
        b1 = design[1] / a0;
        b2 = design[2] / a0;
        a1 = design[4] / a0;
        a2 = design[5] / a0;
    }

    void reset() noexcept { state = {}; }

    void process(float* samples, int numSamples, int channel) noexcept
    {
        auto& [s1, s2] = state[(size_t)channel];
        for (int i = 0; i < numSamples; ++i)
        {
            const double x = samples[i];
            const double y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            samples[i] = (float)y;
        }

        // A non-finite input must not leave the filter stuck.
        if (!std::isfinite(s1) || !std::isfinite(s2))
            s1 = s2 = 0.0;
    }

private:
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    std::array<std::array<double, 2>, 2> state{};
};
} // namespace reference
