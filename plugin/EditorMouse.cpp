// The mouse: every handler turns the event into a design point first and then speaks only of
// control ids. Every parameter change is made inside a host gesture.

#include "PluginEditor.h"

using namespace EditorLayout;

namespace
{
// The order must follow the control ids from Control::envAttack to Control::envRelease, because
// the handlers index this table with hit - Control::envAttack.
const char* const envPointParams[] = {ParamIds::attack, ParamIds::decay, ParamIds::sustain,
                                      ParamIds::release};

// For changes that are complete in one step, such as switches and the tune buttons. Drags and the
// wheel open and close their gestures themselves, since theirs span several events. The value is
// the normalised 0 to 1 one, not the parameter's own unit.
void setInGesture(juce::RangedAudioParameter* p, float normalised)
{
    p->beginChangeGesture();
    p->setValueNotifyingHost(normalised);
    p->endChangeGesture();
}

void flip(juce::RangedAudioParameter* p)
{
    // Decides from what the panel shows, not from the raw value: a shown value above 0.5 goes to
    // 0, and anything else, 0.5 included, goes to 1.
    setInGesture(p, shownValue(p->getValue(), p->getDefaultValue()) > 0.5f ? 0.0f : 1.0f);
}
} // namespace

// Starts a note for the mouse on channel 1. release() has to use the same channel and note number,
// or the key stays down in the keyboard state.
void TromboxelEditor::press(int note)
{
    processorRef.keyboardState.noteOn(1, note, 0.9f);
}

void TromboxelEditor::release(int note)
{
    processorRef.keyboardState.noteOff(1, note, 0.0f);
}

void TromboxelEditor::mouseMove(const juce::MouseEvent& e)
{
    const auto p = toDesign(e.getPosition(), scale);
    const int hit = controlAt(p);
    // -1 stands for no key, both here and in activeNote.
    const int note = hit == Control::keyboard ? keyboardNoteAt(p) : -1;
    // Moves within one control or one key end here, so the panel is repainted only when the
    // highlight changes.
    if (hit == hoveredControl && note == activeNote)
        return;

    hoveredControl = hit;
    activeNote = note;
    // These two are tracked as hovered but keep the normal cursor.
    const bool hoverOnly = hit == Control::logo || hit == Control::tuner;
    setMouseCursor(hit >= 0 && !hoverOnly ? juce::MouseCursor::PointingHandCursor
                                          : juce::MouseCursor::NormalCursor);
    repaint();
}

void TromboxelEditor::mouseExit(const juce::MouseEvent&)
{
    hoveredControl = -1;
    // While the mouse holds a key, activeNote is the sounding note, and mouseUp needs it to send
    // the note-off. Only a mere hover is forgotten here.
    if (!keyboardHeld)
        activeNote = -1;
    repaint();
}

