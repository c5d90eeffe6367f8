/*
 * Runs presets through real processors: writing and loading files, stepping through the list,
 * choosing by MIDI, and finding the samples that presets refer to. The Library tests redirect the
 * preset folders to a temporary tree, which has to be complete before a processor is made, because
 * construction already loads the startup preset. Each file in that tree holds a different release
 * value, so reading this one parameter tells which preset was loaded. The Presets tests leave the
 * folders alone and pass files of their own straight to the processor.
 */
#include "state/PresetLibrary.h"
#include "support/AudioFiles.h"
#include "support/Harness.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{

// A preset file with the given release time (and nothing else), to tell presets apart.
void writeMarkedPreset(const juce::File& file, float release)
{
    // createDirectory makes missing parents as well, which the factory path needs: looking that
    // folder up does not create it.
    file.getParentDirectory().createDirectory();
    file.replaceWithText(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PARAMS><PARAM id=\"release\" value=\"" +
        juce::String(release) + "\"/></PARAMS>\r\n");
}

// A factory and a user tree in a temporary folder, looked up by every processor made while it
// lives. Factory: a/Z, B; user: X, Y (the list is Z, B, X, Y).
struct Library : public ::testing::Test
{
    // Members are built from top to bottom, and the order matters: temp must exist before the
    // paths inside it, and scope must be active before factory and user ask for their folders, or
    // they would name the real ones. Destruction runs the other way, so the redirection ends
    // before the temporary folder goes.
    TempFolder temp;
    juce::File documents = temp.get().getChildFile("Documents");
    juce::File common = temp.get().getChildFile("opt");
    PresetLibrary::ScopedBaseDirectories scope{documents, common};
    juce::File factory = PresetLibrary::factoryPresetsDir();
    juce::File user = PresetLibrary::userPresetsDir();

    // A new fixture is built for each test, so files broken by one test are whole again in the
    // next. The values follow the list order, which makes the expected release 101 plus the
    // preset's index.
    void SetUp() override
    {
        writeMarkedPreset(factory.getChildFile("a/Z.trbx"), 101.0f);
        writeMarkedPreset(factory.getChildFile("B.trbx"), 102.0f);
        writeMarkedPreset(user.getChildFile("X.trbx"), 103.0f);
        writeMarkedPreset(user.getChildFile("Y.trbx"), 104.0f);
    }
};
} // namespace

TEST_F(Library, ListRunsFactoryTreeThenUserTree)
{
    TromboxelAudioProcessor p;
    const auto list = p.buildPresetList();
    ASSERT_EQ(list.size(), 4);
    EXPECT_EQ(list[0], factory.getChildFile("a/Z.trbx").getFullPathName());
    EXPECT_EQ(list[1], factory.getChildFile("B.trbx").getFullPathName());
    EXPECT_EQ(list[2], user.getChildFile("X.trbx").getFullPathName());
    EXPECT_EQ(list[3], user.getChildFile("Y.trbx").getFullPathName());
}

TEST_F(Library, StepsWrapBothWaysAndStartFromNoPreset)
{
    struct Case
    {
        // from and expected are list indexes, with -1 in from for no current preset; delta is the
        // signed number of steps.
        int from, delta, expected;
    };
    // Indexes wrap around the four presets: 2 by -3 gives -1, which becomes 3, and 0 by 9 gives 9,
    // which becomes 1. Starting from no preset is a case of its own. One step back must reach the
    // last preset, 3, while plain wrapping of -1 - 1 = -2 would give 2.
    const Case cases[] = {{-1, 1, 0}, {-1, -1, 3}, {3, 1, 0}, {0, -1, 3}, {1, 2, 3}, {2, -3, 3}, {0, 9, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.from << " by " << c.delta);
        TromboxelAudioProcessor p;
        // Construction has already loaded Z and left the index at 0. This sets the row's starting
        // point without loading anything.
        p.currentPresetIndex = c.from;
        ASSERT_TRUE(p.stepPreset(c.delta));
        EXPECT_EQ(p.currentPresetIndex.load(), c.expected);
        // Checked along with the index, so an index that moved without its file being loaded would
        // show.
        EXPECT_FLOAT_EQ(getParam(p, "release"), 101.0f + (float)c.expected);
    }
}

