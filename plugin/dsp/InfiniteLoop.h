#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The endless loop of a sample: a whole number of periods cut from its sustained middle, started
// at an upward zero crossing, its pitch flattened to the nearest equal-tempered semitone, and both
// ends crossfaded into the untouched source so that entering and wrapping are continuous.
namespace InfiniteLoop
{
enum class Outcome
{
    built,
    tooShort,        // half a second or less
    noRoom,          // no room after the reference stretch for a loop of the minimum length
    silentReference, // nothing to compare at the reference stretch
    noCandidate,     // no loop length could be scored
    shorterThanMinimum,
    tooFewSamples // fewer than 64 samples after trimming to whole periods
};

// The intermediate results; fields after the point where the builder gave up stay 0.
struct Details
{
    Outcome outcome = Outcome::tooShort;
    double periodGuess = 0.0; // samples per period from the given pitch, or 10 ms
    int minLen = 0;
    int maxLen = 0;
    int referenceOffset = 0; // a: where the reference stretch starts
    int bestLength = 0;      // the most similar whole-period length
    int start = 0;           // s: the upward zero crossing the loop starts at
    int length = 0;          // source samples the loop covers
    double period = 0.0;     // T: the refined period in samples
    int frames = 0;          // pitch-tracking frames
    double targetHz = 0.0;   // the semitone the loop is tuned to, 0 when untuned
    int loopLength = 0;      // M: samples in one pass of the loop
    int crossfade = 0;       // X: samples of each end's crossfade
};

// Builds the loop of `source` (channels x (frames + 1 guard sample)). Sets outStart and outLength
// to 0 first; on success resizes `loop` to channels x (outLength + 1), with the last sample
// repeating the first. On failure `loop` is left untouched.
bool build(const juce::AudioBuffer<float>& source, double sampleRate, float pitchHz,
           juce::AudioBuffer<float>& loop, int& outStart, int& outLength);

bool build(const juce::AudioBuffer<float>& source, double sampleRate, float pitchHz,
           juce::AudioBuffer<float>& loop, int& outStart, int& outLength, Details& details);
} // namespace InfiniteLoop
