#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <limits>

// Audio from outside (sample files, embedded FLAC) into a float buffer of channels x (frames + 1),
// the trailing sample left 0 as the renderer's interpolation guard. Every path allocates for what
// the data really holds, never for what a header claims, and every decode loop stops: on the end
// of the data, on a decoder that stops making progress, or at the memory ceiling. On refusal the
// result is 0 (or false) and `out` is untouched.
namespace SampleDecoder
{
// The ceiling on a decoded sample: channels x frames x 4 bytes of 32-bit float, 1 GiB (46 minutes
// of 48 kHz stereo). Compressed data is decoded in pieces and refused once it passes this; while
// the pieces are gathered into one buffer the loader briefly holds twice the sample.
inline constexpr juce::int64 maxDecodedBytes = (juce::int64)1 << 30;

// The most channels a sample may have.
inline constexpr int maxChannels = 64;

// Decodes a sample file, chosen by its extension as the framework's basic format set does:
// .wav/.bwf, .aiff/.aif, .flac, .ogg, .mp3. Only a regular file is opened (OutsideFile), and a FLAC
// file must begin with its signature, after at most one ID3v2 tag. Returns its sample rate, or 0
// when the file is refused.
double decodeFile(const juce::File& file, juce::AudioBuffer<float>& out);

// The extensions decodeFile takes, as juce::File::hasFileExtension reads them.
inline constexpr const char* fileExtensions = ".wav;.bwf;.aiff;.aif;.flac;.ogg;.mp3";

// Decodes a FLAC stream held in memory. With `maxSeconds` above 0, a stream that claims or holds
// more than maxSeconds x its rate + 1 frames is refused as well. Returns its sample rate, or 0.
double decodeFlac(const void* data, size_t numBytes, juce::AudioBuffer<float>& out, double maxSeconds = 0.0);

// Reads a framework reader's frames in pieces: its claimed length or `maxFrames`, whichever is
// smaller, stopping early where the reader reports the end of its data. Refuses a length or a
// channel count that cannot be held.
bool readWithGuard(juce::AudioFormatReader& reader, juce::AudioBuffer<float>& out,
                   juce::int64 maxFrames = std::numeric_limits<juce::int64>::max());

// The most frames of `channels` channels that stay within maxDecodedBytes and a 32-bit count.
juce::int64 frameLimit(int channels);
} // namespace SampleDecoder
