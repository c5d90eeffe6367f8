/*
 * Checks how presets and their samples are found on disk, using real files, folders and symbolic
 * links that each test builds in its own TempFolder. Expected results are written in walk order,
 * because the lists are compared entry by entry: subfolders come before the files beside them, and
 * names sort without regard to case. The list, the first preset and the startup fallback are held
 * to that same order, so a change to the walk shows up in several tests at once. The later tests
 * cover what links and relative references may reach.
 */
#include "state/PresetLibrary.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
// Keeps the order of the names given, so a caller states the expected order as well as the
// expected files. The files need not exist, since the paths are only put together as text.
juce::StringArray pathsIn(const juce::File& root, std::initializer_list<const char*> relative)
{
    juce::StringArray paths;
    for (const auto* r : relative)
        paths.add(root.getChildFile(r).getFullPathName());
    return paths;
}

// Walks one root into an empty list, which lets a test look at the walk apart from buildPresetList
// and its factory and user pair.
juce::StringArray listOf(const juce::File& folder)
{
    juce::StringArray list;
    PresetLibrary::collectPresetsInto(folder, list);
    return list;
}

// The folder that is to hold the link must already exist, so tests write a file there first. A
// failed ASSERT_TRUE in a helper returns from the helper alone: the failure is recorded, but the
// calling test runs on without the link.
void link(const juce::File& linkFile, const juce::File& target)
{
    ASSERT_TRUE(juce::File::createSymbolicLink(linkFile, target.getFullPathName(), false))
        << linkFile.getFullPathName();
}
} // namespace

TEST(PresetLibrary, FoldersSitOnTheBaseDirectories)
{
    TempFolder temp;
    const auto docs = temp.makeFolder("docs");
    const auto common = temp.makeFolder("common");
    // Taken before the override starts, so that the check after the inner block can tell that the
    // end of the scope brought the earlier base directories back.
    const auto outerFactory = PresetLibrary::factoryPresetsDir();

    {
        PresetLibrary::ScopedBaseDirectories scope(docs, common);

        const auto user = PresetLibrary::userPresetsDir();
        EXPECT_EQ(user, docs.getChildFile("Tromboxel Presets"));
        EXPECT_TRUE(user.isDirectory());

        const auto tromboxel = common.getChildFile("Application Support/Pale Orchard/Tromboxel");
        EXPECT_EQ(PresetLibrary::factoryPresetsDir(), tromboxel.getChildFile("Factory Presets"));
        EXPECT_EQ(PresetLibrary::factorySkinsDir(), tromboxel.getChildFile("Skins"));
        EXPECT_EQ(PresetLibrary::userSkinsDir(), user.getChildFile("Skins"));
        // Checked after the lookups above: asking for these folders gives a path and leaves the
        // disk as it was, whereas userPresetsDir has created its folder by the time it returns.
        EXPECT_FALSE(tromboxel.exists());
        EXPECT_FALSE(PresetLibrary::userSkinsDir().exists());
    }

    EXPECT_EQ(PresetLibrary::factoryPresetsDir(), outerFactory);

    // Without an override the factory folder is the system-wide one (looked up, never created).
    PresetLibrary::ScopedBaseDirectories none{juce::File(), juce::File()};
    EXPECT_EQ(PresetLibrary::factoryPresetsDir(),
              juce::File::getSpecialLocation(juce::File::commonApplicationDataDirectory)
                  .getChildFile("Application Support/Pale Orchard/Tromboxel/Factory Presets"));
}

TEST(PresetLibrary, ListHasSubfoldersFirstAndFactoryBeforeUser)
{
    TempFolder temp;
    const auto factory = temp.get().getChildFile("factory");
    const auto user = temp.get().getChildFile("user");
    temp.write("factory/B.trbx");
    temp.write("factory/a/Z.trbx");
    temp.write("user/X.trbx");

    // Z comes first because it lies in a subfolder, then B from the factory root, then the user's
    // X. Sorting all three by file name would give B, X, Z instead.
    auto expected = pathsIn(factory, {"a/Z.trbx", "B.trbx"});
    expected.addArray(pathsIn(user, {"X.trbx"}));
    EXPECT_EQ(PresetLibrary::buildPresetList(factory, user), expected);
}

TEST(PresetLibrary, MissingFactoryContributesNothingAndUserFolderIsCreated)
{
    TempFolder temp;
    const auto user = temp.get().getChildFile("user");
    // This call has to come before the folder check, as it is what creates the user folder. The
    // factory path does not exist either, and simply adds no entries.
    EXPECT_TRUE(PresetLibrary::buildPresetList(temp.get().getChildFile("none"), user).isEmpty());
    EXPECT_TRUE(user.isDirectory());
}

