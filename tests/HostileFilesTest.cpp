// Damaged and hostile files through every door: sample files, embedded samples, states and
// presets. Each fixture is made here, small; each must be refused or loaded safely, without the
// memory it claims, leaving the instrument as it was when refused.

#include "dsp/SampleDecoder.h"
#include "state/SampleCodec.h"
#include "support/AudioFiles.h"
#include "support/Harness.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <sys/resource.h>

namespace
{
// The most this process has held at once so far. A load that allocated what a header claims
// (gigabytes) shows here, whatever ran before it.
double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_maxrss / 1024.0;
}

constexpr double memoryAllowanceMiB = 200.0;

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
juce::MemoryBlock riffChunk(const char* id, const juce::MemoryBlock& body, juce::int64 claimed = -1)
{
    Bytes b;
    b.text(id).le32((juce::uint32)(claimed < 0 ? (juce::int64)body.getSize() : claimed)).append(body);
    if (body.getSize() & 1)
        b.u8(0);
    return b.block;
}

juce::MemoryBlock wavFile(std::initializer_list<juce::MemoryBlock> chunks)
{
    Bytes body;
    body.text("WAVE");
    for (const auto& c : chunks)
        body.append(c);
    Bytes file;
    file.text("RIFF").le32((juce::uint32)body.block.getSize()).append(body.block);
    return file.block;
}

juce::MemoryBlock fmtPcm(int channels, int rate, int bits, int tag = 1, int bytesPerSecond = -1)
{
    Bytes b;
    b.le16(tag).le16(channels).le32((juce::uint32)rate);
    b.le32((juce::uint32)(bytesPerSecond >= 0 ? bytesPerSecond : rate * channels * bits / 8));
    b.le16(channels * bits / 8).le16(bits);
    return riffChunk("fmt ", b.block);
}

juce::MemoryBlock fmtExtensible(int channels, int rate, int bits, juce::uint32 channelMask)
{
    Bytes b;
    b.le16(0xfffe).le16(channels).le32((juce::uint32)rate).le32((juce::uint32)(rate * channels * bits / 8));
    b.le16(channels * bits / 8).le16(bits).le16(22).le16(bits).le32(channelMask);
    const juce::uint8 pcmGuid[16] = {1, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xaa, 0, 0x38, 0x9b, 0x71};
    b.raw(pcmGuid, 16);
    return riffChunk("fmt ", b.block);
}

// 16-bit samples of a 441 Hz tone at 44.1 kHz, little- or big-endian.
juce::MemoryBlock tone16(int frames, bool bigEndian = false)
{
    Bytes b;
    for (int i = 0; i < frames; ++i)
    {
        const int v = (int)std::lround(12000.0 * std::sin(2.0 * juce::MathConstants<double>::pi * i / 100.0));
        bigEndian ? b.be16(v) : b.le16(v);
    }
    return b.block;
}

juce::MemoryBlock deepXml(int depth)
{
    Bytes b;
    b.text("<?xml version=\"1.0\"?>");
    for (int i = 0; i < depth; ++i)
        b.text("<BEXT>");
    for (int i = 0; i < depth; ++i)
        b.text("</BEXT>");
    return b.block;
}

juce::MemoryBlock flacOf(int frames, double rate)
{
    juce::AudioBuffer<float> audio(1, frames + 1);
    audio.clear();
    for (int i = 0; i < frames; ++i)
        audio.setSample(0, i, 0.4f * std::sin(2.0f * juce::MathConstants<float>::pi * (float)i / 100.0f));
    return SampleCodec::encodeFlac(audio, rate);
}

// STREAMINFO's 36-bit total sample count, set to `total`.
void claimFlacTotal(juce::MemoryBlock& flac, juce::uint64 total)
{
    auto* b = static_cast<juce::uint8*>(flac.getData());
    ASSERT_EQ(std::memcmp(b, "fLaC", 4), 0);
    b[21] = (juce::uint8)((b[21] & 0xf0) | ((total >> 32) & 0x0f));
    for (int i = 0; i < 4; ++i)
        b[22 + i] = (juce::uint8)(total >> (8 * (3 - i)));
}

