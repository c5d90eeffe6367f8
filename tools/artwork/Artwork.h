#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Artwork
{
// One generated image and the file name it is stored under.
struct NamedImage
{
    juce::String fileName;
    juce::Image image;
};

// The images compiled into the program, under their resource file names: the panel's eleven and
// the application icon.
std::vector<NamedImage> resourceImages();

// The sizes of the icon theme that the application icon is drawn in.
inline constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

// The application icon in the icon theme's layout: "<size>x<size>/apps/tromboxel.png".
std::vector<NamedImage> themeIcons();

// A generated font file and its name.
struct NamedFile
{
    juce::String fileName;
    juce::MemoryBlock data;
};

// The two TrueType fonts compiled into the program, made from the panel's bitmap font.
std::vector<NamedFile> resourceFonts();

// The background images installed into the factory skin folder.
std::vector<NamedImage> factorySkins();

// Writes the resource images (PNG), the fonts, the factory skins and, when a folder is given, the
// theme icons, creating the folders.
bool writeAll(const juce::File& resourceFolder, const juce::File& skinFolder,
              const juce::File& iconFolder = {});
} // namespace Artwork
