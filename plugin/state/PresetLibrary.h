#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Where presets and skins live, and how the two preset trees flatten into one ordered list.
// A preset tree may hold anything a shared archive held: every walk here enters each real folder
// once (by device and inode), follows no link that leads out of the tree it started in (a link to
// "/" or to another disk is not followed), goes at most maxDepth folders deep and stops at
// maxPresets presets, keeping the list it has. Only regular files are presets.
namespace PresetLibrary
{
// The literal name of the preset loaded at start-up.
inline constexpr const char* startupPresetName = "Bass - 303 Morlop";

inline constexpr int maxDepth = 32;
inline constexpr int maxPresets = 10000;

// userDocumentsDirectory / "Tromboxel Presets", created when missing (failure is ignored).
juce::File userPresetsDir();

// commonApplicationDataDirectory / "Application Support" / "Pale Orchard" / "Tromboxel" / "Factory Presets"
juce::File factoryPresetsDir();

// The user preset folder / "Skins", and the factory preset folder's parent / "Skins". Neither
// is created.
juce::File userSkinsDir();
juce::File factorySkinsDir();

// Test seam: while one lives, the four folders above are built on these two base folders in place
// of the user's documents and the system's application data. Create it before constructing a
// processor, which looks up the start-up preset in its constructor. Nests; message thread only.
class ScopedBaseDirectories
{
public:
    ScopedBaseDirectories(const juce::File& documents, const juce::File& commonApplicationData);
    ~ScopedBaseDirectories();

    ScopedBaseDirectories(const ScopedBaseDirectories&) = delete;
    ScopedBaseDirectories& operator=(const ScopedBaseDirectories&) = delete;

private:
    juce::File previousDocuments, previousCommonData;
};

// One preset tree as the preset menu shows it: the folder's subfolders that hold presets (at any
// depth) in list order, then its own presets' full paths.
struct PresetFolder
{
    juce::String name;
    std::vector<PresetFolder> subfolders;
    juce::StringArray presets;

    bool isEmpty() const { return subfolders.empty() && presets.isEmpty(); }
};

// The walk of collectPresetsInto as a tree, read afresh; flattened, it gives exactly that list.
PresetFolder presetTreeOf(const juce::File& folder);

// Appends the full paths of a tree's presets: first, depth first, every subfolder in name order
// (ignoring case) except any folder named "Samples" in any case, then the folder's own "*.trbx"
// files in the same order. Hidden files and folders are included; a link is followed only when it
// leads to a folder or regular file inside `folder`.
void collectPresetsInto(const juce::File& folder, juce::StringArray& list);

// The first path that collectPresetsInto would append, or juce::File() when the tree has none.
juce::File firstPresetIn(const juce::File& folder);

// Both trees and the list they flatten to (at most maxPresets entries between them).
struct Library
{
    PresetFolder factory, user;
    juce::StringArray list;
};

// The factory tree (when it is a folder), then the user tree. Creates the user folder when
// missing, ignoring failure. The trees are walked again only when one of their folders changed
// since the last walk (its time of change, device or inode moved, or it was changed too recently to
// tell), so a preset added or removed shows at the next use and an unchanged library costs one
// look at each folder.
Library library(const juce::File& factoryDir, const juce::File& userDir);
juce::StringArray buildPresetList(const juce::File& factoryDir, const juce::File& userDir);

// The first "*.trbx" file anywhere below factoryDir (Samples folders included, file system order)
// whose name without extension is the start-up preset's, ignoring case; otherwise
// firstPresetIn(factoryDir). juce::File() when neither gives an existing file.
juce::File findStartupPreset(const juce::File& factoryDir);

// True when `file` lies inside `folder` at any depth, by path or by its resolved real path, so a
// factory preset reached through a link still counts as one.
bool isInsideFolder(const juce::File& file, const juce::File& folder);

// Resolves a preset's "sampleRel" against the preset's folder. Returns the file only when it
// exists as a file inside that folder's tree, links resolved; absolute paths, "~" paths and any
// ".." step are refused with juce::File().
juce::File resolveSampleReference(const juce::File& presetFolder, const juce::String& sampleRel);
} // namespace PresetLibrary
