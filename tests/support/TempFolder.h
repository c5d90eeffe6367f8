#pragma once

#include <juce_core/juce_core.h>

// A fresh folder under the system's temporary folder, removed with everything in it (links
// removed, not followed) when the test ends.
class TempFolder
{
public:
    TempFolder()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getNonexistentChildFile(
                         "tromboxel-test-" +
                             juce::String::toHexString(juce::Random::getSystemRandom().nextInt64()),
                         "", false))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(false); }

    const juce::File& get() const { return folder; }

    // Creates a file (and its folders) at a path relative to this folder.
    juce::File write(const juce::String& relativePath, const juce::String& text = "x") const
    {
        auto file = folder.getChildFile(relativePath);
        file.getParentDirectory().createDirectory();
        file.replaceWithText(text);
        return file;
    }

    juce::File makeFolder(const juce::String& relativePath) const
    {
        auto dir = folder.getChildFile(relativePath);
        dir.createDirectory();
        return dir;
    }

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

private:
    juce::File folder;
};
