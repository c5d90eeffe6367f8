#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <limits>
#include <optional>

// The renderer's MIDI: a Standard MIDI File as JUCE reads it (a note-off before a repeated
// note-on of a sounding note, the tempo map honoured, all tracks merged in time order), in time
// that grows linearly with the number of events, and event times checked against what a render
// can hold.
namespace RenderMidi
{
// The longest render, in frames: the instrument's 32-bit frame count (12 hours at 48 kHz).
inline constexpr juce::int64 maxRenderFrames = std::numeric_limits<int>::max();

// The largest MIDI file read. The framework holds the whole file and then every event of it (tens
// of bytes each); the longest real songs are a few megabytes.
inline constexpr juce::int64 maxMidiFileBytes = (juce::int64)16 << 20;

// All tracks merged into one time-ordered sequence, timestamps in seconds. False, with `error`
// set, when the data is not a readable Standard MIDI File.
bool read(juce::InputStream& in, juce::MidiMessageSequence& sequence, juce::String& error);
bool read(const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error);

// The frames a render of the sequence's last non-meta event plus `tailSeconds` needs at `rate`;
// nothing (with `error` set) when an event time is not a finite, non-negative number or the
// render would exceed maxRenderFrames.
std::optional<juce::int64> renderFrames(const juce::MidiMessageSequence& sequence, double tailSeconds,
                                        double rate, juce::String& error);

// The frame of a timestamp, saturating at maxRenderFrames (times were checked by renderFrames).
juce::int64 frameOf(double seconds, double rate);

// Appends events to a block's MidiBuffer in time order. MidiBuffer::addEvent searches the
// buffer from its start for the insertion point, which makes a block of k events cost k^2; the
// events arrive in order, so each one's bytes (as addEvent lays them out) go straight to the end.
class BlockEvents
{
public:
    BlockEvents();
    void add(juce::MidiBuffer& block, const juce::MidiMessage& message, int sampleOffset);

private:
    juce::MidiBuffer single;
};
} // namespace RenderMidi
