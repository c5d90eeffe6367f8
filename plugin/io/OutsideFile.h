#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <memory>
#include <optional>

// The one way the instrument and its tools open a file that came from outside (samples, presets,
// states, MIDI files, skins, files named inside states and presets, dropped files). Only a regular
// file, after resolving links, is ever read: a FIFO, a device, a socket or a folder is refused
// before anything could block on it (a FIFO is never even opened), and the size is checked from
// the file's own size before a byte is read.
namespace OutsideFile
{
inline constexpr juce::int64 unlimited = std::numeric_limits<juce::int64>::max();

// The size of the file when, links resolved, it is a regular file; nothing otherwise. Never opens
// the file.
std::optional<juce::int64> regularFileSize(const juce::File& file);

inline bool isRegularFile(const juce::File& file)
{
    return regularFileSize(file).has_value();
}

// A stream over a regular file of at most `maxBytes`, or null. The file is looked at first and
// opened only when it is a regular file; the open cannot block, and the opened descriptor is
// checked again, so a file swapped for a FIFO or a device in between is refused too. The stream
// ends at the size the file had when it was opened, whatever is appended later.
std::unique_ptr<juce::InputStream> open(const juce::File& file, juce::int64 maxBytes = unlimited);

// The whole of a regular file of at most `maxBytes` bytes. False, leaving `out` untouched, when the
// file is refused, larger, unreadable or cannot be held.
bool readAll(const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out);
} // namespace OutsideFile
