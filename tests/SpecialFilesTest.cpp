// Files that are not ordinary files at every door: FIFOs, links to /dev/zero, folders named like
// audio files, sparse files of zeros, as samples (every extension), presets, states, MIDI files and
// the files states and presets name. Each is refused at once and the instrument keeps what it had;
// a watchdog fails the test instead of letting a regression block the suite.

#include "support/SpecialFiles.h"
#include "io/OutsideFile.h"
#include "state/PresetFile.h"
#include "state/StateTree.h"
#include "support/AudioFiles.h"
#include "support/EditorHarness.h"
#include "support/HostileBytes.h"
#include "support/TempFolder.h"
#include "support/ToolRunner.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace
{
double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_maxrss / 1024.0;
}

const char* const sampleExtensions[] = {".wav", ".bwf", ".aiff", ".aif", ".flac", ".ogg", ".mp3"};

struct SpecialFileDoors : public ::testing::Test
{
    TempFolder temp;
    juce::File dir = temp.get();
    Harness harness;
    TromboxelAudioProcessor& p = harness.processor();
    std::vector<juce::File> fifos;

    void SetUp() override
    {
        const auto before = dir.getChildFile("before.wav");
        ASSERT_TRUE(writeAudioFile(before, harmonicTone(220.0, 44100.0, 4410, 1), 44100.0));
        p.loadSampleFile(before);
        ASSERT_EQ(p.sampleName, "before");
    }

    juce::File fifo(const juce::String& name)
    {
        const auto file = dir.getChildFile(name);
        EXPECT_TRUE(SpecialFiles::makeFifo(file)) << name;
        fifos.push_back(file);
        return file;
    }

    juce::File zeroLink(const juce::String& name) const
    {
        const auto file = dir.getChildFile(name);
        EXPECT_TRUE(SpecialFiles::makeLink(file, "/dev/zero")) << name;
        return file;
    }

    juce::File folder(const juce::String& name) const
    {
        const auto file = dir.getChildFile(name);
        EXPECT_TRUE(file.createDirectory()) << name;
        return file;
    }

    // Runs `load` under a watchdog and checks that the sample (and so the instrument) is as it was.
    template <typename Load>
    void expectKept(const juce::String& what, Load&& load, bool parametersKept = true)
    {
        SCOPED_TRACE(what);
        const int generation = p.sampleGeneration;
        const auto attack = p.parameters.getRawParameterValue("attack")->load();
        {
            SpecialFiles::Watchdog watchdog(what, fifos);
            load();
            EXPECT_FALSE(watchdog.fired()) << what << " blocked until the watchdog let it go";
        }
        EXPECT_EQ(p.sampleGeneration, generation);
        EXPECT_EQ(p.sampleName, "before");
        if (parametersKept)
            EXPECT_EQ(p.parameters.getRawParameterValue("attack")->load(), attack);
    }
};

juce::MemoryBlock saveState(TromboxelAudioProcessor& p, const juce::String& samplePath)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    // No embedded sample: the state's only way to its sample is the path.
    xml->removeAttribute(StateTree::ids::sampleDataEnc);
    xml->removeAttribute(StateTree::ids::sampleDataName);
    xml->removeAttribute(StateTree::ids::sampleBuiltIn);
    xml->setAttribute(StateTree::ids::samplePath, samplePath);
    juce::AudioProcessor::copyXmlToBinary(*xml, block);
    return block;
}
} // namespace

