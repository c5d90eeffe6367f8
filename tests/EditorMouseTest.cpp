// The mouse on a real editor: synthesised events, counted gestures, notes on the keyboard state.

#include "support/EditorHarness.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <map>

using namespace EditorLayout;

namespace
{
// Counts host gestures per parameter and checks they always come in begin/end pairs.
class GestureCounter : private juce::AudioProcessorParameter::Listener
{
public:
    // Registers on every parameter and keeps a reference to the processor. A test must declare the
    // counter after its EditorHarness, so that it is destroyed first and can still unregister.
    explicit GestureCounter(TromboxelAudioProcessor& p)
        : processor(p)
    {
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
    }

    ~GestureCounter() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
    }

    // Completed gestures of the parameter with this id.
    int completed(const char* id) const
    {
        // find() rather than [] keeps the method const. An id whose gesture has never ended has no
        // entry and reads as 0.
        const auto found = ends.find(id);
        return found == ends.end() ? 0 : found->second;
    }

    int totalCompleted() const
    {
        int n = 0;
        for (const auto& [id, count] : ends)
            n += count;
        return n;
    }

    // Gestures begun and not yet ended, over all parameters.
    int open() const { return openCount; }
    // Latches: once any parameter sees a second begin before its end, or an end without a begin,
    // this stays true for the rest of the test, even if the counts even out later.
    bool unbalanced = false;

private:
    // Value changes are ignored, so a parameter set without a gesture leaves every count alone.
    void parameterValueChanged(int, float) override {}

    // The per-parameter count may only go 0, 1, 0. A begin that makes it 2 or an end that makes it
    // -1 marks the run unbalanced. A gesture is counted as completed at its end, so one still held
    // shows in open() but not in completed().
    void parameterGestureChanged(int index, bool starting) override
    {
        const auto id = idOf(index);
        if (starting)
        {
            ++openCount;
            // [] creates a missing entry as 0, so the first begin of a parameter gives 1 and
            // passes.
            unbalanced |= ++openPerParameter[id] > 1;
        }
        else
        {
            --openCount;
            unbalanced |= --openPerParameter[id] < 0;
            ++ends[id];
        }
    }

    juce::String idOf(int index) const
    {
        // The listener callback gives only an index, so it is turned into the parameter's ID here.
        // This needs every parameter of the processor to be an AudioProcessorParameterWithID.
        return dynamic_cast<juce::AudioProcessorParameterWithID*>(processor.getParameters()[index])->paramID;
    }

    TromboxelAudioProcessor& processor;
    std::map<juce::String, int> ends, openPerParameter;
    int openCount = 0;
};

// The value on the host's 0 to 1 scale, whatever the parameter's own range is. For the value in
// its own units use real().
float normalised(TromboxelAudioProcessor& p, const char* id)
{
    return p.parameters.getParameter(id)->getValue();
}

// Sets up a value without beginning or ending a gesture, so a GestureCounter already listening
// does not count it.
void setNormalised(TromboxelAudioProcessor& p, const char* id, float v)
{
    p.parameters.getParameter(id)->setValueNotifyingHost(v);
}

// The value in the parameter's own units, for example semitones for the tune.
float real(TromboxelAudioProcessor& p, const char* id)
{
    return p.parameters.getRawParameterValue(id)->load();
}

// Collects the notes held on any of the 16 MIDI channels (mask 0xffff) in ascending order.
// Comparing the whole array shows both that the expected note sounds and that no other one does.
juce::Array<int> heldNotes(TromboxelAudioProcessor& p)
{
    juce::Array<int> notes;
    for (int n = 0; n < 128; ++n)
        if (p.keyboardState.isNoteOnForChannels(0xffff, n))
            notes.add(n);
    return notes;
}

const juce::ModifierKeys rightButton{juce::ModifierKeys::rightButtonModifier};
} // namespace

TEST(EditorMouse, PopupClickOpensTheZoomMenuWithoutTouchingAControl)
{
    EditorHarness h;
    GestureCounter gestures(h.processor());
    const float before = normalised(h.processor(), ParamIds::attack);

    h.pressDesign({198, 210}, rightButton);
    h.releaseDesign({198, 210}, rightButton);

    EXPECT_EQ(normalised(h.processor(), ParamIds::attack), before);
    EXPECT_EQ(gestures.totalCompleted(), 0);
    // The harness records the menu in its list, so exactly one entry shows that press and release
    // together opened it once.
    ASSERT_EQ(h.menus.size(), 1u);
    EXPECT_EQ(h.menus[0].menu.getNumItems(), 4);
}

