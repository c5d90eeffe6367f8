#pragma once

#include "PluginProcessor.h"

#include <complex>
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

// A one-channel sample holding `value` for every frame, then a silent guard.
juce::AudioBuffer<float> constant(int frames, float value);
// Least-squares fit of y[n] = p sin(wn) + q cos(wn) + d over [from, to); returns p + jq, the
// complex gain for a unit sine input sin(wn).
std::complex<double> fitSine(const float* y, int from, int to, double w);
} // namespace Signal
