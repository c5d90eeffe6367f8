// Damaged and hostile files through every door: sample files, embedded samples, states and
// presets. Each fixture is made here, small; each must be refused or loaded safely, without the
// memory it claims, leaving the instrument as it was when refused.

#include "dsp/SampleDecoder.h"
#include "state/SampleCodec.h"
#include "support/AudioFiles.h"
#include "support/Harness.h"
#include "support/HostileBytes.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <sys/resource.h>

namespace
{
using namespace HostileBytes;

// The most this process has held at once so far. A load that allocated what a header claims
// (gigabytes) shows here, whatever ran before it.
double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (double)usage.ru_maxrss / 1024.0;
}

constexpr double memoryAllowanceMiB = 200.0;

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

    auto flacClaiming = [](juce::uint64 total)
    {
        auto flac = flacOf(4096, 44100.0);
        EXPECT_TRUE(claimFlacTotal(flac, total));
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
        {"long-claim-rf64.wav", rf64Claiming(2048), 2048},
        // 64-bit float samples claiming 2^29 frames: a format the reader does not take.
        {"float64.wav", wavFile({fmtPcm(1, 44100, 64, 3), riffChunk("data", tone16(2048), 0xfffffff8)}), -1},
        // Beyond 64 bits the framework takes the frame size from the byte rate: 2 bytes here,
        // so the chunk's claim becomes two billion frames.
        {"odd-bits.wav",
         wavFile({fmtPcm(1, 44100, 72, 3, 88200), riffChunk("data", tone16(2048), 0xfffffff0)}), -1},
        {"no-data.wav", wavFile({fmt, riffChunk("data", {}, 0x7ffffffe)}), -1},
        // A COMM chunk claiming 2^31 frames, with 1000 of them and with none.
        {"long-comm.aiff", aiffClaiming(1, 0x7fffffff, 1000), 1000},
        {"comm-without-sound.aiff", aiffClaiming(1, 0x7fffffff, 0), -1},
        {"negative-channels.aiff", aiffClaiming(-2, 1000, 1000), -1},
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
    ASSERT_TRUE(claimFlacTotal(flac, (juce::uint64)1 << 30));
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

namespace
{
// Copies of a real file, damaged as the reviews damaged theirs: cut short at several points,
// with bits flipped anywhere past the first four bytes, and with the 32-bit length field that
// follows the signature (RIFF, FORM, the first FLAC metadata block, an Ogg page) claiming 4 GiB.
std::vector<std::pair<juce::String, juce::MemoryBlock>> damagedCopies(const juce::MemoryBlock& bytes)
{
    std::vector<std::pair<juce::String, juce::MemoryBlock>> copies;
    for (const size_t cut : {(size_t)5, bytes.getSize() / 8, bytes.getSize() / 2, bytes.getSize() - 1})
        copies.push_back({"cut at " + juce::String((int)cut), juce::MemoryBlock(bytes.getData(), cut)});

    juce::Random random(17);
    for (int variant = 0; variant < 8; ++variant)
    {
        juce::MemoryBlock flipped(bytes);
        auto* b = static_cast<juce::uint8*>(flipped.getData());
        for (int i = 0; i <= variant; ++i)
            b[4 + random.nextInt((int)flipped.getSize() - 4)] ^= (juce::uint8)(1 << random.nextInt(8));
        copies.push_back({"flipped " + juce::String(variant), flipped});
    }

    juce::MemoryBlock lying(bytes);
    std::memset(static_cast<juce::uint8*>(lying.getData()) + 4, 0xff, 4);
    copies.push_back({"lying length", lying});
    return copies;
}
} // namespace

TEST_F(HostileFiles, DamagedCopiesOfEveryFormatLoadWholeOrNotAtAll)
{
    const auto tone = harmonicTone(220.0, 44100.0, 4410, 2, 0.5f, 0.7f);
    for (const char* name : {"tone.wav", "tone.aiff", "tone.flac", "tone.ogg", "tone.mp3"})
    {
        const auto original = dir.getChildFile(name);
        ASSERT_TRUE(writeAudioFile(original, tone, 44100.0, 16)) << name;
        juce::MemoryBlock bytes;
        ASSERT_TRUE(original.loadFileAsData(bytes));

        for (const auto& [damage, copy] : damagedCopies(bytes))
        {
            SCOPED_TRACE(juce::String(name) + ", " + damage);
            // load() checks that a refusal keeps the sample and that no load takes the claimed memory.
            if (load(write("damaged" + original.getFileExtension(), copy)) < 0)
                continue;

            // A sample that was taken is whole: finite throughout, the guard frame silent.
            const auto& sample = p.sampleBuffer;
            ASSERT_GE(sample.getNumSamples(), 1);
            for (int c = 0; c < sample.getNumChannels(); ++c)
            {
                EXPECT_EQ(sample.getSample(c, sample.getNumSamples() - 1), 0.0f);
                const auto* x = sample.getReadPointer(c);
                EXPECT_TRUE(
                    std::all_of(x, x + sample.getNumSamples(), [](float v) { return std::isfinite(v); }));
            }
        }
    }
}

TEST_F(HostileFiles, DamagedCopiesOfAStateAndAPresetChangeNothingOrLoadSanely)
{
    setParam(p, "attack", 12.5f);
    juce::MemoryBlock state;
    p.getStateInformation(state);
    const auto presetFile = dir.getChildFile("Kept.trbx");
    ASSERT_TRUE(p.writePresetFile(presetFile));
    juce::MemoryBlock preset;
    ASSERT_TRUE(presetFile.loadFileAsData(preset));

    auto expectSaneParameters = [&]
    {
        for (auto* parameter : p.getParameters())
        {
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            const float value = p.parameters.getRawParameterValue(ranged->getParameterID())->load();
            EXPECT_TRUE(std::isfinite(value)) << ranged->getParameterID();
            EXPECT_GE(value, ranged->getNormalisableRange().start) << ranged->getParameterID();
            EXPECT_LE(value, ranged->getNormalisableRange().end) << ranged->getParameterID();
        }
    };

    for (const auto& [damage, copy] : damagedCopies(state))
    {
        SCOPED_TRACE("state, " + damage);
        setParam(p, "attack", 80.0f);
        const int generation = p.sampleGeneration;
        const auto before = p.parameters.copyState();
        const double memoryBefore = peakResidentMiB();
        p.setStateInformation(copy.getData(), (int)copy.getSize());
        EXPECT_LT(peakResidentMiB() - memoryBefore, memoryAllowanceMiB);
        // Either refused, leaving everything, or taken with every value sane.
        if (p.parameters.copyState().isEquivalentTo(before))
        {
            EXPECT_EQ(p.sampleGeneration, generation);
        }
        expectSaneParameters();
    }

    for (const auto& [damage, copy] : damagedCopies(preset))
    {
        SCOPED_TRACE("preset, " + damage);
        setParam(p, "attack", 80.0f);
        const int generation = p.sampleGeneration;
        const auto before = p.parameters.copyState();
        const double memoryBefore = peakResidentMiB();
        if (!p.loadPresetFile(write("Damaged.trbx", copy)))
        {
            EXPECT_TRUE(p.parameters.copyState().isEquivalentTo(before));
            EXPECT_EQ(p.sampleGeneration, generation);
        }
        EXPECT_LT(peakResidentMiB() - memoryBefore, memoryAllowanceMiB);
        expectSaneParameters();
    }

    // The undamaged state still restores.
    p.setStateInformation(state.getData(), (int)state.getSize());
    EXPECT_NEAR(getParam(p, "attack"), 12.5f, 0.01f);
}
