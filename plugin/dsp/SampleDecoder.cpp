#include "SampleDecoder.h"

#include "DecodedFrames.h"
#include "io/OutsideFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

DecodedFrames::DecodedFrames(int numChannels, juce::int64 frameLimit)
    : channels(numChannels)
    , limit(frameLimit)
{
}

int DecodedFrames::makeRoom()
{
    if (frames == (juce::int64)pieces.size() * pieceFrames)
        pieces.emplace_back(channels, pieceFrames);
    return pieceFrames - (int)(frames % pieceFrames);
}

float* DecodedFrames::writePointer(int channel)
{
    return pieces.back().getWritePointer(channel, (int)(frames % pieceFrames));
}

template <typename Fill>
bool DecodedFrames::appendPieces(int n, Fill&& fill)
{
    if (n <= 0)
        return true;
    if (n > limit - frames)
        return false;

    try
    {
        for (int done = 0; done < n;)
        {
            const int count = std::min(n - done, makeRoom());
            for (int c = 0; c < channels; ++c)
                fill(c, done, count, writePointer(c));
            frames += count;
            done += count;
        }
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

bool DecodedFrames::append(const float* const* source, int n)
{
    return appendPieces(n, [source](int c, int done, int count, float* dest)
                        { std::copy_n(source[c] + done, count, dest); });
}

bool DecodedFrames::appendFixed(const int* const* source, int n, int shift)
{
    return appendPieces(n,
                        [source, shift](int c, int done, int count, float* dest)
                        {
                            // Widened in place, then converted as AudioFormatReader::read converts.
                            auto* widened = reinterpret_cast<int*>(dest);
                            for (int i = 0; i < count; ++i)
                                widened[i] = (int)((juce::uint32)source[c][done + i] << shift);
                            juce::FloatVectorOperations::convertFixedToFloat(dest, widened, fixedScale,
                                                                             count);
                        });
}

bool DecodedFrames::finish(juce::AudioBuffer<float>& out, juce::int64 keepFrames)
{
    const auto kept = std::min(frames, std::max<juce::int64>(0, keepFrames));
    try
    {
        juce::AudioBuffer<float> result(channels, (int)kept + 1);
        for (int c = 0; c < channels; ++c)
        {
            auto* dest = result.getWritePointer(c);
            for (size_t p = 0; p < pieces.size(); ++p)
            {
                const auto start = (juce::int64)p * pieceFrames;
                if (start >= kept)
                    break;
                const auto count = (int)std::min<juce::int64>(pieceFrames, kept - start);
                std::copy_n(pieces[p].getReadPointer(c), count, dest + start);
            }
            dest[kept] = 0.0f;
        }
        pieces.clear();
        out = std::move(result);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

namespace SampleDecoder
{
namespace
{
// The densest MPEG audio frame holds 576 frames in 24 bytes; twice that, for margin, bounds what
// an MP3 file of a given size can hold whatever its header claims.
constexpr juce::int64 mp3FramesPerByte = 48;

bool loadBounded(juce::InputStream& in, juce::MemoryBlock& bytes)
{
    const auto size = in.getTotalLength();
    if (size <= 0 || size > maxDecodedBytes)
        return false;
    bytes.setSize((size_t)size);
    return in.read(bytes.getData(), (int)size) == (int)size;
}

// Decoders of damaged data can deliver infinities and NaNs; the rest of the instrument never sees them.
void sanitise(juce::AudioBuffer<float>& buffer, int n)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer(c);
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(data[i]))
                data[i] = 0.0f;
    }
}

// A FLAC file starts with its signature, after at most one ID3v2 tag. Anything else is refused
// before the decoder would search gigabytes of zeros for a frame. Leaves the stream at its start.
bool startsAsFlac(juce::InputStream& in)
{
    unsigned char head[10] = {};
    const bool read = in.read(head, 10) >= 4;
    juce::int64 signatureAt = 0;
    if (read && std::memcmp(head, "ID3", 3) == 0)
    {
        // The tag's size is four 7-bit bytes; a footer adds ten more.
        if ((head[6] | head[7] | head[8] | head[9]) & 0x80)
            return false;
        signatureAt = 10 + (((juce::int64)head[6] << 21) | (head[7] << 14) | (head[8] << 7) | head[9]);
        if (head[5] & 0x10)
            signatureAt += 10;
    }

    unsigned char signature[4] = {};
    bool flac = false;
    if (read && signatureAt == 0)
        flac = std::memcmp(head, "fLaC", 4) == 0;
    else if (read && in.setPosition(signatureAt))
        flac = in.read(signature, 4) == 4 && std::memcmp(signature, "fLaC", 4) == 0;
    in.setPosition(0);
    return flac;
}

// An Ogg stream's first page begins at its first byte; a little junk before it is tolerated, not a
// file of zeros, which would be read whole into memory before the decoder found nothing in it.
// Leaves the stream at its start.
bool holdsOggPage(juce::InputStream& in)
{
    constexpr int lookAhead = 1 << 16;
    juce::HeapBlock<char> head(lookAhead);
    const int got = in.read(head.get(), lookAhead);
    in.setPosition(0);
    for (int i = 0; i + 4 <= got; ++i)
        if (std::memcmp(head.get() + i, "OggS", 4) == 0)
            return true;
    return false;
}

double decodeMp3(std::unique_ptr<juce::InputStream> in, juce::AudioBuffer<float>& out)
{
    const auto size = in->getTotalLength();
    juce::MP3AudioFormat format;
    std::unique_ptr<juce::AudioFormatReader> reader(format.createReaderFor(in.release(), true));
    if (reader == nullptr || !(reader->sampleRate > 0.0))
        return 0.0;

    // The decoder's own estimate can be a header's word or the stream size over the first frame.
    const auto bound = mp3FramesPerByte * std::max<juce::int64>(size, 0) + 1152;
    if (!readWithGuard(*reader, out, bound))
        return 0.0;
    return reader->sampleRate;
}
} // namespace

juce::int64 frameLimit(int channels)
{
    if (channels < 1)
        return 0;
    const auto byMemory = maxDecodedBytes / ((juce::int64)channels * (juce::int64)sizeof(float));
    // One frame below the largest int, which the guard frame needs.
    return std::min<juce::int64>(byMemory, std::numeric_limits<int>::max() - 1);
}

bool readWithGuard(juce::AudioFormatReader& reader, juce::AudioBuffer<float>& out, juce::int64 maxFrames)
{
    const auto claimed = reader.lengthInSamples;
    const auto channels = (int)reader.numChannels;
    const auto total = std::min(claimed, std::max<juce::int64>(0, maxFrames));
    if (claimed < 0 || channels < 1 || channels > maxChannels || total > frameLimit(channels))
        return false;

    DecodedFrames frames(channels, total);

    try
    {
        // One MPEG frame's worth: where a reader runs out, at most this much of its zero padding
        // is kept.
        constexpr int pieceFrames = 1152;
        juce::AudioBuffer<float> piece(channels, pieceFrames);
        for (juce::int64 position = 0; position < total;)
        {
            const auto n = (int)std::min<juce::int64>(pieceFrames, total - position);
            const bool more = reader.read(&piece, 0, n, position, true, true);
            sanitise(piece, n);
            if (!frames.append(piece.getArrayOfReadPointers(), n))
                return false;
            position += n;

            // The reader ran out of data: what it gave is kept, the rest of its claim is not.
            if (!more)
                break;
        }
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }

    return frames.finish(out, total);
}

double decodeFile(const juce::File& file, juce::AudioBuffer<float>& out)
{
    // Only a regular file: a FIFO would block the read for ever, /dev/zero never ends, and a
    // folder named "x.mp3" spins the framework's MP3 decoder.
    std::unique_ptr<juce::InputStream> in = OutsideFile::open(file);
    if (in == nullptr)
        return 0.0;

    try
    {
        // Chunk headers are read eight bytes at a time: buffered, a file of a million empty
        // chunks costs no more than reading it.
        if (file.hasFileExtension(".wav;.bwf"))
        {
            juce::BufferedInputStream buffered(*in, 1 << 16);
            return detail::decodeWav(buffered, out);
        }
        if (file.hasFileExtension(".aiff;.aif"))
        {
            juce::BufferedInputStream buffered(*in, 1 << 16);
            return detail::decodeAiff(buffered, out);
        }
        if (file.hasFileExtension(".flac"))
            return startsAsFlac(*in) ? detail::decodeFlacStream(*in, out, 0.0) : 0.0;
        if (file.hasFileExtension(".ogg"))
        {
            if (!holdsOggPage(*in))
                return 0.0;
            juce::MemoryBlock bytes;
            return loadBounded(*in, bytes) ? detail::decodeVorbis(bytes.getData(), bytes.getSize(), out)
                                           : 0.0;
        }
        if (file.hasFileExtension(".mp3"))
            return decodeMp3(std::move(in), out);
    }
    catch (const std::bad_alloc&)
    {
    }
    return 0.0;
}

double decodeFlac(const void* data, size_t numBytes, juce::AudioBuffer<float>& out, double maxSeconds)
{
    if (data == nullptr || numBytes == 0)
        return 0.0;

    try
    {
        juce::MemoryInputStream in(data, numBytes, false);
        return detail::decodeFlacStream(in, out, maxSeconds);
    }
    catch (const std::bad_alloc&)
    {
        return 0.0;
    }
}

namespace detail
{
double decodeVorbisFromStream(juce::InputStream& in, juce::AudioBuffer<float>& out)
{
    juce::MemoryBlock bytes;
    in.setPosition(0);
    return loadBounded(in, bytes) ? decodeVorbis(bytes.getData(), bytes.getSize(), out) : 0.0;
}
} // namespace detail
} // namespace SampleDecoder
