#include "state/PresetLibrary.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Keeps JUCE's message manager alive for the whole run, as the standalone wrapper would.
    juce::ScopedJuceInitialiser_GUI juce;

    // No test ever reads or writes the real documents or factory folders: every processor made
    // by a test looks for presets in an empty temporary tree unless the test points elsewhere.
    TempFolder folders;
    PresetLibrary::ScopedBaseDirectories baseDirectories(folders.get().getChildFile("Documents"),
                                                         folders.get().getChildFile("opt"));

    // The command-line tools the tests run get a home of their own, so their user preset folder
    // is a temporary one too.
    const auto home = folders.get().getChildFile("home");
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    unsetenv("XDG_CONFIG_HOME");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
