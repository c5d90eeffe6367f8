#pragma once

#include <juce_data_structures/juce_data_structures.h>

// The state tree's extra root properties and the small edits made to it on save, restore and
// preset writing. The tree itself is the parameter tree's "PARAMS" with one "PARAM" per parameter.
namespace StateTree
{
namespace ids
{
inline constexpr const char* presetName = "presetName";
inline constexpr const char* samplePath = "samplePath";
inline constexpr const char* guiScale = "guiScale";
inline constexpr const char* presetFile = "presetFile";
inline constexpr const char* skin = "skin";
inline constexpr const char* sampleDataEnc = "sampleDataEnc";
inline constexpr const char* sampleDataName = "sampleDataName";
inline constexpr const char* sampleData = "sampleData";
inline constexpr const char* sampleRel = "sampleRel";
// Marks an embedded sample as the built-in sound, which plays at its own root rather than an
// octave down like a loaded sample.
inline constexpr const char* sampleBuiltIn = "sampleBuiltIn";
// Whether the sound differed from its preset when the state was saved, so that the unsaved mark
// comes back with it. States without it read as saved.
inline constexpr const char* presetModified = "presetModified";

inline constexpr const char* paramType = "PARAM";
inline constexpr const char* paramId = "id";
} // namespace ids

// A number held by a tree read from outside, as the framework would read it ("1.5", " -2",
// "+3", ".5", "12abc" -> 12, text without a number -> 0, "nan", "inf"), but without its parser,
// which overflows on an exponent of ten digits: one too large reads as an infinity, one too
// small as zero. A value that is already a number is returned as it is; `fallback` when absent.
double numberFrom(const juce::var& value, double fallback = 0.0);

// A flag held by a tree read from outside, as the framework reads one: a whole number that is
// not 0, "true" or "yes" (any case) is set.
bool flagFrom(const juce::var& value, bool fallback = false);

// Sets "presetName", "samplePath", "guiScale" (widened to double), "presetFile" and "skin", in
// that order, as the plugin state carries them.
void setStateProperties(juce::ValueTree& tree, const juce::String& presetName, const juce::String& samplePath,
                        float guiScale, const juce::String& presetFile, const juce::String& skin);

// The nearest of the zoom factors 0.5, 1, 2 and 3; ties keep the earlier candidate, starting
// from 1 (0.75 -> 1, 1.5 -> 1, 2.5 -> 2).
float snapGuiScale(float value);

// The tree's "guiScale" snapped: 1 when absent, text that is not a number reads as 0 (-> 0.5).
float readGuiScale(const juce::ValueTree& tree);

// The tree's "presetName", or "init" when absent.
juce::String readPresetName(const juce::ValueTree& tree);

// The full path named by the tree's "presetFile", or empty. A relative text is taken from the
// working directory, as juce::File would, without its debug assertion.
juce::String readPresetFile(const juce::ValueTree& tree);

// Removes "sampleData", "sampleDataEnc", "sampleDataName" and "sampleRel".
void removeSampleProperties(juce::ValueTree& tree);

// A deep copy of a restored tree without the sample properties, "presetFile" and "presetModified",
// so that the bulky sample text, the file reference and the unsaved mark do not stay in the live
// parameter tree (and from there in presets written later).
juce::ValueTree copyForReplaceState(const juce::ValueTree& restored);

// Removes every "PARAM" child whose "id" is "pbend": presets never carry Pitch Bend.
void removePitchBendParam(juce::ValueTree& tree);
} // namespace StateTree
