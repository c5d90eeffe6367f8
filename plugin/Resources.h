#pragma once

#include <juce_graphics/juce_graphics.h>

// The resources compiled into the program (the artwork and the two pixel fonts) live in a library
// of their own, which every program links next to the shared code; the editor asks for them by
// their resource names ("vst_design_png", "pixelmix_ttf", ...).
namespace BinaryData
{
const char* getNamedResource(const char* resourceNameUTF8, int& dataSizeInBytes);
}

namespace Resources
{
// The decoded image, shared through the image cache; invalid when there is no such resource.
juce::Image image(const char* resourceName);

// The font, or null when there is no such resource.
juce::Typeface::Ptr typeface(const char* resourceName);

// The application icon (the orchard in its window, 128 x 128), for the standalone's window; the
// same picture the desktop entry shows in the icon theme's sizes.
juce::Image applicationIcon();
} // namespace Resources
