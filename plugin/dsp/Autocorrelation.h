#pragma once

#include <vector>

namespace Autocorrelation
{
// Sum over i < window of x[i] * x[i + lag], for every lag from 0 to maxLag, where x holds
// window + maxLag samples: by way of the Fourier transform in double precision, which gives the
// direct sums to within about 1e-15 of the window's energy at a small part of their cost.
std::vector<double> crossByLag(const double* x, int window, int maxLag);
} // namespace Autocorrelation
