#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

namespace FastMath
{
// Hyperbolic tangent as a 13/6 rational fit, within 3.3e-7 of std::tanh (a few float ulps) over
// the whole line, and about four times cheaper: the saturators call it on every sample.
inline float tanh(float x) noexcept
{
    // Beyond this, tanh rounds to +-1 in single precision.
    constexpr float clamp = 7.90531110763549805f;
    x = std::clamp(x, -clamp, clamp);
    const float x2 = x * x;

    float p = -2.76076847742355e-16f;
    p = p * x2 + 2.00018790482477e-13f;
    p = p * x2 + -8.60467152213735e-11f;
    p = p * x2 + 5.12229709037114e-08f;
    p = p * x2 + 1.48572235717979e-05f;
    p = p * x2 + 6.37261928875436e-04f;
    p = p * x2 + 4.89352455891786e-03f;
    p = p * x;

    float q = 1.19825839466702e-06f;
    q = q * x2 + 1.18534705686654e-04f;
    q = q * x2 + 2.26843463243900e-03f;
    q = q * x2 + 4.89352518554385e-03f;
    // At the clamp the fit lands within an ulp of +-1, on which side depends on how the compiler
    // orders the arithmetic: say it exactly.
    return std::abs(x) >= clamp ? std::copysign(1.0f, x) : p / q;
}

// sin(2 pi phase) for any phase in cycles, within 1e-7 of std::sin: the LFOs call it per sample.
inline float sin2pi(float phase) noexcept
{
    float x = phase - std::floor(phase + 0.5f); // -0.5 .. 0.5 cycles
    // Fold onto -1/4 .. 1/4 cycle, where the series converges fast.
    if (x > 0.25f)
        x = 0.5f - x;
    else if (x < -0.25f)
        x = -0.5f - x;
    const float y = x * 6.28318530717958648f;
    const float y2 = y * y;
    float p = 1.0f / 39916800.0f;
    p = p * -y2 + 1.0f / 362880.0f;
    p = p * -y2 + 1.0f / 5040.0f;
    p = p * -y2 + 1.0f / 120.0f;
    p = p * -y2 + 1.0f / 6.0f;
    p = p * -y2 + 1.0f;
    return y * p;
}

// Base-2 logarithm of a positive normal float, within 2e-7 of std::log2; branch-free so a loop
// over a block of levels vectorises.
inline float log2(float x) noexcept
{
    std::int32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // Split into 2^k * m with m in [0.75, 1.5) (0x3f400000 is 0.75), so t below stays within
    // +-0.2 and the series is short.
    const std::int32_t k = (bits - 0x3f400000) >> 23;
    const std::int32_t mantissaBits = bits - (std::int32_t)((std::uint32_t)k << 23);
    float m;
    std::memcpy(&m, &mantissaBits, sizeof m);
    const float t = (m - 1.0f) / (m + 1.0f);
    const float t2 = t * t;
    float p = 2.0f / 9.0f;
    p = p * t2 + 2.0f / 7.0f;
    p = p * t2 + 2.0f / 5.0f;
    p = p * t2 + 2.0f / 3.0f;
    p = p * t2 + 2.0f;
    return (float)k + t * p * 1.44269504088896341f;
}

// 2^x for x within about -126 .. 127, within 2e-7 relative of std::exp2; branch-free.
inline float exp2(float x) noexcept
{
    x = std::clamp(x, -126.0f, 127.0f);
    const float whole = std::floor(x);
    const float f = x - whole; // 0 .. 1
    // 2^f by its series in f ln 2, to degree 7.
    const float y = f * 0.69314718055994531f;
    float p = 1.0f / 5040.0f;
    p = p * y + 1.0f / 720.0f;
    p = p * y + 1.0f / 120.0f;
    p = p * y + 1.0f / 24.0f;
    p = p * y + 1.0f / 6.0f;
    p = p * y + 0.5f;
    p = p * y + 1.0f;
    p = p * y + 1.0f;
    const std::uint32_t scaleBits = (std::uint32_t)((std::int32_t)whole + 127) << 23;
    float scale;
    std::memcpy(&scale, &scaleBits, sizeof scale);
    return p * scale;
}
} // namespace FastMath
} // namespace reference
