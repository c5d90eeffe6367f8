#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The built-in sound: 1.5 s of a decaying C4 with its second and third harmonics at 48 kHz,
// one channel of 72000 frames plus the guard sample, which
// continues the formula (it is only ever read as an interpolation neighbour).
namespace DefaultSound
{
inline constexpr double sampleRate = 48000.0;
inline constexpr int frames = 72000;

juce::AudioBuffer<float> make();
} // namespace DefaultSound