//==============================================================================
// A minimal Ogg Vorbis stream, bit by bit: one channel, one floor (type 1), one residue of type 0
// whose stage codebook has dimension `stageDim`. With 0 the system decoder divides by it in its
// residue decoding (SIGFPE); with 1 the stream is a valid one. `hidden` bytes ride at the end of
// one audio packet, where the decoder never reads them.
juce::MemoryBlock vorbisStream(int stageDim, const juce::MemoryBlock& hidden = {})
{
    auto packet = [](auto&& write)
    {
        oggpack_buffer b;
        oggpack_writeinit(&b);
        write(b);
        juce::MemoryBlock bytes(oggpack_get_buffer(&b), (size_t)oggpack_bytes(&b));
        oggpack_writeclear(&b);
        return bytes;
    };
    auto header = [](oggpack_buffer& b, int type)
    {
        oggpack_write(&b, (unsigned long)type, 8);
        for (const char c : juce::String("vorbis").toStdString())
            oggpack_write(&b, (unsigned long)c, 8);
    };

    const auto identification = packet(
        [&](oggpack_buffer& b)
        {
            header(b, 1);
            oggpack_write(&b, 0, 32);     // version
            oggpack_write(&b, 1, 8);      // channels
            oggpack_write(&b, 44100, 32); // rate
            for (int i = 0; i < 3; ++i)
                oggpack_write(&b, 0, 32); // bitrates
            oggpack_write(&b, 8, 4);      // 256-sample blocks, short and long
            oggpack_write(&b, 8, 4);
            oggpack_write(&b, 1, 1);
        });
    const auto comments = packet(
        [&](oggpack_buffer& b)
        {
            header(b, 3);
            oggpack_write(&b, 0, 32);
            oggpack_write(&b, 0, 32);
            oggpack_write(&b, 1, 1);
        });
    const auto setup = packet(
        [&](oggpack_buffer& b)
        {
            header(b, 5);
            oggpack_write(&b, 1, 8); // two codebooks
            auto codebook = [&](int dim, int maptype)
            {
                oggpack_write(&b, 0x564342, 24);
                oggpack_write(&b, (unsigned long)dim, 16);
                oggpack_write(&b, 2, 24); // entries
                oggpack_write(&b, 0, 1);  // unordered
                oggpack_write(&b, 0, 1);  // not sparse
                oggpack_write(&b, 0, 5);  // both codewords one bit long
                oggpack_write(&b, 0, 5);
                oggpack_write(&b, (unsigned long)maptype, 4);
                if (maptype == 2)
                {
                    oggpack_write(&b, 0, 32); // minimum
                    oggpack_write(&b, 0, 32); // delta
                    oggpack_write(&b, 0, 4);  // one bit per value
                    oggpack_write(&b, 0, 1);
                    for (int v = 0; v < 2 * dim; ++v)
                        oggpack_write(&b, 0, 1);
                }
            };
            codebook(1, 0);        // the residue's partition book
            codebook(stageDim, 2); // its stage book
            oggpack_write(&b, 0, 6);
            oggpack_write(&b, 0, 16); // time domain placeholder
            oggpack_write(&b, 0, 6);
            oggpack_write(&b, 1, 16); // floor type 1: no partitions, multiplier 1, 8 range bits
            oggpack_write(&b, 0, 5);
            oggpack_write(&b, 0, 2);
            oggpack_write(&b, 8, 4);
            oggpack_write(&b, 0, 6);
            oggpack_write(&b, 0, 16);   // residue type 0
            oggpack_write(&b, 0, 24);   // begin
            oggpack_write(&b, 128, 24); // end
            oggpack_write(&b, 7, 24);   // partitions of 8 values
            oggpack_write(&b, 1, 6);    // two partition classes
            oggpack_write(&b, 0, 8);    // partition book
            for (int p = 0; p < 2; ++p)
            {
                oggpack_write(&b, 1, 3); // first stage only
                oggpack_write(&b, 0, 1);
            }
            oggpack_write(&b, 1, 8); // stage books
            oggpack_write(&b, 1, 8);
            oggpack_write(&b, 0, 6);
            oggpack_write(&b, 0, 16); // mapping type 0: one submap, no coupling
            oggpack_write(&b, 0, 1);
            oggpack_write(&b, 0, 1);
            oggpack_write(&b, 0, 2);
            oggpack_write(&b, 0, 8);
            oggpack_write(&b, 0, 8);
            oggpack_write(&b, 0, 8);
            oggpack_write(&b, 0, 6); // one mode: short blocks, mapping 0
            oggpack_write(&b, 0, 1);
            oggpack_write(&b, 0, 16);
            oggpack_write(&b, 0, 16);
            oggpack_write(&b, 0, 8);
            oggpack_write(&b, 1, 1);
        });
    const auto audio = packet(
        [&](oggpack_buffer& b)
        {
            oggpack_write(&b, 0, 1);   // audio
            oggpack_write(&b, 1, 1);   // the floor is used
            oggpack_write(&b, 100, 8); // its two end points
            oggpack_write(&b, 100, 8);
            for (int i = 0; i < 8; ++i)
                oggpack_write(&b, 0, 32); // partition and residue codewords
        });

    juce::MemoryBlock out;
    ogg_stream_state stream;
    ogg_stream_init(&stream, 1234);
    auto flush = [&]
    {
        ogg_page page;
        while (ogg_stream_flush(&stream, &page) != 0)
        {
            out.append(page.header, (size_t)page.header_len);
            out.append(page.body, (size_t)page.body_len);
        }
    };
    auto put = [&](const juce::MemoryBlock& bytes, long number, ogg_int64_t granule, bool first, bool last)
    {
        ogg_packet p{};
        p.packet = static_cast<unsigned char*>(const_cast<void*>(bytes.getData()));
        p.bytes = (long)bytes.getSize();
        p.b_o_s = first ? 1 : 0;
        p.e_o_s = last ? 1 : 0;
        p.granulepos = granule;
        p.packetno = number;
        ogg_stream_packetin(&stream, &p);
    };
    put(identification, 0, 0, true, false);
    flush();
    put(comments, 1, 0, false, false);
    put(setup, 2, 0, false, false);
    flush();
    auto carrying = audio;
    carrying.append(hidden.getData(), hidden.getSize());
    for (int i = 0; i < 16; ++i)
        put(i == 1 ? carrying : audio, 3 + i, (ogg_int64_t)i * 128, false, i == 15);
    flush();
    ogg_stream_clear(&stream);
    return out;
}

