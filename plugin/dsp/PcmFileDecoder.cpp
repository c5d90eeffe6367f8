// Uncompressed WAV and AIFF. Only the format and data chunks are read; every other chunk (iXML
// and axml documents, smpl, bext, cue, LIST...) is stepped over unread, so nothing a metadata
// chunk claims reaches an allocation or a parser. The frame count is what the data chunk and the
// file really hold, whatever the headers say.

#include "DecodedFrames.h"
#include "SampleDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace SampleDecoder::detail
{
namespace
{
enum class Encoding
{
    unsignedInt8, // WAV's 8-bit samples
    signedInt,
    float32
};

// Filled in by the chunk readers in whatever order the chunks come, then handed to readPcm. A
// dataStart of -1 means that no data chunk has been found yet.
struct PcmLayout
{
    int channels = 0;
    int bytesPerSample = 0;
    Encoding encoding = Encoding::signedInt;
    bool bigEndian = false;
    double sampleRate = 0.0;
    juce::int64 claimedFrames = -1; // AIFF's COMM count; WAV has none besides its data chunk
    juce::int64 dataStart = -1, dataBytes = 0;

    int bytesPerFrame() const { return channels * bytesPerSample; }
};

// Packs four characters the way readChunkHeader reads an id, so ids compare equal in WAV and AIFF
// alike, whatever byte order the file's numbers use.
juce::uint32 chunkId(const char* name)
{
    return juce::ByteOrder::littleEndianInt(name);
}

// Puts a fixed-point sample of any width at the top of a 32-bit integer, so full scale is the same
// for all of them. The shifts work on unsigned values because the sign bit may be shifted in.
int readSample(const juce::uint8* p, const PcmLayout& layout)
{
    switch (layout.bytesPerSample)
    {
        case 1:
            // Unsigned 8-bit audio has its zero at 128: a byte of 128 becomes 0, 255 becomes 127
            // << 24, and 0 wraps to the most negative integer.
            return layout.encoding == Encoding::unsignedInt8 ? (int)((juce::uint32)(p[0] - 128) << 24)
                                                             : (int)((juce::uint32)p[0] << 24);
        case 2:
            return (int)((juce::uint32)(layout.bigEndian ? juce::ByteOrder::bigEndianShort(p)
                                                         : juce::ByteOrder::littleEndianShort(p))
                         << 16);
        case 3:
            return (int)((juce::uint32)(layout.bigEndian ? juce::ByteOrder::bigEndian24Bit(p)
                                                         : juce::ByteOrder::littleEndian24Bit(p))
                         << 8);
        // Four bytes: the format readers let through no widths but 8, 16, 24 and 32 bits.
        default:
            return (int)(layout.bigEndian ? juce::ByteOrder::bigEndianInt(p)
                                          : juce::ByteOrder::littleEndianInt(p));
    }
}

// Reads the frames the data chunk holds into a buffer allocated once for exactly that many.
double readPcm(juce::InputStream& in, const PcmLayout& layout, juce::AudioBuffer<float>& out)
{
    // Returns the sample rate on success and 0 on failure. The channel count and rate are checked
    // here for both file types, since the format readers pass them on unchecked; this also rules
    // out a division by zero below.
    const int bytesPerFrame = layout.bytesPerFrame();
    if (layout.channels < 1 || layout.channels > maxChannels || bytesPerFrame < 1 ||
        !(layout.sampleRate > 0.0))
        return 0.0;

    const auto total = in.getTotalLength();
    juce::int64 held = 0;
    // The division drops an incomplete last frame: 1003 bytes of 16-bit stereo hold 250 frames,
    // and 3 bytes are left over. A data chunk that claims to run past the end of the file is cut
    // to what is there.
    if (layout.dataStart >= 0 && layout.dataStart <= total)
        held = std::min(layout.dataBytes, total - layout.dataStart) / bytesPerFrame;

    auto frames = held;
    // The header's count can shorten the audio but never lengthen it.
    if (layout.claimedFrames >= 0)
        frames = std::min(frames, layout.claimedFrames);

    // Audio claimed but none there is a damaged file, not an empty sample.
    const bool claimsAudio = layout.claimedFrames > 0 || (layout.claimedFrames < 0 && layout.dataBytes > 0);
    // The limit is tested before the allocation below, so an oversized frame count is refused
    // without asking for the memory.
    if ((frames == 0 && claimsAudio) || frames > frameLimit(layout.channels))
        return 0.0;

    try
    {
        // Decoding goes into a local buffer, so a failure halfway leaves the caller's buffer as it
        // was. One frame more than the audio is allocated for the silent one written at the end.
        juce::AudioBuffer<float> result(layout.channels, (int)frames + 1);
        if (frames > 0 && !in.setPosition(layout.dataStart))
            return 0.0;

        constexpr int blockFrames = 4096;
        juce::HeapBlock<juce::uint8> block((size_t)blockFrames * (size_t)bytesPerFrame);
        for (juce::int64 done = 0; done < frames;)
        {
            const auto n = (int)std::min<juce::int64>(blockFrames, frames - done);
            // The frames were counted from the file's length, so a short read means the stream
            // failed; the whole decode is given up rather than returning part of it.
            if (in.read(block.get(), n * bytesPerFrame) != n * bytesPerFrame)
                return 0.0;

            for (int c = 0; c < layout.channels; ++c)
            {
                auto* dest = result.getWritePointer(c, (int)done);
                // Channels are interleaved: in 16-bit stereo the right channel starts at byte 2
                // and its samples lie 4 bytes apart.
                const auto* src = block.get() + c * layout.bytesPerSample;
                for (int i = 0; i < n; ++i, src += bytesPerFrame)
                {
                    if (layout.encoding == Encoding::float32)
                    {
                        const auto bits = layout.bigEndian ? juce::ByteOrder::bigEndianInt(src)
                                                           : juce::ByteOrder::littleEndianInt(src);
                        float value;
                        // Copying the bits is the well-defined way to view an integer as a float.
                        // NaN and infinity then become silence, so they never reach the decoded
                        // sample.
                        std::memcpy(&value, &bits, sizeof(float));
                        dest[i] = std::isfinite(value) ? value : 0.0f;
                    }
                    else
                    {
                        dest[i] = fixedToFloat(readSample(src, layout));
                    }
                }
            }
            done += n;
        }

        // A new AudioBuffer does not clear its memory, so the extra frame has to be zeroed here.
        // The result is one sample longer than the audio.
        for (int c = 0; c < layout.channels; ++c)
            result.setSample(c, (int)frames, 0.0f);
        out = std::move(result);
        return layout.sampleRate;
    }
    catch (const std::bad_alloc&)
    {
        // Running out of memory is reported like a damaged file and does not escape as an
        // exception.
        return 0.0;
    }
}

// The size leaves out the 8 header bytes, and body is the absolute position just after them. Both
// are 64-bit so that adding a 32-bit size near its maximum cannot overflow.
struct ChunkHeader
{
    juce::uint32 id = 0;
    juce::int64 size = 0, body = 0;
};

// Returns false when no whole header fits before end, which is how the chunk loops finish. On
// success the stream stands at the chunk's body. The size is not checked against end; readPcm
// later cuts the data to what the file holds.
bool readChunkHeader(juce::InputStream& in, juce::int64 position, juce::int64 end, bool bigEndian,
                     ChunkHeader& chunk)
{
    juce::uint8 header[8];
    if (position + 8 > end || !in.setPosition(position) || in.read(header, 8) != 8)
        return false;
    // Ids are read little-endian in both formats to match chunkId; only the size follows the
    // file's byte order.
    chunk.id = juce::ByteOrder::littleEndianInt(header);
    chunk.size =
        bigEndian ? juce::ByteOrder::bigEndianInt(header + 4) : juce::ByteOrder::littleEndianInt(header + 4);
    chunk.body = position + 8;
    return true;
}

// WAVE_FORMAT_EXTENSIBLE sub-formats (the GUID after its first four bytes): PCM and float share
// one tail, ambisonic PCM has its own.
constexpr juce::uint8 standardGuidTail[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                              0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
constexpr juce::uint8 ambisonicGuidTail[12] = {0x21, 0x07, 0xd3, 0x11, 0x86, 0x44,
                                               0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00};

bool isOggVorbisTag(int tag)
{
    return tag == 0x674f || tag == 0x6750 || tag == 0x6751 || tag == 0x676f || tag == 0x6770 || tag == 0x6771;
}

// Tells decodeWav whether to go on, hand the stream to the Vorbis decoder, or give up.
enum class FormatChunk
{
    pcm,
    oggVorbis,
    refused
};

// Fills the layout only once every check here has passed. The byte rate and block align fields are
// not read: the frame size follows from the channel count and bit depth.
FormatChunk readWavFormat(juce::InputStream& in, const ChunkHeader& chunk, PcmLayout& layout)
{
    juce::uint8 fmt[40] = {};
    const auto size = (int)std::min<juce::int64>(chunk.size, 40);
    if (size < 16 || !in.setPosition(chunk.body) || in.read(fmt, size) != size)
        return FormatChunk::refused;

    const int tag = juce::ByteOrder::littleEndianShort(fmt);
    const int channels = juce::ByteOrder::littleEndianShort(fmt + 2);
    // A rate of 2^31 or more turns negative here and is refused by readPcm.
    const auto rate = (int)juce::ByteOrder::littleEndianInt(fmt + 4);
    const int bits = juce::ByteOrder::littleEndianShort(fmt + 14);

    // This comes before the bit-depth check, which applies to uncompressed samples only.
    if (isOggVorbisTag(tag))
        return FormatChunk::oggVorbis;

    bool isFloat = false;
    if (tag == 3)
    {
        isFloat = true;
    }
    else if (tag == 0xfffe)
    {
        // The channel mask (bytes 20 to 23) only names speakers: it is never read.
        if (size < 40)
            return FormatChunk::refused;
        const auto subFormat = juce::ByteOrder::littleEndianInt(fmt + 24);
        const bool standard = std::memcmp(fmt + 28, standardGuidTail, 12) == 0;
        const bool ambisonic = std::memcmp(fmt + 28, ambisonicGuidTail, 12) == 0;
        // Float is accepted with the standard tail only, PCM with either one.
        if (subFormat == 3 && standard)
            isFloat = true;
        else if (!(subFormat == 1 && (standard || ambisonic)))
            return FormatChunk::refused;
    }
    else if (tag != 1)
    {
        return FormatChunk::refused;
    }

    // Only whole-byte widths pass, so bits / 8 below is exact; 12-bit audio, for instance, is
    // refused.
    if (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32))
        return FormatChunk::refused;

    layout.channels = channels;
    layout.bytesPerSample = bits / 8;
    layout.encoding =
        isFloat ? Encoding::float32 : (bits == 8 ? Encoding::unsignedInt8 : Encoding::signedInt);
    layout.bigEndian = false;
    layout.sampleRate = rate;
    return FormatChunk::pcm;
}

// AIFF's 80-bit sample rate, read as the framework reads it (whole rates from 4 Hz up).
double aiffSampleRate(const juce::uint8* p)
{
    const int byte0 = p[0];
    // Refuses negative numbers and exponents outside 0x4000 to 0x401c. That keeps the shift below
    // between 2 and 30, valid for 32 bits, and the result within a signed integer.
    if ((byte0 & 0x80) != 0 || byte0 <= 0x3f || byte0 > 0x40 || (byte0 == 0x40 && p[1] > 0x1c))
        return 0.0;
    auto rate = juce::ByteOrder::bigEndianInt(p + 2);
    // The top 32 bits of the mantissa are shifted down to a whole number. For 44100 Hz the
    // exponent word is 0x400e (16398) and the mantissa starts 0xac440000; a shift by 16 leaves
    // 0xac44, which is 44100.
    rate >>= (16414 - juce::ByteOrder::bigEndianShort(p));
    return (double)(int)rate;
}

bool readAiffCommon(juce::InputStream& in, const ChunkHeader& chunk, PcmLayout& layout)
{
    juce::uint8 comm[22] = {};
    // A plain AIFF chunk has 18 bytes; AIFC adds a four-character compression type, which makes
    // 22. A longer chunk is read no further than that.
    const auto size = (int)std::min<juce::int64>(chunk.size, 22);
    if (size < 18 || !in.setPosition(chunk.body) || in.read(comm, size) != size)
        return false;

    const int channels = (juce::int16)juce::ByteOrder::bigEndianShort(comm);
    const auto frames = (juce::int32)juce::ByteOrder::bigEndianInt(comm + 2);
    const int bits = (juce::int16)juce::ByteOrder::bigEndianShort(comm + 6);
    const double rate = aiffSampleRate(comm + 8);

    bool isFloat = false, littleEndian = false;
    if (chunk.size > 18)
    {
        if (size < 22)
            return false;
        const auto compression = juce::ByteOrder::littleEndianInt(comm + 18);
        // "sowt" is plain integer PCM with its bytes in little-endian order; the other accepted
        // types stay big-endian, as does a chunk without a compression type.
        if (compression == chunkId("sowt"))
            littleEndian = true;
        else if (compression == chunkId("fl32") || compression == chunkId("FL32"))
            isFloat = true;
        else if (compression != chunkId("NONE") && compression != chunkId("twos"))
            return false;
    }

    // A negative frame count must not get through, because readPcm takes a negative claimedFrames
    // to mean that the file gave no count.
    if (frames < 0 || (isFloat ? bits != 32 : (bits != 8 && bits != 16 && bits != 24 && bits != 32)))
        return false;

    layout.channels = channels;
    layout.bytesPerSample = bits / 8;
    layout.encoding = isFloat ? Encoding::float32 : Encoding::signedInt;
    layout.bigEndian = !littleEndian;
    layout.sampleRate = rate;
    layout.claimedFrames = frames;
    return true;
}
} // namespace

// Walks the chunks until it has a format and a data position, then reads the audio. Returns the
// sample rate, or 0 for a file it cannot decode.
double decodeWav(juce::InputStream& in, juce::AudioBuffer<float>& out)
{
    const auto total = in.getTotalLength();
    juce::uint8 header[12];
    if (!in.setPosition(0) || in.read(header, 12) != 12 ||
        juce::ByteOrder::littleEndianInt(header + 8) != chunkId("WAVE"))
        return 0.0;

    const auto riff = juce::ByteOrder::littleEndianInt(header);
    juce::int64 end = 0, rf64DataBytes = -1, position = 12;
    if (riff == chunkId("RIFF"))
    {
        // The size field counts the bytes after itself, hence the 8. The file's real length still
        // limits the walk.
        end = std::min<juce::int64>(total, 8 + (juce::int64)juce::ByteOrder::littleEndianInt(header + 4));
    }
    else if (riff == chunkId("RF64"))
    {
        // The real sizes are in the "ds64" chunk that must come first.
        ChunkHeader ds64;
        juce::uint8 sizes[16];
        // The sizes are read without seeking because readChunkHeader has left the stream at the
        // chunk's body. They are the first two 64-bit fields: the RIFF size, then the data size.
        if (!readChunkHeader(in, position, total, false, ds64) || ds64.id != chunkId("ds64") ||
            ds64.size < 28 || in.read(sizes, 16) != 16)
            return 0.0;
        const auto riffBytes = (juce::int64)juce::ByteOrder::littleEndianInt64(sizes);
        rf64DataBytes = (juce::int64)juce::ByteOrder::littleEndianInt64(sizes + 8);
        end = riffBytes < 0 ? total : std::min(total, 8 + riffBytes);
        position = ds64.body + ds64.size + (ds64.size & 1);
    }
    else
    {
        return 0.0;
    }

    PcmLayout layout;
    bool haveFormat = false;
    ChunkHeader chunk;
    // The format may come before or after the data, so the data chunk's position is only noted
    // here and its samples are read after the loop. The first chunk of each kind counts; later
    // ones are stepped over.
    while (readChunkHeader(in, position, end, false, chunk))
    {
        if (chunk.id == chunkId("fmt ") && !haveFormat)
        {
            const auto kind = readWavFormat(in, chunk, layout);
            if (kind == FormatChunk::oggVorbis)
                return decodeVorbisFromStream(in, out);
            if (kind == FormatChunk::refused)
                return 0.0;
            haveFormat = true;
        }
        else if (chunk.id == chunkId("data") && layout.dataStart < 0)
        {
            layout.dataStart = chunk.body;
            // In RF64 a size of 0xffffffff says that the real one is in ds64. Any other value is
            // taken as it stands, and so is 0xffffffff in a plain RIFF file, where readPcm cuts it
            // to the file's length.
            layout.dataBytes = (rf64DataBytes >= 0 && chunk.size == 0xffffffff) ? rf64DataBytes : chunk.size;
            if (layout.dataBytes < 0)
                return 0.0;
        }

        if (haveFormat && layout.dataStart >= 0)
            break;
        // Chunks are padded to an even length: a body of 5 bytes moves the position on by 6. The
        // position grows by at least the 8 header bytes each time, so the loop ends.
        position = chunk.body + chunk.size + (chunk.size & 1);
    }

    if (!haveFormat)
        return 0.0;
    return readPcm(in, layout, out);
}

// Takes the same path as decodeWav, with big-endian sizes and the sound position worked out from
// the SSND chunk's own offset.
double decodeAiff(juce::InputStream& in, juce::AudioBuffer<float>& out)
{
    const auto total = in.getTotalLength();
    juce::uint8 header[12];
    if (!in.setPosition(0) || in.read(header, 12) != 12 ||
        juce::ByteOrder::littleEndianInt(header) != chunkId("FORM"))
        return 0.0;

    const auto type = juce::ByteOrder::littleEndianInt(header + 8);
    if (type != chunkId("AIFF") && type != chunkId("AIFC"))
        return 0.0;

    const auto end = std::min<juce::int64>(total, 8 + (juce::int64)juce::ByteOrder::bigEndianInt(header + 4));
    PcmLayout layout;
    bool haveCommon = false;
    juce::int64 position = 12;
    ChunkHeader chunk;
    while (readChunkHeader(in, position, end, true, chunk))
    {
        if (chunk.id == chunkId("COMM") && !haveCommon)
        {
            if (!readAiffCommon(in, chunk, layout))
                return 0.0;
            haveCommon = true;
        }
        else if (chunk.id == chunkId("SSND") && layout.dataStart < 0)
        {
            juce::uint8 offsets[8];
            if (chunk.size < 8 || !in.setPosition(chunk.body) || in.read(offsets, 8) != 8)
                return 0.0;
            // The body starts with two 32-bit numbers, the offset to the first sample and a block
            // size that is not used. With a 100-byte chunk and an offset of 4, the audio starts 12
            // bytes into the body and has 88 bytes. An offset beyond the chunk gives 0 bytes, not
            // a negative count.
            const auto offset = (juce::int64)juce::ByteOrder::bigEndianInt(offsets);
            layout.dataStart = chunk.body + 8 + offset;
            layout.dataBytes = std::max<juce::int64>(0, chunk.size - 8 - offset);
        }

        if (haveCommon && layout.dataStart >= 0)
            break;
        // Here the absolute position is rounded up to even, not the chunk's size.
        const auto chunkEnd = chunk.body + chunk.size;
        position = chunkEnd + (chunkEnd & 1);
    }

    // Without SSND, readPcm refuses the file if COMM claims frames, but accepts a count of 0 as an
    // empty sample.
    if (!haveCommon)
        return 0.0;
    return readPcm(in, layout, out);
}
} // namespace SampleDecoder::detail
