#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <utility>
#include <vector>

// Command line of tromboxel-render.
struct RenderOptions
{
    juce::File midiFile;
    std::vector<std::pair<juce::String, double>> sets; // parameter id, real value
    double sampleRate = 48000.0;
    int blockSize = 512;
    std::optional<double> bpm;
    double tailSeconds = 2.0;
    juce::File outputFile;

    juce::File sampleFile;
    bool info = false;
    juce::File stateFile, saveStateFile;
    juce::File presetFile, savePresetFile;

    juce::File snapshotFile; // a PNG of the editor, painted last
    float zoom = 1.0f;

    bool listParams = false;
    juce::File exportSampleFile; // the sample with its loop, as a WAV for other samplers
};

// Parses the arguments (without the program name). On failure returns nothing and sets error to
// a one-line message.
std::optional<RenderOptions> parseRenderOptions(const juce::StringArray& args, juce::String& error);

juce::String renderUsage();

// The usage and every option explained, for --help.
juce::String renderHelp();