//==============================================================================
struct HostileFiles : public ::testing::Test
{
    TempFolder temp;
    juce::File dir = temp.get();
    Harness harness;
    TromboxelAudioProcessor& p = harness.processor();

    void SetUp() override
    {
        // The sample a refused file must leave in place.
        const auto before = dir.getChildFile("before.wav");
        ASSERT_TRUE(writeAudioFile(before, harmonicTone(220.0, 44100.0, 4410, 1), 44100.0));
        p.loadSampleFile(before);
        ASSERT_EQ(p.sampleName, "before");
    }

    juce::File write(const juce::String& name, const juce::MemoryBlock& bytes) const
    {
        const auto file = dir.getChildFile(name);
        EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize()));
        return file;
    }

    // Loads the file and reports the frames installed, or -1 when the instrument kept its sample.
    int load(const juce::File& file)
    {
        const int generation = p.sampleGeneration;
        const auto name = p.sampleName;
        const int frames = p.sampleBuffer.getNumSamples();
        const double memoryBefore = peakResidentMiB();
        p.loadSampleFile(file);
        EXPECT_LT(peakResidentMiB() - memoryBefore, memoryAllowanceMiB) << file.getFileName();
        if (p.sampleGeneration == generation)
        {
            EXPECT_EQ(p.sampleName, name);
            EXPECT_EQ(p.sampleBuffer.getNumSamples(), frames);
            return -1;
        }
        EXPECT_EQ(p.sampleName, file.getFileNameWithoutExtension());
        return p.sampleBuffer.getNumSamples() - 1;
    }
};
} // namespace

