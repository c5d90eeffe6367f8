// The editor's timer, zoom, skins and file drop.

#include "Resources.h"
#include "state/PresetLibrary.h"
#include "support/AudioFiles.h"
#include "support/EditorHarness.h"
#include "support/PresetFolders.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

using namespace EditorLayout;

namespace
{
juce::Image filled(int w, int h, juce::Colour c)
{
    // The image starts uncleared, so the clear below has to cover all of it.
    juce::Image image(juce::Image::ARGB, w, h, false);
    image.clear(image.getBounds(), c);
    return image;
}

// Returns void because ASSERT_TRUE leaves the function with a plain return, which a function with
// a result cannot do.
void writePng(const juce::File& file, const juce::Image& image)
{
    file.getParentDirectory().createDirectory();
    // A juce::FileOutputStream on an existing file writes after its present end, so an old file
    // has to go first or the old image would still be the one read.
    file.deleteFile();
    juce::FileOutputStream out(file);
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, out));
}

juce::File writeTone(const juce::File& file)
{
    // EXPECT, not ASSERT, because this function returns a value.
    EXPECT_TRUE(writeAudioFile(file, harmonicTone(220.0, 44100.0, 22050, 1), 44100.0));
    return file;
}

// The colour the background shows through at a point where the panel image is transparent.
juce::Colour backgroundAt(EditorHarness& h)
{
    // Scans row by row for the first fully transparent point; a half transparent one would mix the
    // panel's colour into the answer. The logo's area is left out because what is painted there
    // need not be the skin.
    const auto& base = h.editor().baseImage;
    for (int y = 0; y < base.getHeight(); ++y)
        for (int x = 0; x < base.getWidth(); ++x)
            if (base.getPixelAt(x, y).getAlpha() == 0 && !geo::logo.contains(x, y))
                return h.paintDesign().getPixelAt(x, y);
    // Reaching this line fails the test by itself; the empty colour only gives the caller
    // something to compare.
    ADD_FAILURE() << "the panel image is opaque everywhere: no skin can show";
    return {};
}
} // namespace

TEST(EditorLifecycle, MeterFallsToTheBottomInTwentyNineTicks)
{
    EditorHarness h;
    auto& ed = h.editor();
    h.processor().outputPeakLeft.store(1.0f);
    // This tick takes the peak over into the meter, so the fall starts from exactly 1 and the next
    // tick is the first of the 29.
    ed.timerCallback();
    EXPECT_EQ(ed.meterLevelLeft, 1.0f);
    h.processor().outputPeakLeft.store(0.0f);

    for (int tick = 1; tick <= 28; ++tick)
        ed.timerCallback();
    EXPECT_GT(ed.meterLevelLeft, 0.01f);
    ed.timerCallback();
    EXPECT_LT(ed.meterLevelLeft, 0.01f);

    // A new peak shows at once.
    h.processor().outputPeakLeft.store(0.5f);
    ed.timerCallback();
    EXPECT_EQ(ed.meterLevelLeft, 0.5f);
}

// Ticks are made by calling timerCallback by hand, so the counts are exact. The click starts the
// readout at 45, 44 ticks leave 1 and one more ends it; frameCounter reaches 45 from the same
// calls, which shows the click itself adds none.
TEST(EditorLifecycle, TuneReadoutLastsFortyFiveTicksAndTheLogoCountsEveryTick)
{
    EditorHarness h;
    auto& ed = h.editor();
    h.clickDesign(rTunePlus.getCentre());
    EXPECT_EQ(ed.tuneReadoutTicks, 45);
    for (int tick = 0; tick < 44; ++tick)
        ed.timerCallback();
    EXPECT_EQ(ed.tuneReadoutTicks, 1);
    ed.timerCallback();
    EXPECT_EQ(ed.tuneReadoutTicks, 0);
    EXPECT_EQ(ed.frameCounter, 45);
}

