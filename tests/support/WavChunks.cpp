/*
 * Parses WAV bytes by hand. One pass walks the chunk list, filling in the format and loop fields
 * and remembering where the sample data lies. Decoding waits until the walk is over, so the order
 * of the format and data chunks doesn't matter. The file overload loads the bytes and hands them
 * to the memory one.
 */
#include "WavChunks.h"

namespace
{
juce::uint32 u32(const juce::uint8* p)
{
    // Widening each byte before the shift keeps the top one out of the sign bit of an int, and the
    // result doesn't depend on the host's byte order.
    return (juce::uint32)p[0] | ((juce::uint32)p[1] << 8) | ((juce::uint32)p[2] << 16) |
           ((juce::uint32)p[3] << 24);
}

int u16(const juce::uint8* p)
{
    return p[0] | (p[1] << 8);
}
} // namespace

std::optional<WavChunks> readWavChunks(const juce::MemoryBlock& bytes)
{
    const auto* d = static_cast<const juce::uint8*>(bytes.getData());
    const size_t size = bytes.getSize();
    if (size < 12 || std::memcmp(d, "RIFF", 4) != 0 || std::memcmp(d + 8, "WAVE", 4) != 0)
        return std::nullopt;

    WavChunks wav;
    // The RIFF size leaves out its own 8-byte header. A mismatch is recorded, not rejected.
    wav.riffSizeMatches = (size_t)u32(d + 4) + 8 == size;
    const juce::uint8* data = nullptr;
    size_t dataSize = 0;
    for (size_t at = 12; at + 8 <= size;)
    {
        const juce::String id(juce::CharPointer_ASCII((const char*)d + at), 4);
        const size_t length = u32(d + at + 4);
        const auto* body = d + at + 8;
        // A chunk that claims more bytes than remain rejects the whole file.
        if (at + 8 + length > size)
            return std::nullopt;
        wav.chunkIds.add(id);
        if (id == "fmt " && length >= 16)
        {
            wav.formatTag = u16(body);
            wav.channels = u16(body + 2);
            wav.sampleRate = u32(body + 4);
            wav.bitsPerSample = u16(body + 14);
        }
        else if (id == "data")
        {
            data = body;
            dataSize = length;
        }
        else if (id == "smpl" && length >= 36)
        {
            WavChunks::Smpl smpl;
            smpl.manufacturer = u32(body);
            smpl.product = u32(body + 4);
            smpl.samplePeriod = u32(body + 8);
            smpl.unityNote = u32(body + 12);
            smpl.pitchFraction = u32(body + 16);
            const auto count = u32(body + 28);
            // The fixed part takes 36 bytes and each loop 24, so one loop needs a length of at
            // least 60. Checking first keeps the reads below inside the chunk.
            if (36 + (size_t)count * 24 > length)
                return std::nullopt;
            for (juce::uint32 i = 0; i < count; ++i)
            {
                const auto* l = body + 36 + 24 * i;
                smpl.loops.push_back({u32(l), u32(l + 4), u32(l + 8), u32(l + 12), u32(l + 16), u32(l + 20)});
            }
            wav.smpl = smpl;
        }
        // Chunks are padded to an even length, which the length field doesn't count: a length of 5
        // advances 8 + 5 + 1 = 14 bytes.
        at += 8 + length + (length & 1);
    }

    if (data == nullptr || wav.formatTag != 1 || wav.channels < 1 || wav.bitsPerSample % 8 != 0)
        return std::nullopt;
    const int bytesPerSample = wav.bitsPerSample / 8;
    // The division drops an incomplete last frame.
    const int frames = (int)(dataSize / (size_t)(bytesPerSample * wav.channels));
    wav.audio.setSize(wav.channels, frames);
    const double fullScale = std::ldexp(1.0, wav.bitsPerSample - 1);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < wav.channels; ++c)
        {
            const auto* p = data + ((size_t)i * (size_t)wav.channels + (size_t)c) * (size_t)bytesPerSample;
            juce::int64 value = 0;
            for (int b = 0; b < bytesPerSample; ++b)
                value |= (juce::int64)p[b] << (8 * b);
            // Sign extension: 16-bit 0x8000 reads as 32768, becomes 32768 - 65536 = -32768 and
            // scales to -1.
            if (bytesPerSample > 1 && (value >> (wav.bitsPerSample - 1)) != 0)
                value -= (juce::int64)1 << wav.bitsPerSample;
            wav.audio.setSample(c, i, (float)((double)value / fullScale));
        }
    return wav;
}

std::optional<WavChunks> readWavChunks(const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        return std::nullopt;
    return readWavChunks(bytes);
}
