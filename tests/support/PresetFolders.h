#pragma once

#include "state/PresetLibrary.h"
#include "support/TempFolder.h"

// Preset and skin folders of the test's own: the user tree under a temporary "Documents", the
// factory tree under a temporary stand-in for /opt, for as long as the object lives.
struct PresetFolders
{
    TempFolder root;
    PresetLibrary::ScopedBaseDirectories base{root.get().getChildFile("Documents"),
                                              root.get().getChildFile("opt")};

    juce::File user() const { return PresetLibrary::userPresetsDir(); }
    juce::File factory() const { return PresetLibrary::factoryPresetsDir(); }
    juce::File userSkins() const { return PresetLibrary::userSkinsDir(); }
    juce::File factorySkins() const { return PresetLibrary::factorySkinsDir(); }
};
