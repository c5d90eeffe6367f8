#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>
#include <vector>

// A WAV file taken apart chunk by chunk, with no code of the instrument's: what a sampler reading
// loop points would see.
struct WavChunks
{
    struct Loop
    {
        juce::uint32 cuePointId = 0, type = 0, start = 0, end = 0, fraction = 0, playCount = 0;
    };
    struct Smpl
    {
        juce::uint32 manufacturer = 0, product = 0, samplePeriod = 0, unityNote = 0, pitchFraction = 0;
        std::vector<Loop> loops;

        // The pitch the recording sounds at, as a MIDI note with its fraction.
        double rootNote() const { return unityNote + pitchFraction / 4294967296.0; }
    };

    int formatTag = 0, channels = 0, bitsPerSample = 0;
    juce::uint32 sampleRate = 0;
    juce::AudioBuffer<float> audio; // integer PCM scaled to +-1
    std::optional<Smpl> smpl;
    juce::StringArray chunkIds; // in file order
    bool riffSizeMatches = false;
};

// Nothing when the bytes are not a RIFF WAVE with a format and a data chunk.
std::optional<WavChunks> readWavChunks(const juce::MemoryBlock& bytes);
std::optional<WavChunks> readWavChunks(const juce::File& file);
