#pragma once

#include <juce_core/juce_core.h>

#include <cstring>
#include <initializer_list>

// Damaged and hostile audio files and documents, built byte by byte: shared by the tests that
// check each door refuses them and by the fuzzers' seed corpora.
namespace HostileBytes
{
// Little- and big-endian byte building.
struct Bytes
{
    juce::MemoryBlock block;

    Bytes& raw(const void* data, size_t n)
    {
        block.append(data, n);
        return *this;
    }
    Bytes& text(const char* s) { return raw(s, std::strlen(s)); }
    Bytes& le16(int v) { return u8(v & 0xff).u8((v >> 8) & 0xff); }
    Bytes& le32(juce::uint32 v) { return le16((int)(v & 0xffff)).le16((int)(v >> 16)); }
    Bytes& be16(int v) { return u8((v >> 8) & 0xff).u8(v & 0xff); }
    Bytes& be32(juce::uint32 v) { return be16((int)(v >> 16)).be16((int)(v & 0xffff)); }
    Bytes& u8(int v)
    {
        const auto b = (juce::uint8)v;
        return raw(&b, 1);
    }
    Bytes& append(const juce::MemoryBlock& other) { return raw(other.getData(), other.getSize()); }
};

// A chunk whose size field says `claimed`, holding `body` (padded to an even length).
juce::MemoryBlock riffChunk(const char* id, const juce::MemoryBlock& body, juce::int64 claimed = -1);

juce::MemoryBlock wavFile(std::initializer_list<juce::MemoryBlock> chunks);

juce::MemoryBlock fmtPcm(int channels, int rate, int bits, int tag = 1, int bytesPerSecond = -1);

juce::MemoryBlock fmtExtensible(int channels, int rate, int bits, juce::uint32 channelMask);

// 16-bit samples of a 441 Hz tone at 44.1 kHz, little- or big-endian.
juce::MemoryBlock tone16(int frames, bool bigEndian = false);

// An RF64 file whose "ds64" chunk claims about 2^40 bytes of data, holding `soundFrames` frames
// of tone16 (mono, 16 bits, 44.1 kHz).
juce::MemoryBlock rf64Claiming(int soundFrames);

// An AIFF file at 44.1 kHz whose "COMM" chunk claims `channels` and `claimedFrames`, with
// `soundFrames` frames of tone16 in its "SSND" chunk, or no "SSND" chunk when that is 0.
juce::MemoryBlock aiffClaiming(int channels, juce::uint32 claimedFrames, int soundFrames);

// An XML document of `depth` nested elements.
juce::MemoryBlock deepXml(int depth);

// A FLAC stream of a 24-bit mono tone, as the instrument embeds one.
juce::MemoryBlock flacOf(int frames, double rate);

// Sets STREAMINFO's 36-bit total sample count to `total`; false when the block is not FLAC.
bool claimFlacTotal(juce::MemoryBlock& flac, juce::uint64 total);

// A minimal Ogg Vorbis stream, bit by bit: one channel, one floor (type 1), one residue of type 0
// whose stage codebook has dimension `stageDim`. With 0 the system decoder divides by it in its
// residue decoding (SIGFPE); with 1 the stream is a valid one. `hidden` bytes ride at the end of
// one audio packet, where the decoder never reads them.
juce::MemoryBlock vorbisStream(int stageDim, const juce::MemoryBlock& hidden = {});
} // namespace HostileBytes
