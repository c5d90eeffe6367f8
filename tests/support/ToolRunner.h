#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Runs one of the project's command-line tools and collects what it printed.
struct ToolResult
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

ToolResult runTool(const juce::String& executable, const juce::StringArray& args, int timeoutMs = 120000);

// A Standard MIDI File with one track at `bpm`, holding notes (start and length in beats).
struct TestNote
{
    int note;
    double startBeat, lengthBeats;
    int velocity = 100;
};
void writeMidiFile(const juce::File& file, const std::vector<TestNote>& notes, double bpm = 120.0,
                   int ticksPerQuarter = 480);

// Reads a WAV file completely; returns false if it cannot be read.
bool readWav(const juce::File& file, juce::AudioBuffer<float>& out, double& sampleRate, int& bitsPerSample,
             bool& isFloat);
