#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Decoded frames gathered in fixed-size pieces, so that memory follows what a decoder really
// delivers rather than what its stream claims; one buffer with the zero guard frame is made at
// the end. The internals of SampleDecoder.
class DecodedFrames
{
public:
    // Frames beyond `limit` are refused.
    DecodedFrames(int numChannels, juce::int64 limit);

    int getNumChannels() const noexcept { return channels; }
    juce::int64 getNumFrames() const noexcept { return frames; }

    // Appends `n` frames, one pointer per channel. False (nothing appended) past the limit or
    // when memory runs out.
    bool append(const float* const* source, int n);

    // Integers shifted left by `shift` to full 32-bit range, then converted as the framework's
    // readers convert them.
    bool appendFixed(const int* const* source, int n, int shift = 0);

    // channels x (min(frames, keepFrames) + 1), the last frame 0. False when it cannot be allocated.
    bool finish(juce::AudioBuffer<float>& out, juce::int64 keepFrames);

private:
    // Appends `n` frames in pieces, fill(channel, framesDone, count, destination) writing each.
    template <typename Fill>
    bool appendPieces(int n, Fill&& fill);
    int makeRoom();
    float* writePointer(int channel);

    static constexpr int pieceFrames = 1 << 16;
    int channels;
    juce::int64 limit, frames = 0;
    std::vector<juce::AudioBuffer<float>> pieces;
};

// The conversion of the framework's readers from full-scale 32-bit integers to float.
inline constexpr float fixedScale = 1.0f / static_cast<float>(0x7fffffff);

inline float fixedToFloat(int value) noexcept
{
    return (float)value * fixedScale;
}

namespace SampleDecoder::detail
{
// Uncompressed WAV and AIFF, parsed here: only the format and data chunks are read.
double decodeWav(juce::InputStream& in, juce::AudioBuffer<float>& out);
double decodeAiff(juce::InputStream& in, juce::AudioBuffer<float>& out);

// FLAC through libFLAC, Ogg Vorbis through libvorbisfile after its headers pass the check below.
double decodeFlacStream(juce::InputStream& in, juce::AudioBuffer<float>& out, double maxSeconds);
double decodeVorbis(const void* data, size_t numBytes, juce::AudioBuffer<float>& out);

// The whole stream, from its start, through decodeVorbis: an Ogg stream inside a WAV file.
double decodeVorbisFromStream(juce::InputStream& in, juce::AudioBuffer<float>& out);

// False when an Ogg stream holds a Vorbis setup that the system decoder cannot decode safely (a
// value-mapped codebook of dimension 0 divides by zero in its residue decoding, or never ends its
// quantisation loop), a page hidden inside another page, or headers it cannot read.
bool vorbisHeadersAreSafe(const void* data, size_t numBytes);
} // namespace SampleDecoder::detail