void TromboxelEditor::mouseDown(const juce::MouseEvent& e)
{
    // Returns before any drag state is set, so the drag and release that follow a popup click find
    // nothing to act on.
    if (e.mods.isPopupMenu())
    {
        showZoomMenu();
        return;
    }

    // A click starts a gesture of its own.
    endWheelGesture();

    const auto p = toDesign(e.getPosition(), scale);
    const int hit = controlAt(p);

    if (hit >= Control::envAttack && hit <= Control::envRelease)
    {
        // The point's index, 0 for attack up to 3 for release, also selects the case in mouseDrag.
        // Pressing a point changes no value yet; only dragging does.
        envDragPoint = hit - Control::envAttack;
        envDragParam = param(envPointParams[envDragPoint]);
        // The decay point moves in two directions, across for decay and up or down for sustain, so
        // it holds two parameters and needs a gesture on both.
        envDragParam2 = hit == Control::envDecay ? param(ParamIds::sustain) : nullptr;
        envDragParam->beginChangeGesture();
        if (envDragParam2 != nullptr)
            envDragParam2->beginChangeGesture();
    }
    else if (hit >= Control::firstFader && hit <= Control::lastFader)
    {
        // Fader ids serve directly as indices into faders, while the power ids below are first
        // made relative to firstPower.
        const auto& f = faders[(size_t)hit];
        draggedFader = hit;
        draggedParam = param(f.id);
        // This gesture stays open until mouseUp, so the jump to the pressed position and the whole
        // drag reach the host as one edit.
        draggedParam->beginChangeGesture();
        draggedParam->setValueNotifyingHost(faderValueAt(f, p));
    }
    else if (hit >= Control::firstPower && hit <= Control::lastPower)
    {
        flip(param(powers[(size_t)(hit - Control::firstPower)].id));
    }
    else
    {
        // Switches act on the press. The five cases that set pressedButton only note which button
        // is down; mouseUp carries out the action if the pointer is still on it.
        switch (hit)
        {
            case Control::mono:
                setInGesture(param(ParamIds::mono), 1.0f);
                break;
            case Control::poly:
                setInGesture(param(ParamIds::mono), 0.0f);
                break;
            case Control::flange:
                setInGesture(param(ParamIds::fdMode), 0.0f);
                break;
            case Control::doubler:
                setInGesture(param(ParamIds::fdMode), 1.0f);
                break;
            case Control::syncDelay:
                flip(param(ParamIds::dlSync));
                break;
            case Control::syncWobble:
                flip(param(ParamIds::wbSync));
                break;
            case Control::allFx:
                flip(param(ParamIds::allFx));
                break;
            case Control::velocity:
                flip(param(ParamIds::velOn));
                break;
            case Control::infinity:
                flip(param(ParamIds::infLoop));
                break;
            case Control::smash:
                flip(param(ParamIds::mbOn));
                break;
            case Control::presets:
                pressedButton = 0;
                break;
            case Control::arrowUp:
                pressedButton = 1;
                break;
            case Control::arrowDown:
                pressedButton = 2;
                break;
            case Control::tuneMinus:
                pressedButton = 3;
                break;
            case Control::tunePlus:
                pressedButton = 4;
                break;
            case Control::saveIcon:
                saveCurrentPreset();
                break;
            case Control::keyboard:
                // Set even if no key lies under the pointer, so that a glide can begin from there.
                keyboardHeld = true;
                activeNote = keyboardNoteAt(p);
                if (activeNote >= 0)
                    press(activeNote);
                break;
            default:
                break;
        }
    }

    repaint();
}

void TromboxelEditor::mouseDrag(const juce::MouseEvent& e)
{
    const auto p = toDesign(e.getPosition(), scale);

    if (envDragPoint >= 0)
    {
        int startX, startY, attackX, attackY, decayX, sustainY, sustainEndX, releaseX;
        // Read anew for each event, because the points shift as the values change: decay is
        // measured from wherever the attack point now stands. The pointer is made relative to the
        // envelope screen to match.
        getEnvPoints(startX, startY, attackX, attackY, decayX, sustainY, sustainEndX, releaseX);
        const float hx = (float)(p.x - geo::envScreen.getX()), hy = (float)(p.y - geo::envScreen.getY());
        const float h = (float)geo::envScreen.getHeight();
        // The pointer may leave the envelope screen during a drag, so the result is held within 0
        // to 1.
        const auto set = [](juce::RangedAudioParameter* param, float v)
        { param->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, v)); };
        // Full sustain lies 4 units below the top of the screen and zero 6 units above its bottom:
        // hy = 4 gives 1, hy = h - 6 gives 0.
        const float sustainValue = 1.0f - (hy - 4.0f) / (h - 10.0f);

        switch (envDragPoint)
        {
            // With startX at 10, a pointer at 14 gives 0, at 29 gives 0.5 and at 44 gives 1. Decay
            // and release work alike from their own origins, over 32 units instead of 30.
            case 0:
                set(envDragParam, (hx - (float)startX - 4.0f) / 30.0f);
                break;
            case 1:
                set(envDragParam, (hx - (float)attackX - 4.0f) / 32.0f);
                set(envDragParam2, sustainValue);
                break;
            case 2:
                set(envDragParam, sustainValue);
                break;
            case 3:
                set(envDragParam, (hx - (float)sustainEndX - 4.0f) / 32.0f);
                break;
            default:
                break;
        }
        repaint();
        return;
    }

    if (draggedFader >= 0)
    {
        // Goes by the fader that was pressed, not the control under the pointer, so the drag
        // continues when the pointer strays off it.
        draggedParam->setValueNotifyingHost(faderValueAt(faders[(size_t)draggedFader], p));
        repaint();
        return;
    }

    // A glide over the keyboard: each new key releases the previous one. Off the keyboard nothing
    // plays until the pointer comes back.
    if (keyboardHeld)
    {
        const int note = keyboardNoteAt(p);
        // Without this, every small movement within a key would strike its note again.
        if (note == activeNote)
            return;
        if (activeNote >= 0)
            release(activeNote);
        activeNote = note;
        if (note >= 0)
            press(note);
        repaint();
    }
}

