// The mouse on a real editor: synthesised events, counted gestures, notes on the keyboard state.

#include "support/EditorHarness.h"
#include "support/PresetFolders.h"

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
    PresetFolders folders;
    EditorHarness h;
    auto& p = h.processor();
    const auto file = folders.user().getChildFile("Mine.trbx");

    p.presetFile = file.getFullPathName();
    p.presetModified.store(false);
    h.pressDesign(rSaveIcon.getCentre());
    EXPECT_FALSE(file.existsAsFile());
    h.releaseDesign(rSaveIcon.getCentre());

    p.presetModified.store(true);
    h.pressDesign(rSaveIcon.getCentre());
    EXPECT_TRUE(file.existsAsFile()); // saved on the press, over the current preset, no dialog
    EXPECT_TRUE(h.dialogs.empty());
    EXPECT_FALSE(p.presetModified.load());
    h.releaseDesign(rSaveIcon.getCentre());
}

//==============================================================================
namespace
{
juce::Point<int> thumbOf(TromboxelAudioProcessor& p, int index)
{
    const auto& f = faders[(size_t)index];
    const int t = thumbPosition(f, normalised(p, f.id));
    return f.horizontal ? juce::Point<int>{t, f.cross} : juce::Point<int>{f.cross, t};
}

void tick(TromboxelEditor& ed, int n)
{
    for (int i = 0; i < n; ++i)
        ed.timerCallback();
}

const juce::ModifierKeys shift{juce::ModifierKeys::shiftModifier};

int differences(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += a.getPixelAt(x, y) != b.getPixelAt(x, y) ? 1 : 0;
    return n;
}
} // namespace

// A notch moves a fader a fiftieth of its travel (a tenth of that with Shift); a burst of wheel
// movement is one gesture, ended by the timer once the wheel rests.
TEST(EditorWheel, FadersMoveBySmallStepsInOneGesturePerBurst)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    GestureCounter gestures(p);
    setNormalised(p, ParamIds::rvSize, 0.5f);
    const auto at = thumbOf(p, 12);

    h.wheelDesign(at, 1.0f);
    EXPECT_NEAR(normalised(p, ParamIds::rvSize), 0.52f, 1e-5f);
    h.wheelDesign(at, 2.0f);
    EXPECT_NEAR(normalised(p, ParamIds::rvSize), 0.56f, 1e-5f);
    h.wheelDesign(at, -1.0f, shift);
    EXPECT_NEAR(normalised(p, ParamIds::rvSize), 0.558f, 1e-5f);
    EXPECT_EQ(gestures.open(), 1);
    EXPECT_EQ(gestures.completed(ParamIds::rvSize), 0);

    tick(ed, 7);
    EXPECT_EQ(gestures.open(), 1) << "the wheel has rested only 7 ticks";
    h.wheelDesign(at, 1.0f); // still the same burst
    tick(ed, 8);
    EXPECT_EQ(gestures.open(), 0);
    EXPECT_EQ(gestures.completed(ParamIds::rvSize), 1);

    // The ends hold; the glide fader, lying down, moves the same way.
    setNormalised(p, ParamIds::rvSize, 0.99f);
    h.wheelDesign(thumbOf(p, 12), 3.0f);
    EXPECT_EQ(normalised(p, ParamIds::rvSize), 1.0f);
    setNormalised(p, ParamIds::glide, 0.0f);
    h.wheelDesign(thumbOf(p, 23), -1.0f); // moving to another control ends the first gesture
    EXPECT_EQ(normalised(p, ParamIds::glide), 0.0f);
    h.wheelDesign(thumbOf(p, 23), 1.0f);
    EXPECT_NEAR(normalised(p, ParamIds::glide), 0.02f, 1e-5f);
    EXPECT_EQ(gestures.completed(ParamIds::rvSize), 2);
    EXPECT_EQ(gestures.open(), 1);

    // A click begins its own gesture: the wheel's ends first.
    h.clickDesign(rSmash.getCentre());
    EXPECT_EQ(gestures.completed(ParamIds::glide), 1);
    EXPECT_EQ(gestures.open(), 0);

    // Off the controls the wheel changes nothing.
    for (const auto point : {juce::Point<int>{10, 10}, rMono.getCentre(), geo::presetBar.getCentre()})
        h.wheelDesign(point, 1.0f);
    EXPECT_EQ(gestures.open(), 0);
    EXPECT_EQ(gestures.totalCompleted(), 4);
    EXPECT_FALSE(gestures.unbalanced);

    // Closing the window in the middle of a burst leaves no gesture open.
    h.wheelDesign(thumbOf(p, 0), 1.0f);
    EXPECT_EQ(gestures.open(), 1);
    h.closeEditor();
    EXPECT_EQ(gestures.open(), 0);
    EXPECT_FALSE(gestures.unbalanced);
}