TEST_F(Library, LoadByIndexClampsAndSkipsUnreadableFilesInItsDirection)
{
    TromboxelAudioProcessor p;
    // An index outside the list is clamped, not wrapped as a step is: 500 becomes 3 and -3 becomes
    // 0.
    ASSERT_TRUE(p.loadPresetByIndex(500, +1));
    EXPECT_EQ(p.currentPresetIndex.load(), 3);
    ASSERT_TRUE(p.loadPresetByIndex(-3, +1));
    EXPECT_EQ(p.currentPresetIndex.load(), 0);

    // The broken file keeps its place in the list, so Y is still 3. The second argument tells
    // where to look next when index 2 fails: +1 goes on to Y at 3, -1 goes back to B at 1.
    user.getChildFile("X.trbx").replaceWithText("not < xml");
    ASSERT_TRUE(p.loadPresetByIndex(2, +1));
    EXPECT_EQ(p.currentPresetIndex.load(), 3);
    ASSERT_TRUE(p.loadPresetByIndex(2, -1));
    EXPECT_EQ(p.currentPresetIndex.load(), 1);

    // From Y, one step back meets the broken X and keeps going back to B.
    p.currentPresetIndex = 3;
    ASSERT_TRUE(p.stepPreset(-1));
    EXPECT_EQ(p.currentPresetIndex.load(), 1);
}

TEST_F(Library, FactoryPresetsCannotBecomeTheSaveTarget)
{
    TromboxelAudioProcessor p;
    // Moves cutoff away from its default first. Otherwise the check for 100 below would pass even
    // if a load left absent parameters as they were.
    setParam(p, "cutoff", 20.0f);
    ASSERT_TRUE(p.loadPresetByIndex(1, +1));
    EXPECT_EQ(p.presetName, "B");
    // The name is set but the path stays empty, because B lies in the factory tree. X, from the
    // user tree, keeps its full path further down.
    EXPECT_EQ(p.presetFile, "");
    EXPECT_FALSE(p.presetModified.load());
    EXPECT_FLOAT_EQ(getParam(p, "cutoff"), 100.0f); // absent from the preset: back to its default

    ASSERT_TRUE(p.loadPresetByIndex(2, +1));
    EXPECT_EQ(p.presetName, "X");
    EXPECT_EQ(p.presetFile, user.getChildFile("X.trbx").getFullPathName());
}

TEST_F(Library, NothingToLoadMeansNothingChanges)
{
    // The files are broken before the processor is made, so construction finds nothing to load
    // either and the index starts at -1.
    for (const auto& f : {factory.getChildFile("a/Z.trbx"), factory.getChildFile("B.trbx"),
                          user.getChildFile("X.trbx"), user.getChildFile("Y.trbx")})
        f.replaceWithText("broken");

    TromboxelAudioProcessor p;
    setParam(p, "release", 555.0f);
    // With no readable entry left, the search has to stop by itself and report false instead of
    // going round the list for ever.
    EXPECT_FALSE(p.loadPresetByIndex(0, +1));
    EXPECT_FALSE(p.stepPreset(1));
    // A load that reset the parameters before it had read the file would have lost this value.
    EXPECT_FLOAT_EQ(getParam(p, "release"), 555.0f);
    EXPECT_EQ(p.currentPresetIndex.load(), -1);
}

TEST_F(Library, StartsOnTheStartupPresetWhereverItIs)
{
    // Must come before the next line, since the processor looks for its startup preset while it is
    // being built.
    writeMarkedPreset(factory.getChildFile("deep/er/bass - 303 MORLOP.trbx"), 303.0f);
    TromboxelAudioProcessor p;
    EXPECT_EQ(p.presetName, "bass - 303 MORLOP");
    EXPECT_FLOAT_EQ(getParam(p, "release"), 303.0f);
    EXPECT_FALSE(p.presetModified.load());
    EXPECT_EQ(p.presetFile, "");
    // The preset was found by name, yet the index has to match its place in the list, so that the
    // next step goes on from there.
    EXPECT_EQ(p.currentPresetIndex.load(), 1); // a/Z, deep/er/bass - 303 MORLOP, B, X, Y
}

TEST_F(Library, WithoutTheStartupPresetTheFirstFactoryPresetLoads)
{
    TromboxelAudioProcessor p;
    EXPECT_EQ(p.presetName, "Z");
    EXPECT_EQ(p.currentPresetIndex.load(), 0);
    // Loading changes parameters, and none of those changes may count as an edit by the user.
    EXPECT_FALSE(p.presetModified.load());
}