TEST(PresetLibrary, SamplesFoldersAreNeverSearched)
{
    TempFolder temp;
    temp.write("factory/Samples/S.trbx");
    temp.write("factory/kit/sAmPlEs/T.trbx");
    temp.write("factory/kit/K.trbx");
    temp.write("user/SAMPLES/U.trbx");
    // One level further down, to show that the whole subtree below such a folder is left out and
    // not just the files directly in it.
    temp.write("user/SAMPLES/inner/V.trbx");

    const auto factory = temp.get().getChildFile("factory");
    const auto user = temp.get().getChildFile("user");
    EXPECT_EQ(PresetLibrary::buildPresetList(factory, user), pathsIn(factory, {"kit/K.trbx"}));
    // The user tree has presets, but they lie below SAMPLES, so the result is the empty File, just
    // as for a folder with no presets.
    EXPECT_EQ(PresetLibrary::firstPresetIn(user), juce::File());
    EXPECT_EQ(PresetLibrary::firstPresetIn(factory), factory.getChildFile("kit/K.trbx"));
}

TEST(PresetLibrary, NamesSortIgnoringCaseWithHiddenOnesIncluded)
{
    TempFolder temp;
    for (const char* name : {"b.trbx", "C.trbx", "A.trbx", ".hidden.trbx", "notes.txt", "beta/2.trbx",
                             "Alpha/1.trbx", "Alpha/gamma/0.trbx", "empty/readme.txt"})
        temp.write(name);

    // The order inside a folder applies again at each level: gamma's file precedes 1.trbx within
    // Alpha, and both folders are finished before the root's own files. The dot sorts ahead of the
    // letters, and the two .txt files leave no trace.
    EXPECT_EQ(listOf(temp.get()), pathsIn(temp.get(), {"Alpha/gamma/0.trbx", "Alpha/1.trbx", "beta/2.trbx",
                                                       ".hidden.trbx", "A.trbx", "b.trbx", "C.trbx"}));
}

TEST(PresetLibrary, FirstPresetIsTheListsFirstEntry)
{
    struct Case
    {
        std::vector<const char*> files;
        const char* expected; // nullptr: none
    };

    // The cases with folders show that the search has to back out of dead ends. With a/empty.txt,
    // B/b.trbx and c.trbx it enters a, finds no preset, and goes on to B before it looks at the
    // root's c.trbx.
    const Case cases[] = {
        {{}, nullptr},
        {{"x/readme.txt"}, nullptr},
        {{"Samples/a.trbx"}, nullptr},
        {{"b.trbx", "a.trbx"}, "a.trbx"},
        {{"z.trbx", "m/n/deep.trbx"}, "m/n/deep.trbx"},
        {{"a/empty.txt", "B/b.trbx", "c.trbx"}, "B/b.trbx"},
        {{"Samples/a.trbx", "t/Samples/b.trbx", "u/c.trbx", "d.trbx"}, "u/c.trbx"},
    };

    for (const auto& c : cases)
    {
        // Made anew for each case, so files from one case cannot turn up in the next.
        TempFolder temp;
        for (const auto* f : c.files)
            temp.write(f);

        const auto expected = c.expected != nullptr ? temp.get().getChildFile(c.expected) : juce::File();
        EXPECT_EQ(PresetLibrary::firstPresetIn(temp.get()), expected) << (c.expected ? c.expected : "none");

        // Ties the single lookup to the full list. An empty list stands for an empty string here,
        // which equals the full path of an empty File, so the cases without a preset pass through
        // the same comparison.
        const auto list = listOf(temp.get());
        EXPECT_EQ(list.isEmpty() ? juce::String() : list[0], expected.getFullPathName());
    }
}

TEST(PresetLibrary, StartupPresetIsFoundAnywhereInAnyCase)
{
    TempFolder temp;
    const auto factory = temp.get().getChildFile("factory");
    // This file and aaa/Earlier.trbx both come before the wanted one in list order. A search that
    // merely took the first preset would return aaa/Earlier.trbx.
    temp.write("factory/A first.trbx");
    temp.write("factory/aaa/Earlier.trbx");
    temp.write("factory/zz/deeper/bASS - 303 MORLOP.trbx");

    EXPECT_EQ(PresetLibrary::findStartupPreset(factory),
              factory.getChildFile("zz/deeper/bASS - 303 MORLOP.trbx"));

    // The search looks inside Samples folders too.
    TempFolder other;
    other.write("Samples/Bass - 303 Morlop.trbx");
    other.write("B.trbx");
    // Here the startup search and the list part ways: the list skips Samples and would begin with
    // B.trbx.
    EXPECT_EQ(PresetLibrary::findStartupPreset(other.get()),
              other.get().getChildFile("Samples/Bass - 303 Morlop.trbx"));
}