TEST(EditorLifecycle, LongNamesScrollWithPausesAtBothEnds)
{
    EditorHarness h;
    auto& ed = h.editor();
    h.processor().presetModified.store(false);
    h.processor().presetName = "A preset name that is much wider than the name bar can show";
    // The paint has to come before the read: the name was set directly on the processor, and the
    // width it overflows by is taken from nameScrollMax straight afterwards.
    h.paintDesign();
    const float max = ed.nameScrollMax;
    ASSERT_GT(max, 0.0f);

    for (int tick = 0; tick < 30; ++tick)
        ed.timerCallback();
    EXPECT_EQ(ed.nameScrollPos, 0.0f); // the first pause
    ed.timerCallback();
    EXPECT_EQ(ed.nameScrollPos, 0.5f);

    // Rounds up because the last step may be shorter. With a max of 40.3 it takes 81 steps, and
    // the last stops at 40.3 instead of 40.5. One step was made above, so the loop starts at 1 and
    // makes the other 80.
    const int toTheEnd = (int)std::ceil(max / 0.5f);
    for (int tick = 1; tick < toTheEnd; ++tick)
        ed.timerCallback();
    EXPECT_EQ(ed.nameScrollPos, max);
    // The direction turns on the tick that reaches the end, before the pause has run.
    EXPECT_EQ(ed.nameScrollDir, -1);
    for (int tick = 0; tick < 30; ++tick)
        ed.timerCallback();
    EXPECT_EQ(ed.nameScrollPos, max); // the pause at the end
    ed.timerCallback();
    EXPECT_EQ(ed.nameScrollPos, max - 0.5f);

    // A name that fits puts the scroll back to its start.
    h.processor().presetName = "Short";
    // Paint first, then tick, so that the tick works with the short name's measurements.
    h.paintDesign();
    ed.timerCallback();
    EXPECT_EQ(ed.nameScrollPos, 0.0f);
    EXPECT_EQ(ed.nameScrollDir, 1);
}

TEST(EditorLifecycle, OpensAtTheSavedZoomAndTheZoomMenuResizesIt)
{
    // Declared outside the block so the saved state outlives the processor and editor that made
    // it.
    juce::MemoryBlock state;
    {
        EditorHarness h;
        EXPECT_EQ(h.editor().getWidth(), 700);
        EXPECT_EQ(h.editor().getHeight(), 540);

        // The harness records the menu in h.menus instead of showing it, and the test answers it
        // by calling done with an item id.
        h.pressDesign({300, 300}, juce::ModifierKeys::rightButtonModifier);
        ASSERT_EQ(h.menus.size(), 1u);
        const auto& zoom = h.menus[0].menu;
        const char* texts[] = {"Zoom 50%", "Zoom 100%", "Zoom 200%", "Zoom 300%"};
        int i = 0;
        for (juce::PopupMenu::MenuItemIterator it(zoom); it.next(); ++i)
        {
            // Ids start at 1 because JUCE reports a dismissed menu as 0, the answer tried further
            // down.
            EXPECT_EQ(it.getItem().itemID, i + 1);
            EXPECT_EQ(it.getItem().text, texts[i]);
            EXPECT_EQ(it.getItem().isTicked, i == 1);
        }

        // Item 3 is 200%: 700 x 540 becomes 1400 x 1080. The scale is kept in the processor, which
        // is how it gets into the state saved below.
        h.menus[0].done(3);
        EXPECT_EQ(h.editor().getWidth(), 1400);
        EXPECT_EQ(h.editor().getHeight(), 1080);
        EXPECT_EQ(h.processor().guiScale.load(), 2.0f);

        // A dismissed menu changes nothing.
        h.pressDesign({300, 300}, juce::ModifierKeys::rightButtonModifier);
        h.menus.back().done(0);
        EXPECT_EQ(h.editor().getWidth(), 1400);
        h.processor().getStateInformation(state);
    }

    Harness fresh;
    // The state goes in before any editor exists, so the size checked next is the one the editor
    // opens with and not a later resize.
    fresh.processor().setStateInformation(state.getData(), (int)state.getSize());
    std::unique_ptr<juce::AudioProcessorEditor> editor(fresh.processor().createEditorIfNeeded());
    EXPECT_EQ(editor->getWidth(), 1400);
    EXPECT_EQ(editor->getHeight(), 1080);
    // An editor has to be deleted before the processor it belongs to.
    editor.reset();

    for (const auto& [zoom, w, hgt] : {std::tuple{0.5f, 350, 270}, std::tuple{3.0f, 2100, 1620}})
    {
        EditorHarness h(zoom);
        EXPECT_EQ(h.editor().getWidth(), w);
        EXPECT_EQ(h.editor().getHeight(), hgt);
    }
}