TEST_F(Library, MidiProgramChangesAndStepsLoadOnTheMessageThread)
{
    Harness h;
    auto& p = h.processor();
    p.loadPresetByIndex(0, +1);

    // Places the messages at samples 0, 1, 2 and so on of one block, which keeps their order.
    // Rendering only leaves a request in the pending fields; handleUpdateNowIfNeeded then carries
    // it out at once, in place of the message thread.
    auto send = [&](std::initializer_list<juce::MidiMessage> messages)
    {
        juce::MidiBuffer midi;
        int pos = 0;
        for (const auto& m : messages)
            midi.addEvent(m, pos++);
        h.render(512, midi);
        p.handleUpdateNowIfNeeded();
    };

    // JUCE counts channels from 1 but programs from 0, so program 2 is the third preset.
    send({juce::MidiMessage::programChange(1, 2)});
    EXPECT_EQ(p.currentPresetIndex.load(), 2);

    // Bank 1 program 5 is index 16389: beyond the list, so the last preset.
    send({juce::MidiMessage::controllerEvent(1, 0, 1), juce::MidiMessage::controllerEvent(1, 32, 0),
          juce::MidiMessage::programChange(1, 5)});
    // Controllers 0 and 32 are the high and low halves of the bank number: 1 * 128 + 0 = 128, and
    // 128 * 128 + 5 = 16389, which is clamped to 3.
    EXPECT_EQ(p.currentPresetIndex.load(), 3);

    // The current preset is not loaded again: a parameter change stays.
    setParam(p, "release", 999.0f);
    // Program 100 is clamped to 3 as well, and that preset is already current. Loading it again
    // would put release back to 104.
    send({juce::MidiMessage::programChange(1, 100)});
    EXPECT_FLOAT_EQ(getParam(p, "release"), 999.0f);

    // Steps that pile up before the message thread runs are applied together.
    send({juce::MidiMessage::controllerEvent(1, 116, 127), juce::MidiMessage::controllerEvent(1, 116, 127),
          juce::MidiMessage::controllerEvent(1, 116, 127)});
    // Three steps forward from 3 make 6, which wraps to 2.
    EXPECT_EQ(p.currentPresetIndex.load(), 2);
    // Controller 117 steps back where 116 steps forward, and a value of 64 is enough to trigger
    // it.
    send({juce::MidiMessage::controllerEvent(1, 117, 64)});
    EXPECT_EQ(p.currentPresetIndex.load(), 1);
    // Requests are used up once carried out: 0 means no step is waiting and -1 no program.
    EXPECT_EQ(p.pendingPresetStep.load(), 0);
    EXPECT_EQ(p.pendingProgram.load(), -1);
}

TEST_F(Library, LoopingLinkInTheUserFolderDoesNotHangTheList)
{
    // The link lies in the user folder and points to that same folder.
    ASSERT_TRUE(user.createSymbolicLink(user.getChildFile("Loop"), true));
    TromboxelAudioProcessor p;
    const auto list = p.buildPresetList();
    // A lower bound, because the point is that the walk ends and the four presets are there, not
    // how the link is counted.
    EXPECT_GE(list.size(), 4);
    EXPECT_TRUE(p.stepPreset(1));
}

TEST(Presets, WrittenPresetsLeaveOutPitchBendAndLoadingResetsIt)
{
    TempFolder temp;
    TromboxelAudioProcessor p;
    // Set away from 0 here, so that writing it would show in the file, and on q below, so that the
    // reset is visible.
    setParam(p, "pbend", 7.0f);
    setParam(p, "glide", 123.0f);
    const auto file = temp.get().getChildFile("Lead.trbx");
    ASSERT_TRUE(p.writePresetFile(file));
    // The quotes tie the search to the complete id and keep it from matching part of a longer
    // word.
    EXPECT_FALSE(file.loadFileAsString().contains("\"pbend\""));
    // Writing makes the new file the current preset: its name without the extension, its path, and
    // a cleared modified mark.
    EXPECT_EQ(p.presetName, "Lead");
    EXPECT_EQ(p.presetFile, file.getFullPathName());
    EXPECT_FALSE(p.presetModified.load());

    TromboxelAudioProcessor q;
    setParam(q, "pbend", -4.0f);
    // setParam has just marked q as modified. Clearing the mark lets the last check see only what
    // the load does.
    q.presetModified = false;
    ASSERT_TRUE(q.loadPresetFile(file));
    EXPECT_FLOAT_EQ(getParam(q, "pbend"), 0.0f);
    EXPECT_NEAR(getParam(q, "glide"), 123.0f, 1e-3f);
    EXPECT_FALSE(q.presetModified.load());
}

