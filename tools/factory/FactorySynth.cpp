/*
 * Builds and shapes mono audio in memory by additive synthesis, a plucked-string delay loop and
 * filtered noise. A caller starts from a zeroed buffer; the generators add into channel 0, so
 * several can be layered, while the filter sweep, envelope, fades and peak scaling rewrite what is
 * already there and so must follow the sounds they are meant to affect. Times are in seconds from
 * the buffer's start, and oscillator, filter and string state lives only within one call.
 */
#include "FactorySynth.h"

#include <cmath>
#include <complex>

namespace FactorySynth
{
namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
} // namespace

juce::AudioBuffer<float> silence(double seconds, double sampleRate)
{
    // The extra sample is the guard frame beyond the audible ones: 1.2 s at 48000 Hz gives 57600 +
    // 1 samples.
    juce::AudioBuffer<float> buffer(1, (int)std::lround(seconds * sampleRate) + 1);
    buffer.clear();
    return buffer;
}

void addPartials(juce::AudioBuffer<float>& buffer, double sampleRate, double fundamental,
                 const std::vector<Partial>& partials, double maxHz)
{
    const int n = frames(buffer);
    auto* x = buffer.getWritePointer(0);

    for (const auto& partial : partials)
    {
        const double hz = partial.ratio * fundamental;
        // Dropping partials at or above the limit keeps them from folding back as aliases,
        // provided maxHz is below half the sample rate.
        if (hz >= maxHz || partial.amplitude == 0.0)
            continue;

        // A unit phasor turned once per frame: one complex product instead of a sine per sample,
        // and in double precision its drift over a few seconds stays far below the 24-bit floor.
        const double omega = twoPi * hz / sampleRate;
        const std::complex<double> step(std::cos(omega), std::sin(omega));
        std::complex<double> phasor(std::cos(partial.phase), std::sin(partial.phase));
        // The per-frame factor brings the amplitude to 1/e after decaySeconds: 1.5 s at 32000 Hz
        // is exp(-1/48000), applied 48000 times. Zero means a steady partial.
        const double decay =
            partial.decaySeconds > 0.0 ? std::exp(-1.0 / (partial.decaySeconds * sampleRate)) : 1.0;
        double amplitude = partial.amplitude;

        for (int i = 0; i < n; ++i)
        {
            // The imaginary part is the sine, so a partial with phase 0 starts at zero.
            x[i] += (float)(amplitude * phasor.imag());
            phasor *= step;
            amplitude *= decay;
        }
    }
}

std::vector<Partial> harmonics(double fundamental, double maxHz,
                               const std::function<double(int, double)>& amplitudeOf)
{
    std::vector<Partial> partials;
    // The fundamental must be above zero for the loop to end. For about 130.81 Hz and a 12000 Hz
    // limit it yields 91 harmonics, since the 92nd would lie near 12035 Hz.
    for (int k = 1; k * fundamental < maxHz; ++k)
        partials.push_back({(double)k, amplitudeOf(k, k * fundamental)});
    return partials;
}

double rolloff(double frequency, double fullUntil, double goneAt)
{
    if (frequency <= fullUntil)
        return 1.0;
    if (frequency >= goneAt)
        return 0.0;
    // Half a cosine joins the two levels smoothly: between 9000 and 12000 Hz, 10500 Hz gets 0.5.
    // The returns above also keep equal limits from dividing by zero.
    return 0.5 *
           (1.0 + std::cos(juce::MathConstants<double>::pi * (frequency - fullUntil) / (goneAt - fullUntil)));
}

void shape(juce::AudioBuffer<float>& buffer, double sampleRate, const std::function<double(double)>& envelope)
{
    const int n = frames(buffer);
    auto* x = buffer.getWritePointer(0);
    for (int i = 0; i < n; ++i)
        x[i] = (float)(x[i] * envelope(i / sampleRate));
}

void fadeEnds(juce::AudioBuffer<float>& buffer, double sampleRate, double fadeInSeconds,
              double fadeOutSeconds)
{
    const int n = frames(buffer);
    auto* x = buffer.getWritePointer(0);
    // Both lengths are capped at the buffer, and a length of zero skips its loop and the division
    // in it.
    const int in = std::min(n, (int)(fadeInSeconds * sampleRate));
    const int out = std::min(n, (int)(fadeOutSeconds * sampleRate));
    const double pi = juce::MathConstants<double>::pi;

    for (int i = 0; i < in; ++i)
        x[i] = (float)(x[i] * 0.5 * (1.0 - std::cos(pi * i / in)));
    // Counting back from the last frame makes that frame exactly zero, so the sound meets the
    // guard frame without a step.
    for (int i = 0; i < out; ++i)
        x[n - 1 - i] = (float)(x[n - 1 - i] * 0.5 * (1.0 - std::cos(pi * i / out)));
}

void normalisePeak(juce::AudioBuffer<float>& buffer, float peak)
{
    const float magnitude = buffer.getMagnitude(0, 0, frames(buffer));
    // A silent buffer is left alone, as its gain would divide by zero.
    if (magnitude > 0.0f)
        buffer.applyGain(0, 0, frames(buffer), peak / magnitude);
}

