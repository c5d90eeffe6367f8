#pragma once

#include "PluginProcessor.h"

#include <vector>

namespace Signal
{
// Frequency from upward zero crossings (linearly interpolated) over a stretch of a signal.
double measureFrequency(const float* x, int numSamples, double sampleRate);

// Largest absolute value over [start, start + count).
float peak(const float* x, int start, int count);

// Index of the first sample whose magnitude exceeds the threshold, or -1.
int firstAbove(const float* x, int numSamples, float threshold);

std::vector<float> sine(double frequency, double sampleRate, int numSamples, float amplitude = 1.0f,
                        double phase = 0.0);

// Cents between two frequencies.
double cents(double measured, double reference);

// Replaces the processor's sample by this buffer (frames plus guard), with no loop, starting at 0.
void installRawSample(TromboxelAudioProcessor& processor, const juce::AudioBuffer<float>& buffer,
                      double sampleRate, int rootOffset = 0);

// A one-channel sample whose value at frame j is j * slope: played back, its value tells the
// read position exactly.
juce::AudioBuffer<float> ramp(int frames, float slope);
} // namespace Signal
