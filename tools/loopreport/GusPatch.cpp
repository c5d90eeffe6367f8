/*
 * Walks a GF1 patch front to back and turns its waves into mono float buffers with loop points in
 * frames. parse moves one cursor, pos, over the file header, then through nested instrument, layer
 * and wave headers, with each wave's data directly behind its header. Reader assembles the fields
 * but checks bounds only in has, so parse calls that before reading a header or data block. Waves
 * are appended as they are decoded, so those before a failure stay in the vector when parse
 * returns false.
 */
#include "GusPatch.h"

#include <cstring>

namespace GusPatch
{
namespace
{
// Sizes of the fixed headers, in bytes.
constexpr size_t patchHeader = 129;
constexpr size_t instrumentHeader = 63;
constexpr size_t layerHeader = 47;
constexpr size_t waveHeader = 96;

enum Mode : unsigned
{
    // Bits of the mode byte in a wave header. pingPongLoop counts only when looping is set too.
    sixteenBit = 1u << 0,
    unsignedData = 1u << 1,
    looping = 1u << 2,
    pingPongLoop = 1u << 3,
};

// A bounds-checked little-endian reader over the file.
class Reader
{
public:
    Reader(const void* data, size_t size)
        : bytes(static_cast<const unsigned char*>(data))
        , length(size)
    {
    }

    // Subtracts instead of adding at + count, which could wrap round for a huge count. With length
    // 200 and at 129, 71 bytes remain: a count of 63 passes and 96 fails.
    bool has(size_t at, size_t count) const { return at <= length && count <= length - at; }
    unsigned u8(size_t at) const { return bytes[at]; }
    unsigned u16(size_t at) const { return (unsigned)bytes[at] | ((unsigned)bytes[at + 1] << 8); }
    juce::uint32 u32(size_t at) const
    {
        return (juce::uint32)bytes[at] | ((juce::uint32)bytes[at + 1] << 8) |
               ((juce::uint32)bytes[at + 2] << 16) | ((juce::uint32)bytes[at + 3] << 24);
    }
    juce::String text(size_t at, size_t count) const
    {
        // A name that fills its whole field has no terminating zero, so the scan also stops after
        // count bytes.
        size_t end = at;
        while (end < at + count && bytes[end] != 0)
            ++end;
        return juce::String::fromUTF8(reinterpret_cast<const char*>(bytes + at), (int)(end - at)).trim();
    }
    const unsigned char* at(size_t offset) const { return bytes + offset; }

private:
    const unsigned char* bytes;
    size_t length;
};

// Divides by the size of the negative extreme, so results lie in [-1, 1). Unsigned data is centred
// first: an 8-bit 192 becomes 64, then 0.5.
float sampleAt(const unsigned char* p, bool wide, bool isUnsigned)
{
    if (wide)
    {
        const unsigned raw = (unsigned)p[0] | ((unsigned)p[1] << 8);
        const int value = isUnsigned ? (int)raw - 32768 : (int)(juce::int16)raw;
        return (float)value / 32768.0f;
    }
    const int value = isUnsigned ? (int)p[0] - 128 : (int)(juce::int8)p[0];
    return (float)value / 128.0f;
}
} // namespace

bool parse(const void* data, size_t size, std::vector<Wave>& waves, juce::String& error)
{
    const Reader in(data, size);
    if (!in.has(0, patchHeader) || std::memcmp(in.at(0), "GF1PATCH1", 9) != 0)
    {
        error = "not a GF1 patch";
        return false;
    }

    size_t pos = patchHeader;
    // A count of zero is read as one instrument.
    const unsigned instruments = std::max(1u, in.u8(82));
    for (unsigned i = 0; i < instruments; ++i)
    {
        if (!in.has(pos, instrumentHeader))
        {
            error = "instrument header cut short";
            return false;
        }
        const unsigned layers = in.u8(pos + 22);
        pos += instrumentHeader;

        for (unsigned l = 0; l < layers; ++l)
        {
            if (!in.has(pos, layerHeader))
            {
                error = "layer header cut short";
                return false;
            }
            const unsigned count = in.u8(pos + 6);
            pos += layerHeader;

            for (unsigned w = 0; w < count; ++w)
            {
                if (!in.has(pos, waveHeader))
                {
                    error = "wave header cut short";
                    return false;
                }
                const juce::uint32 dataBytes = in.u32(pos + 8);
                const juce::uint32 loopStartBytes = in.u32(pos + 12);
                const juce::uint32 loopEndBytes = in.u32(pos + 16);
                const unsigned rate = in.u16(pos + 20);
                const juce::uint32 rootMilliHz = in.u32(pos + 30);
                const unsigned modes = in.u8(pos + 55);
                const size_t dataAt = pos + waveHeader;
                if (!in.has(dataAt, dataBytes))
                {
                    error = "wave data cut short";
                    return false;
                }

                const bool wide = (modes & sixteenBit) != 0;
                const size_t bytesPerFrame = wide ? 2 : 1;
                // Whole frames only: 101 bytes of 16-bit data give 50 frames.
                const int frames = (int)(dataBytes / bytesPerFrame);

                Wave wave;
                wave.name = in.text(pos, 7);
                wave.sampleRate = rate;
                wave.rootHz = rootMilliHz / 1000.0;
                wave.audio.setSize(1, frames);
                float* out = wave.audio.getWritePointer(0);
                for (int f = 0; f < frames; ++f)
                    out[f] = sampleAt(in.at(dataAt + (size_t)f * bytesPerFrame), wide,
                                      (modes & unsignedData) != 0);

                // Loop points are byte offsets; their 1/16-frame fractions are not kept.
                wave.loopStart =
                    (int)std::min<juce::uint32>(loopStartBytes / bytesPerFrame, (juce::uint32)frames);
                // Clamped like the start, but may equal frames because the end is exclusive. In a
                // 16-bit wave of 1000 frames, byte offset 2400 becomes 1200, then 1000. A loop
                // left empty by the clamping counts as no loop.
                wave.loopEnd =
                    (int)std::min<juce::uint32>(loopEndBytes / bytesPerFrame, (juce::uint32)frames);
                wave.looped = (modes & looping) != 0 && wave.loopEnd > wave.loopStart;
                wave.pingPong = wave.looped && (modes & pingPongLoop) != 0;
                if (rate > 0 && frames > 0)
                    waves.push_back(std::move(wave));

                // Steps by the stored byte count, not by frames, so an odd last byte or a wave not
                // kept above does not shift the next header.
                pos = dataAt + dataBytes;
            }
        }
    }
    return true;
}
} // namespace GusPatch