TEST(EditorMouse, FadersJumpToTheClickAndHoldAtTheirEnds)
{
    EditorHarness h;
    auto& p = h.processor();
    GestureCounter gestures(p);
    const auto& attack = faders[0];
    setNormalised(p, ParamIds::attack, 1.0f);

    // A press far below the thumb jumps there: (216 - 200) / 89.
    h.pressDesign({attack.cross, 200});
    // The thumb's travel is 89 pixels ending at y = 216, where the value is 0. Here (216 - 200) /
    // 89 is about 0.18.
    EXPECT_NEAR(normalised(p, ParamIds::attack), 16.0f / 89.0f, 1e-6f);
    EXPECT_EQ(h.editor().draggedFader, 0);

    // Once grabbed, the fader follows only the pointer's height. At y = 100 the formula gives 116
    // / 89, about 1.3, which is held at 1; y = 300 below gives a negative value, held at 0.
    h.dragToDesign({attack.cross + 30, 100}); // beyond the top, and off to the side
    EXPECT_EQ(normalised(p, ParamIds::attack), 1.0f);
    h.dragToDesign({attack.cross, 300});
    EXPECT_EQ(normalised(p, ParamIds::attack), 0.0f);
    h.dragToDesign({attack.cross, 172});
    // (216 - 172) / 89 is about 0.49, so after running past both ends the fader follows the
    // pointer again with no offset left over.
    EXPECT_NEAR(normalised(p, ParamIds::attack), 44.0f / 89.0f, 1e-6f);
    EXPECT_EQ(gestures.open(), 1); // one gesture from press to release
    h.releaseDesign({attack.cross, 172});

    EXPECT_EQ(gestures.completed(ParamIds::attack), 1);
    EXPECT_EQ(gestures.open(), 0);
    EXPECT_EQ(h.editor().draggedFader, -1);

    // The horizontal glide fader maps left to right.
    h.pressDesign({119 + 47 / 2, 214});
    // The integer division puts the click 23 pixels into a 47 pixel track that starts at x = 119,
    // hence 23 / 47 and not exactly one half.
    EXPECT_NEAR(normalised(p, ParamIds::glide), 23.0f / 47.0f, 1e-6f);
    h.releaseDesign({119 + 47 / 2, 214});
    EXPECT_FALSE(gestures.unbalanced);
}

TEST(EditorMouse, SwitchesSetOrFlipInsideOneGesture)
{
    EditorHarness h;
    auto& p = h.processor();
    GestureCounter gestures(p);

    // MONO when already mono sets it again, still as a complete gesture.
    setNormalised(p, ParamIds::mono, 1.0f);
    h.clickDesign(rMono.getCentre());
    EXPECT_EQ(normalised(p, ParamIds::mono), 1.0f);
    EXPECT_EQ(gestures.completed(ParamIds::mono), 1);
    // MONO and POLY share one parameter, as do the two fdMode buttons below. Each button sets its
    // own end of the range.
    h.clickDesign(rPoly.getCentre());
    EXPECT_EQ(normalised(p, ParamIds::mono), 0.0f);
    h.clickDesign(rDouble.getCentre());
    EXPECT_EQ(normalised(p, ParamIds::fdMode), 1.0f);
    h.clickDesign(rFlange.getCentre());
    EXPECT_EQ(normalised(p, ParamIds::fdMode), 0.0f);

    // A double click on SYNC is two flips: it ends where it started.
    const float sync = normalised(p, ParamIds::dlSync);
    h.clickDesign(rSyncDl.getCentre());
    EXPECT_NE(normalised(p, ParamIds::dlSync), sync);
    h.clickDesign(rSyncDl.getCentre());
    EXPECT_EQ(normalised(p, ParamIds::dlSync), sync);
    EXPECT_EQ(gestures.completed(ParamIds::dlSync), 2);

    // Each of these switches has one parameter that flips between 0 and 1. The expected value is
    // worked out from the state before the press, so the defaults may differ or change.
    const std::pair<juce::Point<int>, const char*> flips[] = {
        {rSyncWb.getCentre(), ParamIds::wbSync},      {rAllFx.getCentre(), ParamIds::allFx},
        {rVelocity.getCentre(), ParamIds::velOn},     {rInfGlyph.getCentre(), ParamIds::infLoop},
        {rSmash.getCentre(), ParamIds::mbOn},         {powers[0].r.getCentre(), ParamIds::fdPower},
        {powers[1].r.getCentre(), ParamIds::dlPower}, {powers[2].r.getCentre(), ParamIds::rvPower},
        {powers[3].r.getCentre(), ParamIds::wbPower}, {powers[4].r.getCentre(), ParamIds::stPower},
    };
    for (const auto& [point, id] : flips)
    {
        const float before = normalised(p, id);
        h.pressDesign(point);
        // Checked between press and release, since these switches act at once, unlike the
        // momentary buttons.
        EXPECT_EQ(normalised(p, id), before > 0.5f ? 0.0f : 1.0f) << id; // on the press
        h.releaseDesign(point);
        EXPECT_EQ(gestures.completed(id), 1) << id;
    }
    EXPECT_EQ(gestures.open(), 0);
    EXPECT_FALSE(gestures.unbalanced);
}

