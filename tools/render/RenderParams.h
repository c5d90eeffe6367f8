#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// The parameters as the renderer's user meets them: listed by id, and found again from a
// misspelt id.
namespace RenderParams
{
struct Known
{
    juce::String id, name;
};

std::vector<Known> knownParameters(const juce::AudioProcessor& processor);

// A table with one line per parameter, after a heading: id, name, range, unit and default, in
// real units (the values --set takes).
juce::String listParameters(const juce::AudioProcessor& processor);

// Edits (insertions, deletions, substitutions, swaps of neighbours) between two texts, ignoring
// case.
int editDistance(const juce::String& a, const juce::String& b);

// The ids a mistyped one most likely meant, in parameter order: every parameter with a word of
// its name that starts with the text ("reverb" gives the four reverb parameters), or else the ids
// and names fewest edits away, when that is few enough for a slip of the fingers. Empty when
// nothing is close.
juce::StringArray closestIds(const juce::String& typed, const std::vector<Known>& known);

// "unknown parameter id 'x'" with the closest ids, or a pointer to --list-params.
juce::String unknownIdMessage(const juce::String& typed, const std::vector<Known>& known);
} // namespace RenderParams