TEST(EditorWheel, EnvelopePointsAndTheTuneMoveToo)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    GestureCounter gestures(p);
    for (const char* id : {ParamIds::attack, ParamIds::decay, ParamIds::sustain, ParamIds::release})
        setNormalised(p, id, 0.5f);

    int sx, sy, ax, ay, dx, susY, sex, rx;
    ed.getEnvPoints(sx, sy, ax, ay, dx, susY, sex, rx);
    const auto screen = geo::envScreen.getPosition();
    h.wheelDesign(screen + juce::Point<int>(ax, ay), 1.0f);
    EXPECT_NEAR(normalised(p, ParamIds::attack), 0.52f, 1e-5f);
    h.wheelDesign(screen + juce::Point<int>(sex, susY), -1.0f);
    EXPECT_NEAR(normalised(p, ParamIds::sustain), 0.48f, 1e-5f);
    h.wheelDesign(screen + juce::Point<int>(rx, sy), 1.0f);
    EXPECT_NEAR(normalised(p, ParamIds::release), 0.52f, 1e-5f);
    EXPECT_NEAR(normalised(p, ParamIds::decay), 0.5f, 1e-6f);

    // The tune: a semitone a notch, a cent with Shift; a touchpad's halves add up.
    setParam(p, ParamIds::tune, 0.0f);
    h.wheelDesign(rTunePlus.getCentre(), 2.0f);
    EXPECT_NEAR(real(p, ParamIds::tune), 2.0f, 1e-4f);
    h.wheelDesign(rTuneMinus.getCentre(), -1.0f, shift);
    EXPECT_NEAR(real(p, ParamIds::tune), 1.99f, 1e-4f);
    h.wheelDesign(rTuneMinus.getCentre(), 0.5f);
    EXPECT_NEAR(real(p, ParamIds::tune), 1.99f, 1e-4f);
    h.wheelDesign(rTuneMinus.getCentre(), 0.5f);
    EXPECT_NEAR(real(p, ParamIds::tune), 2.99f, 1e-4f);
    EXPECT_EQ(ed.tuneReadoutTicks, 45);
    setParam(p, ParamIds::tune, 47.5f);
    h.wheelDesign(rTunePlus.getCentre(), 3.0f);
    EXPECT_NEAR(real(p, ParamIds::tune), 48.0f, 1e-4f);

    tick(ed, 8);
    EXPECT_EQ(gestures.completed(ParamIds::attack), 1);
    EXPECT_EQ(gestures.completed(ParamIds::sustain), 1);
    EXPECT_EQ(gestures.completed(ParamIds::release), 1);
    EXPECT_EQ(gestures.completed(ParamIds::tune), 1);
    EXPECT_EQ(gestures.open(), 0);
    EXPECT_FALSE(gestures.unbalanced);
}

