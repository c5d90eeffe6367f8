/*
 * Encodes a sound as a 24-bit WAV in memory, then hands it out as a block or has a file's contents
 * replaced with it. Both routes, encode and write, go through encodeTo, which checks the sound and
 * works out the chunk sizes first, then writes the header and the interleaved samples front to
 * back. midiNoteOf turns a frequency into a fractional note that can serve as the root, and rootOf
 * splits such a note into the two fields of the "smpl" chunk. No state is kept between calls.
 */
#include "LoopedWav.h"

#include "PresetFile.h"

#include <cmath>

namespace LoopedWav
{
namespace
{
constexpr int bytesPerSample = 3;
constexpr juce::uint64 maxRiffBytes = 0xffffffffu;

void writeTag(juce::MemoryOutputStream& out, const char* tag)
{
    out.write(tag, 4);
}

void writeU32(juce::MemoryOutputStream& out, juce::uint32 value)
{
    out.writeInt((int)value); // little-endian
}

void writeSample24(juce::MemoryOutputStream& out, float value)
{
    // NaN and the infinities become silence before the clamp. Full scale is 8388607 both ways: 1.0
    // gives the bytes ff ff 7f and -1.0 gives 01 00 80, lowest byte first.
    const float clamped = juce::jlimit(-1.0f, 1.0f, std::isfinite(value) ? value : 0.0f);
    const int v = juce::jlimit(-8388608, 8388607, juce::roundToInt(clamped * 8388607.0f));
    const char bytes[] = {(char)(v & 0xff), (char)((v >> 8) & 0xff), (char)((v >> 16) & 0xff)};
    out.write(bytes, 3);
}
} // namespace

std::optional<double> midiNoteOf(double hertz) noexcept
{
    // The negated comparison refuses NaN along with 0 and negative values.
    if (!(hertz > 0.0) || !std::isfinite(hertz))
        return std::nullopt;
    // Twelve semitones per doubling, counted from A4: 220 Hz gives 69 + 12 * -1 = 57.
    return 69.0 + 12.0 * std::log2(hertz / 440.0);
}

Root rootOf(double midiNote) noexcept
{
    const double note = std::isfinite(midiNote) ? juce::jlimit(0.0, 127.0, midiNote) : 60.0;
    Root root;
    double unity = std::floor(note);
    double fraction = note - unity;
    // A fraction that rounds to a whole semitone belongs to the note above.
    auto units = std::llround(fraction * 4294967296.0);
    // 2^32 units do not fit the 32-bit field; the cast would wrap them to 0 and leave the lower
    // note. A pitch a hair below 69 is therefore stored as 69 and 0, while 68.5 stays 68 and
    // 2147483648.
    if (units >= 4294967296LL)
    {
        unity += 1.0;
        units = 0;
    }
    if (unity > 127.0)
    {
        unity = 127.0;
        units = 0;
    }
    root.unityNote = (juce::uint32)unity;
    root.pitchFraction = (juce::uint32)units;
    return root;
}

namespace
{
bool encodeTo(const Sound& sound, juce::MemoryOutputStream& out)
{
    const int channels = sound.audio.getNumChannels();
    const int frames = sound.audio.getNumSamples();
    // The header holds the rate and the bytes per second in 32 bits.
    const double maxRate = (double)0xffffffffu / (double)(juce::jmax(1, channels) * bytesPerSample);
    if (channels < 1 || channels > 2 || frames < 1 || !(sound.sampleRate >= 1.0) ||
        !(sound.sampleRate <= maxRate))
        return false;
    // The end frame is itself part of the loop, so end == frames is already outside, while start
    // == end is a valid loop of one frame.
    if (sound.loop &&
        (sound.loop->start < 0 || sound.loop->end < sound.loop->start || sound.loop->end >= frames))
        return false;

    // Counted in 64 bits, since frames * channels * 3 can pass 32. An odd number of mono frames
    // gives an odd byte count, which RIFF pads to an even one.
    const juce::uint64 dataBytes = (juce::uint64)frames * (juce::uint64)channels * bytesPerSample;
    const juce::uint64 dataPadded = dataBytes + (dataBytes & 1);
    const bool hasSmpl = sound.loop.has_value() || sound.rootNote.has_value();
    const juce::uint64 smplBytes = hasSmpl ? 36 + (sound.loop ? 24 : 0) : 0;
    // Everything after the first 8 bytes. One mono frame without "smpl" gives 4 + 24 + 8 + 4 = 40,
    // a file of 48 bytes. A field added below has to be added here too.
    const juce::uint64 riffBytes = 4 + (8 + 16) + (hasSmpl ? 8 + smplBytes : 0) + 8 + dataPadded;
    if (riffBytes > maxRiffBytes - 8)
        return false;

    out.preallocate((size_t)riffBytes + 8);
    writeTag(out, "RIFF");
    writeU32(out, (juce::uint32)riffBytes);
    writeTag(out, "WAVE");

    const auto rate = (juce::uint32)std::llround(sound.sampleRate);
    writeTag(out, "fmt ");
    writeU32(out, 16);
    out.writeShort(1); // integer PCM
    out.writeShort((short)channels);
    writeU32(out, rate);
    writeU32(out, rate * (juce::uint32)(channels * bytesPerSample));
    out.writeShort((short)(channels * bytesPerSample));
    out.writeShort(8 * bytesPerSample);

    // Before the audio, so that readers which stop at the data still find the loop.
    if (hasSmpl)
    {
        const auto root = rootOf(sound.rootNote.value_or(60.0));
        writeTag(out, "smpl");
        writeU32(out, (juce::uint32)smplBytes);
        writeU32(out, 0);                                                    // manufacturer
        writeU32(out, 0);                                                    // product
        writeU32(out, (juce::uint32)std::llround(1.0e9 / sound.sampleRate)); // sample period, ns
        writeU32(out, sound.rootNote ? root.unityNote : 60);
        writeU32(out, sound.rootNote ? root.pitchFraction : 0);
        writeU32(out, 0); // SMPTE format
        writeU32(out, 0); // SMPTE offset
        writeU32(out, sound.loop ? 1 : 0);
        writeU32(out, 0); // sampler data
        if (sound.loop)
        {
            writeU32(out, 0); // cue point id
            writeU32(out, 0); // forward
            writeU32(out, (juce::uint32)sound.loop->start);
            writeU32(out, (juce::uint32)sound.loop->end);
            writeU32(out, 0); // fraction
            writeU32(out, 0); // play count: endless
        }
    }

    writeTag(out, "data");
    // The chunk states its length without the pad byte, although the RIFF size counts it.
    writeU32(out, (juce::uint32)dataBytes);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            writeSample24(out, sound.audio.getSample(c, i));
    if ((dataBytes & 1) != 0)
        out.writeByte(0);
    return true;
}
} // namespace

juce::MemoryBlock encode(const Sound& sound)
{
    juce::MemoryOutputStream out;
    return encodeTo(sound, out) ? out.getMemoryBlock() : juce::MemoryBlock();
}

bool write(const Sound& sound, const juce::File& file)
{
    // Written from the stream's own storage: a long sample is held once more, not twice.
    juce::MemoryOutputStream out;
    // A refused sound stops at the &&, so the existing file is not touched.
    return encodeTo(sound, out) && PresetFile::replaceFileContents(file, out.getData(), out.getDataSize());
}
} // namespace LoopedWav
