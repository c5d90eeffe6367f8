// The preset menu and the dialogs behind it, read and answered without a screen.

#include "state/PresetFile.h"
#include "state/PresetLibrary.h"
#include "support/AudioFiles.h"
#include "support/EditorHarness.h"
#include "support/PresetFolders.h"
#include "support/TempFolder.h"
#include "support/WavChunks.h"

#include <gtest/gtest.h>

using namespace EditorLayout;

namespace
{
// One line per item: "id text", "---" for a separator, "[text]" opening a sub-menu's lines, "*"
// marking a ticked item.
juce::StringArray describe(const juce::PopupMenu& menu)
{
    juce::StringArray lines;
    for (juce::PopupMenu::MenuItemIterator it(menu); it.next();)
    {
        const auto& item = it.getItem();
        if (item.isSeparator)
            lines.add("---");
        else if (item.subMenu != nullptr)
        {
            lines.add("[" + item.text + "]");
            for (const auto& line : describe(*item.subMenu))
                lines.add("  " + line);
        }
        else
            lines.add(juce::String(item.itemID) + " " + item.text + (item.isTicked ? " *" : ""));
    }
    return lines;
}

// Writes a preset of the processor's current sound.
void writePreset(TromboxelAudioProcessor& p, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE(p.writePresetFile(file)) << file.getFullPathName();
}

const juce::StringArray topItems{"1 Load sample (wav/aif)...", "2 Save preset...",
                                 "4 Export sample with loop...", "3 Open preset folder", "---"};
} // namespace

TEST(EditorMenus, WithoutFactoryPresetsTheUserTreeFollowsTheFixedItems)
{
    for (const bool emptyFactoryFolder : {false, true})
    {
        PresetFolders folders;
        if (emptyFactoryFolder)
            folders.factory().getChildFile("Empty Bank").createDirectory();
        EditorHarness h;
        writePreset(h.processor(), folders.user().getChildFile("Mine.trbx"));
        writePreset(h.processor(), folders.user().getChildFile("Leads/Saw.trbx"));
        // A folder holding only sample copies is no bank.
        folders.user().getChildFile("Pads/Samples").createDirectory();

        auto expected = topItems;
        expected.addArray({"[Leads]", "  100 Saw", "101 Mine", "---", "[Skin]", "  59999 (Default) *"});
        EXPECT_EQ(describe(h.editor().buildPresetMenu()), expected)
            << (emptyFactoryFolder ? "empty factory" : "none");
    }
}

TEST(EditorMenus, IdsFollowThePresetListSoEachIdLoadsItsPosition)
{
    PresetFolders folders;
    EditorHarness h;
    auto& p = h.processor();
    for (const char* path : {"Bass/Deep.trbx", "Bass/acid.trbx", "Keys/Tine.trbx", "Lone.trbx"})
        writePreset(p, folders.factory().getChildFile(path));
    for (const char* path : {"zeta.trbx", "Alpha.trbx", "Kits/Samples/ignored.trbx", "Kits/Drums/Kick.trbx"})
        writePreset(p, folders.user().getChildFile(path));

    auto expected = topItems;
    expected.addArray({"[Factory]", "  [Bass]", "    100 acid", "    101 Deep", "  [Keys]", "    102 Tine",
                       "  103 Lone", "---", "[Kits]", "  [Drums]", "    104 Kick", "105 Alpha", "106 zeta",
                       "---", "[Skin]", "  59999 (Default) *"});
    const auto menu = h.editor().buildPresetMenu();
    EXPECT_EQ(describe(menu), expected);

    // The first user preset's id is 100 plus the number of factory presets.
    const auto list = p.buildPresetList();
    ASSERT_EQ(list.size(), 7);
    for (juce::PopupMenu::MenuItemIterator it(menu, true); it.next();)
    {
        const int id = it.getItem().itemID;
        if (id >= 100 && id < 59999)
        {
            EXPECT_EQ(juce::File(list[id - 100]).getFileNameWithoutExtension(), it.getItem().text);
        }
    }

    h.editor().nameScrollPos = 7.0f;
    h.editor().handlePresetMenuResult(104);
    EXPECT_EQ(p.presetName, "Kick");
    EXPECT_EQ(p.currentPresetIndex.load(), 4);
    EXPECT_EQ(p.presetFile, folders.user().getChildFile("Kits/Drums/Kick.trbx").getFullPathName());
    EXPECT_FALSE(p.presetModified.load());
    EXPECT_EQ(h.editor().nameScrollPos, 0.0f);

    h.editor().handlePresetMenuResult(101);
    EXPECT_EQ(p.presetName, "Deep");
    EXPECT_TRUE(p.presetFile.isEmpty()); // a factory preset is never overwritten by a plain save

    // A dismissed menu changes nothing.
    h.editor().handlePresetMenuResult(0);
    EXPECT_EQ(p.presetName, "Deep");
}

