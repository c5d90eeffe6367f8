#pragma once

#include "ComputerKeys.h"
#include "EditorDisplay.h"
#include "EditorLayout.h"
#include "PluginProcessor.h"

#include <functional>
#include <map>
#include <memory>

// The instrument's panel: one component that paints every control from images and finds them
// again under the mouse from the layout tables. Its methods are spread over several files:
// lifecycle, timer and file drop; painting; the mouse; menus and dialogs.
class TromboxelEditor : public juce::AudioProcessorEditor,
                        public juce::FileDragAndDropTarget,
                        public juce::Timer
{
public:
    explicit TromboxelEditor(TromboxelAudioProcessor& processor);
    ~TromboxelEditor() override;

    //==========================================================================
    // Geometry: design-space points in, control ids and parameters out.
    int controlAt(juce::Point<int> p) const;
    int keyboardNoteAt(juce::Point<int> p) const { return EditorLayout::keyboardNoteAt(p); }
    juce::Rectangle<int> noteRect(int note) const { return EditorLayout::noteRect(note); }
    void getEnvPoints(int& startX, int& startY, int& attackX, int& attackY, int& decayX, int& sustainY,
                      int& sustainEndX, int& releaseX) const;
    juce::RangedAudioParameter* param(const char* id) const;

    //==========================================================================
    // Painting
    void paint(juce::Graphics& g) override;
    void drawSprite(juce::Graphics& g, const juce::Image& image, juce::Rectangle<int> r,
                    bool lightened) const;
    juce::Image lighten(juce::Image image) const;

    //==========================================================================
    // Mouse
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    // The wheel moves a fader, an envelope point or the tune by small steps (Shift: finer); each
    // burst of wheel movement is one host gesture, ended by the timer after a quiet moment.
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
    // A double click returns a fader or an envelope point to its default.
    void mouseDoubleClick(const juce::MouseEvent& e) override;

    //==========================================================================
    // The computer keyboard plays while the panel has the keyboard focus (ComputerKeys.h).
    bool keyPressed(const juce::KeyPress& key) override;
    bool keyStateChanged(bool isKeyDown) override;
    void focusLost(FocusChangeType cause) override;
    // Whether a key is down now; tests replace it, the default asks the system.
    std::function<bool(int keyCode)> isKeyDown;
    ComputerKeys computerKeys;

    //==========================================================================
    // The name bar's text now: a notice, the tune readout, the control under the pointer or
    // dragged, the missing audio output, else the preset's name.
    juce::String nameBarText() const;
    EditorDisplay::PanelValues panelValues() const;
    // The standalone says in the name bar when no audio has run for a second.
    bool watchesAudioOutput = false;
    bool audioOutputMissing() const noexcept { return watchesAudioOutput && ticksWithoutAudio >= 30; }

    //==========================================================================
    // Lifecycle, timer, skins and file drop
    void timerCallback() override;
    void applySkin();
    // The standalone's window takes the application icon once it is on the desktop; a host's
    // windows keep their own.
    void parentHierarchyChanged() override;
    bool isInterestedInFileDrag(const juce::StringArray& files) override;
    void fileDragEnter(const juce::StringArray& files, int x, int y) override;
    void fileDragExit(const juce::StringArray& files) override;
    void filesDropped(const juce::StringArray& files, int x, int y) override;

    //==========================================================================
    // Menus, dialogs and presets
    void showPresetMenu();
    void showZoomMenu();
    // The preset menu as it would show now; fills skinNames.
    juce::PopupMenu buildPresetMenu();
    void collectPresetFiles(const juce::File& folder, juce::PopupMenu* menu, int& nextId);
    static juce::PopupMenu buildZoomMenu(float currentScale);
    void handlePresetMenuResult(int id);
    void handleZoomMenuResult(int id);
    void loadSampleFromDialog(const juce::File& file);
    void saveCurrentPreset();
    // Saves the preset the save dialog named: ".trbx" added when missing, and a question first
    // when that names another file that exists and the dialog did not ask about it itself.
    void saveChosenPreset(const juce::File& chosen);
    // Writes a preset through the processor; false, changing nothing but a notice in the name
    // bar, when the write failed.
    bool writePresetFile(const juce::File& file);
    // Where the dialogs start: the last sample's folder (else the home folder), and the current
    // user preset's file (else the user preset folder with the sound's name).
    juce::File loadDialogStart() const;
    juce::File saveDialogStart() const;
    juce::File presetFolder() const;
    // Writes the sample with its loop for other samplers (".wav" added to a name without an
    // extension) and says in the name bar how it went.
    TromboxelAudioProcessor::ExportOutcome exportSample(const juce::File& file);
    // A line shown in the name bar for a few seconds in place of the preset name.
    void showNameBarNotice(const juce::String& text);
    // Loads a chosen or dropped sample file and names the sound after it.
    void loadSampleAndName(const juce::File& file);

    // Where menus and file dialogs are shown. Tests replace them to read a menu or answer a dialog
    // without a screen; the default ones show the framework's asynchronous menus and dialogs.
    using MenuShower = std::function<void(const juce::PopupMenu&, const juce::PopupMenu::Options&,
                                          std::function<void(int)>)>;
    using FileDialog =
        std::function<void(const juce::String& title, const juce::File& initial, const juce::String& patterns,
                           int flags, std::function<void(const juce::File&)> done)>;
    // Asks whether an existing file may be replaced; the answer comes later, true to replace.
    using ReplaceQuestion = std::function<void(const juce::File& existing, std::function<void(bool)> answer)>;
    MenuShower showMenu;
    FileDialog showFileDialog;
    ReplaceQuestion askToReplace;
    // Whether the dialogs showFileDialog shows ask before a save overwrites the file they return.
    bool fileDialogAsksBeforeOverwriting = true;

    // The zoom factor: design points to component pixels.
    float getScale() const noexcept { return scale; }
    void setScale(float newScale);
    // The saved zoom (the processor's guiScale), or the largest that fits the screen the editor
    // is on, its window's frame included. The saved choice is kept for a bigger screen.
    void fitToScreen();
    // The usable area of the editor's screen, empty when unknown; tests replace it.
    std::function<juce::Rectangle<int>()> usableScreenArea;

    //==========================================================================
    TromboxelAudioProcessor& processorRef;

    juce::Image backgroundImage;
    juce::Image baseImage, designImage;
    juce::Image inverseImage, syncActiveImage, allFxSmashImage, tuneDownImage, logoSheet, velocityActiveImage,
        infinityOnImage, infinityOffImage;
    juce::Typeface::Ptr pixelmixTypeface, determinationTypeface;

    int hoveredControl = -1;
    int draggedFader = -1;
    int envDragPoint = -1;
    juce::RangedAudioParameter* envDragParam = nullptr;
    juce::RangedAudioParameter* envDragParam2 = nullptr;
    int pressedButton = -1;
    int activeNote = -1;
    juce::RangedAudioParameter* draggedParam = nullptr;
    std::unique_ptr<juce::FileChooser> fileChooser;
    float meterLevelLeft = 0.0f, meterLevelRight = 0.0f;
    float nameScrollMax = 0.0f;
    float nameScrollPos = 0.0f;
    int nameScrollDir = 1;
    int nameScrollPause = 30;
    int tuneReadoutTicks = 0;
    juce::String nameBarNotice;
    int nameBarNoticeTicks = 0;
    int frameCounter = 0;
    int skinGenerationSeen = -1;
    juce::StringArray skinNames;
    bool fileDragOver = false;
    std::map<int, juce::Image> blackKeyCache, blackKeyDownCache;
    float scale = 1.0f;

private:
    // The panel at 100 % and above; paint reduces a full-size picture for 50 %.
    void paintAtZoom(juce::Graphics& g, float zoom);
    // Paint layers, in paint order.
    void paintBackground(juce::Graphics& g) const;
    void paintLogo(juce::Graphics& g) const;
    void paintVersionTag(juce::Graphics& g) const;
    void paintFaders(juce::Graphics& g) const;
    // A fader's value centred on centreX, the top of the readout font's line at top.
    void paintReadout(juce::Graphics& g, const juce::String& text, int centreX, int top) const;
    void paintSwitches(juce::Graphics& g) const;
    void paintEnvelope(juce::Graphics& g) const;
    void paintKeyboard(juce::Graphics& g);
    void paintMeters(juce::Graphics& g) const;
    void paintWash(juce::Graphics& g) const;
    void paintSaveIcon(juce::Graphics& g) const;
    void paintNameBar(juce::Graphics& g);

    const juce::Image& blackKeySprite(int note, bool down);
    // The background with the panel image on it, at a zoom; rebuilt when the zoom or skin changes.
    const juce::Image& staticLayerAt(float zoom);
    juce::Image staticLayer, staticLayerBackground;
    float staticLayerScale = 0.0f;
    juce::Image fullSizeFrame; // the 50 % zoom's full-size picture, kept between paints
    juce::Rectangle<float> versionTagArea() const;
    bool keyboardHeld = false; // the mouse button went down on the keyboard and is still down
    bool isOn(const char* id) const;
    // A parameter's normalised value as the panel shows it: its default when it is not a number.
    float shownValue(const char* id) const;
    juce::Font readoutFont() const;
    juce::Font nameFont() const;
    void restartNameScroll();
    void launchSaveDialog();
    void launchExportDialog();
    // Runs `write` at once, or after a yes, when `target` (the dialog's `chosen` with its
    // extension) is another file that exists and the dialog did not ask about it itself.
    void writeUnlessDeclined(const juce::File& chosen, const juce::File& target,
                             std::function<void(TromboxelEditor&)> write);
    void useScreenMenusAndDialogs();
    void press(int note);
    void release(int note);
    void releaseComputerKeys();
    juce::BorderSize<int> windowFrame();
    void beginWheelGesture(juce::RangedAudioParameter* p);
    void endWheelGesture();
    juce::RangedAudioParameter* wheelParam = nullptr;
    int wheelQuietTicks = 0;
    float tuneWheelNotches = 0.0f; // a touchpad's part of a notch, kept for the next event
    juce::uint32 blocksSeen = 0;
    int ticksWithoutAudio = 0;
    bool focusTaken = false;
    juce::String lastNameBarText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TromboxelEditor)
};
