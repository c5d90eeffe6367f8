#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{

// Vibrato from a swinging short delay. After each note-on the swing is held off for the
// Wobble Delay time, then fades back in, as a player adds vibrato to a held note.
class Wobble
{
public:
    // Raw parameter values; rateNormalised is wbRate's fader position, used when synced.
    struct Settings
    {
        float rateHz = 2.0f;
        float rateNormalised = 0.0f;
        bool sync = false;
        float depthPercent = 50.0f;
        float onsetDelayMs = 0.0f; // wbShape
    };

    void prepare(double newSampleRate);
    void reset();
    void process(juce::AudioBuffer<float>& buffer, const Settings& settings, double bpm);

    // Called for every note-on: holds the vibrato off for the last Wobble Delay time seen.
    void armOnset() noexcept;

    int getOnsetCountdown() const noexcept { return onsetCountdown; }
    float getOnsetEnvelope() const noexcept { return onsetEnvelope; }
    float getLfoPhase() const noexcept { return lfoPhase; }

private:
    double sampleRate = 48000.0;
    std::vector<float> lineL{0.0f}, lineR{0.0f};
    int lineLength = 1;
    int writePos = 0;
    juce::SmoothedValue<float> rateSmooth;
    juce::SmoothedValue<float> depthSmooth;
    float lfoPhase = 0.0f;
    float smoothedDelay = -1.0f; // negative: take the next target directly
    float onsetEnvelope = 1.0f;
    float onsetDelayMs = 0.0f;
    int onsetCountdown = 0;
};
} // namespace reference
