#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The fixed stages at the end of the chain that need no unit of their own.
namespace OutputStage
{
// Corner, resonance and drive of the Cutoff ladder for a Cutoff setting in percent.
struct CutoffSettings
{
    float cornerHz, resonance, drive;
};
CutoffSettings cutoffSettings(float cutoffPercent, double sampleRate) noexcept;

// Replaces every sample that is not a finite number with silence; true when there was one. The
// Cutoff's ladder indexes a lookup table with its input, which such a sample would make undefined.
bool silenceNonFinite(float* const* channels, int numChannels, int numSamples) noexcept;

// Multiplies both channels by a gain that moves from `gain` towards `target` by `coefficient` of
// the distance every sample (gain += (target - gain) * coefficient, before each sample), four
// samples at a time; returns the gain after the last sample.
float approach(float* left, float* right, int numSamples, float gain, float target,
               float coefficient) noexcept;

// Host tempo for a block: the play head's tempo clamped to 20..300 bpm, else 120.
double tempoFrom(juce::AudioPlayHead* playHead);

// Output limiter with a soft clip: reacts within about 1.5 ms, recovers over about 100 ms, and
// keeps every sample below 0.98 in magnitude.
class Limiter
{
public:
    void prepare(double sampleRate) noexcept;
    void process(float* left, float* right, int numSamples) noexcept;
    float getGain() const noexcept { return gain; }

private:
    float gain = 1.0f, attack = 1.0f, release = 1.0f;
};
} // namespace OutputStage
