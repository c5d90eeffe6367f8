#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>
#include <functional>
#include <vector>

// Building blocks for the factory samples. Everything is computed from fixed numbers and fixed
// random seeds, so the same build writes the same samples every time.
namespace FactorySynth
{
// MIDI note 48: a loaded sample plays at its own speed on this note, so tonal samples sit here and
// the keyboard plays in tune.
inline constexpr double c3 = 130.81278265029931;

// xorshift64*: the same sequence on every platform and standard library.
class Random
{
public:
    explicit Random(std::uint64_t seed)
        : state(seed != 0 ? seed : 0x9E3779B97F4A7C15ull)
    {
    }

    // Uniform in [-1, 1).
    double bipolar() noexcept
    {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const auto bits = (state * 0x2545F4914F6CDD1Dull) >> 11;
        return (double)bits * (2.0 / 9007199254740992.0) - 1.0;
    }

private:
    std::uint64_t state;
};

// One channel of `seconds` of silence plus the zero guard frame the instrument's buffers carry.
juce::AudioBuffer<float> silence(double seconds, double sampleRate);

inline int frames(const juce::AudioBuffer<float>& buffer)
{
    return buffer.getNumSamples() - 1;
}

// One partial of a tone: frequency as a multiple of the fundamental, starting amplitude, phase in
// radians, and the time constant of its exponential decay in seconds (0: it never decays).
struct Partial
{
    double ratio, amplitude, phase = 0.0, decaySeconds = 0.0;
};

// Adds a sum of sines. With whole-number ratios and no decays the tone is exactly periodic, so the
// loop builder finds seamless loops in it. Partials at or above `maxHz` are left out.
void addPartials(juce::AudioBuffer<float>& buffer, double sampleRate, double fundamental,
                 const std::vector<Partial>& partials, double maxHz);

// Harmonics 1, 2, 3, ... with amplitudes from `amplitudeOf(k, frequencyHz)`, up to `maxHz`.
std::vector<Partial> harmonics(double fundamental, double maxHz,
                               const std::function<double(int, double)>& amplitudeOf);

// A gain that falls from 1 to 0 over the band [fullUntil, goneAt] along half a cosine, so that a
// spectrum is band-limited without a hard edge.
double rolloff(double frequency, double fullUntil, double goneAt);

// Multiplies the buffer, frame by frame, by envelope(t seconds).
void shape(juce::AudioBuffer<float>& buffer, double sampleRate,
           const std::function<double(double)>& envelope);

// Raised-cosine fades over the first and last few milliseconds, so a one-shot starts and ends
// without a click.
void fadeEnds(juce::AudioBuffer<float>& buffer, double sampleRate, double fadeInSeconds,
              double fadeOutSeconds);

// Scales the buffer so that its largest magnitude is `peak`.
void normalisePeak(juce::AudioBuffer<float>& buffer, float peak);

// A plucked string by the Karplus-Strong method: a seeded noise burst circulating in a tuned
// delay loop whose averaging filter and `damping` make the high partials die first.
// `brightness` (0 to 1) sets how much of the burst's top end is kept.
void pluckString(juce::AudioBuffer<float>& buffer, double sampleRate, double frequency, double damping,
                 double brightness, std::uint64_t seed);

// Runs the buffer through a resonant four-pole low-pass (a resonant state-variable stage and a
// plain one at the same corner) whose corner follows `cornerHz(t seconds)`: an acid line's
// squelch, baked into the sample. `q` sets the resonant stage's peak (q = 7: about +17 dB).
void sweepResonantLowPass(juce::AudioBuffer<float>& buffer, double sampleRate,
                          const std::function<double(double)>& cornerHz, double q);

// A two-pole resonant band-pass (state-variable form) over seeded white noise, its centre
// frequency and amplitude following the given functions of time.
void addFilteredNoise(juce::AudioBuffer<float>& buffer, double sampleRate, std::uint64_t seed,
                      const std::function<double(double)>& centreHz, double q,
                      const std::function<double(double)>& amplitude);
} // namespace FactorySynth
