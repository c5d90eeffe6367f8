#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

// Fundamental frequency of a decoded sample (channels x (frames + 1 guard sample)) by normalised
// autocorrelation of a mono mix, searched from 2000 Hz down to 25 Hz.
namespace PitchEstimator
{
// The intermediate results; fields after the point where the estimate gave up stay 0.
struct Details
{
    int soundStart = 0;     // where the sound begins: the sample's trimmed start
    int analysisLength = 0; // samples of the mono window
    int analysisOffset = 0; // where the window starts in the buffer
    int minLag = 0;
    int maxLag = 0;
    int comparisonLength = 0;
    int searchStart = 0;          // first lag past the zero-lag lobe
    int bestLag = 0;              // strongest correlation
    float bestCorrelation = 0.0f; // its normalised correlation
    int chosenLag = 0;            // after the octave guard: the shortest sub-multiple nearly as good
    double refinedLag = 0.0;      // after parabolic interpolation
    float hz = 0.0f;              // the estimate, 0 for none
};

// Measures the sound from `soundStart` on: the window lies a quarter into what follows it.
Details analyse(const juce::AudioBuffer<float>& buffer, double sampleRate, int soundStart);

// As above, from the sample's trimmed start (SampleAnalysis::findStart).
Details analyse(const juce::AudioBuffer<float>& buffer, double sampleRate);

// The pitch in hertz, or 0 when the sample is too short, silent or not periodic enough.
float estimate(const juce::AudioBuffer<float>& buffer, double sampleRate, int soundStart);
float estimate(const juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace PitchEstimator
} // namespace reference
