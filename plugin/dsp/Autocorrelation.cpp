#include "Autocorrelation.h"

#include <cmath>
#include <complex>
#include <utility>

namespace Autocorrelation
{
namespace
{
using Complex = std::complex<double>;

// The factors e^(-2 pi i k / n) for k < n / 2, each from the cosine and sine directly rather
// than by repeated multiplication.
std::vector<Complex> twiddles(size_t n)
{
    std::vector<Complex> w(n / 2);
    for (size_t k = 0; k < n / 2; ++k)
    {
        const double angle = 2.0 * 3.14159265358979323846 * (double)k / (double)n;
        w[k] = Complex(std::cos(angle), -std::sin(angle));
    }
    return w;
}

// In-place radix-2 transform of a power-of-two length; the inverse without the 1/n scale.
void transform(std::vector<Complex>& a, const std::vector<Complex>& w, bool inverse)
{
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i)
    {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(a[i], a[j]);
    }

    const double sign = inverse ? -1.0 : 1.0;
    for (size_t length = 2; length <= n; length <<= 1)
    {
        const size_t half = length / 2, stride = n / length;
        for (size_t start = 0; start < n; start += length)
        {
            for (size_t k = 0; k < half; ++k)
            {
                const Complex& f = w[k * stride];
                const double fr = f.real(), fi = sign * f.imag();
                Complex& x = a[start + k];
                Complex& y = a[start + k + half];
                const double vr = y.real() * fr - y.imag() * fi;
                const double vi = y.real() * fi + y.imag() * fr;
                const double ur = x.real(), ui = x.imag();
                x = Complex(ur + vr, ui + vi);
                y = Complex(ur - vr, ui - vi);
            }
        }
    }
}
} // namespace

std::vector<double> crossByLag(const double* x, int window, int maxLag)
{
    std::vector<double> result((size_t)maxLag + 1, 0.0);
    if (window <= 0 || maxLag < 0)
        return result;

    // No lag wraps round: the transform covers the window and every lag after it.
    size_t n = 1;
    while (n < (size_t)window + (size_t)maxLag)
        n <<= 1;

    // The whole stretch as the real part, the window alone as the imaginary part: one transform
    // gives both spectra.
    std::vector<Complex> z(n);
    for (int i = 0; i < window + maxLag; ++i)
        z[(size_t)i] = Complex(x[i], i < window ? x[i] : 0.0);
    const auto w = twiddles(n);
    transform(z, w, false);

    std::vector<Complex> product(n);
    for (size_t k = 0; k < n; ++k)
    {
        const Complex mirrored = std::conj(z[(n - k) & (n - 1)]);
        const Complex whole = (z[k] + mirrored) * 0.5;
        const Complex windowed = (z[k] - mirrored) * Complex(0.0, -0.5);
        product[k] = whole * std::conj(windowed);
    }
    transform(product, w, true);

    for (int lag = 0; lag <= maxLag; ++lag)
        result[(size_t)lag] = product[(size_t)lag].real() / (double)n;
    return result;
}
} // namespace Autocorrelation
