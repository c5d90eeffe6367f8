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

    applySkin();

    infinityOnImage = Resources::image("infinity_glyph_on_png");
    infinityOffImage = Resources::image("infinity_glyph_off_png");

    pixelmixTypeface = Resources::typeface("pixelmix_ttf");
    determinationTypeface = Resources::typeface("determination_ttf");

    setOpaque(true);
    setWantsKeyboardFocus(false);
    setMouseClickGrabsKeyboardFocus(false);

    useScreenMenusAndDialogs();
    setScale(processorRef.guiScale.load());

    startTimer(33);
}

TromboxelEditor::~TromboxelEditor()
{
    stopTimer();

    // Closing the window mid-gesture must not leave a host gesture open or a note hanging.
    for (auto* p : {envDragParam, envDragParam2, draggedParam})
        if (p != nullptr)
            p->endChangeGesture();
    if (keyboardHeld && activeNote >= 0)
        release(activeNote);
}

void TromboxelEditor::setScale(float newScale)
{
    scale = newScale;
    setBounds(getX(), getY(), juce::roundToInt(geo::designWidth * scale),
              juce::roundToInt(geo::designHeight * scale));
}

//==============================================================================
juce::RangedAudioParameter* TromboxelEditor::param(const char* id) const
{
    return processorRef.parameters.getParameter(id);
}

float TromboxelEditor::shownValue(const char* id) const
{
    const auto* p = param(id);
    return EditorLayout::shownValue(p->getValue(), p->getDefaultValue());
}

bool TromboxelEditor::isOn(const char* id) const
{
    return shownValue(id) > 0.5f;
}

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

int TromboxelEditor::controlAt(juce::Point<int> p) const
{
    if (geo::envScreen.contains(p))
    {
        int sx, sy, ax, ay, dx, sy2, sex, rx;
        getEnvPoints(sx, sy, ax, ay, dx, sy2, sex, rx);
        const auto local = p - geo::envScreen.getPosition();
        const auto near = [local](int x, int y)
        { return std::abs(local.x - x) <= 4 && std::abs(local.y - y) <= 4; };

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
        return Control::none;
    }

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
    meterLevelLeft = juce::jmax(processorRef.outputPeakLeft.load(), meterLevelLeft * 0.85f);
    meterLevelRight = juce::jmax(processorRef.outputPeakRight.load(), meterLevelRight * 0.85f);

    if (tuneReadoutTicks > 0)
        --tuneReadoutTicks;
    if (nameBarNoticeTicks > 0)
        --nameBarNoticeTicks;

    ++frameCounter;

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
        nameScrollPos = 0.0f;
        nameScrollDir = 1;
    }

    repaint();
}

void TromboxelEditor::parentHierarchyChanged()
{
    if (processorRef.wrapperType != juce::AudioProcessor::wrapperType_Standalone)
        return;
    if (auto* peer = getPeer())
        peer->setIcon(Resources::applicationIcon());
}

void TromboxelEditor::restartNameScroll()
{
    nameScrollPos = 0.0f;
    nameScrollPause = 30;
}

void TromboxelEditor::showNameBarNotice(const juce::String& text)
{
    nameBarNotice = text;
    nameBarNoticeTicks = 100; // about three seconds
    restartNameScroll();
    repaint();
}

void TromboxelEditor::applySkin()
{
    skinGenerationSeen = processorRef.skinGeneration.load();

    // A plain name of a PNG in the user folder, else in the factory folder; anything else, or a file
    // that does not decode, shows the built-in background.
    const auto image = SkinImage::loadNamed(processorRef.skin, {TromboxelAudioProcessor::userSkinsDir(),
                                                                TromboxelAudioProcessor::factorySkinsDir()});
    if (image.isValid())
    {
        backgroundImage = image;
        repaint();
        return;
    }

    backgroundImage = Resources::image("vst_design_base_BG_png");
    repaint();
}

//==============================================================================
bool TromboxelEditor::isInterestedInFileDrag(const juce::StringArray& files)
{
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
    fileDragOver = false;

    for (const auto& path : files)
    {
        if (!isLoadableAudioFile(path))
            continue;

        processorRef.loadSampleFile(juce::File(path));
        processorRef.presetName = processorRef.sampleName;
        restartNameScroll();
        giveAwayKeyboardFocus();
        break;
    }

    repaint();
}
