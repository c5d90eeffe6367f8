// The editor's lifecycle, its geometry queries, the 33 ms timer, skins and file drop.

#include "PluginEditor.h"

#include "Resources.h"
#include "io/OutsideFile.h"
#include "io/SkinImage.h"

using namespace EditorLayout;

namespace
{
// An audio file by its extension that is not something else: a folder named "x.mp3", a FIFO or a
// device is no sample (the load refuses whatever is not a regular file once it is there).
bool isLoadableAudioFile(const juce::String& path)
{
    const juce::File file(path);
    // The extension keeps its dot and is compared in lower case, so "Loop.WAV" is accepted.
    const auto extension = file.getFileExtension().toLowerCase();
    for (const char* accepted : {".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3", ".m4a"})
        if (extension == accepted)
            return !file.exists() || OutsideFile::isRegularFile(file);
    return false;
}
} // namespace

TromboxelEditor::TromboxelEditor(TromboxelAudioProcessor& p)
    : juce::AudioProcessorEditor(p)
    , processorRef(p)
{
    backgroundImage = Resources::image("vst_design_base_BG_png");
    baseImage = Resources::image("vst_design_base_png");
    designImage = Resources::image("vst_design_png");
    inverseImage = Resources::image("vst_design_inverse_button_states_png");
    syncActiveImage = Resources::image("sync_button_active_png");
    allFxSmashImage = Resources::image("allfx_smash_btns_active_png");
    tuneDownImage = Resources::image("tune_btns_down_png");
    logoSheet = Resources::image("animated_paleorchard_10x6_png");
    velocityActiveImage = Resources::image("velocity_active_png");

    // May replace the built-in background loaded above with the user's skin, and notes the skin
    // generation, so the first timer tick does not load it again.
    applySkin();

    infinityOnImage = Resources::image("infinity_glyph_on_png");
    infinityOffImage = Resources::image("infinity_glyph_off_png");

    pixelmixTypeface = Resources::typeface("pixelmix_ttf");
    determinationTypeface = Resources::typeface("determination_ttf");

    // JUCE then skips painting whatever lies behind the editor, so paint has to fill every pixel
    // itself.
    setOpaque(true);
    // A click on the panel takes the keyboard focus, so the computer keyboard plays it; keys it
    // does not use go on to the window or host.
    setWantsKeyboardFocus(true);
    setMouseClickGrabsKeyboardFocus(true);
    isKeyDown = [](int keyCode) { return juce::KeyPress::isKeyCurrentlyDown(keyCode); };

    watchesAudioOutput = processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    // Starts from the current count, so blocks processed before the editor opened are not taken
    // for audio running now.
    blocksSeen = processorRef.processedBlocks.load(std::memory_order_relaxed);

    useScreenMenusAndDialogs();
    usableScreenArea = [this]
    {
        // Only once the editor is in a window on a screen: off screen (a snapshot) it keeps the
        // saved zoom whatever the machine's display.
        if (getPeer() == nullptr)
            return juce::Rectangle<int>();
        const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(getScreenBounds());
        return display != nullptr ? display->userArea : juce::Rectangle<int>();
    };
    // There is no window yet, so the saved zoom is applied as it is; parentHierarchyChanged fits
    // it to the screen later.
    setScale(processorRef.guiScale.load());

    // About 30 ticks a second. The tick counters in this class are measured by it, so another
    // interval would change their durations as well.
    startTimer(33);
}

TromboxelEditor::~TromboxelEditor()
{
    // Stopped first, so no tick runs while the gestures and notes below are being closed.
    stopTimer();

    // Closing the window mid-gesture must not leave a host gesture open or a note hanging.
    for (auto* p : {envDragParam, envDragParam2, draggedParam})
        if (p != nullptr)
            p->endChangeGesture();
    if (keyboardHeld && activeNote >= 0)
        release(activeNote);
    endWheelGesture();
    releaseComputerKeys();
}

void TromboxelEditor::setScale(float newScale)
{
    // Set before the bounds, so anything the resize triggers already sees the new zoom. The
    // processor's guiScale is not touched here: a zoom reduced to fit a small screen does not
    // replace the saved one.
    scale = newScale;
    setBounds(getX(), getY(), juce::roundToInt(geo::designWidth * scale),
              juce::roundToInt(geo::designHeight * scale));
}