TEST(Presets, ApplyingClampsSnapsAndStaysUnmodified)
{
    TromboxelAudioProcessor p;
    // Gives the final check a known start, so it shows whether applying a preset sets the mark.
    p.presetModified = false;
    juce::ValueTree preset("PARAMS");
    // A void value leaves the property out, which makes an entry with an id but no value.
    auto add = [&](const char* id, const juce::var& value)
    {
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        if (!value.isVoid())
            child.setProperty("value", value, nullptr);
        preset.appendChild(child, nullptr);
    };
    // Each entry tests one rule: switches go to the nearer end (0.7 to 1, 0.3 to 0), 99999 is
    // clamped to 8000, 3.14159 snaps to 3.14, and an unknown id is passed over.
    add("mono", 0.7);
    add("velOn", 0.3);
    add("release", 99999.0);
    add("tune", 3.14159);
    add("attack", juce::var()); // no value: 0, clamped to the range's start
    add("nonsense", 5.0);
    p.applyPresetParamsSilently(preset);

    EXPECT_FLOAT_EQ(getParam(p, "mono"), 1.0f);
    EXPECT_FLOAT_EQ(getParam(p, "velOn"), 0.0f);
    EXPECT_FLOAT_EQ(getParam(p, "release"), 8000.0f);
    EXPECT_NEAR(getParam(p, "tune"), 3.14f, 1e-5f);
    EXPECT_FLOAT_EQ(getParam(p, "attack"), 1.0f);
    EXPECT_FLOAT_EQ(getParam(p, "cutoff"), 100.0f);
    EXPECT_FALSE(p.presetModified.load());
    // The live tree and the parameter object agree with the raw value.
    EXPECT_FLOAT_EQ(p.parameters.getParameter("release")->getValue(), 1.0f);
    // getValue is normalised, so its 1 means the top of the range, while the tree holds the plain
    // 8000.
    EXPECT_DOUBLE_EQ((double)p.parameters.state.getChildWithProperty("id", "release").getProperty("value"),
                     8000.0);
}

TEST(Presets, ShortSamplesAreEmbeddedLongOnesCopiedBesideThePreset)
{
    TempFolder temp;
    const auto shortWav = temp.get().getChildFile("src/short.wav");
    const auto longWav = temp.get().getChildFile("src/long.wav");
    shortWav.getParentDirectory().createDirectory();
    // At 8000 Hz, 16000 samples last 2 seconds and 8000 * 31 last 31 seconds, so the two files
    // fall on either side of the length that decides between embedding and copying.
    ASSERT_TRUE(writeAudioFile(shortWav, harmonicTone(220.0, 8000.0, 16000, 1), 8000.0));
    ASSERT_TRUE(writeAudioFile(longWav, harmonicTone(110.0, 8000.0, 8000 * 31, 1), 8000.0));
    const auto presets = temp.get().getChildFile("presets");
    presets.createDirectory();

    TromboxelAudioProcessor p;
    p.loadSampleFile(shortWav);
    ASSERT_TRUE(p.writePresetFile(presets.getChildFile("Short.trbx")));
    const auto shortText = presets.getChildFile("Short.trbx").loadFileAsString();
    EXPECT_TRUE(shortText.contains("sampleDataEnc"));
    // The short sample travels inside the preset's text, so no folder is needed beside it.
    EXPECT_FALSE(presets.getChildFile("Samples").exists());

    p.loadSampleFile(longWav);
    ASSERT_TRUE(p.writePresetFile(presets.getChildFile("Long.trbx")));
    const auto copy = presets.getChildFile("Samples/long.wav");
    EXPECT_TRUE(copy.existsAsFile());
    const auto longXml = juce::parseXML(presets.getChildFile("Long.trbx"));
    ASSERT_NE(longXml, nullptr);
    // The stored path is relative to the preset, so a preset and its Samples folder can be moved
    // together.
    EXPECT_EQ(longXml->getStringAttribute("sampleRel"), "Samples/long.wav");
    EXPECT_FALSE(longXml->hasAttribute("sampleDataEnc"));

    // A second preset with the same sample reuses the copy, even one that differs.
    copy.replaceWithText("kept as it is");
    ASSERT_TRUE(p.writePresetFile(presets.getChildFile("Long Two.trbx")));
    EXPECT_EQ(copy.loadFileAsString(), "kept as it is");
    // Puts real audio back, because the load below has to decode this copy.
    ASSERT_TRUE(longWav.copyFileTo(copy));

    // With the original gone, the preset finds its sample beside it.
    longWav.deleteFile();
    TromboxelAudioProcessor q;
    ASSERT_TRUE(q.loadPresetFile(presets.getChildFile("Long.trbx")));
    EXPECT_EQ(q.sampleName, "long");
    EXPECT_EQ(q.samplePath, copy.getFullPathName());
}

