#pragma once

#include "PluginEditor.h"
#include "support/Harness.h"

#include <memory>
#include <set>

// An editor on a prepared processor, driven by synthesised mouse events and painted off screen.
class EditorHarness
{
public:
    explicit EditorHarness(float zoom = 1.0f);
    ~EditorHarness();

    TromboxelAudioProcessor& processor() { return harness.processor(); }
    TromboxelEditor& editor() { return *ed; }
    // Destroys the editor, as closing its window does; the processor lives on.
    void closeEditor() { ed.reset(); }
    Harness harness;

    // Events at component pixels.
    void moveTo(juce::Point<int> component);
    void press(juce::Point<int> component, juce::ModifierKeys mods = {});
    void dragTo(juce::Point<int> component, juce::ModifierKeys mods = {});
    void releaseAt(juce::Point<int> component, juce::ModifierKeys mods = {});
    void exit();
    // Wheel movement in notches of a mouse wheel (positive: up), one event.
    void wheel(juce::Point<int> component, float notches, juce::ModifierKeys mods = {});
    void doubleClick(juce::Point<int> component, juce::ModifierKeys mods = {});

    // Keys of the computer keyboard, by the framework's key code (letters in capitals): the state
    // change and the key press as the framework sends them, a repeat, the key coming up.
    void keyDown(int keyCode, juce::ModifierKeys mods = {});
    void keyRepeat(int keyCode);
    void keyUp(int keyCode);
    std::set<int> keysDown;

    // The same at design points (scaled to component pixels by the zoom).
    void moveToDesign(juce::Point<int> p) { moveTo(toComponent(p)); }
    void pressDesign(juce::Point<int> p, juce::ModifierKeys mods = {}) { press(toComponent(p), mods); }
    void dragToDesign(juce::Point<int> p, juce::ModifierKeys mods = {}) { dragTo(toComponent(p), mods); }
    void releaseDesign(juce::Point<int> p, juce::ModifierKeys mods = {}) { releaseAt(toComponent(p), mods); }
    void wheelDesign(juce::Point<int> p, float notches, juce::ModifierKeys mods = {})
    {
        wheel(toComponent(p), notches, mods);
    }
    void doubleClickDesign(juce::Point<int> p) { doubleClick(toComponent(p)); }
    void clickDesign(juce::Point<int> p, juce::ModifierKeys mods = {})
    {
        pressDesign(p, mods);
        releaseDesign(p, mods);
    }

    // The painted panel in design space (one pixel per design point).
    juce::Image paintDesign();
    // The painted panel at the editor's zoom, as the window shows it.
    juce::Image paintZoomed();

    juce::Point<int> toComponent(juce::Point<int> design) const;

    // The menus and dialogs the editor asked for, answered by the test instead of a screen.
    struct ShownMenu
    {
        juce::PopupMenu menu;
        juce::PopupMenu::Options options;
        std::function<void(int)> done;
    };
    std::vector<ShownMenu> menus;
    struct ShownDialog
    {
        juce::String title;
        juce::File initial;
        juce::String patterns;
        int flags = 0;
        std::function<void(const juce::File&)> done;
    };
    std::vector<ShownDialog> dialogs;
    struct ShownQuestion
    {
        juce::File existing;
        std::function<void(bool)> answer;
    };
    std::vector<ShownQuestion> replaceQuestions;

private:
    juce::MouseEvent event(juce::Point<int> component, juce::ModifierKeys mods, bool dragged) const;

    std::unique_ptr<TromboxelEditor> ed;
    juce::Point<int> downAt;
};

// A point's colour in an image, as ARGB.
juce::uint32 argbAt(const juce::Image& image, int x, int y);
