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

// The eleven images compiled into the program, under their resource file names.
std::vector<NamedImage> resourceImages();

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

// Writes the resource images (PNG), the fonts and the factory skins, creating the folders.
bool writeAll(const juce::File& resourceFolder, const juce::File& skinFolder);
} // namespace Artwork
