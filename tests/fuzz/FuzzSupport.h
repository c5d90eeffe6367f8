#pragma once

#include "PluginProcessor.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// What every fuzz target shares: one JUCE environment per process, one instrument reused from
// input to input and brought back to its first state before each, and the checks that turn a
// wrong result into a crash libFuzzer keeps.
namespace FuzzSupport
{
// Once per process: JUCE's message manager, and preset folders in a fresh temporary tree so no
// target reads or writes the user's presets. With `presetLibrary` the factory folder holds a
// few small presets made by the instrument itself, for program changes and preset steps.
void initialise(bool presetLibrary = false);

// The temporary tree of this process (removed at exit).
juce::File scratchFolder();

// Prints the reason and aborts, so libFuzzer records the input as a crash.
[[noreturn]] void fail(const char* what, const juce::String& detail = {});

// Every sample of the first `numSamples` is finite and within full scale.
void checkOutput(const juce::AudioBuffer<float>& buffer, int numSamples, const char* where);

// Every parameter is finite, inside its range, and agrees with the parameter tree.
void checkParameters(TromboxelAudioProcessor& processor, const char* where);

// A tiny tone (a few hundred frames plus a decay), so states and presets that embed it stay small.
juce::AudioBuffer<float> shortTone(double frequency, double sampleRate, int frames, int channels);

// The processor made once and prepared as a host would; fresh() brings it back to the state it
// had when it was made (parameters, sample, voices, effect tails, MIDI controller state) at the
// given rate and block size.
class Instrument
{
public:
    Instrument();

    TromboxelAudioProcessor& fresh(double sampleRate = 48000.0, int blockSize = 512, int channels = 2);
    TromboxelAudioProcessor& processor() { return *proc; }

    // One block through processBlock, checked; MIDI is block-relative.
    void renderBlock(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, const char* where);

    // A few notes: a chord, a bend, a note far above the root that runs through the whole sample
    // (and into the loop when Infinite Loop is on), then the releases. Every block is checked.
    void playPhrase(const char* where, int heldFrames = 6144);

    int blockSize() const { return preparedBlock; }
    int channels() const { return outputChannels; }

private:
    std::unique_ptr<TromboxelAudioProcessor> proc;
    juce::MemoryBlock firstState;
    juce::ValueTree firstParameters;
    int firstSampleGeneration = 0;
    double preparedRate = 0.0;
    int preparedBlock = 0, outputChannels = 2;
    juce::AudioBuffer<float> blockBuffer;
    juce::MidiBuffer blockMidi;
};
} // namespace FuzzSupport
