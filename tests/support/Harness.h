#pragma once

#include "PluginProcessor.h"

#include <memory>
#include <optional>

// A play head that reports a fixed tempo, or none.
class TestPlayHead : public juce::AudioPlayHead
{
public:
    std::optional<double> bpm;

    juce::Optional<PositionInfo> getPosition() const override;
};

// Sets a parameter in real units, as the editor or a host would (notifying the host).
void setParam(TromboxelAudioProcessor& processor, const char* id, float realValue);
// A parameter's current value in real units.
float getParam(const TromboxelAudioProcessor& processor, const char* id);

// Runs a processor offline: constructs and prepares it, then renders blocks with given MIDI.
class Harness
{
public:
    explicit Harness(double sampleRate = 48000.0, int blockSize = 512, int outputChannels = 2);

    TromboxelAudioProcessor& processor() { return *proc; }

    void setParam(const char* id, float realValue) { ::setParam(*proc, id, realValue); }
    float getParam(const char* id) const { return ::getParam(*proc, id); }

    void setTempo(std::optional<double> bpm) { playHead.bpm = bpm; }

    // Renders numSamples in blocks of the prepared size. MIDI timestamps are absolute sample
    // positions from the start of this call.
    juce::AudioBuffer<float> render(int numSamples, const juce::MidiBuffer& midi = {});

    // Renders one block of exactly this many samples with the given block-relative MIDI.
    void renderBlock(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi);

    double sampleRate;
    int blockSize;
    int outputChannels;

private:
    std::unique_ptr<TromboxelAudioProcessor> proc;
    TestPlayHead playHead;
    juce::MidiBuffer blockMidi;
};

// MIDI helpers for building test phrases.
juce::MidiBuffer noteAt(int note, int velocity, int onSample, int offSample = -1);