juce::BorderSize<int> TromboxelEditor::windowFrame()
{
    // The standalone's window: its border and title bar. A window manager's own frame, where it
    // tells, comes on top; a host's window is the host's to size.
    juce::BorderSize<int> frame;
    // If the top-level component is no ResizableWindow, the cast gives null and the border stays
    // at zero.
    if (auto* window = dynamic_cast<juce::ResizableWindow*>(getTopLevelComponent()))
        frame = window->getContentComponentBorder();
    if (auto* peer = getPeer())
        if (const auto native = peer->getFrameSizeIfPresent())
            frame = {frame.getTop() + native->getTop(), frame.getLeft() + native->getLeft(),
                     frame.getBottom() + native->getBottom(), frame.getRight() + native->getRight()};
    return frame;
}

void TromboxelEditor::fitToScreen()
{
    const auto area = usableScreenArea ? usableScreenArea() : juce::Rectangle<int>();
    // Starts from the saved zoom, not the current one, so an editor once shrunk can grow back when
    // it comes to a larger screen.
    const float fitting = EditorDisplay::fittingZoom(processorRef.guiScale.load(), area, windowFrame());
    if (fitting != scale)
        setScale(fitting);
}

//==============================================================================
juce::RangedAudioParameter* TromboxelEditor::param(const char* id) const
{
    // An id that is not registered gives null. shownValue and the painting code use the result
    // unchecked, so a new id must be added to the processor's parameters first.
    return processorRef.parameters.getParameter(id);
}

float TromboxelEditor::shownValue(const char* id) const
{
    const auto* p = param(id);
    // The result is normalised. Painting, hit tests and the name bar read values through here, so
    // they agree on what a control shows.
    return EditorLayout::shownValue(p->getValue(), p->getDefaultValue());
}

bool TromboxelEditor::isOn(const char* id) const
{
    return shownValue(id) > 0.5f;
}

// The points are relative to the envelope screen, not the panel. paintEnvelope and controlAt both
// take them from here, so the handles can be grabbed where they are drawn.
void TromboxelEditor::getEnvPoints(int& startX, int& startY, int& attackX, int& attackY, int& decayX,
                                   int& sustainY, int& sustainEndX, int& releaseX) const
{
    const auto p = envPointsFor(shownValue(ParamIds::attack), shownValue(ParamIds::decay),
                                shownValue(ParamIds::sustain), shownValue(ParamIds::release));
    startX = p.startX;
    startY = p.startY;
    attackX = p.attackX;
    attackY = p.attackY;
    decayX = p.decayX;
    sustainY = p.sustainY;
    sustainEndX = p.sustainEndX;
    releaseX = p.releaseX;
}

// The first match wins, so the order of the tests settles overlaps. The result is a fader's index,
// one of the Control ids, or none.
int TromboxelEditor::controlAt(juce::Point<int> p) const
{
    if (geo::envScreen.contains(p))
    {
        int sx, sy, ax, ay, dx, sy2, sex, rx;
        getEnvPoints(sx, sy, ax, ay, dx, sy2, sex, rx);
        const auto local = p - geo::envScreen.getPosition();
        // A handle reacts within 4 points in each direction, a 9 x 9 square, which is more than it
        // covers when drawn.
        const auto near = [local](int x, int y)
        { return std::abs(local.x - x) <= 4 && std::abs(local.y - y) <= 4; };

        // When two handles coincide, the earlier test decides: a decay point lying on the attack
        // point yields attack. Handles also come before the infinity glyph and the tuner, so they
        // stay reachable on top of those.
        if (near(ax, ay))
            return Control::envAttack;
        if (near(dx, sy2))
            return Control::envDecay;
        if (near(sex, sy2))
            return Control::envSustain;
        if (near(rx, sy))
            return Control::envRelease;
        if (rInfGlyph.contains(p))
            return Control::infinity;
        if (rTuner.contains(p))
            return Control::tuner;
        // A point on the envelope screen never reaches the tests below.
        return Control::none;
    }

    // The hit area depends on the shown value, since it follows the thumb. Faders come before the
    // buttons and take any shared point.
    for (size_t i = 0; i < faders.size(); ++i)
        if (faderHitArea(faders[i], shownValue(faders[i].id)).contains(p))
            return (int)i;

    struct Hit
    {
        const juce::Rectangle<int>& r;
        int id;
    };
    for (const Hit& hit :
         {Hit{rMono, Control::mono}, Hit{rPoly, Control::poly}, Hit{rFlange, Control::flange},
          Hit{rDouble, Control::doubler}, Hit{rVelocity, Control::velocity}, Hit{rSyncDl, Control::syncDelay},
          Hit{rSyncWb, Control::syncWobble}})
        if (hit.r.contains(p))
            return hit.id;

    for (size_t i = 0; i < powers.size(); ++i)
        if (powers[i].r.contains(p))
            return Control::firstPower + (int)i;

    if (rPresets.contains(p))
        return Control::presets;
    if (rArrowUp.contains(p))
        return Control::arrowUp;
    if (rArrowDown.contains(p))
        return Control::arrowDown;
    // The save icon is only there while a change is unsaved.
    if (processorRef.presetModified.load() && rSaveIcon.contains(p))
        return Control::saveIcon;
    if (rTuneMinus.contains(p))
        return Control::tuneMinus;
    if (rTunePlus.contains(p))
        return Control::tunePlus;
    if (rAllFx.contains(p))
        return Control::allFx;
    if (rSmash.contains(p))
        return Control::smash;
    if (rKeyboard.contains(p))
        return Control::keyboard;
    if (geo::logo.contains(p))
        return Control::logo;
    return Control::none;
}