TEST(EditorLifecycle, SkinsComeFromTheUserFolderThenTheFactoryFolderThenTheBuiltInLook)
{
    // Declared before the harness, so the folders are in place when the editor opens and are
    // removed after it has closed.
    PresetFolders folders;
    EditorHarness h;
    auto& ed = h.editor();
    auto& p = h.processor();
    const auto builtIn = Resources::image("vst_design_base_BG_png");

    // Changes the skin as the editor expects to learn of it: the name first, then the generation
    // counter, then a tick that compares the counter with skinGenerationSeen. Raising the counter
    // before the name was set could announce the old skin.
    const auto apply = [&](const juce::String& name)
    {
        p.skin = name;
        p.skinGeneration.fetch_add(1);
        ed.timerCallback(); // the editor notices within one tick
    };

    // Empty: the built-in look, whatever the folders hold.
    writePng(folders.userSkins().getChildFile("Blue.png"), filled(700, 540, juce::Colours::blue));
    apply("");
    EXPECT_EQ(ed.backgroundImage.getPixelAt(5, 5), builtIn.getPixelAt(5, 5));

    // The user folder shadows the factory folder.
    writePng(folders.factorySkins().getChildFile("Blue.png"), filled(700, 540, juce::Colours::red));
    apply("Blue");
    EXPECT_EQ(ed.skinGenerationSeen, p.skinGeneration.load());
    EXPECT_EQ(backgroundAt(h), juce::Colour(juce::Colours::blue));

    // A user file that is no image lets the factory file of that name show.
    folders.userSkins().getChildFile("Red.png").replaceWithText("not an image");
    writePng(folders.factorySkins().getChildFile("Red.png"), filled(700, 540, juce::Colours::red));
    apply("Red");
    EXPECT_EQ(backgroundAt(h), juce::Colour(juce::Colours::red));

    // A small skin is stretched over the whole panel.
    juce::Image quarters(juce::Image::ARGB, 350, 270, false);
    // The left 175 of 350 columns are green and the rest yellow. Doubled to 700 x 540 the colours
    // meet at x 350.
    quarters.clear({0, 0, 175, 270}, juce::Colours::green);
    quarters.clear({175, 0, 175, 270}, juce::Colours::yellow);
    writePng(folders.factorySkins().getChildFile("Small.png"), quarters);
    apply("Small");
    const auto painted = h.paintDesign();
    // Both points lie near the bottom corners, at y 538, which a 270 tall image reaches only when
    // stretched.
    EXPECT_EQ(painted.getPixelAt(1, 538), juce::Colour(juce::Colours::green));
    EXPECT_EQ(painted.getPixelAt(698, 538), juce::Colour(juce::Colours::yellow));

    // A skin whose files are gone shows the built-in look and keeps its name.
    apply("Gone");
    // The previous skin was loaded, so this also shows that a missing file replaces the old
    // background and does not leave it standing.
    EXPECT_EQ(ed.backgroundImage.getPixelAt(5, 5), builtIn.getPixelAt(5, 5));
    // The name survives, so the skin is not lost from the user's settings because its file is
    // absent.
    EXPECT_EQ(p.skin, "Gone");

    // A folder named like the skin file is no skin.
    folders.userSkins().getChildFile("Dir.png").createDirectory();
    apply("Dir");
    EXPECT_EQ(ed.backgroundImage.getPixelAt(5, 5), builtIn.getPixelAt(5, 5));
}

TEST(EditorLifecycle, RestoringAStateWithAnotherSkinChangesTheBackgroundWithinOneTick)
{
    PresetFolders folders;
    writePng(folders.userSkins().getChildFile("Night.png"), filled(700, 540, juce::Colours::navy));

    juce::MemoryBlock state;
    {
        Harness other;
        // Only the name is needed here: no editor is open on this processor, and the name travels
        // in the state.
        other.processor().skin = "Night";
        other.processor().getStateInformation(state);
    }

    EditorHarness h;
    // Restored while the editor is already open. The test does not raise the generation itself, so
    // the restore has to make the change noticeable to the next tick.
    h.processor().setStateInformation(state.getData(), (int)state.getSize());
    h.editor().timerCallback();
    EXPECT_EQ(backgroundAt(h), juce::Colour(juce::Colours::navy));
}