TEST(EditorMouse, MomentaryButtonsActOnlyOnReleaseOverTheSameControl)
{
    EditorHarness h;
    auto& ed = h.editor();

    // PRESETS released elsewhere opens nothing; released on it opens the menu at the button.
    h.pressDesign(rPresets.getCentre());
    // pressedButton holds the index of the momentary button that is down, 0 for PRESETS, and -1
    // when none is.
    EXPECT_EQ(ed.pressedButton, 0);
    h.releaseDesign({300, 300});
    EXPECT_TRUE(h.menus.empty());
    EXPECT_EQ(ed.pressedButton, -1);

    h.clickDesign(rPresets.getCentre());
    ASSERT_EQ(h.menus.size(), 1u);
    EXPECT_EQ(h.menus[0].options.getTargetScreenArea(), ed.localAreaToGlobal(rPresets));

    // The previous arrow released over the next arrow does nothing.
    const int before = h.processor().currentPresetIndex.load();
    const auto name = h.processor().presetName;
    h.pressDesign(rArrowUp.getCentre());
    h.releaseDesign(rArrowDown.getCentre());
    EXPECT_EQ(h.processor().currentPresetIndex.load(), before);
    EXPECT_EQ(h.processor().presetName, name);
}

TEST(EditorMouse, TuneButtonsStepBySemitonesOrCentsWithShift)
{
    EditorHarness h;
    auto& p = h.processor();
    GestureCounter gestures(p);
    auto* tune = p.parameters.getParameter(ParamIds::tune);
    // Converts semitones to the 0 to 1 scale the parameter expects. It opens no gesture, so only
    // the clicks enter the count at the end.
    const auto setTune = [&](float semitones)
    { tune->setValueNotifyingHost(tune->convertTo0to1(semitones)); };

    setTune(47.5f);
    // A full step from 47.5 would reach 48.5; the value stops at the upper limit of 48, and the
    // second click leaves it there.
    h.clickDesign(rTunePlus.getCentre());
    EXPECT_NEAR(real(p, ParamIds::tune), 48.0f, 1e-4f);
    // Each tune step starts the readout with this many ticks.
    EXPECT_EQ(h.editor().tuneReadoutTicks, 45);
    h.clickDesign(rTunePlus.getCentre());
    EXPECT_NEAR(real(p, ParamIds::tune), 48.0f, 1e-4f);

    setTune(0.0f);
    // With shift a step is 0.01 semitone, one cent. The next plain click takes a whole semitone
    // from there, -0.01 to -1.01, so the cents are kept and not rounded away.
    h.clickDesign(rTuneMinus.getCentre(), juce::ModifierKeys::shiftModifier);
    EXPECT_NEAR(real(p, ParamIds::tune), -0.01f, 1e-4f);
    h.clickDesign(rTuneMinus.getCentre());
    EXPECT_NEAR(real(p, ParamIds::tune), -1.01f, 1e-4f);

    // The press shows the button down; the step waits for the release.
    h.pressDesign(rTunePlus.getCentre());
    EXPECT_EQ(h.editor().pressedButton, 4);
    EXPECT_NEAR(real(p, ParamIds::tune), -1.01f, 1e-4f);
    h.releaseDesign(rTunePlus.getCentre());
    EXPECT_NEAR(real(p, ParamIds::tune), -0.01f, 1e-4f);

    // Five clicks, five gestures: the click at the upper limit counts too, although it did not
    // change the value.
    EXPECT_EQ(gestures.completed(ParamIds::tune), 5);
    EXPECT_FALSE(gestures.unbalanced);
}

