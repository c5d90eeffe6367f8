#pragma once

#include <juce_graphics/juce_graphics.h>

#include <initializer_list>

// Skins: the background image a state, a preset or the menu names. The name comes from files that
// anyone may share, so it is only ever a plain name inside the skin folders, and the file is only
// ever a PNG of bounded size, decoded by libspng (a decoder made for untrusted input) with its
// limits set; nothing from outside reaches the framework's image loaders.
namespace SkinImage
{
// A skin file larger than this is not read.
inline constexpr juce::int64 maxFileBytes = (juce::int64)32 << 20;

// Wider or taller images are refused before anything is allocated for them; the panel at 300 %
// is 2100 x 1620.
inline constexpr int maxSide = 4096;

// The CRC-32 a PNG chunk carries over its type and data.
juce::uint32 chunkCrc(const unsigned char* data, size_t size);

// A name the skin folders may hold: not empty, no path separator, no "..", not absolute.
bool isPlainName(const juce::String& name);

// The PNG in memory as an image, or an invalid image when it is no PNG, is damaged in any way, or
// is larger than maxSide in either direction.
juce::Image decodePng(const void* data, size_t numBytes);

// A skin file: a regular file (links resolved) of at most maxFileBytes, starting with the PNG
// signature, that decodes. An invalid image otherwise. The last image decoded is kept with a hash of
// its bytes, so stepping through presets that share a skin reads it each time but decodes it once.
juce::Image loadFile(const juce::File& file);

// The skin `name` + ".png" from the first of `folders` that holds a usable file; an invalid image
// when the name is not plain or no folder has one.
juce::Image loadNamed(const juce::String& name, std::initializer_list<juce::File> folders);
} // namespace SkinImage
