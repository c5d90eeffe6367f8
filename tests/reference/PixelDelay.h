#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

// Stereo echo, 10 ms to 2 s, free or tempo-synced. Repeats pass an 8 kHz low-pass and a 100 Hz
// high-pass on their way back into the line; time changes glide over 80 ms like tape.
class PixelDelay
{
public:
    // Raw parameter values; timeNormalised is dlTime's fader position, used when synced.
    struct Settings
    {
        float timeMs = 350.0f;
        float timeNormalised = 0.0f;
        bool sync = false;
        float feedbackPercent = 40.0f;
        float mixPercent = 25.0f;
    };

    void prepare(double newSampleRate);
    void reset();
    void process(juce::AudioBuffer<float>& buffer, const Settings& settings, double bpm);

private:
    double sampleRate = 48000.0;
    std::vector<float> lineL{0.0f}, lineR{0.0f};
    int lineLength = 1;
    int writePos = 0;
    float lowpassL = 0.0f, lowpassR = 0.0f;
    float highpassL = 0.0f, highpassR = 0.0f;
    juce::SmoothedValue<float> timeSmooth{350.0f};
    juce::SmoothedValue<float> feedbackSmooth;
    juce::SmoothedValue<float> mixSmooth;
};
} // namespace reference