TEST(EditorMenus, SkinsAreListedOnceInNaturalOrderAndChoosingOneIsAnUnsavedChange)
{
    PresetFolders folders;
    const auto png = [](const juce::File& folder, const juce::String& name)
    {
        folder.createDirectory();
        juce::Image image(juce::Image::ARGB, 4, 4, true);
        juce::FileOutputStream out(folder.getChildFile(name + ".png"));
        juce::PNGImageFormat().writeImageToStream(image, out);
    };
    for (const char* name : {"skin10", "skin2", "Amber"})
        png(PresetLibrary::userSkinsDir(), name);
    for (const char* name : {"skin2", "Zinc"})
        png(PresetLibrary::factorySkinsDir(), name);

    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    p.presetModified.store(false);

    const auto lines = describe(ed.buildPresetMenu());
    const auto skinStart = lines.indexOf("[Skin]");
    ASSERT_GE(skinStart, 0);
    juce::StringArray skins(lines.begin() + skinStart + 1, lines.size() - skinStart - 1);
    // Listed once, in natural order: skin2 before skin10.
    EXPECT_EQ(skins, juce::StringArray({"  59999 (Default) *", "  60000 Amber", "  60001 skin2",
                                        "  60002 skin10", "  60003 Zinc"}));
    EXPECT_EQ(ed.skinNames, juce::StringArray({"Amber", "skin2", "skin10", "Zinc"}));

    const int generation = p.skinGeneration.load();
    const int skin2 = 60001;
    ed.handlePresetMenuResult(skin2);
    EXPECT_EQ(p.skin, "skin2");
    EXPECT_EQ(p.skinGeneration.load(), generation + 1);
    EXPECT_TRUE(p.presetModified.load()); // the save icon shows
    EXPECT_EQ(ed.skinGenerationSeen, p.skinGeneration.load());
    EXPECT_TRUE(describe(ed.buildPresetMenu()).contains("  " + juce::String(skin2) + " skin2 *"));

    // Out-of-range ids clamp to the last name; (Default) clears the skin.
    ed.handlePresetMenuResult(60000 + 999);
    EXPECT_EQ(p.skin, ed.skinNames[ed.skinNames.size() - 1]);
    ed.handlePresetMenuResult(59999);
    EXPECT_TRUE(p.skin.isEmpty());
    EXPECT_EQ(p.skinGeneration.load(), generation + 3);
}

TEST(EditorMenus, LoadSampleDialogLoadsTheChosenFileAndNamesIt)
{
    TempFolder folder;
    const auto file = folder.get().getChildFile("Warm Pad.wav");
    ASSERT_TRUE(writeAudioFile(file, harmonicTone(220.0, 44100.0, 22050, 2), 44100.0));

    EditorHarness h;
    auto& p = h.processor();
    p.samplePath = {};
    h.editor().handlePresetMenuResult(1);
    ASSERT_EQ(h.dialogs.size(), 1u);
    const auto& dialog = h.dialogs[0];
    EXPECT_EQ(dialog.title, "Load sample");
    // No sample file yet: the home folder, never the working directory.
    EXPECT_EQ(dialog.initial, juce::File::getSpecialLocation(juce::File::userHomeDirectory));
    EXPECT_EQ(dialog.patterns, "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg;*.m4a");
    EXPECT_EQ(dialog.flags,
              juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles);

    // Cancelled: nothing changes.
    const auto name = p.presetName;
    dialog.done(juce::File());
    EXPECT_EQ(p.presetName, name);
    dialog.done(folder.get()); // a folder is no sample
    EXPECT_EQ(p.presetName, name);

    dialog.done(file);
    EXPECT_EQ(p.sampleName, "Warm Pad");
    EXPECT_EQ(p.presetName, "Warm Pad");
    EXPECT_TRUE(p.presetModified.load());

    // The next dialog opens where the last sample came from; a sample whose folder is gone, or a
    // path that is no path (from a state someone sent), opens the home folder again.
    const std::pair<juce::String, juce::File> starts[] = {
        {file.getFullPathName(), folder.get()},
        {folder.get().getChildFile("gone/Old.wav").getFullPathName(),
         juce::File::getSpecialLocation(juce::File::userHomeDirectory)},
        {"relative/Take.wav", juce::File::getSpecialLocation(juce::File::userHomeDirectory)}};
    for (const auto& [samplePath, expected] : starts)
    {
        p.samplePath = samplePath;
        h.editor().handlePresetMenuResult(1);
        EXPECT_EQ(h.dialogs.back().initial, expected) << samplePath;
    }
}