TEST_F(HostileFiles, WavMetadataChunksAreNeverRead)
{
    const auto audio = riffChunk("data", tone16(4410));
    Bytes smplBody;
    smplBody.le32(0).le32(0).le32(22675).le32(60).le32(0).le32(0).le32(0).le32(1000000).le32(0);

    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
    };
    const Case cases[] = {
        // iXML holding a 10,000-deep document: the framework's WAV reader parses it on opening.
        {"deep-ixml.wav", wavFile({fmtPcm(1, 44100, 16), riffChunk("iXML", deepXml(10000)), audio})},
        {"deep-axml.wav", wavFile({fmtPcm(1, 44100, 16), audio, riffChunk("axml", deepXml(10000))})},
        // A sampler chunk claiming four gigabytes: the framework allocates that much for it.
        {"damaged-smpl.wav",
         wavFile({fmtPcm(1, 44100, 16), audio, riffChunk("smpl", smplBody.block, 0xfffffff0)})},
        {"damaged-bext.wav",
         wavFile({fmtPcm(1, 44100, 16), audio, riffChunk("bext", smplBody.block, 0xfffffff0)})},
        // A channel mask whose negation overflows in the framework's channel-layout code.
        {"extreme-mask.wav", wavFile({fmtExtensible(1, 44100, 16, 0x80000000), audio})},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(write(c.name, c.file)), 4410);
        EXPECT_NEAR(p.detectedPitch.load(), 441.0f, 5.0f);
    }
}

TEST_F(HostileFiles, ClaimedLengthsBeyondTheBytesAreNeverAllocated)
{
    const auto fmt = fmtPcm(1, 44100, 16);
    Bytes ds64;
    ds64.le32(0xffffffff).le32(0xff).le32(0xffffffff).le32(0xff).le32(0).le32(0).le32(0);
    Bytes rf64;
    rf64.text("RF64").le32(0xffffffff).text("WAVE").append(riffChunk("ds64", ds64.block)).append(fmt);
    rf64.append(riffChunk("data", tone16(2048), 0xffffffff));

    auto aiff = [](int channels, juce::uint32 claimedFrames, bool withSound)
    {
        Bytes comm;
        comm.be16(channels).be32(claimedFrames).be16(16);
        const juce::uint8 rate44100[10] = {0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0};
        comm.raw(rate44100, 10);
        Bytes chunks;
        chunks.text("AIFF").text("COMM").be32((juce::uint32)comm.block.getSize()).append(comm.block);
        if (withSound)
        {
            const auto sound = tone16(1000, true);
            chunks.text("SSND").be32((juce::uint32)sound.getSize() + 8).be32(0).be32(0).append(sound);
        }
        Bytes file;
        file.text("FORM").be32((juce::uint32)chunks.block.getSize()).append(chunks.block);
        return file.block;
    };

    auto flacClaiming = [](juce::uint64 total)
    {
        auto flac = flacOf(4096, 44100.0);
        claimFlacTotal(flac, total);
        return flac;
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock file;
        int frames; // what must be installed; -1 for a refusal
    };
    const Case cases[] = {
        // A data chunk claiming 2^31 frames around 2048 of them.
        {"long-claim.wav", wavFile({fmt, riffChunk("data", tone16(2048), 0xfffffffe)}), 2048},
        {"long-claim-rf64.wav", rf64.block, 2048},
        // 64-bit float samples claiming 2^29 frames: a format the reader does not take.
        {"float64.wav", wavFile({fmtPcm(1, 44100, 64, 3), riffChunk("data", tone16(2048), 0xfffffff8)}), -1},
        // Beyond 64 bits the framework takes the frame size from the byte rate: 2 bytes here,
        // so the chunk's claim becomes two billion frames.
        {"odd-bits.wav",
         wavFile({fmtPcm(1, 44100, 72, 3, 88200), riffChunk("data", tone16(2048), 0xfffffff0)}), -1},
        {"no-data.wav", wavFile({fmt, riffChunk("data", {}, 0x7ffffffe)}), -1},
        // A COMM chunk claiming 2^31 frames, with 1000 of them and with none.
        {"long-comm.aiff", aiff(1, 0x7fffffff, true), 1000},
        {"comm-without-sound.aiff", aiff(1, 0x7fffffff, false), -1},
        {"negative-channels.aiff", aiff(-2, 1000, true), -1},
        // A STREAMINFO total of 2^30 frames (4 GiB of floats) in a few kilobytes: refused at
        // once; one of 2^26 frames, under the ceiling, gets the 4096 frames the stream holds.
        {"huge-claim.flac", flacClaiming((juce::uint64)1 << 30), -1},
        {"large-claim.flac", flacClaiming((juce::uint64)1 << 26), 4096},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(load(write(c.name, c.file)), c.frames);
    }
}