TEST(PresetLibrary, StartupFallsBackToTheFirstPreset)
{
    TempFolder temp;
    temp.write("b/B.trbx");
    temp.write("A.trbx");
    // Has the right name but the wrong extension, so it must not count as a match. With no match
    // left, b/B.trbx wins over A.trbx because subfolders go first.
    temp.write("Bass - 303 Morlop.txt");
    temp.makeFolder("c/Bass - 303 Morlop.trbx"); // a folder, not a preset
    EXPECT_EQ(PresetLibrary::findStartupPreset(temp.get()), temp.get().getChildFile("b/B.trbx"));

    TempFolder empty;
    EXPECT_EQ(PresetLibrary::findStartupPreset(empty.get()), juce::File());
    // A folder that does not exist gives the same empty File as one that is empty, so callers have
    // a single result to test for.
    EXPECT_EQ(PresetLibrary::findStartupPreset(empty.get().getChildFile("missing")), juce::File());
}

TEST(PresetLibrary, LinkLoopsEndTheWalk)
{
    TempFolder temp;
    const auto root = temp.get();
    temp.write("B.trbx");
    temp.write("a/Z.trbx");
    // Two loops per level would make an unguarded walk grow exponentially.
    link(root.getChildFile("a/up"), root);
    link(root.getChildFile("a/self"), root.getChildFile("a"));
    link(root.getChildFile("a/Again"), root.getChildFile("a"));
    temp.write("c/d/D.trbx");
    link(root.getChildFile("c/d/top"), root.getChildFile("c"));

    // Each file appears once, under the path without links, although a/self, a/Again and a/up
    // offer more ways to reach Z.trbx.
    EXPECT_EQ(listOf(root), pathsIn(root, {"a/Z.trbx", "c/d/D.trbx", "B.trbx"}));
    EXPECT_EQ(PresetLibrary::firstPresetIn(root), root.getChildFile("a/Z.trbx"));
    EXPECT_EQ(PresetLibrary::findStartupPreset(root), root.getChildFile("a/Z.trbx"));

    // Added only now, since the check before it needs a tree without the startup name to see the
    // fallback. The second search must then get past the same loops to a file three folders down.
    temp.write("c/d/e/bass - 303 morlop.trbx");
    EXPECT_EQ(PresetLibrary::findStartupPreset(root), root.getChildFile("c/d/e/bass - 303 morlop.trbx"));
}

TEST(PresetLibrary, LinksWithoutLoopsAreFollowedInsideTheTreeOnly)
{
    TempFolder temp;
    temp.write("shared/S.trbx");
    temp.write("outside.trbx");
    temp.write("user/own/O.trbx");
    temp.write("user/kept/K.trbx");
    // Links that stay inside the tree are followed, a folder reached twice is listed once (where
    // the walk meets it first); links that lead out of the tree are not followed.
    link(temp.get().getChildFile("user/linked"), temp.get().getChildFile("user/kept"));
    link(temp.get().getChildFile("user/away"), temp.get().getChildFile("shared"));
    link(temp.get().getChildFile("user/away.trbx"), temp.get().getChildFile("outside.trbx"));
    link(temp.get().getChildFile("user/own/Twin.trbx"), temp.get().getChildFile("user/own/O.trbx"));

    const auto user = temp.get().getChildFile("user");
    // The walk reaches kept before linked, so K.trbx is listed under kept. Twin.trbx stays beside
    // O.trbx even though both are the same file: folders are listed once, but a link to a file
    // inside the tree is an entry of its own.
    EXPECT_EQ(listOf(user), pathsIn(user, {"kept/K.trbx", "own/O.trbx", "own/Twin.trbx"}));
}