void pluckString(juce::AudioBuffer<float>& buffer, double sampleRate, double frequency, double damping,
                 double brightness, std::uint64_t seed)
{
    // The loop's delay is the line, half a sample for the averaging filter and a first-order
    // all-pass that supplies the fraction, so the string is tuned to well within a cent.
    const double period = sampleRate / frequency;
    // Holding back the extra 0.1 keeps the fraction between 0.1 and 1.1, so the all-pass
    // coefficient stays well inside ±1 and the filter stable. A period of 244.63 gives length 244,
    // fraction 0.13 and coefficient about 0.77.
    const int length = (int)std::floor(period - 0.5 - 0.1);
    const double fraction = period - 0.5 - length;
    const double allpass = (1.0 - fraction) / (1.0 + fraction);

    std::vector<double> line((size_t)length);
    Random random(seed);
    double smoothed = 0.0;
    for (auto& value : line)
    {
        // A one-pole low-pass darkens the burst: brightness 1 leaves the noise as drawn, smaller
        // values soften the attack.
        smoothed += brightness * (random.bipolar() - smoothed);
        value = smoothed;
    }

    // The burst's mean would otherwise circulate as a slowly dying offset.
    double mean = 0.0;
    for (auto value : line)
        mean += value;
    mean /= length;
    for (auto& value : line)
        value -= mean;

    const int n = frames(buffer);
    auto* x = buffer.getWritePointer(0);
    int index = 0;
    double previous = 0.0, allpassIn = 0.0, allpassOut = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double delayed = line[(size_t)index];
        // Averaging neighbours weakens high frequencies on every pass, so upper partials die
        // sooner than the fundamental.
        const double averaged = 0.5 * (delayed + previous);
        previous = delayed;
        const double tuned = allpass * averaged + allpassIn - allpass * allpassOut;
        allpassIn = averaged;
        allpassOut = tuned;

        // The slot just read is refilled and comes round again after a full line. Damping must
        // stay below 1 for a decay: 0.996 alone leaves about 37 % after 250 passes.
        line[(size_t)index] = damping * tuned;
        index = (index + 1) % length;
        x[i] += (float)delayed;
    }
}

void sweepResonantLowPass(juce::AudioBuffer<float>& buffer, double sampleRate,
                          const std::function<double(double)>& cornerHz, double q)
{
    const int n = frames(buffer);
    auto* x = buffer.getWritePointer(0);

    // Trapezoidal state-variable stages, which stay stable however fast the corner moves.
    struct Stage
    {
        double ic1 = 0.0, ic2 = 0.0;

        double lowPass(double input, double g, double k) noexcept
        {
            // These coefficients solve the filter's feedback within the current sample, with no
            // unit delay in the loop.
            const double a1 = 1.0 / (1.0 + g * (g + k));
            const double a2 = g * a1;
            const double v3 = input - ic2;
            const double v1 = a1 * ic1 + a2 * v3;
            const double v2 = ic2 + a2 * ic1 + g * a2 * v3;
            // The trapezoidal update needs the old state, so both outputs are computed before
            // either integrator changes.
            ic1 = 2.0 * v1 - ic1;
            ic2 = 2.0 * v2 - ic2;
            return v2;
        }
    } resonant, plain;

    for (int i = 0; i < n; ++i)
    {
        // The upper clamp keeps the tangent below its pole at half the sample rate, whatever the
        // callback returns.
        const double hz = juce::jlimit(20.0, 0.45 * sampleRate, cornerHz(i / sampleRate));
        const double g = std::tan(juce::MathConstants<double>::pi * hz / sampleRate);
        // Two second-order stages in series give a 24 dB per octave slope; only the first peaks
        // with q, as the second's damping of root two is maximally flat.
        x[i] =
            (float)plain.lowPass(resonant.lowPass(x[i], g, 1.0 / q), g, juce::MathConstants<double>::sqrt2);
    }
}

void addFilteredNoise(juce::AudioBuffer<float>& buffer, double sampleRate, std::uint64_t seed,
                      const std::function<double(double)>& centreHz, double q,
                      const std::function<double(double)>& amplitude)
{
    const int n = frames(buffer);
    auto* x = buffer.getWritePointer(0);
    Random random(seed);
    const double k = 1.0 / q;
    double ic1 = 0.0, ic2 = 0.0;

    for (int i = 0; i < n; ++i)
    {
        const double t = i / sampleRate;
        // The coefficients are recomputed each frame because the centre may move, while the
        // integrators carry on so the noise stays continuous.
        const double g = std::tan(juce::MathConstants<double>::pi *
                                  juce::jlimit(10.0, 0.45 * sampleRate, centreHz(t)) / sampleRate);
        const double a1 = 1.0 / (1.0 + g * (g + k));
        const double a2 = g * a1;

        const double input = random.bipolar();
        const double v3 = input - ic2;
        const double v1 = a1 * ic1 + a2 * v3;
        const double v2 = ic2 + a2 * ic1 + g * a2 * v3;
        ic1 = 2.0 * v1 - ic1;
        ic2 = 2.0 * v2 - ic2;

        // k * v1 is the band-pass with unit gain at its centre.
        x[i] += (float)(k * v1 * amplitude(t));
    }
}
} // namespace FactorySynth