TEST(Presets, SampleReferencesThatClimbOutOfThePresetFolderAreIgnored)
{
    TempFolder temp;
    const auto outside = temp.get().getChildFile("secret.wav");
    // A readable audio file, so "default" in the climbing rows means the reference was refused and
    // not that decoding failed.
    ASSERT_TRUE(writeAudioFile(outside, harmonicTone(220.0, 8000.0, 8000, 1), 8000.0));
    const auto inside = temp.get().getChildFile("shared/Samples/ok.wav");
    inside.getParentDirectory().createDirectory();
    ASSERT_TRUE(writeAudioFile(inside, harmonicTone(220.0, 8000.0, 8000, 1), 8000.0));

    for (const auto& [rel, expected] :
         {std::pair<const char*, const char*>{"Samples/../../secret.wav", "default"},
          {"../secret.wav", "default"},
          {"/etc/passwd", "default"},
          {"Samples/ok.wav", "ok"}})
    {
        SCOPED_TRACE(rel);
        const auto preset = temp.get().getChildFile("shared/Shared.trbx");
        preset.replaceWithText(juce::String("<PARAMS sampleRel=\"") + rel + "\"/>");
        TromboxelAudioProcessor p;
        // A refused reference does not fail the load: the preset is still taken and the built-in
        // sound stays. With a new processor for each row, no sample is left over from an earlier
        // one.
        ASSERT_TRUE(p.loadPresetFile(preset));
        EXPECT_EQ(p.sampleName, expected);
    }
}

TEST(Presets, AFailedWriteChangesNothing)
{
    TempFolder temp;
    const auto good = temp.get().getChildFile("Good.trbx");
    TromboxelAudioProcessor p;
    ASSERT_TRUE(p.writePresetFile(good));
    const auto before = good.loadFileAsString();

    setParam(p, "release", 4321.0f);
    ASSERT_TRUE(p.presetModified.load());
    // A plain file takes the place of the parent folder, so the preset cannot be written below it.
    const auto blocker = temp.get().getChildFile("not-a-folder");
    blocker.replaceWithText("a file where a folder should be");
    EXPECT_FALSE(p.writePresetFile(blocker.getChildFile("New.trbx")));
    EXPECT_TRUE(p.presetModified.load());
    // After the failure the processor still describes the last good save, and the edit to release
    // still counts as unsaved.
    EXPECT_EQ(p.presetFile, good.getFullPathName());
    EXPECT_EQ(p.presetName, "Good");
    EXPECT_EQ(good.loadFileAsString(), before);
}

// The sample copy is made for the preset; when the preset cannot be written it is taken back, and
// only what this write created goes.
TEST(Presets, AFailedWriteLeavesNoSampleCopyBehind)
{
    TempFolder temp;
    const auto wav = temp.get().getChildFile("src/long take.wav");
    wav.getParentDirectory().createDirectory();
    // 31 seconds is long enough for the sample to be copied beside the preset, so there is a copy
    // to take back.
    ASSERT_TRUE(writeAudioFile(wav, harmonicTone(110.0, 8000.0, 8000 * 31, 1), 8000.0));
    TromboxelAudioProcessor p;
    p.loadSampleFile(wav);

    // The preset's own name is taken by a folder, so the preset cannot be written there.
    const auto fresh = temp.makeFolder("fresh");
    fresh.getChildFile("Blocked.trbx").createDirectory();
    EXPECT_FALSE(p.writePresetFile(fresh.getChildFile("Blocked.trbx")));
    // No Samples folder was there before, so the folder itself must be gone too, not just the file
    // in it.
    EXPECT_FALSE(fresh.getChildFile("Samples").exists());

    // A Samples folder that was there stays, with what it held; an existing copy is never removed.
    const auto used = temp.makeFolder("used");
    used.getChildFile("Blocked.trbx").createDirectory();
    const auto other = temp.write("used/Samples/other.wav", "another preset's sample");
    EXPECT_FALSE(p.writePresetFile(used.getChildFile("Blocked.trbx")));
    EXPECT_EQ(other.loadFileAsString(), "another preset's sample");
    EXPECT_FALSE(used.getChildFile("Samples/long take.wav").exists());

    // Has the name the copy would get, so the write uses this file as it is. Having not created
    // it, the failed write must not remove it.
    const auto shared = temp.write("used/Samples/long take.wav", "kept");
    EXPECT_FALSE(p.writePresetFile(used.getChildFile("Blocked.trbx")));
    EXPECT_EQ(shared.loadFileAsString(), "kept");

    // A write that works keeps its copy.
    ASSERT_TRUE(p.writePresetFile(fresh.getChildFile("Fine.trbx")));
    // Uses the folder of the first failed write, so nothing left from that attempt may stand in
    // the way.
    EXPECT_TRUE(fresh.getChildFile("Samples/long take.wav").existsAsFile());
}