TEST(EditorMenus, SaveDialogStartsInTheUserFolderWithTheSoundsName)
{
    PresetFolders folders;
    EditorHarness h;
    auto& p = h.processor();
    writePreset(p, folders.user().getChildFile("Leads/Saw.trbx"));

    struct Case
    {
        const char* presetName;
        juce::String presetFile;
        juce::File expected;
    };
    const Case cases[] = {
        {TromboxelAudioProcessor::initialPresetName, {}, folders.user().getChildFile("preset.trbx")},
        {"Warm Pad", {}, folders.user().getChildFile("Warm Pad.trbx")},
        // A factory preset has no file of the user's: its name in the user folder.
        {"Bass - Deep", {}, folders.user().getChildFile("Bass - Deep.trbx")},
        {"a/b:c?", {}, folders.user().getChildFile("abc.trbx")},
        {"  ", {}, folders.user().getChildFile("preset.trbx")},
        // A user preset is proposed where it lies, under its own name.
        {"Saw", folders.user().getChildFile("Leads/Saw.trbx").getFullPathName(),
         folders.user().getChildFile("Leads/Saw.trbx")},
        // A preset file outside the user tree, or one whose folder is gone, is not.
        {"Elsewhere", folders.root.get().getChildFile("Elsewhere.trbx").getFullPathName(),
         folders.user().getChildFile("Elsewhere.trbx")},
        {"Gone", folders.user().getChildFile("Old/Gone.trbx").getFullPathName(),
         folders.user().getChildFile("Gone.trbx")},
    };
    for (const auto& c : cases)
    {
        p.presetName = c.presetName;
        p.presetFile = c.presetFile;
        h.editor().handlePresetMenuResult(2);
        ASSERT_FALSE(h.dialogs.empty());
        const auto& dialog = h.dialogs.back();
        EXPECT_EQ(dialog.initial, c.expected) << c.presetName;
        EXPECT_EQ(dialog.title, "Save preset");
        EXPECT_EQ(dialog.patterns, "*.trbx");
        // Files can be selected, so that clicking one in the framework's browser fills in its name.
        EXPECT_EQ(dialog.flags, juce::FileBrowserComponent::saveMode |
                                    juce::FileBrowserComponent::canSelectFiles |
                                    juce::FileBrowserComponent::warnAboutOverwriting);
    }
}

TEST(EditorMenus, SavedNamesGetThePresetExtension)
{
    TempFolder folder;
    const auto& f = folder.get();
    const std::pair<const char*, const char*> names[] = {
        {"My Piano", "My Piano.trbx"}, {"My.Piano", "My.Piano.trbx"},
        {"Lead.trbx", "Lead.trbx"},    {"Bass.TRBX", "Bass.trbx"},
        {"Pad.Trbx", "Pad.trbx"},      {"Keys.trbx.bak", "Keys.trbx.bak.trbx"}};
    for (const auto& [typed, written] : names)
        EXPECT_EQ(PresetFile::withPresetExtension(f.getChildFile(typed)), f.getChildFile(written)) << typed;
}

