#include "dsp/FastMath.h"
#include "dsp/Simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The fast functions stand in for the library ones on the audio thread; each must agree with
// its library function to within a few float ulps over the range it is used in.
TEST(FastMath, AgreesWithTheLibraryFunctions)
{
    double tanhError = 0.0, sinError = 0.0, log2Error = 0.0, exp2Error = 0.0;
    for (int i = -300000; i <= 300000; ++i)
    {
        const float x = (float)i / 10000.0f; // -30 .. 30
        tanhError = std::max(tanhError, std::abs((double)FastMath::tanh(x) - std::tanh((double)x)));
        sinError =
            std::max(sinError, std::abs((double)FastMath::sin2pi(x) - std::sin(2.0 * M_PI * (double)x)));
        const double e = std::exp2((double)x * 4.0);
        exp2Error = std::max(exp2Error, std::abs((double)FastMath::exp2(x * 4.0f) - e) / e);
    }
    for (int i = 1; i <= 400000; ++i)
    {
        const float x = std::pow(10.0f, -12.0f + (float)i * 1e-4f); // 1e-12 .. 1e28
        log2Error = std::max(log2Error, std::abs((double)FastMath::log2(x) - std::log2((double)x)));
    }

    EXPECT_LT(tanhError, 4e-7);
    EXPECT_LT(sinError, 1e-6);  // the phase itself is only float-precise at +-30 cycles
    EXPECT_LT(log2Error, 4e-6); // about 1e-6 dB on a level in decibels
    EXPECT_LT(exp2Error, 1e-6); // about 1e-5 dB on a gain

    EXPECT_EQ(FastMath::tanh(1000.0f), 1.0f);
    EXPECT_EQ(FastMath::tanh(-1000.0f), -1.0f);
    EXPECT_EQ(FastMath::tanh(0.0f), 0.0f);
    EXPECT_NEAR(FastMath::sin2pi(0.25f), 1.0f, 2e-7f);
    EXPECT_EQ(FastMath::log2(1.0f), 0.0f);
    EXPECT_EQ(FastMath::exp2(0.0f), 1.0f);
}

// The four-lane sine for LFO phases takes a shorter way to the same numbers, so a unit that
// switches to it sounds as before: every phase on a fine grid of [0, 1), and the floats either
// side of the points where it folds or wraps.
TEST(FastMath, FourLaneSineOfAPhaseGivesTheScalarSine)
{
    std::vector<float> phases;
    for (int i = 0; i < (1 << 20); ++i)
        phases.push_back((float)i / (float)(1 << 20));
    for (const float edge : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f})
    {
        float below = edge, above = edge;
        for (int i = 0; i < 64; ++i)
        {
            below = std::nextafter(below, 0.0f);
            above = std::nextafter(above, 1.0f);
            phases.push_back(below);
            if (above < 1.0f)
                phases.push_back(above);
        }
    }
    int differing = 0;
    for (size_t i = 0; i + 4 <= phases.size(); i += 4)
    {
        float got[4];
        simd::sin2piOfPhase(simd::Float4::load(phases.data() + i)).store(got);
        for (size_t j = 0; j < 4; ++j)
            differing += got[j] == FastMath::sin2pi(phases[i + j]) ? 0 : 1;
    }
    EXPECT_EQ(differing, 0);
}