TEST_F(HostileFiles, EmbeddedFlacClaimingTooMuchKeepsTheSample)
{
    auto flac = flacOf(4096, 44100.0);
    claimFlacTotal(flac, (juce::uint64)1 << 30);
    juce::AudioBuffer<float> decoded(1, 3);
    EXPECT_EQ(SampleCodec::decodeFlac(flac, decoded), 0.0);
    EXPECT_EQ(decoded.getNumSamples(), 3);

    // The same stream inside a state block: the state's parameters apply, the sample stays.
    juce::MemoryBlock block;
    p.getStateInformation(block);
    auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    ASSERT_NE(xml, nullptr);
    xml->setAttribute("sampleDataEnc", SampleCodec::flacToEncipheredText(flac));
    xml->removeAttribute("sampleBuiltIn");
    xml->setAttribute("samplePath", ""); // no file to fall back to
    juce::AudioProcessor::copyXmlToBinary(*xml, block);

    const int generation = p.sampleGeneration;
    const double memoryBefore = peakResidentMiB();
    p.setStateInformation(block.getData(), (int)block.getSize());
    EXPECT_LT(peakResidentMiB() - memoryBefore, memoryAllowanceMiB);
    EXPECT_EQ(p.sampleGeneration, generation);
    EXPECT_EQ(p.sampleName, "before");
}

TEST_F(HostileFiles, Mp3HeadersClaimingMoreThanTheFileHoldsAreBounded)
{
    const auto mp3 = dir.getChildFile("tone.mp3");
    ASSERT_TRUE(writeAudioFile(mp3, harmonicTone(220.0, 44100.0, 22050, 1), 44100.0));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(mp3.loadFileAsData(bytes));
    EXPECT_GT(load(mp3), 22050 - 1);

    // The encoder's VBR tag counts the MPEG frames; claim a million of them (1.2e9 sample frames,
    // 4.5 GiB of floats). Then the same, cut short after 1500 bytes, and cut inside the tag.
    const auto* begin = static_cast<const char*>(bytes.getData());
    const auto* tag = std::search(begin, begin + bytes.getSize(), "Info", "Info" + 4);
    if (tag == begin + bytes.getSize())
        tag = std::search(begin, begin + bytes.getSize(), "Xing", "Xing" + 4);
    ASSERT_LT(tag, begin + 200);
    ASSERT_NE(tag[7] & 1, 0); // its flags say a frame count follows
    auto* frameCount = static_cast<juce::uint8*>(bytes.getData()) + (tag - begin) + 8;
    const juce::uint32 million = 1000000;
    for (int i = 0; i < 4; ++i)
        frameCount[i] = (juce::uint8)(million >> (8 * (3 - i)));

    for (const size_t size : {bytes.getSize(), (size_t)1500, (size_t)(tag - begin) + 10})
    {
        SCOPED_TRACE(size);
        const auto file =
            write("claiming-" + juce::String((int)size) + ".mp3", juce::MemoryBlock(bytes.getData(), size));
        const int frames = load(file);
        // Whatever it yields is bounded by what its bytes can hold.
        EXPECT_LE(frames, 48 * (int)size + 1152);
    }
}