TEST(EditorMenus, SaveDialogAddsTheExtensionAndAsksBeforeReplacingAnotherFile)
{
    PresetFolders folders;
    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    const auto existing = folders.root.write("Documents/Tromboxel Presets/Piano.trbx", "the old preset");

    auto saveAs = [&](const juce::File& chosen)
    {
        p.presetFile = {};
        p.presetModified.store(true);
        ed.handlePresetMenuResult(2);
        h.dialogs.back().done(chosen);
    };

    // A new name: written at once, with the extension, and it is the current preset now.
    saveAs(folders.user().getChildFile("My Piano"));
    const auto written = folders.user().getChildFile("My Piano.trbx");
    EXPECT_TRUE(written.existsAsFile());
    EXPECT_FALSE(folders.user().getChildFile("My Piano").exists());
    EXPECT_TRUE(h.replaceQuestions.empty());
    EXPECT_EQ(p.presetName, "My Piano");
    EXPECT_EQ(p.presetFile, written.getFullPathName());
    EXPECT_FALSE(p.presetModified.load());
    EXPECT_TRUE(p.buildPresetList().contains(written.getFullPathName()));

    // "Piano" names the existing "Piano.trbx", which the dialog never saw: asked first.
    for (const bool replace : {false, true})
    {
        saveAs(folders.user().getChildFile("Piano"));
        ASSERT_EQ(h.replaceQuestions.size(), 1u);
        EXPECT_EQ(h.replaceQuestions[0].existing, existing);
        EXPECT_EQ(existing.loadFileAsString(), "the old preset"); // nothing written before the answer
        h.replaceQuestions[0].answer(replace);
        h.replaceQuestions.clear();
        if (!replace)
        {
            EXPECT_EQ(existing.loadFileAsString(), "the old preset");
            EXPECT_TRUE(p.presetFile.isEmpty());
            EXPECT_TRUE(p.presetModified.load());
        }
        else
        {
            EXPECT_TRUE(PresetFile::readPresetTree(existing).isValid());
            EXPECT_EQ(p.presetFile, existing.getFullPathName());
            EXPECT_FALSE(p.presetModified.load());
        }
    }

    // "Piano.trbx" chosen in the dialog: the framework's dialog asked already, kdialog did not.
    existing.replaceWithText("the old preset");
    ed.fileDialogAsksBeforeOverwriting = false;
    saveAs(existing);
    ASSERT_EQ(h.replaceQuestions.size(), 1u);
    h.replaceQuestions[0].answer(false);
    h.replaceQuestions.clear();
    EXPECT_EQ(existing.loadFileAsString(), "the old preset");

    ed.fileDialogAsksBeforeOverwriting = true;
    saveAs(existing);
    EXPECT_TRUE(h.replaceQuestions.empty());
    EXPECT_TRUE(PresetFile::readPresetTree(existing).isValid());

    // An answer that comes after the editor has gone does nothing.
    existing.replaceWithText("the old preset");
    saveAs(folders.user().getChildFile("Piano"));
    ASSERT_EQ(h.replaceQuestions.size(), 1u);
    auto lateAnswer = h.replaceQuestions[0].answer;
    h.closeEditor();
    lateAnswer(true);
    EXPECT_EQ(existing.loadFileAsString(), "the old preset");
}

TEST(EditorMenus, AFailedSaveChangesNothingAndTheSaveIconOverwritesWithoutAsking)
{
    PresetFolders folders;
    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    p.presetFile = {};
    p.presetModified.store(true);

    // No current user preset: the save icon asks where to save.
    h.pressDesign(rSaveIcon.getCentre());
    h.releaseDesign(rSaveIcon.getCentre());
    ASSERT_EQ(h.dialogs.size(), 1u);
    EXPECT_EQ(h.dialogs[0].title, "Save preset");

    // A save into a folder that cannot exist (its parent is a file) changes nothing but says so.
    const auto blocker = folders.root.write("blocker", "a file, not a folder");
    h.dialogs[0].done(blocker.getChildFile("x.trbx"));
    EXPECT_TRUE(p.presetModified.load());
    EXPECT_TRUE(p.presetFile.isEmpty());
    EXPECT_EQ(ed.nameBarNotice, "could not save the preset");
    EXPECT_GT(ed.nameBarNoticeTicks, 0);

    ed.handlePresetMenuResult(2);
    ASSERT_EQ(h.dialogs.size(), 2u);
    ed.nameScrollPos = 9.0f;
    h.dialogs[1].done(folders.user().getChildFile("My Sound"));
    const auto chosen = folders.user().getChildFile("My Sound.trbx");
    EXPECT_TRUE(chosen.existsAsFile());
    EXPECT_EQ(p.presetName, "My Sound");
    EXPECT_EQ(p.presetFile, chosen.getFullPathName());
    EXPECT_FALSE(p.presetModified.load());
    EXPECT_EQ(ed.nameScrollPos, 0.0f);

    // With a current user preset, the save icon overwrites it: no dialog, no question.
    setParam(p, "release", 1234.0f);
    ASSERT_TRUE(p.presetModified.load());
    chosen.replaceWithText("stale");
    h.pressDesign(rSaveIcon.getCentre());
    h.releaseDesign(rSaveIcon.getCentre());
    EXPECT_EQ(h.dialogs.size(), 2u);
    EXPECT_TRUE(h.replaceQuestions.empty());
    const auto tree = PresetFile::readPresetTree(chosen);
    ASSERT_TRUE(tree.isValid());
    EXPECT_FLOAT_EQ((float)tree.getChildWithProperty("id", "release").getProperty("value"), 1234.0f);
    EXPECT_FALSE(p.presetModified.load());
}