TEST(PresetLibrary, InsideFolderAtAnyDepth)
{
    TempFolder temp;
    const auto factory = temp.makeFolder("Factory Presets");
    const auto deep = temp.write("Factory Presets/a/b/c/P.trbx");
    // Its path begins with the same characters as the factory folder's, so a plain text prefix
    // test would wrongly take it for a factory preset.
    const auto sibling = temp.write("Factory Presets 2/P.trbx");
    const auto user = temp.makeFolder("user");
    link(user.getChildFile("fav"), factory.getChildFile("a"));

    EXPECT_TRUE(PresetLibrary::isInsideFolder(deep, factory));
    // Q.trbx was not written: the answer does not depend on the file being there.
    EXPECT_TRUE(PresetLibrary::isInsideFolder(factory.getChildFile("Q.trbx"), factory));
    EXPECT_FALSE(PresetLibrary::isInsideFolder(sibling, factory));
    // A folder does not count as being inside itself, and nothing is inside an empty File.
    EXPECT_FALSE(PresetLibrary::isInsideFolder(factory, factory));
    EXPECT_FALSE(PresetLibrary::isInsideFolder(deep, juce::File()));
    // Reached through a link from the user tree, it is still a factory preset.
    EXPECT_TRUE(PresetLibrary::isInsideFolder(user.getChildFile("fav/b/c/P.trbx"), factory));
}

TEST(PresetLibrary, SampleReferenceStaysInsideThePresetFolder)
{
    TempFolder temp;
    const auto presets = temp.makeFolder("presets/kit");
    const auto sample = temp.write("presets/kit/Samples/s.wav");
    const auto outside = temp.write("presets/x.wav");
    temp.write("secret.wav");

    struct Case
    {
        juce::String rel;
        juce::File expected;
    };

    // A reference is judged by its form as well as by where it ends. Samples/../Samples/s.wav
    // leads back to an existing file and is still refused, while the single dot in Samples/./s.wav
    // does no harm.
    const Case cases[] = {
        {"Samples/s.wav", sample},
        {"Samples/./s.wav", sample},
        {"Samples/missing.wav", {}},
        {"Samples", {}}, // a folder
        {"", {}},
        {"../x.wav", {}},
        {"Samples/../../x.wav", {}},
        {"Samples/../../../secret.wav", {}},
        {"Samples/../Samples/s.wav", {}},
        {outside.getFullPathName(), {}},
        {sample.getFullPathName(), {}}, // absolute, even inside
        {"~/s.wav", {}},
    };

    for (const auto& c : cases)
        EXPECT_EQ(PresetLibrary::resolveSampleReference(presets, c.rel), c.expected) << c.rel;

    // Without a preset folder there is nothing to resolve against, so even a well-formed reference
    // gives the empty File.
    EXPECT_EQ(PresetLibrary::resolveSampleReference(juce::File(), "Samples/s.wav"), juce::File());
}

// The path text stays inside the preset's folder, but a link on the way leads out of it: only a
// file that really lies inside the folder tree is taken.
TEST(PresetLibrary, SampleReferenceThroughALinkMustReallyLieInside)
{
    TempFolder temp;
    const auto kit = temp.makeFolder("presets/kit");
    const auto secret = temp.write("elsewhere/secret.wav");
    const auto inside = temp.write("presets/kit/Takes/take.wav");
    temp.makeFolder("presets/kit/Samples");

    link(kit.getChildFile("Samples/secret.wav"), secret);                // a file link out
    link(kit.getChildFile("Samples/Away"), secret.getParentDirectory()); // a folder link out
    link(kit.getChildFile("Samples/take.wav"), inside);                  // a link that stays
    link(temp.get().getChildFile("presets/linked kit"), kit);            // the preset folder itself

    EXPECT_EQ(PresetLibrary::resolveSampleReference(kit, "Samples/secret.wav"), juce::File());
    EXPECT_EQ(PresetLibrary::resolveSampleReference(kit, "Samples/Away/secret.wav"), juce::File());
    // The result keeps the path through the link rather than the target in Takes. The real
    // location decides whether the file is accepted, not which path is returned.
    EXPECT_EQ(PresetLibrary::resolveSampleReference(kit, "Samples/take.wav"),
              kit.getChildFile("Samples/take.wav"));

    // Both sides have to be resolved before they are compared. The real file lies in
    // presets/kit/Takes, which is not below the text "presets/linked kit", so resolving the file
    // alone would refuse a valid sample.
    const auto linkedKit = temp.get().getChildFile("presets/linked kit");
    EXPECT_EQ(PresetLibrary::resolveSampleReference(linkedKit, "Samples/take.wav"),
              linkedKit.getChildFile("Samples/take.wav"));
    EXPECT_EQ(PresetLibrary::resolveSampleReference(linkedKit, "Samples/secret.wav"), juce::File());
}