// The double click comes after the second click's release, as the framework sends it: the clicks
// did what clicks do, the double click returns the fader to its default in a gesture of its own.
TEST(EditorDoubleClick, ReturnsAFaderOrAnEnvelopePointToItsDefault)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    GestureCounter gestures(p);

    for (const int index : {0, 12, 21, 22, 23})
    {
        const auto* id = faders[(size_t)index].id;
        setNormalised(p, id, 0.2f);
        h.doubleClickDesign(thumbOf(p, index));
        EXPECT_FLOAT_EQ(normalised(p, id), p.parameters.getParameter(id)->getDefaultValue()) << id;
        EXPECT_EQ(gestures.completed(id), 3) << id << ": two clicks and the reset";
    }
    EXPECT_FLOAT_EQ(real(p, ParamIds::rvSize), 60.0f);
    EXPECT_FLOAT_EQ(real(p, ParamIds::cutoff), 100.0f);

    // The decay point moves decay and sustain: both come back.
    for (const char* id : {ParamIds::attack, ParamIds::decay, ParamIds::sustain, ParamIds::release})
        setNormalised(p, id, 0.9f);
    int sx, sy, ax, ay, dx, susY, sex, rx;
    ed.getEnvPoints(sx, sy, ax, ay, dx, susY, sex, rx);
    h.doubleClickDesign(geo::envScreen.getPosition() + juce::Point<int>(dx, susY));
    EXPECT_FLOAT_EQ(real(p, ParamIds::decay), 180.0f);
    EXPECT_FLOAT_EQ(real(p, ParamIds::sustain), 80.0f);
    EXPECT_FLOAT_EQ(normalised(p, ParamIds::attack), 0.9f);
    ed.getEnvPoints(sx, sy, ax, ay, dx, susY, sex, rx);
    h.doubleClickDesign(geo::envScreen.getPosition() + juce::Point<int>(ax, ay));
    EXPECT_FLOAT_EQ(real(p, ParamIds::attack), 4.0f);

    // SYNC keeps its meaning: two flips, back where it was, not its default.
    setNormalised(p, ParamIds::dlSync, 1.0f);
    h.doubleClickDesign(rSyncDl.getCentre());
    EXPECT_EQ(normalised(p, ParamIds::dlSync), 1.0f);
    EXPECT_EQ(gestures.completed(ParamIds::dlSync), 2);

    EXPECT_EQ(gestures.open(), 0);
    EXPECT_FALSE(gestures.unbalanced);
}

//==============================================================================
namespace
{
// Note-ons and note-offs as the audio thread receives them through the keyboard state.
class NoteCounter : private juce::MidiKeyboardState::Listener
{
public:
    explicit NoteCounter(juce::MidiKeyboardState& s)
        : state(s)
    {
        state.addListener(this);
    }
    ~NoteCounter() override { state.removeListener(this); }

    std::vector<int> ons, offs;

private:
    void handleNoteOn(juce::MidiKeyboardState*, int, int note, float) override { ons.push_back(note); }
    void handleNoteOff(juce::MidiKeyboardState*, int, int note, float) override { offs.push_back(note); }

    juce::MidiKeyboardState& state;
};
} // namespace