TEST_F(HostileFiles, CorruptOggIsRefusedBeforeTheDecoderRuns)
{
    // The same stream with a stage codebook of dimension 1 decodes: the builder makes valid Vorbis.
    const auto valid = vorbisStream(1);
    juce::AudioBuffer<float> decoded;
    EXPECT_DOUBLE_EQ(SampleDecoder::decodeFile(write("valid.ogg", valid), decoded), 44100.0);
    EXPECT_GT(decoded.getNumSamples(), 1);

    // Dimension 0: the system decoder would divide by zero in its residue decoding.
    EXPECT_EQ(load(write("dim0.ogg", vorbisStream(0))), -1);

    // That stream's pages inside a packet of the valid one: the decoder's seeking could land on
    // them, so they are not stepped over.
    const auto hiding = vorbisStream(1, vorbisStream(0));
    EXPECT_EQ(load(write("hiding.ogg", hiding)), -1);

    // A real Ogg file, cut short and with bytes overwritten: loaded safely or refused.
    const auto ogg = dir.getChildFile("tone.ogg");
    ASSERT_TRUE(writeAudioFile(ogg, harmonicTone(220.0, 44100.0, 22050, 2), 44100.0));
    juce::MemoryBlock bytes;
    ASSERT_TRUE(ogg.loadFileAsData(bytes));
    EXPECT_NEAR(load(ogg), 22050, 3000);

    juce::Random random(18);
    for (int variant = 0; variant < 12; ++variant)
    {
        SCOPED_TRACE(variant);
        juce::MemoryBlock damaged(bytes.getData(), variant < 4 ? bytes.getSize() * (size_t)(variant + 1) / 5
                                                               : bytes.getSize());
        auto* b = static_cast<juce::uint8*>(damaged.getData());
        for (int i = 0; variant >= 4 && i < variant; ++i)
            b[random.nextInt((int)damaged.getSize())] = (juce::uint8)random.nextInt(256);
        const int frames = load(write("damaged" + juce::String(variant) + ".ogg", damaged));
        EXPECT_LE(frames, 22050 + 3000);
    }
}

TEST_F(HostileFiles, DeepOrMalformedStatesAndPresetsChangeNothing)
{
    setParam(p, "attack", 12.5f);
    juce::MemoryBlock saved;
    p.getStateInformation(saved);
    setParam(p, "attack", 80.0f);
    auto unchanged = [&, generation = p.sampleGeneration, attack = getParam(p, "attack")]
    {
        EXPECT_EQ(getParam(p, "attack"), attack);
        EXPECT_EQ(p.sampleGeneration, generation);
        EXPECT_EQ(p.sampleName, "before");
    };

    // The saved state with a 10,000-deep element inside its PARAMS.
    const auto text =
        juce::String::fromUTF8(static_cast<const char*>(saved.getData()) + 8, (int)saved.getSize() - 9);
    const auto deepInside =
        text.replace("</PARAMS>", juce::String::repeatedString("<BEXT>", 10000) +
                                      juce::String::repeatedString("</BEXT>", 10000) + "</PARAMS>");
    juce::MemoryBlock deepBlock;
    {
        juce::MemoryOutputStream out(deepBlock, false);
        out.writeInt(0x21324356);
        out.writeInt((int)deepInside.getNumBytesAsUTF8());
        out << deepInside;
        out.writeByte(0);
    }
    ASSERT_TRUE(deepInside.contains("<BEXT><BEXT>"));
    p.setStateInformation(deepBlock.getData(), (int)deepBlock.getSize());
    unchanged();

    // A byte inserted into the text: a UTF-8 lead byte just before the end, or in the middle.
    for (const size_t at : {saved.getSize() - 1, saved.getSize() / 2})
    {
        juce::MemoryBlock damaged(saved);
        damaged.insert("\xf0", 1, at);
        static_cast<juce::uint32*>(damaged.getData())[1] += 1;
        p.setStateInformation(damaged.getData(), (int)damaged.getSize());
        unchanged();
    }

    // Presets: 10,000 levels deep, and a DOCTYPE whose entity would expand into elements.
    const auto deepPreset = write("deep.trbx", deepXml(10000));
    Bytes entity;
    entity.text("<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY e \"<PARAM/>\">]><PARAMS>&e;</PARAMS>");
    const auto entityPreset = write("entity.trbx", entity.block);
    for (const auto& file : {deepPreset, entityPreset})
    {
        SCOPED_TRACE(file.getFileName());
        EXPECT_FALSE(p.loadPresetFile(file));
        unchanged();
    }

    // The undamaged state still restores.
    p.setStateInformation(saved.getData(), (int)saved.getSize());
    EXPECT_NEAR(getParam(p, "attack"), 12.5f, 0.01f);
}