//==============================================================================
void TromboxelEditor::timerCallback()
{
    // A louder peak shows at once, while a fall is gradual: from 1.0 in silence the level goes to
    // 0.85, then 0.72, and is near 0.2 after ten ticks, a third of a second.
    meterLevelLeft = juce::jmax(processorRef.outputPeakLeft.load(), meterLevelLeft * 0.85f);
    meterLevelRight = juce::jmax(processorRef.outputPeakRight.load(), meterLevelRight * 0.85f);

    if (tuneReadoutTicks > 0)
        --tuneReadoutTicks;
    if (nameBarNoticeTicks > 0)
        --nameBarNoticeTicks;
    // Ends the wheel gesture just once, on the tick that brings the counter to zero; afterwards
    // the first test fails until the counter is set again.
    if (wheelQuietTicks > 0 && --wheelQuietTicks == 0)
        endWheelGesture();

    if (watchesAudioOutput)
    {
        const auto blocks = processorRef.processedBlocks.load(std::memory_order_relaxed);
        // Any change in the count means audio is running. Otherwise the counter climbs and stops
        // at 30, about one second without a block.
        if (blocks != blocksSeen)
            ticksWithoutAudio = 0;
        else if (ticksWithoutAudio < 30)
            ++ticksWithoutAudio;
        blocksSeen = blocks;
    }

    ++frameCounter;

    // The standalone's window opens ready to play from the computer keyboard.
    if (watchesAudioOutput && !focusTaken && isShowing())
    {
        // Set before the check below, so the focus is tried for only once: if another component
        // holds it at that moment, it is left there for good.
        focusTaken = true;
        if (juce::Component::getCurrentlyFocusedComponent() == nullptr)
            grabKeyboardFocus();
    }

    // The processor raises the generation when the skin changes, and the editor picks it up here
    // on the message thread.
    if (processorRef.skinGeneration.load() != skinGenerationSeen)
        applySkin();

    if (nameScrollMax > 0.0f)
    {
        if (nameScrollPause > 0)
        {
            --nameScrollPause;
        }
        else
        {
            // Half a point per tick is about 15 points a second: an overhang of 62 takes 124
            // ticks, some four seconds. The text rests for 30 ticks at either end and then turns
            // back.
            nameScrollPos += 0.5f * (float)nameScrollDir;
            if (nameScrollPos >= nameScrollMax)
            {
                nameScrollPos = nameScrollMax;
                nameScrollDir = -1;
                nameScrollPause = 30;
            }
            else if (nameScrollPos <= 0.0f)
            {
                nameScrollPos = 0.0f;
                nameScrollDir = 1;
                nameScrollPause = 30;
            }
        }
    }
    else
    {
        // Once the text fits, the scroll state is reset, so the next long text starts from its
        // beginning and moves the right way.
        nameScrollPos = 0.0f;
        nameScrollDir = 1;
    }

    // Meters, logo and parameter values are redrawn on every tick, so a change made by the host
    // needs no listener to become visible.
    repaint();
}

void TromboxelEditor::parentHierarchyChanged()
{
    auto* peer = getPeer();
    // This is also called while the editor is being put together or taken out of its parent, when
    // there is no window to measure.
    if (peer == nullptr)
        return;
    // On a screen at last: a saved zoom too big for it opens at the largest that fits.
    fitToScreen();
    if (processorRef.wrapperType == juce::AudioProcessor::wrapperType_Standalone)
        peer->setIcon(Resources::applicationIcon());
}

