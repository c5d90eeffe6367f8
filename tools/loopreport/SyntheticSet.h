#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Test tones for the loop report, made from fixed numbers and seeds: harmonic tones over the
// keyboard, decaying tones, vibrato, a tone after a quiet noisy lead-in, inharmonic (stretched)
// partials, detuned and drifting tones, breathy tones and stereo tones.
namespace SyntheticSet
{
struct Tone
{
    juce::String name; // a file name without extension
    double sampleRate;
    juce::AudioBuffer<float> audio; // frames only, no guard
};

std::vector<Tone> make();
} // namespace SyntheticSet
