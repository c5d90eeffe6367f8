#pragma once

#include <juce_graphics/juce_graphics.h>

// Image files built byte by byte, sound and damaged: the skin tests and the skin fuzzer's seeds.
namespace ImageBytes
{
// A PNG chunk: length, type, data, CRC (wrong when `badCrc`).
juce::MemoryBlock pngChunk(const char* type, const juce::MemoryBlock& data, bool badCrc = false);

// The zlib stream of `data`, as a PNG's image data holds it.
juce::MemoryBlock zlibOf(const juce::MemoryBlock& data);

// A PNG of `width` x `height` pixels of one colour, colour type 6 (RGBA), 8 bits, written here
// (not by the framework), its image data split into chunks of `chunkBytes`.
juce::MemoryBlock solidPng(int width, int height, juce::Colour colour, size_t chunkBytes = 8192);

// A PNG with the given header fields and raw (filtered) scanlines; nothing is checked.
juce::MemoryBlock pngWith(juce::uint32 width, juce::uint32 height, int bitDepth, int colourType,
                          int interlace, const juce::MemoryBlock& scanlines,
                          const juce::MemoryBlock& extraChunks = {});

// The damaged PNGs that crashed the framework's loader.
enum class Damage
{
    headerCrc,     // a wrong CRC on IHDR
    dataCrc,       // a wrong CRC on IDAT
    truncatedZlib, // the image data's stream cut short
    missingData,   // no IDAT at all
    badHeader,     // a bit depth no colour type allows
    hugeImage      // 60000 x 60000 pixels declared in a few hundred bytes
};
juce::MemoryBlock damagedPng(Damage damage);

// A JPEG of a small image (the framework's writer), and a GIF with a 0 x 0 image descriptor.
juce::MemoryBlock jpegBytes();
juce::MemoryBlock gifBytes();
} // namespace ImageBytes