// The state a host restores comes from whoever shared the song: the file it names as its preset
// is not the user's preset unless it is one, and the save icon writes over nothing else unasked.
TEST(EditorMenus, TheSaveIconNeverOverwritesAFileAStateNamesOutsideTheUserPresets)
{
    PresetFolders folders;
    EditorHarness h;
    auto& p = h.processor();
    folders.user().createDirectory();
    const auto document = folders.root.write("Documents/thesis.odt", "years of work");
    const auto notAPreset = folders.root.write("Documents/Tromboxel Presets/notes.txt", "my notes");
    const auto upperCase = folders.root.write("Documents/Tromboxel Presets/Loud.TRBX", "not listed");

    for (const auto& named : {document, notAPreset, upperCase})
    {
        // A state that says it came from that file and differs from it.
        TromboxelAudioProcessor sender;
        sender.presetName = "Nice Pad";
        sender.presetFile = named.getFullPathName();
        sender.presetModified.store(true);
        juce::MemoryBlock state;
        sender.getStateInformation(state);
        p.setStateInformation(state.getData(), (int)state.getSize());
        ASSERT_EQ(p.presetFile, named.getFullPathName());
        ASSERT_TRUE(p.presetModified.load());

        const auto before = named.loadFileAsString();
        const auto dialogsBefore = h.dialogs.size();
        h.pressDesign(rSaveIcon.getCentre());
        h.releaseDesign(rSaveIcon.getCentre());
        EXPECT_TRUE(named.loadFileAsString() == before) << named.getFullPathName() << " was written over";
        // It asks where to save instead, proposing a preset in the user folder.
        ASSERT_EQ(h.dialogs.size(), dialogsBefore + 1) << named.getFullPathName();
        const auto proposed = h.dialogs.back().initial;
        EXPECT_TRUE(proposed.isAChildOf(folders.user())) << proposed.getFullPathName();
        EXPECT_EQ(proposed.getFileExtension(), ".trbx");
        EXPECT_TRUE(h.replaceQuestions.empty());
    }
}

