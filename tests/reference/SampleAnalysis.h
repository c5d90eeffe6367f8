#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

// Analysis of a decoded sample held as channels x (frames + 1 guard sample).
namespace SampleAnalysis
{
// What the level measurement saw; windowLength and hop are 0 when it stopped before choosing them.
struct LevelMeasurement
{
    float peak = 0.0f;    // largest absolute sample, guard excluded
    int windowLength = 0; // 50 ms, at least 64 samples
    int hop = 0;          // half a window
    double maxRms = 0.0;  // RMS of the loudest window over all channels
    bool applies = false; // false leaves the buffer as it is
    float gain = 1.0f;    // 1 unless applies
};

LevelMeasurement measureLevel(const juce::AudioBuffer<float>& buffer, double sampleRate);

// The gain that brings the peak to -6 dBFS unless the loudest 50 ms window would then exceed
// -14 dBFS RMS; 1 when the buffer is too short, silent or flagged clear.
float normalizingGain(const juce::AudioBuffer<float>& buffer, double sampleRate);

// Scales the buffer, guard included, by normalizingGain.
void normalize(juce::AudioBuffer<float>& buffer, double sampleRate);

// When one of the first two channels is more than 60 dB below the other, copies the louder one
// over every other channel. Returns true when it did.
bool repairDeadChannel(juce::AudioBuffer<float>& buffer);

// Where playback starts: 1 ms before the first frame louder than -50 dB of the peak, not below 0.
int findStart(const juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace SampleAnalysis
} // namespace reference
