#include "state/SampleCodec.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
// 24-bit quantisation: the encoder truncates to 2^-23 steps.
constexpr double quantum = 1.0 / 8388608.0;

// Sines of half full scale, a different pitch per channel, plus a guard frame holding a value
// that must not travel (the codec drops the last frame and decodes a zero guard).
juce::AudioBuffer<float> makeTone(int numChannels, int numFrames, double sampleRate)
{
    juce::AudioBuffer<float> buffer(numChannels, numFrames + 1);
    for (int ch = 0; ch < numChannels; ++ch)
    {
        const double hz = 220.0 * (ch + 1) + 3.0;
        for (int i = 0; i < numFrames; ++i)
            buffer.setSample(
                ch, i,
                (float)(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / sampleRate + ch)));
        buffer.setSample(ch, numFrames, 0.25f);
    }
    return buffer;
}

// The stream with its header's total frame count (36 bits of STREAMINFO) replaced by `frames`.
juce::MemoryBlock claimingFrames(const juce::MemoryBlock& flac, juce::uint64 frames)
{
    juce::MemoryBlock patched(flac);
    auto* info = static_cast<juce::uint8*>(patched.getData()) + 8;
    info[13] = (juce::uint8)((info[13] & 0xf0) | ((frames >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        info[14 + i] = (juce::uint8)(frames >> (24 - 8 * i));
    return patched;
}

// MemoryBlock's own comparison hands null pointers to memcmp for empty blocks.
bool sameBytes(const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() &&
           (a.isEmpty() || std::memcmp(a.getData(), b.getData(), a.getSize()) == 0);
}

juce::int64 countBeforeStop(const juce::String& text)
{
    return text.upToFirstOccurrenceOf(".", false, false).getLargeIntValue();
}
} // namespace

TEST(SampleCodec, FlacRoundTripKeepsFramesWithin24BitQuantisation)
{
    struct Case
    {
        int channels, frames;
        double rate;
    };

    for (const auto& c : {Case{1, 3000, 44100.0}, Case{2, 10007, 48000.0}, Case{2, 1, 96000.0}})
    {
        SCOPED_TRACE(juce::String(c.channels) + " ch, " + juce::String(c.frames) + " frames");
        const auto input = makeTone(c.channels, c.frames, c.rate);
        const auto flac = SampleCodec::encodeFlac(input, c.rate);
        ASSERT_FALSE(flac.isEmpty());

        juce::AudioBuffer<float> decoded;
        ASSERT_DOUBLE_EQ(SampleCodec::decodeFlac(flac, decoded), c.rate);
        ASSERT_EQ(decoded.getNumChannels(), c.channels);
        ASSERT_EQ(decoded.getNumSamples(), c.frames + 1);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            for (int i = 0; i < c.frames; ++i)
                ASSERT_NEAR(decoded.getSample(ch, i), input.getSample(ch, i), quantum) << "frame " << i;
            EXPECT_EQ(decoded.getSample(ch, c.frames), 0.0f);
        }
    }
}

TEST(SampleCodec, ValuesBeyondFullScaleAreClamped)
{
    // +1 and above become the largest 24-bit code, -1 and below the smallest.
    const float in[] = {1.5f, -1.5f, 1.0f, -1.0f, 0.0f};
    const double expected[] = {1.0 - quantum, -1.0, 1.0 - quantum, -1.0, 0.0};

    juce::AudioBuffer<float> buffer(1, 6);
    buffer.clear();
    for (int i = 0; i < 5; ++i)
        buffer.setSample(0, i, in[i]);

    juce::AudioBuffer<float> decoded;
    ASSERT_GT(SampleCodec::decodeFlac(SampleCodec::encodeFlac(buffer, 44100.0), decoded), 0.0);
    ASSERT_EQ(decoded.getNumSamples(), 6);
    for (int i = 0; i < 5; ++i)
        EXPECT_NEAR(decoded.getSample(0, i), expected[i], 1.0e-9) << "value " << in[i];
}

TEST(SampleCodec, NothingToEncodeGivesAnEmptyStream)
{
    EXPECT_TRUE(SampleCodec::encodeFlac(juce::AudioBuffer<float>(1, 1), 44100.0).isEmpty()); // guard only
    EXPECT_TRUE(SampleCodec::encodeFlac(juce::AudioBuffer<float>(), 44100.0).isEmpty());
    EXPECT_TRUE(SampleCodec::encodeFlac(makeTone(1, 100, 44100.0), 0.0).isEmpty());
    EXPECT_TRUE(SampleCodec::flacToEncipheredText({}).isEmpty());
}

TEST(SampleCodec, TextCountIsThePaddedCipherLength)
{
    // Blowfish pads to the next multiple of 8, a whole group more when already aligned; the text
    // then carries ceil(8 x count / 6) characters after the full stop.
    for (int frames : {1, 2, 3, 50, 333, 1000, 4097, 12345})
    {
        const auto flac = SampleCodec::encodeFlac(makeTone(1, frames, 48000.0), 48000.0);
        ASSERT_FALSE(flac.isEmpty());
        const auto text = SampleCodec::flacToEncipheredText(flac);

        const auto size = (juce::int64)flac.getSize();
        const auto expectedCount = (size / 8 + 1) * 8;
        EXPECT_EQ(countBeforeStop(text), expectedCount) << "FLAC bytes " << size;

        const auto chars = text.fromFirstOccurrenceOf(".", false, false);
        EXPECT_EQ((juce::int64)chars.length(), (8 * expectedCount + 5) / 6);
        EXPECT_TRUE(chars.containsOnly(".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"));
    }
}

TEST(SampleCodec, CipherWorksOnEightByteGroupsWithoutChaining)
{
    // Two equal plain groups give two equal cipher groups; the pad group (eight bytes of 8) differs.
    const char plain[] = "ABCDEFGHABCDEFGH";
    juce::MemoryBlock block(plain, 16);
    SampleCodec::encipher(block);
    ASSERT_EQ(block.getSize(), 24u);

    const auto* bytes = static_cast<const juce::uint8*>(block.getData());
    EXPECT_EQ(std::memcmp(bytes, bytes + 8, 8), 0);
    EXPECT_NE(std::memcmp(bytes, bytes + 16, 8), 0);
    EXPECT_NE(std::memcmp(bytes, plain, 8), 0);

    EXPECT_TRUE(SampleCodec::decipher(block));
    EXPECT_EQ(block, juce::MemoryBlock(plain, 16));

    for (size_t size : {0u, 1u, 7u, 9u})
    {
        juce::MemoryBlock data(size);
        for (size_t i = 0; i < size; ++i)
            data[i] = (char)(i * 37 + 1);
        const juce::MemoryBlock original(data);

        SampleCodec::encipher(data);
        EXPECT_EQ(data.getSize(), (size / 8 + 1) * 8);
        EXPECT_TRUE(SampleCodec::decipher(data));
        EXPECT_TRUE(sameBytes(data, original)) << size << " bytes";
    }
}

TEST(SampleCodec, SameSampleGivesTheSameText)
{
    const auto tone = makeTone(2, 2000, 44100.0);
    const auto first = SampleCodec::encodeSampleText(tone, 44100.0);
    ASSERT_TRUE(first.isNotEmpty());
    EXPECT_EQ(first, SampleCodec::encodeSampleText(makeTone(2, 2000, 44100.0), 44100.0));
}

TEST(SampleCodec, EmbeddedTextsDecodeToTheSample)
{
    const auto tone = makeTone(2, 4000, 32000.0);
    const auto flac = SampleCodec::encodeFlac(tone, 32000.0);

    juce::MemoryBlock fromEnciphered, fromPlain;
    ASSERT_TRUE(
        SampleCodec::flacFromEncipheredText(SampleCodec::encodeSampleText(tone, 32000.0), fromEnciphered));
    ASSERT_TRUE(SampleCodec::flacFromPlainText(SampleCodec::toText(flac), fromPlain));
    EXPECT_EQ(fromEnciphered, flac);
    EXPECT_EQ(fromPlain, flac);

    juce::AudioBuffer<float> decoded;
    ASSERT_DOUBLE_EQ(SampleCodec::decodeFlac(fromEnciphered, decoded), 32000.0);
    ASSERT_EQ(decoded.getNumSamples(), 4001);
    EXPECT_NEAR(decoded.getSample(1, 1234), tone.getSample(1, 1234), quantum);
}

TEST(SampleCodec, DamagedTextsNeverDecode)
{
    juce::MemoryBlock randomBytes(1001);
    juce::Random random(7);
    random.fillBitsRandomly(randomBytes.getData(), randomBytes.getSize());

    juce::MemoryBlock alignedRandom(1024);
    random.fillBitsRandomly(alignedRandom.getData(), alignedRandom.getSize());

    const juce::String texts[] = {
        "",
        "no full stop here",
        "1234",
        ".",
        "-5.ABCDEFGH",         // negative count
        "+5.ABCDEFGH",         // signed count
        " 5.ABCDEFGH",         // padded count
        "2000000000.ABCDEFGH", // far more bytes than characters
        "99999999999999999999999.AB",
        "abc.def",
        "8.!!!!!!!!!!!!",
        juce::String::fromUTF8("16.\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"),
        SampleCodec::toText(randomBytes),   // not whole groups: left as it is
        SampleCodec::toText(alignedRandom), // deciphers to garbage
    };

    for (const auto& text : texts)
    {
        SCOPED_TRACE(text.substring(0, 40));
        for (const bool enciphered : {true, false})
        {
            juce::MemoryBlock flac;
            const bool accepted = enciphered ? SampleCodec::flacFromEncipheredText(text, flac)
                                             : SampleCodec::flacFromPlainText(text, flac);
            if (!accepted)
                continue;

            juce::AudioBuffer<float> decoded;
            EXPECT_EQ(SampleCodec::decodeFlac(flac, decoded), 0.0);
            EXPECT_EQ(decoded.getNumSamples(), 0);
        }
    }

    for (const char* refused : {"", "no full stop here", "-5.ABCDEFGH", "2000000000.ABCDEFGH"})
    {
        juce::MemoryBlock flac;
        EXPECT_FALSE(SampleCodec::fromText(refused, flac)) << refused;
    }
}

TEST(SampleCodec, ForeignOrBrokenStreamsDecodeSafely)
{
    const auto other = makeTone(1, 3001, 22050.0);
    const auto otherFlac = SampleCodec::encodeFlac(other, 22050.0);
    ASSERT_FALSE(otherFlac.isEmpty());

    // Plain FLAC of another sample where the enciphered form belongs: it either fails to decode
    // or yields exactly that other sample.
    {
        juce::MemoryBlock flac;
        ASSERT_TRUE(SampleCodec::flacFromEncipheredText(SampleCodec::toText(otherFlac), flac));
        juce::AudioBuffer<float> decoded;
        const double rate = SampleCodec::decodeFlac(flac, decoded);
        if (rate != 0.0)
        {
            EXPECT_EQ(rate, 22050.0);
            ASSERT_EQ(decoded.getNumSamples(), 3002);
            for (int i = 0; i < 3001; i += 100)
                EXPECT_NEAR(decoded.getSample(0, i), other.getSample(0, i), quantum);
        }
    }

    // A stream cut short still yields the declared length, the missing part silent, or nothing.
    {
        juce::MemoryBlock cut(otherFlac.getData(), otherFlac.getSize() / 2);
        juce::AudioBuffer<float> decoded;
        if (SampleCodec::decodeFlac(cut, decoded) != 0.0)
        {
            ASSERT_EQ(decoded.getNumSamples(), 3002);
            EXPECT_EQ(decoded.getSample(0, 3001), 0.0f);
        }
    }

    // A header that claims more frames than a buffer can index is refused before allocating.
    {
        juce::MemoryBlock huge(otherFlac);
        auto* bytes = static_cast<juce::uint8*>(huge.getData());
        ASSERT_EQ(std::memcmp(bytes, "fLaC", 4), 0);
        for (int i = 14; i < 18; ++i) // the low 32 bits of the total sample count, about 4.3e9
            bytes[8 + i] = 0xff;
        juce::AudioBuffer<float> decoded;
        EXPECT_EQ(SampleCodec::decodeFlac(huge, decoded), 0.0);
        EXPECT_EQ(decoded.getNumSamples(), 0);
    }

    juce::AudioBuffer<float> untouched(1, 5);
    EXPECT_EQ(SampleCodec::decodeFlac(juce::MemoryBlock(), untouched), 0.0);
    EXPECT_EQ(untouched.getNumSamples(), 5);
}

// The writer never embeds more than 30 seconds at the sample's own rate; a stream that claims more
// is refused before a buffer is allocated for it, and everything the writer makes still loads.
TEST(SampleCodec, StreamsLongerThanEverEmbeddedAreRefusedWithoutAllocating)
{
    constexpr double rate = 8000.0;
    const auto flac = SampleCodec::encodeFlac(makeTone(1, 1000, rate), rate);
    ASSERT_EQ(std::memcmp(flac.getData(), "fLaC", 4), 0);
    const auto limit = (juce::uint64)SampleCodec::maxEmbeddedFrames(rate);
    EXPECT_GE(limit, 240000u);
    EXPECT_LT(limit, 240000u + 8000u);

    for (const juce::uint64 claim : {(juce::uint64)200000000, limit + 1})
    {
        SCOPED_TRACE(claim);
        juce::AudioBuffer<float> untouched(1, 5);
        AllocationCounter allocations;
        EXPECT_EQ(SampleCodec::decodeFlac(claimingFrames(flac, claim), untouched), 0.0);
        EXPECT_LT(allocations.largestRequest(), (size_t)1 << 20);
        EXPECT_EQ(untouched.getNumSamples(), 5);
    }

    // A claim at the limit loads, with the frames the stream really holds (and the guard).
    juce::AudioBuffer<float> decoded;
    EXPECT_EQ(SampleCodec::decodeFlac(claimingFrames(flac, limit), decoded), rate);
    EXPECT_EQ(decoded.getNumSamples(), 1001);

    const auto thirtySeconds = SampleCodec::encodeFlac(makeTone(2, 240000, rate), rate);
    EXPECT_EQ(SampleCodec::decodeFlac(thirtySeconds, decoded), rate);
    EXPECT_EQ(decoded.getNumSamples(), 240001);
}
