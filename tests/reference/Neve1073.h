#pragma once

#include "reference/Biquad.h"

#include <juce_dsp/juce_dsp.h>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

// The Preamp stage's colour: gentle 70 Hz and 12 kHz shelves that rise with the setting,
// a drive into a two-band saturator split at 250 Hz, and an 8 Hz DC blocker after it.
class Neve1073
{
public:
    void prepare(double newSampleRate, int maximumBlockSize);

    // Redesigns the three filters for a setting of 0..1 with the framework's designs; it only
    // changes coefficients, so it is safe on the audio thread.
    void updateFilters(float amount);

    // Corner of the high shelf at a sample rate: 12 kHz, kept below the Nyquist frequency.
    static double highShelfHz(double rate) noexcept;

    // Drive factor and output gain for a setting of 0..1 (0 dB..+16 dB drive; output 0 at 0).
    static float driveFor(float amount) noexcept;
    static float outputFor(float amount) noexcept;

    // Ramps the drive and output gain towards the values for this setting.
    void setTargets(float amount) noexcept;

    // Shelves, drive, two-band saturation, output gain, DC blocker; in place on two channels.
    void process(juce::AudioBuffer<float>& buffer, int numSamples) noexcept;

    juce::dsp::ProcessSpec spec{48000.0, 512, 2};
    Biquad lowShelf, highShelf, dcBlock;
    juce::SmoothedValue<float> driveSmooth, outputSmooth;
    float splitState[2] = {0.0f, 0.0f};
    float splitCoef = 0.03f;
    double sampleRate = 48000.0;
};
} // namespace reference