TEST(EditorMenus, ExportDialogWritesTheSampleWithItsLoopAndSaysHowItWent)
{
    PresetFolders folders;
    TempFolder folder;
    const auto sample = folder.get().getChildFile("Cello A2.wav");
    ASSERT_TRUE(writeAudioFile(sample, harmonicTone(110.0, 44100.0, 66150, 2), 44100.0));

    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    p.loadSampleFile(sample);
    ASSERT_GT(p.loopLength, 0);

    ed.handlePresetMenuResult(4);
    ASSERT_EQ(h.dialogs.size(), 1u);
    const auto& dialog = h.dialogs[0];
    EXPECT_EQ(dialog.title, "Export sample with loop");
    EXPECT_EQ(dialog.initial, folders.user().getParentDirectory().getChildFile("Cello A2.wav"));
    EXPECT_EQ(dialog.patterns, "*.wav");
    EXPECT_EQ(dialog.flags, juce::FileBrowserComponent::saveMode |
                                juce::FileBrowserComponent::canSelectFiles |
                                juce::FileBrowserComponent::warnAboutOverwriting);

    // Cancelled: nothing is written, nothing is said.
    dialog.done(juce::File());
    EXPECT_EQ(ed.nameBarNoticeTicks, 0);

    // A name without an extension becomes a WAV file; the name bar says the loop went with it.
    const auto chosen = folder.get().getChildFile("for the sampler");
    const bool modified = p.presetModified.load();
    dialog.done(chosen);
    const auto written = chosen.withFileExtension("wav");
    const auto wav = readWavChunks(written);
    ASSERT_TRUE(wav.has_value());
    ASSERT_TRUE(wav->smpl.has_value());
    ASSERT_EQ(wav->smpl->loops.size(), 1u);
    EXPECT_EQ((int)wav->smpl->loops[0].start, p.loopStart - p.sampleStart);
    EXPECT_EQ(ed.nameBarNotice, "sample exported with its loop");
    EXPECT_GT(ed.nameBarNoticeTicks, 0);
    EXPECT_EQ(p.presetModified.load(), modified); // exporting changes nothing of the sound

    // The notice shows for a while and then gives the name bar back.
    for (int tick = 0; tick < 200; ++tick)
        ed.timerCallback();
    EXPECT_EQ(ed.nameBarNoticeTicks, 0);

    // "for the sampler" again: its ".wav" exists now, so the export asks first, and a no keeps it.
    ASSERT_TRUE(written.replaceWithText("the sampler's copy"));
    ed.handlePresetMenuResult(4);
    h.dialogs.back().done(chosen);
    ASSERT_EQ(h.replaceQuestions.size(), 1u);
    EXPECT_EQ(h.replaceQuestions[0].existing, written);
    ed.nameBarNoticeTicks = 0;
    h.replaceQuestions[0].answer(false);
    EXPECT_EQ(written.loadFileAsString(), "the sampler's copy");
    EXPECT_EQ(ed.nameBarNoticeTicks, 0);

    // A sample without a loop goes out whole, and the name bar says so; a failed write says that.
    const auto blip = folder.get().getChildFile("blip.wav");
    ASSERT_TRUE(writeAudioFile(blip, harmonicTone(220.0, 44100.0, 11025, 1), 44100.0));
    p.loadSampleFile(blip);
    ASSERT_EQ(p.loopLength, 0);
    EXPECT_EQ(ed.exportSample(folder.get().getChildFile("blip-out.wav")),
              TromboxelAudioProcessor::ExportOutcome::withoutLoop);
    EXPECT_EQ(ed.nameBarNotice, "sample exported - it has no loop");
    EXPECT_EQ(ed.exportSample(folder.get().getChildFile("missing/x.wav")),
              TromboxelAudioProcessor::ExportOutcome::failed);
    EXPECT_EQ(ed.nameBarNotice, "could not export the sample");
}

// In the framework's own file browser, a click on an existing preset puts its name in the name
// box only when the dialog may select files; save mode alone leaves the proposed name there.
TEST(EditorMenus, ClickingAPresetInTheFrameworksSaveBrowserTakesItsName)
{
    PresetFolders folders;
    EditorHarness h;
    writePreset(h.processor(), folders.user().getChildFile("Deep Bass.trbx"));
    const auto clicked = folders.user().getChildFile("Deep Bass.trbx");
    h.processor().presetFile = {};
    h.processor().presetName = "Something New";
    h.editor().handlePresetMenuResult(2);
    const auto dialog = h.dialogs.back();

    for (const int flags : {dialog.flags, (int)juce::FileBrowserComponent::saveMode})
    {
        juce::WildcardFileFilter filter(dialog.patterns, "*", {});
        juce::FileBrowserComponent browser(flags, dialog.initial, &filter, nullptr);
        auto* list = browser.getDisplayComponent();
        ASSERT_NE(list, nullptr);
        // The folder is read on the browser's own thread.
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (list->directoryContentsList.isStillLoading() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep(5);
        ASSERT_FALSE(list->directoryContentsList.isStillLoading());
        EXPECT_EQ(browser.getSelectedFile(0), folders.user().getChildFile("Something New.trbx"));

        list->setSelectedFile(clicked);
        EXPECT_EQ(browser.getSelectedFile(0) == clicked, flags == dialog.flags) << flags;
    }
}