// A D G held is a C-major chord from middle C, lit on the panel's keyboard; the key repeat does
// not start a note again; every key that comes up ends its note.
TEST(EditorKeys, TheComputerKeyboardPlaysChordsThroughTheKeyboardState)
{
    EditorHarness h;
    auto& p = h.processor();
    auto& ed = h.editor();
    NoteCounter notes(p.keyboardState);
    EXPECT_TRUE(ed.getWantsKeyboardFocus());
    EXPECT_TRUE(ed.getMouseClickGrabsKeyboardFocus());

    const auto before = h.paintDesign();
    for (const int key : {'A', 'D', 'G'})
        h.keyDown(key);
    EXPECT_EQ(heldNotes(p), (juce::Array<int>{60, 64, 67}));
    const auto held = h.paintDesign();
    for (const int note : {60, 64, 67})
        EXPECT_GT(differences(before, held, noteRect(note)), 0) << note;

    for (int i = 0; i < 5; ++i)
        h.keyRepeat('D');
    EXPECT_EQ(notes.ons, (std::vector<int>{60, 64, 67}));

    h.keyUp('D');
    EXPECT_EQ(heldNotes(p), (juce::Array<int>{60, 67}));
    EXPECT_EQ(notes.offs, std::vector<int>{64});

    // Z: an octave down for the next keys, the held ones sound on.
    h.keyDown('Z');
    h.keyUp('Z');
    h.keyDown('K');
    EXPECT_EQ(heldNotes(p), (juce::Array<int>{60, 67}));
    h.keyDown('W');
    EXPECT_EQ(heldNotes(p), (juce::Array<int>{49, 60, 67}));
    h.keyUp('A');
    EXPECT_EQ(heldNotes(p), (juce::Array<int>{49, 60, 67})) << "K holds C4 too";
    h.keyUp('K');
    h.keyUp('G');
    h.keyUp('W');
    EXPECT_TRUE(heldNotes(p).isEmpty());

    // Shortcuts and keys that play nothing go on to the window or the host.
    EXPECT_FALSE(ed.keyPressed(juce::KeyPress('A', juce::ModifierKeys::ctrlModifier, 'a')));
    EXPECT_FALSE(ed.keyPressed(juce::KeyPress('Q', {}, 'q')));
    EXPECT_FALSE(ed.keyPressed(juce::KeyPress(juce::KeyPress::spaceKey, {}, ' ')));
    EXPECT_TRUE(heldNotes(p).isEmpty());
    // Except Tab, which would move the focus off the panel and silence the keys.
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress(juce::KeyPress::tabKey)));
    EXPECT_TRUE(ed.keyPressed(juce::KeyPress(juce::KeyPress::tabKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ(notes.ons.size(), notes.offs.size());
}

TEST(EditorKeys, LosingTheFocusOrTheWindowReleasesEveryNoteTheKeysHold)
{
    EditorHarness h;
    auto& p = h.processor();
    for (const int key : {'A', 'E', 'G'})
        h.keyDown(key);
    EXPECT_EQ(heldNotes(p).size(), 3);

    // The keys come up while another window has the focus: this editor never hears of it.
    h.editor().focusLost(juce::Component::focusChangedByMouseClick);
    EXPECT_TRUE(heldNotes(p).isEmpty());
    h.keysDown.clear();
    h.editor().keyStateChanged(false);
    EXPECT_TRUE(heldNotes(p).isEmpty());

    // Back, the same keys play again; closing the window releases them too.
    h.keyDown('A');
    h.keyDown('S');
    EXPECT_EQ(heldNotes(p), (juce::Array<int>{60, 62}));
    h.closeEditor();
    EXPECT_TRUE(heldNotes(p).isEmpty());
}

// A saved zoom too big for the screen opens at the largest that fits; the saved choice stays for
// a bigger screen, and a menu choice is fitted the same way.
TEST(EditorZoom, TheWindowNeverOutgrowsTheScreen)
{
    EditorHarness h(2.0f);
    auto& ed = h.editor();
    auto& p = h.processor();
    EXPECT_EQ(ed.getWidth(), 1400) << "no screen known: the saved zoom";

    juce::Rectangle<int> screen{0, 0, 1920, 1040};
    ed.usableScreenArea = [&] { return screen; };
    ed.fitToScreen();
    EXPECT_EQ(ed.getScale(), 1.0f);
    EXPECT_EQ(ed.getWidth(), 700);
    EXPECT_EQ(ed.getHeight(), 540);
    EXPECT_EQ(p.guiScale.load(), 2.0f);

    screen = {0, 0, 2560, 1440};
    ed.fitToScreen();
    EXPECT_EQ(ed.getScale(), 2.0f);

    ed.handleZoomMenuResult(4); // 300 %
    EXPECT_EQ(p.guiScale.load(), 3.0f);
    EXPECT_EQ(ed.getScale(), 2.0f);
    EXPECT_EQ(ed.getHeight(), 1080);
    screen = {0, 0, 3840, 2160};
    ed.fitToScreen();
    EXPECT_EQ(ed.getScale(), 3.0f);
    EXPECT_EQ(ed.getHeight(), 1620);
}