void TromboxelEditor::mouseUp(const juce::MouseEvent& e)
{
    // The end of the press closes whatever mouseDown opened. Each begun gesture must get its end,
    // or the host goes on regarding the parameter as being touched.
    if (envDragPoint >= 0)
    {
        envDragParam->endChangeGesture();
        if (envDragParam2 != nullptr)
            envDragParam2->endChangeGesture();
        envDragParam = envDragParam2 = nullptr;
        envDragPoint = -1;
    }

    if (draggedFader >= 0)
    {
        draggedParam->endChangeGesture();
        draggedParam = nullptr;
        draggedFader = -1;
    }

    if (keyboardHeld)
    {
        if (activeNote >= 0)
            release(activeNote);
        activeNote = -1;
        keyboardHeld = false;
    }

    if (pressedButton >= 0)
    {
        const int pressed = pressedButton;
        pressedButton = -1;
        // Releasing elsewhere cancels the click: the control under the pointer must be the one
        // that was pressed.
        const int hit = controlAt(toDesign(e.getPosition(), scale));

        if (pressed == 0 && hit == Control::presets)
        {
            showPresetMenu();
        }
        else if ((pressed == 1 && hit == Control::arrowUp) || (pressed == 2 && hit == Control::arrowDown))
        {
            if (processorRef.stepPreset(pressed == 1 ? -1 : 1))
            {
                applySkin();
                restartNameScroll();
            }
        }
        else if ((pressed == 3 && hit == Control::tuneMinus) || (pressed == 4 && hit == Control::tunePlus))
        {
            auto* tune = param(ParamIds::tune);
            const float step = e.mods.isShiftDown() ? 0.01f : 1.0f;
            // The step is taken in the parameter's own unit and then converted back. Minus at 3
            // gives 2, or 2.99 with Shift; plus at 47.5 stops at 48.
            const float x = tune->convertFrom0to1(shownValue(ParamIds::tune));
            const float target = juce::jlimit(-48.0f, 48.0f, pressed == 3 ? x - step : x + step);
            setInGesture(tune, tune->convertTo0to1(target));
            tuneReadoutTicks = 45;
        }
    }

    repaint();
}

//==============================================================================
void TromboxelEditor::beginWheelGesture(juce::RangedAudioParameter* p)
{
    // Further notches on the same parameter join the gesture that is already open.
    if (p == wheelParam)
        return;
    endWheelGesture();
    wheelParam = p;
    // A fraction of a notch left over from an earlier gesture must not count towards this one.
    tuneWheelNotches = 0.0f;
    wheelParam->beginChangeGesture();
}

// Does nothing if no wheel gesture is open, so callers need not check first.
void TromboxelEditor::endWheelGesture()
{
    if (wheelParam == nullptr)
        return;
    wheelParam->endChangeGesture();
    wheelParam = nullptr;
    wheelQuietTicks = 0;
}

void TromboxelEditor::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // While a drag holds a control, the pointer has it.
    if (draggedFader >= 0 || envDragPoint >= 0)
        return;

    const int hit = controlAt(toDesign(e.getPosition(), scale));
    juce::RangedAudioParameter* target = nullptr;
    if (hit >= Control::firstFader && hit <= Control::lastFader)
        target = param(faders[(size_t)hit].id);
    else if (hit >= Control::envAttack && hit <= Control::envRelease)
        target = param(envPointParams[hit - Control::envAttack]);
    else if (hit == Control::tuneMinus || hit == Control::tunePlus)
        target = param(ParamIds::tune);

    if (target == nullptr)
    {
        // Anything else scrolls whatever holds the panel, a host's plug-in view for one.
        juce::Component::mouseWheelMove(e, wheel);
        return;
    }

    const float notches = EditorDisplay::wheelNotches(wheel.deltaX, wheel.deltaY, wheel.isReversed);
    // Checked before a gesture is opened and before the sum below is touched: a NaN added to
    // tuneWheelNotches would stay there through the later notches.
    if (notches == 0.0f || !std::isfinite(notches))
        return;

    const bool fine = e.mods.isShiftDown();
    beginWheelGesture(target);
    // Has to follow beginWheelGesture, which resets this count when it closes a gesture on another
    // parameter.
    wheelQuietTicks = 8; // about a quarter of a second without wheel movement ends the gesture

    if (hit == Control::tuneMinus || hit == Control::tunePlus)
    {
        // A semitone a notch, a cent with Shift; a touchpad's fractions add up to whole steps.
        tuneWheelNotches += notches;
        // The cast cuts towards zero, so both directions behave alike: three moves of 0.4 add up
        // to 1.2, giving one step and leaving 0.2; -1.2 gives -1 and leaves -0.2.
        const int steps = (int)tuneWheelNotches;
        tuneWheelNotches -= (float)steps;
        if (steps != 0)
        {
            const float x = target->convertFrom0to1(
                EditorLayout::shownValue(target->getValue(), target->getDefaultValue()));
            const float next = juce::jlimit(-48.0f, 48.0f, x + (float)steps * (fine ? 0.01f : 1.0f));
            target->setValueNotifyingHost(target->convertTo0to1(next));
        }
        tuneReadoutTicks = 45;
    }
    else
    {
        // A fiftieth of the travel a notch, a five-hundredth with Shift.
        const float step = fine ? 0.002f : 0.02f;
        // From 0.5, one notch up gives 0.52, or 0.502 with Shift. Fractions of a notch apply at
        // once here, with no summing.
        const float from = EditorLayout::shownValue(target->getValue(), target->getDefaultValue());
        target->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, from + notches * step));
    }
    repaint();
}

