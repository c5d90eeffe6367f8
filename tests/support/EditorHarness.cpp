/*
 * Drives a TromboxelEditor by calling its mouse, key and paint handlers directly. The constructor
 * replaces the editor's hooks, so menus, file dialogs and replace questions queue up in vectors
 * until a test calls their callbacks. Mouse events share downAt: press records it and drags and
 * releases report it as their origin, so a press has to come first. Key events share keysDown with
 * the isKeyDown hook. After closeEditor there is no editor left, and the methods that use it must
 * not be called.
 */
#include "support/EditorHarness.h"

EditorHarness::EditorHarness(float zoom)
{
    // Stored before the editor is built, so that a constructor reading the zoom finds this value.
    processor().guiScale.store(zoom);
    ed = std::make_unique<TromboxelEditor>(processor());
    ed->stopTimer(); // ticks are driven by the tests
    // No screen of the machine's decides the zoom, and no real key is down.
    ed->usableScreenArea = [] { return juce::Rectangle<int>(); };
    // The hooks capture this, so the harness has to stay at one address; its declared destructor
    // and unique_ptr member rule out moves and copies.
    ed->isKeyDown = [this](int keyCode) { return keysDown.count(keyCode) != 0; };

    ed->showMenu = [this](const juce::PopupMenu& menu, const juce::PopupMenu::Options& options,
                          std::function<void(int)> done) {
        menus.push_back({menu, options, std::move(done)});
    };
    ed->showFileDialog = [this](const juce::String& title, const juce::File& initial,
                                const juce::String& patterns, int flags,
                                std::function<void(const juce::File&)> done) {
        dialogs.push_back({title, initial, patterns, flags, std::move(done)});
    };
    ed->askToReplace = [this](const juce::File& existing, std::function<void(bool)> answer) {
        replaceQuestions.push_back({existing, std::move(answer)});
    };
}

// Members die in reverse order of declaration: the editor goes before the hook vectors, keysDown
// and the processor it refers to.
EditorHarness::~EditorHarness() = default;

// At zoom 1.5 the design point (100, 30) becomes (150, 45).
juce::Point<int> EditorHarness::toComponent(juce::Point<int> design) const
{
    const float s = ed->getScale();
    return {juce::roundToInt((float)design.x * s), juce::roundToInt((float)design.y * s)};
}

// Always reports a single click, with downAt as the mouse-down position from which drag distances
// are measured.
juce::MouseEvent EditorHarness::event(juce::Point<int> component, juce::ModifierKeys mods, bool dragged) const
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), component.toFloat(), mods,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, ed.get(), ed.get(), now, downAt.toFloat(), now, 1, dragged);
}

void EditorHarness::moveTo(juce::Point<int> component)
{
    ed->mouseMove(event(component, {}, false));
}

void EditorHarness::press(juce::Point<int> component, juce::ModifierKeys mods)
{
    // Set before the event is built, since event() reads it.
    downAt = component;
    ed->mouseDown(event(component, mods.withFlags(juce::ModifierKeys::leftButtonModifier), false));
}

void EditorHarness::dragTo(juce::Point<int> component, juce::ModifierKeys mods)
{
    ed->mouseDrag(event(component, mods.withFlags(juce::ModifierKeys::leftButtonModifier), true));
}

void EditorHarness::releaseAt(juce::Point<int> component, juce::ModifierKeys mods)
{
    // Only the end point decides whether this was a drag: pressing at (10, 10), dragging away and
    // releasing at (10, 10) again counts as a click.
    ed->mouseUp(event(component, mods, component != downAt));
}

void EditorHarness::wheel(juce::Point<int> component, float notches, juce::ModifierKeys mods)
{
    juce::MouseWheelDetails details{};
    details.deltaX = 0.0f;
    // One notch up gives 0.1953125; several notches enlarge this delta instead of sending more
    // events.
    details.deltaY = notches * 50.0f / 256.0f;
    details.isReversed = false;
    details.isSmooth = false;
    details.isInertial = false;
    ed->mouseWheelMove(event(component, mods, false), details);
}

void EditorHarness::doubleClick(juce::Point<int> component, juce::ModifierKeys mods)
{
    // As the framework delivers it: two clicks, then the double click after the second release.
    press(component, mods);
    releaseAt(component, mods);
    press(component, mods);
    releaseAt(component, mods);
    const auto now = juce::Time::getCurrentTime();
    // Built by hand because event() fixes the click count at 1 and this one needs 2.
    ed->mouseDoubleClick(juce::MouseEvent(
        juce::Desktop::getInstance().getMainMouseSource(), component.toFloat(), mods,
        juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
        juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
        juce::MouseInputSource::defaultTiltY, ed.get(), ed.get(), now, component.toFloat(), now, 2, false));
}

void EditorHarness::keyDown(int keyCode, juce::ModifierKeys mods)
{
    // The set changes before the editor is told, so a handler that asks isKeyDown already sees the
    // key as down.
    keysDown.insert(keyCode);
    ed->keyStateChanged(true);
    ed->keyPressed(juce::KeyPress(keyCode, mods, (juce::juce_wchar)keyCode));
}

void EditorHarness::keyRepeat(int keyCode)
{
    // No state change here: the key is still held and stays in keysDown.
    ed->keyPressed(juce::KeyPress(keyCode, {}, (juce::juce_wchar)keyCode));
}

void EditorHarness::keyUp(int keyCode)
{
    keysDown.erase(keyCode);
    ed->keyStateChanged(false);
}

void EditorHarness::exit()
{
    ed->mouseExit(event({-1, -1}, {}, false));
}

juce::Image EditorHarness::paintDesign()
{
    juce::Image image(juce::Image::ARGB, geo::designWidth, geo::designHeight, true);
    juce::Graphics g(image);
    // Paint at 100 % whatever the editor's zoom, so pixels are design points.
    const float zoom = ed->scale;
    // Only the field changes, not the component's size, and it is restored after painting so later
    // events still map through the real zoom.
    ed->scale = 1.0f;
    ed->paint(g);
    ed->scale = zoom;
    return image;
}

juce::Image EditorHarness::paintZoomed()
{
    juce::Image image(juce::Image::ARGB, ed->getWidth(), ed->getHeight(), true);
    juce::Graphics g(image);
    ed->paint(g);
    return image;
}

// Outside the image this gives 0, transparent black, because getPixelAt returns a default colour
// there.
juce::uint32 argbAt(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y).getARGB();
}
