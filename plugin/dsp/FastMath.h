#pragma once

#include <algorithm>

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
    return p / q;
}
} // namespace FastMath
