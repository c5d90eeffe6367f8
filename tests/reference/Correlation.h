#pragma once

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

// Inner loops shared by the pitch estimator and the loop builder.
namespace Correlation
{
struct Sums
{
    double cross = 0.0;  // sum of a[i] * b[i]
    double energy = 0.0; // sum of b[i] * b[i]
};

// Both sums over i < n in one pass. Four independent partial sums keep the adds from waiting on
// each other; the inputs are widened floats, so every product is exact.
inline Sums crossAndEnergy(const double* a, const double* b, int n) noexcept
{
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
    double e0 = 0.0, e1 = 0.0, e2 = 0.0, e3 = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        c0 += a[i] * b[i];
        c1 += a[i + 1] * b[i + 1];
        c2 += a[i + 2] * b[i + 2];
        c3 += a[i + 3] * b[i + 3];
        e0 += b[i] * b[i];
        e1 += b[i + 1] * b[i + 1];
        e2 += b[i + 2] * b[i + 2];
        e3 += b[i + 3] * b[i + 3];
    }
    for (; i < n; ++i)
    {
        c0 += a[i] * b[i];
        e0 += b[i] * b[i];
    }
    return {(c0 + c1) + (c2 + c3), (e0 + e1) + (e2 + e3)};
}

// Sum of a[i] * b[i] over i < n, for when the energies come from running sums.
inline double cross(const double* a, const double* b, int n) noexcept
{
    double c0 = 0.0, c1 = 0.0, c2 = 0.0, c3 = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        c0 += a[i] * b[i];
        c1 += a[i + 1] * b[i + 1];
        c2 += a[i + 2] * b[i + 2];
        c3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i)
        c0 += a[i] * b[i];
    return (c0 + c1) + (c2 + c3);
}

inline double energy(const double* a, int n) noexcept
{
    return crossAndEnergy(a, a, n).energy;
}
} // namespace Correlation
} // namespace reference
