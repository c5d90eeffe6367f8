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

// The background images installed into the factory skin folder.
std::vector<NamedImage> factorySkins();

// Writes the resource images and the factory skins as PNG files, creating the folders.
bool writeAll(const juce::File& imageFolder, const juce::File& skinFolder);
} // namespace Artwork
