#include "SampleCodec.h"

#include "dsp/SampleDecoder.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_cryptography/juce_cryptography.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>
#include <optional>

#ifndef TROMBOXEL_SAMPLE_CIPHER_KEY
#error "TROMBOXEL_SAMPLE_CIPHER_KEY must be defined by the build"
#endif

namespace SampleCodec
{
namespace
{
constexpr char cipherKey[] = TROMBOXEL_SAMPLE_CIPHER_KEY;
static_assert(sizeof(cipherKey) - 1 == 24, "the sample cipher key is 24 bytes");

constexpr int flacBitsPerSample = 24;
constexpr int flacQualityOption = 5;

const juce::BlowFish& cipher()
{
    // The key schedule is the costly part, so it is made once.
    static const juce::BlowFish blowFish(cipherKey, (int)(sizeof(cipherKey) - 1));
    return blowFish;
}

struct ClaimedLength
{
    juce::uint64 frames;
    double rate;
};

// The frame count and rate in a FLAC stream's STREAMINFO block, which comes first in every
// stream; nothing when the bytes do not begin like one.
std::optional<ClaimedLength> claimedLength(const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes < 8 + 18)
        return {};

    const auto* bytes = static_cast<const juce::uint8*>(data);
    if (std::memcmp(bytes, "fLaC", 4) != 0 || (bytes[4] & 0x7f) != 0)
        return {};

    const auto* info = bytes + 8;
    const auto rate =
        ((juce::uint32)info[10] << 12) | ((juce::uint32)info[11] << 4) | ((juce::uint32)info[12] >> 4);
    const auto frames = ((juce::uint64)(info[13] & 0x0f) << 32) | ((juce::uint64)info[14] << 24) |
                        ((juce::uint64)info[15] << 16) | ((juce::uint64)info[16] << 8) |
                        (juce::uint64)info[17];
    return ClaimedLength{frames, (double)rate};
}

// Parses the count in front of the '.', refusing signs, blanks and numbers that would overflow.
bool parseByteCount(juce::String::CharPointerType text, juce::String::CharPointerType dot, juce::int64& count)
{
    count = 0;
    int digits = 0;

    for (auto p = text; p != dot; ++p)
    {
        const auto c = *p;
        if (c < '0' || c > '9' || ++digits > 12)
            return false;
        count = count * 10 + (c - '0');
    }

    return digits > 0;
}
} // namespace

double maxEmbeddedFrames(double sampleRate) noexcept
{
    // FLAC keeps the rate in whole hertz, so a rate with a fraction comes back up to 1 Hz lower.
    return maxEmbeddedSeconds * (std::floor(sampleRate) + 1.0);
}

juce::MemoryBlock encodeFlac(const juce::AudioBuffer<float>& bufferWithGuard, double sampleRate)
{
    juce::MemoryBlock flac;
    const int numChannels = bufferWithGuard.getNumChannels();
    const int numFrames = bufferWithGuard.getNumSamples() - 1;
    if (numChannels < 1 || numFrames < 1 || !(sampleRate > 0.0))
        return flac;

    try
    {
        juce::FlacAudioFormat format;
        auto stream = std::make_unique<juce::MemoryOutputStream>(flac, false);
        std::unique_ptr<juce::AudioFormatWriter> writer(format.createWriterFor(
            stream.get(), sampleRate, (unsigned int)numChannels, flacBitsPerSample, {}, flacQualityOption));
        if (writer == nullptr)
            return {};

        stream.release(); // the writer owns it now

        const bool written = writer->writeFromAudioSampleBuffer(bufferWithGuard, 0, numFrames);
        writer.reset(); // finishes the stream and trims the block to what was written

        if (!written)
            flac.reset();
    }
    catch (const std::bad_alloc&)
    {
        flac.reset();
    }

    return flac;
}

double decodeFlac(const void* data, size_t numBytes, juce::AudioBuffer<float>& destination)
{
    // Nothing longer is ever embedded, so a longer claim is damage or a small file made to take
    // the machine's memory: it is refused before anything is allocated for it.
    if (const auto claim = claimedLength(data, numBytes);
        claim && (double)claim->frames > maxEmbeddedFrames(claim->rate))
        return 0.0;

    // A stream that gives no length in its header is stopped once it passes that length too (a
    // second of slack covers a rate whose fraction the stream's whole-hertz rate dropped).
    return SampleDecoder::decodeFlac(data, numBytes, destination, maxEmbeddedSeconds + 1.0);
}

double decodeFlac(const juce::MemoryBlock& flac, juce::AudioBuffer<float>& destination)
{
    return decodeFlac(flac.getData(), flac.getSize(), destination);
}

void encipher(juce::MemoryBlock& block)
{
    cipher().encrypt(block);
}

bool decipher(juce::MemoryBlock& block)
{
    // BlowFish::decrypt(MemoryBlock&) asserts on bad input; the lower-level call leaves the bytes
    // in the same state and just reports it.
    const auto size = block.getSize();
    if (size == 0 || size % 8 != 0)
        return false;

    const int plainSize = cipher().decrypt(block.getData(), size);
    if (plainSize < 0)
        return false;

    block.setSize((size_t)plainSize);
    return true;
}

juce::String toText(const juce::MemoryBlock& block)
{
    return block.toBase64Encoding();
}

bool fromText(const juce::String& text, juce::MemoryBlock& block)
{
    const auto start = text.getCharPointer();
    const auto dot = start.indexOf((juce::juce_wchar)'.');
    if (dot < 0)
        return false;

    juce::int64 count = 0;
    if (!parseByteCount(start, start + dot, count))
        return false;

    // Every character carries 6 bits, so a larger count can only come from damaged text; JUCE
    // would allocate it all and zero-fill the rest. JUCE also keeps the count and the bit
    // position in ints.
    const auto numChars = (juce::int64)text.length() - dot - 1;
    if (count > numChars * 6 / 8 || count > INT_MAX || numChars > INT_MAX / 6)
        return false;

    try
    {
        juce::MemoryBlock decoded;
        if (!decoded.fromBase64Encoding(text))
            return false;

        block.swapWith(decoded);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}

juce::String flacToEncipheredText(const juce::MemoryBlock& flac)
{
    if (flac.isEmpty())
        return {};

    try
    {
        juce::MemoryBlock block(flac);
        encipher(block);
        return toText(block);
    }
    catch (const std::bad_alloc&)
    {
        return {};
    }
}

juce::String encodeSampleText(const juce::AudioBuffer<float>& bufferWithGuard, double sampleRate)
{
    return flacToEncipheredText(encodeFlac(bufferWithGuard, sampleRate));
}

bool flacFromEncipheredText(const juce::String& text, juce::MemoryBlock& flac)
{
    if (!fromText(text, flac))
        return false;

    decipher(flac);
    return true;
}

bool flacFromPlainText(const juce::String& text, juce::MemoryBlock& flac)
{
    return fromText(text, flac);
}

bool flacFromPlain(const juce::var& property, juce::MemoryBlock& flac)
{
    if (const auto* bytes = property.getBinaryData())
    {
        if (bytes->isEmpty())
            return false;
        try
        {
            flac = *bytes;
            return true;
        }
        catch (const std::bad_alloc&)
        {
            return false;
        }
    }
    return flacFromPlainText(property.toString(), flac);
}

bool flacFromEnciphered(const juce::var& property, juce::MemoryBlock& flac)
{
    if (property.isBinaryData())
    {
        if (!flacFromPlain(property, flac))
            return false;
        decipher(flac);
        return true;
    }
    return flacFromEncipheredText(property.toString(), flac);
}
} // namespace SampleCodec
