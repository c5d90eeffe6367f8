/*
 * Computes the built-in sound from a formula, with nothing to load.
 */
#include "DefaultSound.h"

#include <cmath>

namespace DefaultSound
{
juce::AudioBuffer<float> make()
{
    juce::AudioBuffer<float> buffer(1, frames + 1);
    auto* x = buffer.getWritePointer(0);
    const double omega = 1643.8419078755135; // 2 pi x 261.6255653 Hz

    for (int n = 0; n <= frames; ++n)
    {
        const double t = n / sampleRate;
        // The partials sum to at most 0.3 * (1 + 0.35 + 0.12) = 0.441, so the sound cannot clip.
        x[n] = (float)(0.3 * std::exp(-3.0 * t) *
                       (std::sin(omega * t) + 0.35 * std::sin(2.0 * omega * t) +
                        0.12 * std::sin(3.0 * omega * t)));
    }
    return buffer;
}
} // namespace DefaultSound