TEST(EditorMouse, EnvelopePointsDragTheirParameters)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    GestureCounter gestures(p);
    for (const char* id : {ParamIds::attack, ParamIds::decay, ParamIds::sustain, ParamIds::release})
        setNormalised(p, id, 0.5f);

    // Returns the point in design coordinates, in the order attack, decay, sustain, release that
    // envDragPoint also uses. getEnvPoints gives positions relative to the envelope screen, so its
    // corner is added. Call it again after each drag, because the points move with their
    // parameters.
    const auto pointAt = [&](int index)
    {
        int sx, sy, ax, ay, dx, susY, sex, rx;
        ed.getEnvPoints(sx, sy, ax, ay, dx, susY, sex, rx);
        const juce::Point<int> points[] = {{ax, ay}, {dx, susY}, {sex, susY}, {rx, sy}};
        return geo::envScreen.getPosition() + points[index];
    };

    // The decay point moves decay and sustain together.
    auto start = pointAt(1);
    const float attackBefore = normalised(p, ParamIds::attack);
    h.pressDesign(start);
    EXPECT_EQ(ed.envDragPoint, 1);
    h.dragToDesign(start + juce::Point<int>(8, 13));
    const int attackX = pointAt(0).x - geo::envScreen.getX();
    // Decay is measured from the attack point: 4 pixels of offset, then 32 pixels for the full
    // range. Dragging 8 pixels right therefore adds about 0.25. The tolerance covers rounding to
    // whole pixels.
    EXPECT_NEAR(normalised(p, ParamIds::decay),
                (float)(start.x + 8 - geo::envScreen.getX() - attackX - 4) / 32.0f, 0.02f);
    // Sustain runs downwards over 65 pixels, starting 4 below the top of the screen, so 13 pixels
    // lower takes off about 0.2.
    EXPECT_NEAR(normalised(p, ParamIds::sustain),
                1.0f - (float)(start.y + 13 - geo::envScreen.getY() - 4) / 65.0f, 0.02f);
    EXPECT_EQ(normalised(p, ParamIds::attack), attackBefore);
    h.releaseDesign(start + juce::Point<int>(8, 13));
    EXPECT_EQ(gestures.completed(ParamIds::decay), 1);
    EXPECT_EQ(gestures.completed(ParamIds::sustain), 1);

    // The sustain point moves only sustain, up to full.
    const float decayBefore = normalised(p, ParamIds::decay);
    start = pointAt(2);
    h.pressDesign(start);
    // The 20 pixels sideways are there to show that this point ignores horizontal movement; decay
    // must stay exactly as it was.
    h.dragToDesign({start.x + 20, geo::envScreen.getY()});
    EXPECT_EQ(normalised(p, ParamIds::sustain), 1.0f);
    EXPECT_EQ(normalised(p, ParamIds::decay), decayBefore);
    h.releaseDesign({start.x + 20, geo::envScreen.getY()});

    // The release point dragged to the far right gives release 1.
    start = pointAt(3);
    h.pressDesign(start);
    h.dragToDesign({geo::envScreen.getRight() + 50, start.y});
    EXPECT_EQ(normalised(p, ParamIds::release), 1.0f);
    h.releaseDesign({geo::envScreen.getRight() + 50, start.y});

    // The attack point dragged to the far left gives attack 0.
    start = pointAt(0);
    h.pressDesign(start);
    h.dragToDesign({0, start.y});
    EXPECT_EQ(normalised(p, ParamIds::attack), 0.0f);
    h.releaseDesign({0, start.y});

    // Sustain has two gestures, one from the decay point, which moves it too, and one from its own
    // point.
    EXPECT_EQ(gestures.completed(ParamIds::sustain), 2);
    EXPECT_EQ(gestures.completed(ParamIds::release), 1);
    EXPECT_EQ(gestures.completed(ParamIds::attack), 1);
    EXPECT_EQ(gestures.open(), 0);
    EXPECT_FALSE(gestures.unbalanced);
    EXPECT_EQ(ed.envDragPoint, -1);
}

TEST(EditorMouse, KeyboardGlidePlaysOneKeyAtATimeAndLeavesNothingHanging)
{
    EditorHarness h;
    auto& p = h.processor();
    // A height of 490 lies on the white part of the keys, below the black ones; the black key
    // further down is reached at 460.
    const auto whiteCentre = [](int note) { return juce::Point<int>(noteRect(note).getCentreX(), 490); };

    h.pressDesign(whiteCentre(48));
    EXPECT_EQ(heldNotes(p), juce::Array<int>({48}));

    h.dragToDesign(whiteCentre(48) + juce::Point<int>(3, 0)); // same key: nothing new
    EXPECT_EQ(heldNotes(p), juce::Array<int>({48}));
    // The list holds only the new note, so the old one was released as the pointer crossed over.
    h.dragToDesign(whiteCentre(50));
    EXPECT_EQ(heldNotes(p), juce::Array<int>({50}));
    h.dragToDesign({noteRect(51).getCentreX(), 460}); // the black key E flat
    EXPECT_EQ(heldNotes(p), juce::Array<int>({51}));

    // Below the keyboard the note stops and nothing plays until the pointer comes back.
    h.dragToDesign({noteRect(52).getCentreX(), 520});
    EXPECT_TRUE(heldNotes(p).isEmpty());
    h.dragToDesign(whiteCentre(55));
    EXPECT_EQ(heldNotes(p), juce::Array<int>({55}));

    h.releaseDesign(whiteCentre(55));
    EXPECT_TRUE(heldNotes(p).isEmpty());
    EXPECT_EQ(h.editor().activeNote, -1);
}

