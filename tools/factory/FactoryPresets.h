#pragma once

#include "PluginProcessor.h"

#include <functional>
#include <vector>

// The factory preset library: every preset's synthesised sample and its settings.
namespace FactoryPresets
{
// A parameter in real units, or, for a Sync fader (`dlTime`, `wbRate` with its Sync switch on), a
// row of SyncDiv::divs given by `divisionLabel`.
struct Setting
{
    const char* id;
    float value = 0.0f;
    const char* divisionLabel = nullptr;
};

struct Sample
{
    juce::AudioBuffer<float> buffer; // one or more channels, frames + 1 with a zero guard frame
    double sampleRate = 32000.0;
};

struct Preset
{
    juce::String folder;     // subfolder of the factory tree, e.g. "Bass"
    juce::String name;       // file name without ".trbx", e.g. "Bass - 303 Morlop"
    juce::String sampleName; // the name the embedded sample carries
    std::function<Sample()> makeSample;
    std::vector<Setting> settings; // applied in order over the parameters' defaults
};

std::vector<Preset> all();

// Sets every parameter to its default, then applies the settings in order, as a host would
// (with notification), each value converted into the parameter's range.
void applySettings(TromboxelAudioProcessor& processor, const std::vector<Setting>& settings);

// Installs the preset's sample and settings in a processor and writes the preset file into
// `factoryFolder`/<folder>/<name>.trbx. The written file names no sample file: the sample is
// embedded. Returns the file, or juce::File() when something failed.
juce::File write(const Preset& preset, const juce::File& factoryFolder);
} // namespace FactoryPresets