TEST(Presets, SampleReferenceThroughALinkOutOfTheFolderIsIgnored)
{
    TempFolder temp;
    const auto outside = temp.get().getChildFile("private/secret.wav");
    outside.getParentDirectory().createDirectory();
    ASSERT_TRUE(writeAudioFile(outside, harmonicTone(220.0, 8000.0, 8000, 1), 8000.0));
    const auto kit = temp.makeFolder("kit");
    // The reference below has no step up in it; only following this link shows that the file lies
    // outside the kit folder.
    ASSERT_TRUE(juce::File::createSymbolicLink(kit.getChildFile("Samples"),
                                               outside.getParentDirectory().getFullPathName(), false));

    const auto preset = kit.getChildFile("Kit.trbx");
    preset.replaceWithText("<PARAMS sampleRel=\"Samples/secret.wav\"/>");
    TromboxelAudioProcessor p;
    ASSERT_TRUE(p.loadPresetFile(preset));
    EXPECT_EQ(p.sampleName, "default");
}

// Loading any preset leaves the Pitch Bend at 0, whatever a hand-made file holds.
TEST(Presets, AHandMadePitchBendIsIgnored)
{
    TempFolder temp;
    const auto file = temp.get().getChildFile("Bent.trbx");
    // The id appears twice, on both sides of tune, so ignoring just the first entry would not be
    // enough. tune shows that the rest of the file is still applied.
    file.replaceWithText("<PARAMS><PARAM id=\"pbend\" value=\"5\"/><PARAM id=\"tune\" value=\"2\"/>"
                         "<PARAM id=\"pbend\" value=\"-3\"/></PARAMS>");

    TromboxelAudioProcessor p;
    setParam(p, "pbend", -4.0f);
    ASSERT_TRUE(p.loadPresetFile(file));
    EXPECT_FLOAT_EQ(getParam(p, "pbend"), 0.0f);
    // The live tree is checked apart from the raw value, since either of them could have kept the
    // old -4 or taken 5 or -3 from the file.
    EXPECT_DOUBLE_EQ((double)p.parameters.state.getChildWithProperty("id", "pbend").getProperty("value"),
                     0.0);
    EXPECT_FLOAT_EQ(getParam(p, "tune"), 2.0f);
}

TEST(Presets, SavedAndLoadedPresetPlaysTheSameSound)
{
    TempFolder temp;
    Harness a;
    for (const auto& [id, value] : {std::pair<const char*, float>{"fdMode", 0.0f},
                                    {"dlMix", 60.0f},
                                    {"stDrive", 18.0f},
                                    {"cutoff", 60.0f},
                                    {"attack", 30.0f}})
        setParam(a.processor(), id, value);
    const auto file = temp.get().getChildFile("Same.trbx");
    ASSERT_TRUE(a.processor().writePresetFile(file));

    Harness b;
    ASSERT_TRUE(b.processor().loadPresetFile(file));
    // Both are prepared once their parameters are in place, so they start from the same state:
    // slot gains, for instance, jump to their switches here instead of gliding towards them during
    // the note.
    b.processor().prepareToPlay(48000.0, 512);
    a.processor().prepareToPlay(48000.0, 512);
    const auto x = a.render(24000, noteAt(57, 100, 0, 12000));
    const auto y = b.render(24000, noteAt(57, 100, 0, 12000));
    // The tolerance leaves room for values that have been through the preset's text. ASSERT stops
    // at the first sample that differs, where EXPECT could report thousands.
    for (int i = 0; i < 24000; ++i)
        ASSERT_NEAR(x.getSample(1, i), y.getSample(1, i), 1e-4f) << i;
}
