#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <optional>

// A sample written for other samplers: 24-bit PCM WAV whose "smpl" chunk carries its root note
// and, when it has one, a forward loop that plays for as long as the note is held.
namespace LoopedWav
{
// First and last frame of the loop; the last frame is played before the first comes again, as
// the "smpl" chunk counts them.
struct Loop
{
    int start = 0, end = 0;
};

struct Sound
{
    juce::AudioBuffer<float> audio; // channels x frames, nothing after the last frame
    double sampleRate = 48000.0;
    std::optional<Loop> loop;
    std::optional<double> rootNote; // MIDI note the recording sounds at, with its fraction (A4 = 69)
};

// The root as "smpl" stores it: the note at or below the pitch and the rest of a semitone above
// it, in units of 2^-32. The format only reaches upwards, so a slightly flat A4 is G#4 and
// nearly a semitone. Notes outside 0 to 127 are clamped.
struct Root
{
    juce::uint32 unityNote = 60;
    juce::uint32 pitchFraction = 0;
};
Root rootOf(double midiNote) noexcept;

// The MIDI note of a frequency, with its fraction; nothing for 0 or a value that is not a pitch.
std::optional<double> midiNoteOf(double hertz) noexcept;

// The whole file. Samples beyond +-1 are clamped. Empty when there is nothing to write (no
// channel, no frame, more than 2 channels, a rate below 1 Hz or beyond what the header holds), when
// the file would pass the 4 GiB a WAV can address, or when the loop does not lie inside the audio.
juce::MemoryBlock encode(const Sound& sound);

// Writes encode(sound) to a temporary sibling that replaces `file` only once complete.
bool write(const Sound& sound, const juce::File& file);
} // namespace LoopedWav