TEST(OutsideFile, OnlyRegularFilesOpen)
{
    TempFolder temp;
    const auto regular = temp.write("regular.txt", "twelve bytes");
    ASSERT_TRUE(SpecialFiles::makeLink(temp.get().getChildFile("link.txt"), regular.getFullPathName()));
    const auto fifo = temp.get().getChildFile("fifo");
    ASSERT_TRUE(SpecialFiles::makeFifo(fifo));
    ASSERT_TRUE(SpecialFiles::makeLink(temp.get().getChildFile("zero"), "/dev/zero"));
    ASSERT_TRUE(SpecialFiles::makeLink(temp.get().getChildFile("dangling"), "/nowhere/at/all"));

    SpecialFiles::Watchdog watchdog("opening special files", {fifo});
    EXPECT_EQ(OutsideFile::regularFileSize(regular), 12);
    EXPECT_EQ(OutsideFile::regularFileSize(temp.get().getChildFile("link.txt")), 12);
    for (const char* name : {"fifo", "zero", "dangling", "missing", ""})
    {
        SCOPED_TRACE(name);
        const auto file = temp.get().getChildFile(name);
        EXPECT_FALSE(OutsideFile::isRegularFile(file));
        EXPECT_EQ(OutsideFile::open(file), nullptr);
        juce::MemoryBlock bytes;
        EXPECT_FALSE(OutsideFile::readAll(file, 1 << 20, bytes));
    }
    EXPECT_EQ(OutsideFile::open(juce::File("/dev/zero")), nullptr);

    // The size is checked before anything is read, and the stream never reads past it.
    juce::MemoryBlock bytes;
    EXPECT_FALSE(OutsideFile::readAll(regular, 11, bytes));
    ASSERT_TRUE(OutsideFile::readAll(regular, 12, bytes));
    EXPECT_EQ(bytes.toString(), "twelve bytes");
    auto in = OutsideFile::open(regular);
    ASSERT_NE(in, nullptr);
    regular.appendText(" and then some more");
    EXPECT_EQ(in->readEntireStreamAsString(), "twelve bytes");
    EXPECT_FALSE(watchdog.fired());
}

TEST_F(SpecialFileDoors, SamplesOfEveryExtensionThatAreNoFilesAreRefused)
{
    for (const char* extension : sampleExtensions)
    {
        const auto x = juce::String(extension);
        expectKept("a FIFO as " + x, [&, f = fifo("fifo" + x)] { p.loadSampleFile(f); });
        expectKept("/dev/zero as " + x, [&, f = zeroLink("zero" + x)] { p.loadSampleFile(f); });
        expectKept("a folder named x" + x, [&, f = folder("x" + x)] { p.loadSampleFile(f); });
    }

    // Sparse files of zeros: no signature, refused before anything is decoded or read whole.
    for (const char* extension : sampleExtensions)
    {
        const auto sparse = dir.getChildFile("zeros" + juce::String(extension));
        ASSERT_TRUE(SpecialFiles::makeSparse(sparse, (juce::int64)1 << 30));
        const double memoryBefore = peakResidentMiB();
        expectKept(juce::String("a gigabyte of zeros as ") + extension, [&] { p.loadSampleFile(sparse); });
        EXPECT_LT(peakResidentMiB() - memoryBefore, 100.0) << extension;
        sparse.deleteFile();
    }
}

TEST_F(SpecialFileDoors, FlacWithAnId3TagAheadStillLoads)
{
    const auto flac = HostileBytes::flacOf(4096, 44100.0);
    HostileBytes::Bytes tagged;
    // An ID3v2.4 tag of 20 bytes of padding, its size in four 7-bit bytes.
    tagged.text("ID3").u8(4).u8(0).u8(0).u8(0).u8(0).u8(0).u8(20);
    tagged.raw(juce::MemoryBlock(20, true).getData(), 20).append(flac);
    const auto file = dir.getChildFile("tagged.flac");
    ASSERT_TRUE(file.replaceWithData(tagged.block.getData(), tagged.block.getSize()));
    p.loadSampleFile(file);
    EXPECT_EQ(p.sampleName, "tagged");
    EXPECT_EQ(p.sampleBuffer.getNumSamples(), 4097);
}

