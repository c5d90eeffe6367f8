#pragma once

#include <juce_data_structures/juce_data_structures.h>

// Preset files: the state tree without Pitch Bend, written as an XML file ".trbx", with copies of
// non-embedded samples kept in a "Samples" folder beside it.
namespace PresetFile
{
// The preset tree from a copy of the live parameter state (copyState()): the "pbend" PARAM is
// removed, then "samplePath", "presetName" and "skin" are set in that order.
juce::ValueTree makePresetTree(juce::ValueTree stateCopy, const juce::String& samplePath,
                               const juce::String& presetName, const juce::String& skin);

// What a sample copy beside a preset newly created, so that a preset write that fails can take it
// back instead of leaving megabytes behind for nothing.
struct CreatedFiles
{
    juce::File sampleCopy, samplesFolder;

    // Deletes the copy, then the folder when it is empty.
    void remove() const;
};

// Copies `sampleFile` into the "Samples" folder beside `presetFile` (creating the folder) unless a
// file of that name is already there, and returns "Samples/<file name>" whether or not the copy
// worked. What it created is noted in `created` when given.
juce::String copySampleBesidePreset(const juce::File& presetFile, const juce::File& sampleFile,
                                    CreatedFiles* created = nullptr);

// When the tree carries no "sampleDataEnc" and `samplePath` names an existing file, copies it
// beside the preset and sets "sampleRel". Returns true when "sampleRel" was set.
bool addSampleReference(juce::ValueTree& tree, const juce::File& presetFile, const juce::String& samplePath,
                        CreatedFiles* created = nullptr);

// Writes the tree as XML in the framework's default text format. The text goes to a temporary
// file beside the target that replaces it only once it is complete, so a failure leaves any old
// file as it was. Returns false on any failure.
bool writePresetXml(const juce::ValueTree& tree, const juce::File& file);

// Writes bytes the same way: to a temporary sibling first (a new file of this write's own, so two
// programs writing one file at once never share it), checked for its full length, then moved over
// the target. Returns false, leaving the target untouched, on any failure.
bool replaceFileContents(const juce::File& file, const void* data, size_t numBytes);

// The file a preset named `chosen` is written to: ".trbx" appended when the name has another
// extension or none ("My Piano" and "My.Piano" gain it), and put in lower case when written in
// another case, since the preset folders list only "*.trbx" files.
juce::File withPresetExtension(const juce::File& chosen);

// Parses a preset file into a tree; an invalid tree when the file is not well-formed XML or is
// refused by OutsideXml (too large, nested too deep, a DOCTYPE).
juce::ValueTree readPresetTree(const juce::File& file);
} // namespace PresetFile