TEST(EditorMouse, NoSequenceOfPressesDragsAndReleasesLeavesANoteOrGestureOpen)
{
    EditorHarness h;
    auto& p = h.processor();
    GestureCounter gestures(p);
    // A fixed seed gives the same sequence on every run, so a failing round can be repeated.
    juce::Random random(3);

    for (int round = 0; round < 300; ++round)
    {
        const juce::Point<int> at{random.nextInt(700), random.nextInt(540)};
        h.pressDesign(at);
        // Zero to three drags; the start value is drawn once, so the number is fixed before the
        // loop runs.
        for (int d = random.nextInt(4); d > 0; --d)
            h.dragToDesign({random.nextInt(700), random.nextInt(540)});
        h.releaseDesign({random.nextInt(700), random.nextInt(540)});

        // ASSERT stops at the first bad round. Going on would blame later presses for a note or
        // gesture left over from this one.
        ASSERT_TRUE(heldNotes(p).isEmpty()) << "after a press at " << at.toString();
        ASSERT_EQ(gestures.open(), 0) << "after a press at " << at.toString();
        // Drops whatever the round opened without answering it, so the dialogs' callbacks never
        // run here.
        h.menus.clear();
        h.dialogs.clear();
    }
    EXPECT_FALSE(gestures.unbalanced);
}

TEST(EditorMouse, HoverFollowsThePointerWithAHandOverControls)
{
    EditorHarness h;
    auto& ed = h.editor();

    h.moveToDesign(rMono.getCentre());
    EXPECT_EQ(ed.hoveredControl, Control::mono);
    EXPECT_EQ(ed.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::PointingHandCursor));

    h.moveToDesign({620, 470}); // the logo: hover only, plain arrow
    EXPECT_EQ(ed.hoveredControl, Control::logo);
    EXPECT_EQ(ed.getMouseCursor(), juce::MouseCursor(juce::MouseCursor::NormalCursor));

    h.moveToDesign({noteRect(60).getCentreX(), 490});
    EXPECT_EQ(ed.hoveredControl, Control::keyboard);
    // activeNote follows the pointer while hovering as well, so it does not mean that a note is
    // sounding; only the keyboard state tells that.
    EXPECT_EQ(ed.activeNote, 60);
    EXPECT_TRUE(heldNotes(h.processor()).isEmpty()); // hovering plays nothing

    h.exit();
    EXPECT_EQ(ed.hoveredControl, -1);
    EXPECT_EQ(ed.activeNote, -1);

    // A click on the logo changes nothing.
    GestureCounter gestures(h.processor());
    h.clickDesign({620, 470});
    EXPECT_EQ(gestures.totalCompleted(), 0);
    EXPECT_TRUE(h.menus.empty());
}

TEST(EditorMouse, SaveIconSavesOnThePressOnlyWhileAChangeIsUnsaved)
{
    TempFolder folder;
    EditorHarness h;
    auto& p = h.processor();
    const auto file = folder.get().getChildFile("Mine.trbx");

    // Only the path is set and no file exists yet, so the file's existence below shows exactly
    // when a save was made.
    p.presetFile = file.getFullPathName();
    p.presetModified.store(false);
    h.pressDesign(rSaveIcon.getCentre());
    EXPECT_FALSE(file.existsAsFile());
    h.releaseDesign(rSaveIcon.getCentre());

    p.presetModified.store(true);
    h.pressDesign(rSaveIcon.getCentre());
    EXPECT_TRUE(file.existsAsFile()); // saved on the press, over the current preset, no dialog
    EXPECT_TRUE(h.dialogs.empty());
    // A successful save clears the flag, which puts the icon back to doing nothing on the next
    // press.
    EXPECT_FALSE(p.presetModified.load());
    h.releaseDesign(rSaveIcon.getCentre());
}
