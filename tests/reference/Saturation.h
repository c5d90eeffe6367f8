#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

// Drive into an asymmetric tanh with automatic level compensation, an 800 Hz tone tilt and a mix.
class Saturation
{
public:
    void prepare(double newSampleRate);
    void reset();
    // driveDb 0..24, tone -1..1, mix 0..1
    void setParams(float driveDb, float tone, float mix);
    void process(juce::AudioBuffer<float>& buffer);

private:
    double sampleRate = 48000.0;
    float toneLowpass[2] = {0.0f, 0.0f};
    juce::SmoothedValue<float> driveSmooth, makeupSmooth, toneSmooth, mixSmooth;
};
} // namespace reference