void TromboxelEditor::mouseDoubleClick(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
        return;

    // The clicks before it did what a click does; SYNC and the switches keep that meaning.
    const int hit = controlAt(toDesign(e.getPosition(), scale));
    juce::RangedAudioParameter* targets[2] = {};
    if (hit >= Control::firstFader && hit <= Control::lastFader)
        targets[0] = param(faders[(size_t)hit].id);
    else if (hit >= Control::envAttack && hit <= Control::envRelease)
        targets[0] = param(envPointParams[hit - Control::envAttack]);
    if (hit == Control::envDecay)
        targets[1] = param(ParamIds::sustain); // the point moves both
    // The second slot is filled only for the decay point, which fills the first as well, so
    // testing the first is enough.
    if (targets[0] == nullptr)
        return;

    endWheelGesture();
    // Both gestures are open before either value changes, so the host sees decay and sustain reset
    // together.
    for (auto* p : targets)
        if (p != nullptr)
            p->beginChangeGesture();
    for (auto* p : targets)
        if (p != nullptr)
            p->setValueNotifyingHost(p->getDefaultValue());
    for (auto* p : targets)
        if (p != nullptr)
            p->endChangeGesture();
    repaint();
}

//==============================================================================
bool TromboxelEditor::keyPressed(const juce::KeyPress& key)
{
    // Shortcuts belong to the window or the host.
    const auto mods = key.getModifiers();
    // Returning false passes the key on, and no note is started for it.
    if (mods.isCommandDown() || mods.isCtrlDown() || mods.isAltDown())
        return false;

    // The panel keeps the focus: Tab would hand it to the window's Options button (where Space
    // then opens the menu), and the keys would stop playing mid-phrase.
    if (key.isKeyCode(juce::KeyPress::tabKey))
        return true;

    bool handled = false;
    // The note and handled are separate answers: a key can be used up without starting a note.
    const int note = computerKeys.press(key.getKeyCode(), handled);
    if (note >= 0)
    {
        processorRef.keyboardState.noteOn(1, note, 0.9f);
        repaint();
    }
    return handled;
}

bool TromboxelEditor::keyStateChanged(bool)
{
    bool released = false;
    // The event does not tell which key came up, so the held keys are compared with the keys now
    // down, and each one no longer down gets its note-off.
    for (const int note : computerKeys.releaseKeysNotDown(isKeyDown))
    {
        processorRef.keyboardState.noteOff(1, note, 0.0f);
        released = true;
    }
    if (released)
        repaint();
    // The change is never claimed, so other listeners can still see it.
    return false;
}

void TromboxelEditor::focusLost(FocusChangeType)
{
    // Keys that come up while another window has the focus are never seen here.
    releaseComputerKeys();
    repaint();
}

// Ends every note the computer keys still hold. Notes played with the mouse are tracked by
// activeNote and are ended in mouseUp.
void TromboxelEditor::releaseComputerKeys()
{
    for (const int note : computerKeys.releaseAll())
        processorRef.keyboardState.noteOff(1, note, 0.0f);
}