TEST_F(SpecialFileDoors, PresetsStatesAndTheFilesTheyNameThatAreNoFilesAreRefused)
{
    for (const auto& preset : {fifo("fifo.trbx"), zeroLink("zero.trbx"), folder("folder.trbx")})
        expectKept("the preset " + preset.getFileName(), [&] { EXPECT_FALSE(p.loadPresetFile(preset)); });

    // A state whose sample path names each; the rest of the state still applies.
    for (const auto& sample : {fifo("named.wav"), zeroLink("named-zero.flac"), folder("named.mp3")})
    {
        const auto state = saveState(p, sample.getFullPathName());
        expectKept("a state naming " + sample.getFileName(),
                   [&] { p.setStateInformation(state.getData(), (int)state.getSize()); });
    }

    // A preset whose sample copy ("Samples/...") is a FIFO or a link to /dev/zero.
    const auto presets = dir.getChildFile("Shared");
    presets.getChildFile("Samples").createDirectory();
    const auto fifoCopy = presets.getChildFile("Samples/take.wav");
    ASSERT_TRUE(SpecialFiles::makeFifo(fifoCopy));
    fifos.push_back(fifoCopy);
    ASSERT_TRUE(SpecialFiles::makeLink(presets.getChildFile("Samples/zero.flac"), "/dev/zero"));
    for (const char* rel : {"Samples/take.wav", "Samples/zero.flac"})
    {
        const auto file = presets.getChildFile(juce::String("By ") +
                                               juce::File(rel).getFileNameWithoutExtension() + ".trbx");
        file.replaceWithText("<?xml version=\"1.0\"?><PARAMS sampleRel=\"" + juce::String(rel) + "\"/>");
        // Its parameters apply; its sample is refused.
        expectKept(
            juce::String("a preset naming ") + rel, [&] { EXPECT_TRUE(p.loadPresetFile(file)); }, false);
    }

    // Saving a preset never copies what is not a regular file beside it.
    p.samplePath = fifoCopy.getFullPathName();
    juce::ValueTree tree("PARAMS");
    EXPECT_FALSE(PresetFile::addSampleReference(tree, dir.getChildFile("Saved.trbx"), p.samplePath));
}

TEST(SpecialFileDrops, AFolderNamedLikeAnAudioFileIsNeitherOfferedNorLoaded)
{
    TempFolder temp;
    const auto folder = temp.makeFolder("x.mp3");
    const auto fifo = temp.get().getChildFile("fifo.wav");
    ASSERT_TRUE(SpecialFiles::makeFifo(fifo));
    const auto tone = temp.get().getChildFile("Tone.wav");
    ASSERT_TRUE(writeAudioFile(tone, harmonicTone(220.0, 44100.0, 4410, 1), 44100.0));

    EditorHarness h;
    auto& ed = h.editor();
    auto& p = h.processor();
    const int generation = p.sampleGeneration;
    const auto name = p.presetName;

    SpecialFiles::Watchdog watchdog("dropping special files", {fifo});
    EXPECT_FALSE(ed.isInterestedInFileDrag({folder.getFullPathName()}));
    EXPECT_FALSE(ed.isInterestedInFileDrag({fifo.getFullPathName()}));
    ed.filesDropped({folder.getFullPathName(), fifo.getFullPathName()}, 10, 10);
    EXPECT_EQ(p.sampleGeneration, generation);
    EXPECT_EQ(p.presetName, name);
    ed.loadSampleFromDialog(folder);
    EXPECT_EQ(p.sampleGeneration, generation);

    // With a sound file after them, that one is loaded.
    ed.filesDropped({folder.getFullPathName(), fifo.getFullPathName(), tone.getFullPathName()}, 10, 10);
    EXPECT_EQ(p.sampleName, "Tone");
    EXPECT_FALSE(watchdog.fired());
}

TEST(SpecialFileRenders, TheRenderersFilesMustBeRegularFiles)
{
    TempFolder temp;
    const auto dir = temp.get();
    const auto fifo = dir.getChildFile("fifo");
    ASSERT_TRUE(SpecialFiles::makeFifo(fifo));
    const auto zero = dir.getChildFile("zero");
    ASSERT_TRUE(SpecialFiles::makeLink(zero, "/dev/zero"));
    const auto folder = temp.makeFolder("folder.mid");
    const auto out = dir.getChildFile("out.wav");

    std::vector<juce::StringArray> cases;
    for (const auto& special : {fifo, zero, folder})
    {
        const auto path = special.getFullPathName();
        cases.push_back({"--state", path, "--info"});
        cases.push_back({"--preset", path, "--info"});
        cases.push_back({"--sample", path, "--info"});
        cases.push_back({"--midi", path, "-o", out.getFullPathName()});
    }
    for (const auto& args : cases)
    {
        SCOPED_TRACE(args.joinIntoString(" "));
        // A renderer that blocks is killed after 60 s, which fails the case (exit 137).
        juce::StringArray command{"-s", "KILL", "60", TROMBOXEL_RENDER_TOOL};
        command.addArray(args);
        const auto result = runTool("/usr/bin/timeout", command);
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_TRUE(result.output.startsWith("tromboxel-render: error: ")) << result.output;
    }
    EXPECT_FALSE(out.exists());
}
