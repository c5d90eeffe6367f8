// The mouse: every handler turns the event into a design point first and then speaks only of
// control ids. Every parameter change is made inside a host gesture.

#include "PluginEditor.h"

using namespace EditorLayout;

namespace
{
void setInGesture(juce::RangedAudioParameter* p, float normalised)
{
    p->beginChangeGesture();
    p->setValueNotifyingHost(normalised);
    p->endChangeGesture();
}

void flip(juce::RangedAudioParameter* p)
{
    setInGesture(p, shownValue(p->getValue(), p->getDefaultValue()) > 0.5f ? 0.0f : 1.0f);
}
} // namespace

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
    const int note = hit == Control::keyboard ? keyboardNoteAt(p) : -1;
    if (hit == hoveredControl && note == activeNote)
        return;

    hoveredControl = hit;
    activeNote = note;
    setMouseCursor(hit >= 0 && hit != Control::logo ? juce::MouseCursor::PointingHandCursor
                                                    : juce::MouseCursor::NormalCursor);
    repaint();
}

void TromboxelEditor::mouseExit(const juce::MouseEvent&)
{
    hoveredControl = -1;
    if (!keyboardHeld)
        activeNote = -1;
    repaint();
}

void TromboxelEditor::mouseDown(const juce::MouseEvent& e)
{
    if (e.mods.isPopupMenu())
    {
        showZoomMenu();
        return;
    }

    const auto p = toDesign(e.getPosition(), scale);
    const int hit = controlAt(p);

    if (hit >= Control::envAttack && hit <= Control::envRelease)
    {
        static const char* const pointParams[] = {ParamIds::attack, ParamIds::decay, ParamIds::sustain,
                                                  ParamIds::release};
        envDragPoint = hit - Control::envAttack;
        envDragParam = param(pointParams[envDragPoint]);
        envDragParam2 = hit == Control::envDecay ? param(ParamIds::sustain) : nullptr;
        envDragParam->beginChangeGesture();
        if (envDragParam2 != nullptr)
            envDragParam2->beginChangeGesture();
    }
    else if (hit >= Control::firstFader && hit <= Control::lastFader)
    {
        const auto& f = faders[(size_t)hit];
        draggedFader = hit;
        draggedParam = param(f.id);
        draggedParam->beginChangeGesture();
        draggedParam->setValueNotifyingHost(faderValueAt(f, p));
    }
    else if (hit >= Control::firstPower && hit <= Control::lastPower)
    {
        flip(param(powers[(size_t)(hit - Control::firstPower)].id));
    }
    else
    {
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
        getEnvPoints(startX, startY, attackX, attackY, decayX, sustainY, sustainEndX, releaseX);
        const float hx = (float)(p.x - geo::envScreen.getX()), hy = (float)(p.y - geo::envScreen.getY());
        const float h = (float)geo::envScreen.getHeight();
        const auto set = [](juce::RangedAudioParameter* param, float v)
        { param->setValueNotifyingHost(juce::jlimit(0.0f, 1.0f, v)); };
        const float sustainValue = 1.0f - (hy - 4.0f) / (h - 10.0f);

        switch (envDragPoint)
        {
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
        draggedParam->setValueNotifyingHost(faderValueAt(faders[(size_t)draggedFader], p));
        repaint();
        return;
    }

    // A glide over the keyboard: each new key releases the previous one. Off the keyboard nothing
    // plays until the pointer comes back.
    if (keyboardHeld)
    {
        const int note = keyboardNoteAt(p);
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
                giveAwayKeyboardFocus();
            }
        }
        else if ((pressed == 3 && hit == Control::tuneMinus) || (pressed == 4 && hit == Control::tunePlus))
        {
            auto* tune = param(ParamIds::tune);
            const float step = e.mods.isShiftDown() ? 0.01f : 1.0f;
            const float x = tune->convertFrom0to1(shownValue(ParamIds::tune));
            const float target = juce::jlimit(-48.0f, 48.0f, pressed == 3 ? x - step : x + step);
            setInGesture(tune, tune->convertTo0to1(target));
            tuneReadoutTicks = 45;
        }
    }

    repaint();
}
