#include "state/PresetFile.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
// The live parameter state as copyState() gives it after a plugin state was restored: the
// parameters, pbend included, and the root properties that replaceState kept.
juce::ValueTree liveState()
{
    juce::ValueTree tree("PARAMS");
    for (const char* id : {"attack", "pbend", "master"})
    {
        juce::ValueTree param("PARAM");
        param.setProperty("id", id, nullptr);
        param.setProperty("value", 0.5, nullptr);
        tree.appendChild(param, nullptr);
    }
    return tree;
}

// Files written by this process may not grow beyond `bytes` while it lives: a full disk that
// even root cannot write past.
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = previous;
        limited.rlim_cur = bytes;
        applied = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }

    ~ScopedFileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }

    bool applied = false;

private:
    rlimit previous{};
    void (*previousHandler)(int) = nullptr;
};
} // namespace

TEST(PresetFile, PresetTreeLeavesOutPitchBendAndAddsItsTexts)
{
    const auto preset = PresetFile::makePresetTree(liveState(), "/s/a.wav", "Lead", "Night");

    ASSERT_EQ(preset.getNumChildren(), 2);
    for (const auto& child : preset)
        EXPECT_NE(child.getProperty("id").toString(), "pbend");

    const char* order[] = {"samplePath", "presetName", "skin"};
    ASSERT_EQ(preset.getNumProperties(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(preset.getPropertyName(i).toString(), order[i]);
    EXPECT_EQ(preset.getProperty("presetName").toString(), "Lead");
}

TEST(PresetFile, WrittenFileReadsBackAsTheSameTree)
{
    TempFolder temp;
    auto preset = PresetFile::makePresetTree(liveState(), "", "Lead", "");
    preset.setProperty("sampleDataEnc", juce::String::repeatedString("ABCD", 100), nullptr);
    const auto file = temp.get().getChildFile("Lead.trbx");

    ASSERT_TRUE(PresetFile::writePresetXml(preset, file));

    const auto text = file.loadFileAsString();
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PARAMS"));
    EXPECT_FALSE(text.contains("pbend"));
    EXPECT_TRUE(PresetFile::readPresetTree(file).isEquivalentTo(preset));

    // Only the preset itself is left in the folder.
    EXPECT_EQ(temp.get().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST(PresetFile, UnreadableFilesGiveAnInvalidTree)
{
    TempFolder temp;
    EXPECT_FALSE(PresetFile::readPresetTree(temp.write("bad.trbx", "<PARAMS><oops")).isValid());
    EXPECT_FALSE(PresetFile::readPresetTree(temp.get().getChildFile("missing.trbx")).isValid());
    EXPECT_TRUE(PresetFile::readPresetTree(temp.write("other.trbx", "<Other a=\"1\"/>")).isValid());
}

TEST(PresetFile, SampleCopyIsMadeOnceAndReused)
{
    TempFolder temp;
    const auto sample = temp.write("audio/long.wav", "first audio");
    const auto first = temp.get().getChildFile("presets/One.trbx");
    first.getParentDirectory().createDirectory();

    auto tree = PresetFile::makePresetTree(liveState(), sample.getFullPathName(), "One", "");
    ASSERT_TRUE(PresetFile::addSampleReference(tree, first, sample.getFullPathName()));
    EXPECT_EQ(tree.getProperty("sampleRel").toString(), "Samples/long.wav");

    const auto copy = temp.get().getChildFile("presets/Samples/long.wav");
    EXPECT_EQ(copy.loadFileAsString(), "first audio");

    // A second preset with a different file of the same name keeps the copy that is there.
    sample.replaceWithText("second audio");
    auto second = PresetFile::makePresetTree(liveState(), sample.getFullPathName(), "Two", "");
    ASSERT_TRUE(PresetFile::addSampleReference(second, temp.get().getChildFile("presets/Two.trbx"),
                                               sample.getFullPathName()));
    EXPECT_EQ(second.getProperty("sampleRel").toString(), "Samples/long.wav");
    EXPECT_EQ(copy.loadFileAsString(), "first audio");
}

TEST(PresetFile, NoReferenceForEmbeddedOrMissingSamples)
{
    TempFolder temp;
    const auto sample = temp.write("s.wav");
    // A state that embeds its sound may name any file as where it came from; none but a sample
    // file may be copied into the preset's folder.
    const auto document = temp.write("home/.ssh/id_rsa", "private");
    const auto presetFile = temp.get().getChildFile("p/P.trbx");

    struct Case
    {
        bool embedded;
        juce::String samplePath;
    };

    for (const auto& c : {Case{true, sample.getFullPathName()}, Case{false, ""},
                          Case{false, temp.get().getChildFile("gone.wav").getFullPathName()},
                          Case{false, temp.get().getFullPathName()}, Case{false, document.getFullPathName()}})
    {
        auto tree = PresetFile::makePresetTree(liveState(), c.samplePath, "P", "");
        if (c.embedded)
            tree.setProperty("sampleDataEnc", "8.ABCDEFGHIJK", nullptr);

        EXPECT_FALSE(PresetFile::addSampleReference(tree, presetFile, c.samplePath)) << c.samplePath;
        EXPECT_FALSE(tree.hasProperty("sampleRel"));
        EXPECT_FALSE(presetFile.getParentDirectory().getChildFile("Samples").exists());
    }
}

TEST(PresetFile, FailedWritesReturnFalseAndKeepTheOldFile)
{
    TempFolder temp;
    const auto preset = PresetFile::makePresetTree(liveState(), "", "P", "");

    // A parent that is a file: no one can create anything below it.
    const auto blocker = temp.write("blocker", "not a folder");
    EXPECT_FALSE(PresetFile::writePresetXml(preset, blocker.getChildFile("P.trbx")));
    EXPECT_EQ(blocker.loadFileAsString(), "not a folder");

    // A folder where the file should be.
    const auto folder = temp.makeFolder("P.trbx");
    EXPECT_FALSE(PresetFile::writePresetXml(preset, folder));
    EXPECT_TRUE(folder.isDirectory());

    // A disk that fills up part way through the text.
    const auto old = temp.write("presets/Old.trbx", "old preset");
    {
        ScopedFileSizeLimit limit(64);
        ASSERT_TRUE(limit.applied);
        EXPECT_FALSE(PresetFile::writePresetXml(preset, old));
    }
    EXPECT_EQ(old.loadFileAsString(), "old preset");
    EXPECT_EQ(old.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);

    // With room again the same write replaces the old file completely.
    ASSERT_TRUE(PresetFile::writePresetXml(preset, old));
    EXPECT_TRUE(PresetFile::readPresetTree(old).isEquivalentTo(preset));
}