TEST(EditorLifecycle, DroppedFilesLoadTheFirstAudioFileOnly)
{
    TempFolder folder;
    // The capital extension checks that case does not matter.
    const auto wav = writeTone(folder.get().getChildFile("Loud Tone.WAV"));
    const auto aiff = writeTone(folder.get().getChildFile("Other.aiff"));
    const auto text = folder.write("notes.txt", "hello");

    EditorHarness h;
    auto& ed = h.editor();
    auto& p = h.processor();

    EXPECT_TRUE(ed.isInterestedInFileDrag({wav.getFullPathName()}));
    EXPECT_FALSE(ed.isInterestedInFileDrag({text.getFullPathName()}));
    // One audio file among the dragged files is enough.
    EXPECT_TRUE(ed.isInterestedInFileDrag({text.getFullPathName(), aiff.getFullPathName()}));
    for (const char* extension : {".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a", ".FLAC"})
        EXPECT_TRUE(ed.isInterestedInFileDrag({"/somewhere/x" + juce::String(extension)})) << extension;

    ed.fileDragEnter({wav.getFullPathName()}, 10, 10);
    EXPECT_TRUE(ed.fileDragOver);
    ed.fileDragExit({wav.getFullPathName()});
    EXPECT_FALSE(ed.fileDragOver);

    // A text file first, then two audio files: the first audio file is the one loaded.
    ed.fileDragEnter({}, 0, 0);
    ed.nameScrollPos = 12.0f;
    ed.filesDropped({text.getFullPathName(), aiff.getFullPathName(), wav.getFullPathName()}, 10, 10);
    EXPECT_FALSE(ed.fileDragOver);
    EXPECT_EQ(p.sampleName, "Other");
    EXPECT_EQ(p.samplePath, aiff.getFullPathName());
    EXPECT_EQ(p.presetName, "Other");
    EXPECT_TRUE(p.presetModified.load());
    EXPECT_EQ(ed.nameScrollPos, 0.0f);
    // The same 30 tick pause a long name gets when it first appears.
    EXPECT_EQ(ed.nameScrollPause, 30);

    // The name bar then shows the sample's name followed by "*".
    juce::Image bar(juce::Image::ARGB, 700, 540, true);
    {
        juce::Graphics g(bar);
        // Draws the expected text by itself on a transparent image, with the editor's own
        // typeface, to serve as the reference for the painted bar.
        g.setFont(juce::Font(ed.determinationTypeface).withPointHeight(15.0f));
        g.setColour(juce::Colour(0xff04cf90));
        g.drawText("Other*", juce::Rectangle<int>(236, 40, 320, 28), juce::Justification::centred, false);
    }
    const auto painted = h.paintDesign();
    int same = 0, ink = 0;
    for (int y = 40; y < 68; ++y)
        for (int x = 236; x < 556; ++x)
            if (bar.getPixelAt(x, y).getAlpha() == 255)
            {
                // Only fully opaque text pixels are compared, since softer edge pixels blend with
                // whatever lies behind them. The ink count keeps the comparison from passing on an
                // empty drawing.
                ++ink;
                same += painted.getPixelAt(x, y) == bar.getPixelAt(x, y) ? 1 : 0;
            }
    EXPECT_GT(ink, 0);
    EXPECT_EQ(same, ink);

    // A dropped file that does not decode leaves the sample and the name, and the name bar says
    // it could not be loaded.
    p.presetName = "Kept";
    const auto broken = folder.write("Broken.wav", "RIFF but not really");
    ed.filesDropped({broken.getFullPathName()}, 0, 0);
    EXPECT_EQ(p.sampleName, "Other");
    EXPECT_EQ(p.presetName, "Kept");
    EXPECT_EQ(ed.nameBarText(), "could not load Broken.wav");
    // The file dialog's path has to end the same way as a drop.
    ed.loadSampleFromDialog(broken);
    EXPECT_EQ(p.presetName, "Kept");
    EXPECT_EQ(ed.nameBarText(), "could not load Broken.wav");
}

TEST(EditorLifecycle, ClosingTheEditorMidGestureEndsItAndReleasesTheHeldKey)
{
    struct Ends : juce::AudioProcessorParameter::Listener
    {
        int begun = 0, ended = 0;
        void parameterValueChanged(int, float) override {}
        // Picks the counter to raise by the flag, so a gesture left open shows as begun without
        // ended.
        void parameterGestureChanged(int, bool starting) override { (starting ? begun : ended) += 1; }
    };

    {
        EditorHarness h;
        Ends ends;
        auto* attack = h.processor().parameters.getParameter(ParamIds::attack);
        attack->addListener(&ends);
        // Presses on the attack track and never lets go; closing the editor has to send the
        // missing end, exactly once.
        h.pressDesign({faders[0].cross, 180});
        h.closeEditor();
        EXPECT_EQ(ends.begun, 1);
        EXPECT_EQ(ends.ended, 1);
        // The listener is declared after the harness and is destroyed first, so it has to be taken
        // off while the parameter still exists.
        attack->removeListener(&ends);
    }
    {
        EditorHarness h;
        // At y 490 the black keys have ended, so the press lands on white key 60.
        h.pressDesign({noteRect(60).getCentreX(), 490});
        ASSERT_TRUE(h.processor().keyboardState.isNoteOn(1, 60));
        h.closeEditor();
        EXPECT_FALSE(h.processor().keyboardState.isNoteOn(1, 60));
    }
    {
        // A menu answered after its editor has gone does nothing.
        EditorHarness h;
        h.pressDesign({300, 300}, juce::ModifierKeys::rightButtonModifier);
        ASSERT_EQ(h.menus.size(), 1u);
        // Copied out so that it can still be called after the editor has closed. With an editor
        // open, 3 would set the scale to 2; here it has to stay at 1.
        auto done = h.menus[0].done;
        h.closeEditor();
        done(3);
        EXPECT_EQ(h.processor().guiScale.load(), 1.0f);
    }
}
