#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

// Modulated delay with two voicings: flanger (0.3 to 8 ms) and doubler (10 to 60 ms).
// One LFO and one delay time for both channels, so it adds no stereo spread of its own.
class FlangerDoubler
{
public:
    // Raw parameter values: fdMode, fdSpeed (Hz), and percentages.
    struct Settings
    {
        bool doubler = true;
        float speedHz = 0.4f;
        float manualPercent = 35.0f;
        float widthPercent = 50.0f;
        float regenPercent = 40.0f;
        float mixPercent = 50.0f;
    };

    void prepare(double newSampleRate);
    void reset();
    void process(juce::AudioBuffer<float>& buffer, const Settings& settings);

    // LFO phase in cycles, 0 to 1; it runs on through reset.
    float getLfoPhase() const noexcept { return lfoPhase; }

private:
    double sampleRate = 48000.0;
    std::vector<float> lineL{0.0f}, lineR{0.0f};
    int lineLength = 1;
    int writePos = 0;
    float lowpassL = 0.0f, lowpassR = 0.0f;
    juce::SmoothedValue<float> manualSmooth, widthSmooth, regenSmooth, mixSmooth;
    float lfoPhase = 0.0f;
    float speedHz = 0.4f;
    bool doubler = true;
};
} // namespace reference