EditorDisplay::PanelValues TromboxelEditor::panelValues() const
{
    EditorDisplay::PanelValues values;
    // Both functions capture this and read the parameter when called, so the struct must not
    // outlive the editor.
    values.normalised = [this](const char* id) { return shownValue(id); };
    values.real = [this](const char* id) { return param(id)->convertFrom0to1(shownValue(id)); };
    values.detectedPitchHz = processorRef.detectedPitch.load();
    values.rootOffset = processorRef.rootOffset;
    values.sampleRate = processorRef.getSampleRate();
    values.note = activeNote;
    values.presetName = processorRef.presetName + (processorRef.presetModified.load() ? "*" : "");
    values.version = juce::String("v") + JucePlugin_VersionString;
    return values;
}

// The first that applies wins: a notice, the tune value just changed, the control in use or under
// the pointer, the missing audio output, and last the preset name.
juce::String TromboxelEditor::nameBarText() const
{
    if (nameBarNoticeTicks > 0)
        return nameBarNotice;
    const auto values = panelValues();
    if (tuneReadoutTicks > 0)
        return EditorDisplay::tuneText(values.real(ParamIds::tune));

    // A drag or held key comes before hovering, as the pointer may by then be over something else.
    // Handle 1 of the envelope becomes envAttack + 1.
    const int control = draggedFader >= 0   ? draggedFader
                        : envDragPoint >= 0 ? Control::envAttack + envDragPoint
                        : keyboardHeld      ? Control::keyboard
                                            : hoveredControl;
    // The preset buttons act on the preset, whose name the bar shows anyway.
    const bool speaks = control != Control::none && control != Control::presets &&
                        control != Control::arrowUp && control != Control::arrowDown;
    // With no note under the pointer the keyboard has nothing to tell, so the bar falls through to
    // the texts below.
    if (speaks && !(control == Control::keyboard && activeNote < 0))
        return EditorDisplay::controlText(control, values);

    if (audioOutputMissing())
        return "no audio output: Options > Audio/MIDI Settings";
    return values.presetName;
}

void TromboxelEditor::restartNameScroll()
{
    nameScrollPos = 0.0f;
    // The text stands still for about a second before it moves, long enough to read its beginning.
    nameScrollPause = 30;
}

void TromboxelEditor::showNameBarNotice(const juce::String& text)
{
    nameBarNotice = text;
    nameBarNoticeTicks = 100; // about three seconds
    // Needed for a notice repeated with the same words: paintNameBar restarts the scroll only when
    // the text differs.
    restartNameScroll();
    repaint();
}

void TromboxelEditor::applySkin()
{
    // Noted before the file is loaded. If the skin changes during the load, the numbers differ at
    // the next tick and the skin is applied again.
    skinGenerationSeen = processorRef.skinGeneration.load();

    // A plain name of a PNG in the user folder, else in the factory folder; anything else, or a file
    // that does not decode, shows the built-in background.
    const auto image = SkinImage::loadNamed(processorRef.skin, {TromboxelAudioProcessor::userSkinsDir(),
                                                                TromboxelAudioProcessor::factorySkinsDir()});
    if (image.isValid())
    {
        // The new image has other pixel data, which is how staticLayerAt learns that its cached
        // layer is out of date.
        backgroundImage = image;
        repaint();
        return;
    }

    // Set again on failure, or else the previous skin would stay on the panel.
    backgroundImage = Resources::image("vst_design_base_BG_png");
    repaint();
}

//==============================================================================
bool TromboxelEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
    // One loadable file is enough to accept the whole drag; filesDropped skips the others.
    for (const auto& path : files)
        if (isLoadableAudioFile(path))
            return true;
    return false;
}

void TromboxelEditor::fileDragEnter(const juce::StringArray&, int, int)
{
    fileDragOver = true;
    repaint();
}

void TromboxelEditor::fileDragExit(const juce::StringArray&)
{
    fileDragOver = false;
    repaint();
}

void TromboxelEditor::filesDropped(const juce::StringArray& files, int, int)
{
    // A drop ends the drag too, so the green frame has to go here as well as in fileDragExit.
    fileDragOver = false;

    // Only the first loadable file is used: of notes.txt, a.wav and b.mp3, a.wav is loaded and
    // b.mp3 ignored.
    for (const auto& path : files)
    {
        if (!isLoadableAudioFile(path))
            continue;

        loadSampleAndName(juce::File(path));
        break;
    }

    repaint();
}
