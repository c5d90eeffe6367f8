// Preset trees as a shared archive may leave them: links in a diamond, links to "/", folders too
// deep, more presets than anyone keeps. The walk ends at once with a usable list, and the cached
// list still follows every preset added or removed.

#include "support/Harness.h"
#include "support/PresetFolders.h"
#include "support/SpecialFiles.h"

#include <gtest/gtest.h>

namespace
{
juce::File writePreset(const juce::File& file, float attack = 10.0f)
{
    file.getParentDirectory().createDirectory();
    file.replaceWithText("<?xml version=\"1.0\"?><PARAMS><PARAM id=\"attack\" value=\"" +
                         juce::String(attack) + "\"/></PARAMS>");
    return file;
}

juce::StringArray namesOf(const juce::StringArray& paths)
{
    juce::StringArray names;
    for (const auto& path : paths)
        names.add(juce::File(path).getFileNameWithoutExtension());
    return names;
}
} // namespace

TEST(PresetWalk, ADiamondOfLinksAndLinksOutOfTheTreeEndAtOnce)
{
    PresetFolders folders;
    const auto user = folders.user();

    // d0 .. d20, each holding a preset and two links to the next: an unguarded walk meets d20
    // 2^20 times.
    constexpr int depth = 20;
    for (int i = 0; i <= depth; ++i)
        writePreset(
            user.getChildFile("d" + juce::String(i).paddedLeft('0', 2) + "/P" + juce::String(i) + ".trbx"));
    for (int i = 0; i < depth; ++i)
    {
        const auto here = user.getChildFile("d" + juce::String(i).paddedLeft('0', 2));
        const auto next = user.getChildFile("d" + juce::String(i + 1).paddedLeft('0', 2));
        ASSERT_TRUE(SpecialFiles::makeLink(here.getChildFile("left"), next.getFullPathName()));
        ASSERT_TRUE(SpecialFiles::makeLink(here.getChildFile("right"), next.getFullPathName()));
    }
    // Links out of the tree: the whole file system, the process's own files, a preset elsewhere.
    ASSERT_TRUE(SpecialFiles::makeLink(user.getChildFile("root"), "/"));
    ASSERT_TRUE(SpecialFiles::makeLink(user.getChildFile("self"), "/proc/self"));
    const auto outside = writePreset(folders.root.get().getChildFile("elsewhere/Outside.trbx"));
    ASSERT_TRUE(SpecialFiles::makeLink(user.getChildFile("Outside.trbx"), outside.getFullPathName()));

    Harness h;
    SpecialFiles::Watchdog watchdog("walking the diamond");
    const auto list = h.processor().buildPresetList();
    EXPECT_FALSE(watchdog.fired());

    // Each real folder once, where the walk first meets it: d01 inside d00 by its first link, and so
    // on down the chain.
    ASSERT_EQ(list.size(), depth + 1);
    juce::StringArray expected;
    juce::String path;
    for (int i = depth; i >= 0; --i)
        expected.add("P" + juce::String(i));
    EXPECT_EQ(namesOf(list), expected);
    EXPECT_TRUE(list[depth].endsWith("d00/P0.trbx"));
    EXPECT_TRUE(list[depth - 1].endsWith("d00/left/P1.trbx"));
    EXPECT_FALSE(list.joinIntoString("\n").contains("Outside"));

    // Stepping through it wraps as ever.
    auto& p = h.processor();
    EXPECT_TRUE(p.loadPresetByIndex(depth, +1));
    EXPECT_TRUE(p.stepPreset(+1));
    EXPECT_EQ(p.currentPresetIndex.load(), 0);
}

TEST(PresetWalk, DepthAndCountAreBounded)
{
    PresetFolders folders;
    const auto user = folders.user();

    // One preset at every level of a chain 40 folders deep: levels 0 to 32 are listed.
    auto folder = user.getChildFile("chain");
    for (int level = 1; level <= 40; ++level)
    {
        writePreset(folder.getChildFile("L" + juce::String(level) + ".trbx"));
        folder = folder.getChildFile("deeper");
    }
    EXPECT_EQ(PresetLibrary::presetTreeOf(user).subfolders.size(), 1u);
    juce::StringArray deep;
    PresetLibrary::collectPresetsInto(user, deep);
    EXPECT_EQ(deep.size(), PresetLibrary::maxDepth);
    EXPECT_EQ(juce::File(deep[0]).getFileNameWithoutExtension(), "L32");
    user.getChildFile("chain").deleteRecursively();

    // More presets than the list holds: it keeps the first maxPresets, in list order, and they load.
    const auto many = user.getChildFile("many");
    many.createDirectory();
    for (int i = 0; i < PresetLibrary::maxPresets + 25; ++i)
        many.getChildFile("P" + juce::String(i).paddedLeft('0', 5) + ".trbx").replaceWithText("<PARAMS/>");
    Harness h;
    auto& p = h.processor();
    const auto list = p.buildPresetList();
    ASSERT_EQ(list.size(), PresetLibrary::maxPresets);
    EXPECT_TRUE(list[PresetLibrary::maxPresets - 1].endsWith("P09999.trbx"));
    EXPECT_TRUE(p.loadPresetByIndex(PresetLibrary::maxPresets - 1, +1));
    EXPECT_TRUE(p.stepPreset(+1));
    EXPECT_EQ(p.currentPresetIndex.load(), 0);
}

TEST(PresetWalk, APresetAddedOrRemovedShowsAtTheNextUse)
{
    PresetFolders folders;
    const auto user = folders.user();
    writePreset(user.getChildFile("A.trbx"), 11.0f);
    writePreset(user.getChildFile("kit/B.trbx"), 22.0f);

    Harness h;
    auto& p = h.processor();
    ASSERT_EQ(namesOf(p.buildPresetList()), juce::StringArray({"B", "A"}));

    // Added, each in a folder the list already walked, the very moment after it was read.
    writePreset(user.getChildFile("kit/C.trbx"), 33.0f);
    writePreset(user.getChildFile("new/D.trbx"), 44.0f);
    EXPECT_EQ(namesOf(p.buildPresetList()), juce::StringArray({"B", "C", "D", "A"}));
    ASSERT_TRUE(p.loadPresetByIndex(1, +1));
    EXPECT_FLOAT_EQ(getParam(p, "attack"), 33.0f);

    // Removed: the step lands on what holds the next place now.
    user.getChildFile("new/D.trbx").deleteFile();
    ASSERT_TRUE(p.stepPreset(+1));
    EXPECT_EQ(p.presetName, "A");

    // Changes a second after the list was read (the folder times then differ by a whole second).
    juce::Thread::sleep(1100);
    EXPECT_EQ(namesOf(p.buildPresetList()), juce::StringArray({"B", "C", "A"}));
    juce::Thread::sleep(1100);
    writePreset(user.getChildFile("kit/E.trbx"), 55.0f);
    user.getChildFile("A.trbx").deleteFile();
    EXPECT_EQ(namesOf(p.buildPresetList()), juce::StringArray({"B", "C", "E"}));

    // A factory folder that appears later is seen too.
    writePreset(folders.factory().getChildFile("F.trbx"), 66.0f);
    EXPECT_EQ(namesOf(p.buildPresetList()), juce::StringArray({"F", "B", "C", "E"}));
}
