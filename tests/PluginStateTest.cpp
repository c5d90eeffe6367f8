/*
 * Saves the processor's state, restores saved, damaged or hand-written blocks into fresh
 * processors, and compares what comes back. A block is an eight-byte header, one line of XML and a
 * closing zero byte; saveState() makes real ones, wrap() frames any text the same way and
 * stateXml() takes the text out again. On restore the sample comes from the embedded data first,
 * then from the file at samplePath, and if neither works the built-in sound of the fresh processor
 * stays. Blocks that cannot be read at all must leave the instrument as it was, which Fingerprint
 * checks by comparing it before and after.
 */
#include "state/SampleCodec.h"
#include "support/AudioFiles.h"
#include "support/EditorHarness.h"
#include "support/Harness.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
juce::MemoryBlock saveState(TromboxelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

void restore(TromboxelAudioProcessor& p, const juce::MemoryBlock& block)
{
    p.setStateInformation(block.getData(), (int)block.getSize());
}

// A state block around an arbitrary XML text, in the framework's wrapping.
juce::MemoryBlock wrap(const juce::String& xmlText, juce::uint32 lengthField = 0xffffffff)
{
    // The default lengthField means the true UTF-8 byte count; another value is written as given,
    // so a test can state a wrong length. "<PARAMS/>" has 9 bytes and gives a block of 4 + 4 + 9 +
    // 1 = 18.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    // Written low byte first, this number becomes the characters "VC2!" that
    // BlockLayoutAndRootAttributes looks for.
    out.writeInt(0x21324356);
    out.writeInt((int)(lengthField == 0xffffffff ? (juce::uint32)xmlText.getNumBytesAsUTF8() : lengthField));
    out.write(xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte(0);
    // The stream enlarges the block ahead of what it writes. Flushing trims it to the bytes
    // written, so the block's size is exact when it is returned.
    out.flush();
    return block;
}

juce::String stateXml(const juce::MemoryBlock& block)
{
    // Skips the 8 header bytes and leaves out the closing zero, hence size minus 9. The block must
    // hold at least those 9 bytes, so this is for blocks that were really saved.
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8, (int)block.getSize() - 9);
}

// Everything a restore may change, to compare an instrument before and after.
struct Fingerprint
{
    // Normalised values from 0 to 1, in the processor's parameter order.
    std::vector<float> values;
    juce::String presetName, presetFile, samplePath, skin, sampleName;
    float guiScale;
    // Stands in for the audio itself: an equal count means no other sample was put in place. The
    // samples are not compared.
    int generation;

    static Fingerprint of(TromboxelAudioProcessor& p)
    {
        Fingerprint f;
        for (auto* param : p.getParameters())
            f.values.push_back(param->getValue());
        f.presetName = p.presetName;
        f.presetFile = p.presetFile;
        f.samplePath = p.samplePath;
        f.skin = p.skin;
        f.sampleName = p.sampleName;
        f.guiScale = p.guiScale.load();
        f.generation = p.sampleGeneration;
        return f;
    }

    bool operator==(const Fingerprint& o) const
    {
        // Floats are compared exactly, because a refused restore must not even rewrite a value
        // with rounding. presetModified is not part of the comparison, so tests check it on their
        // own.
        return values == o.values && presetName == o.presetName && presetFile == o.presetFile &&
               samplePath == o.samplePath && skin == o.skin && sampleName == o.sampleName &&
               guiScale == o.guiScale && generation == o.generation;
    }
};
} // namespace

TEST(PluginState, RoundTripBringsBackParametersTextsZoomAndSound)
{
    TempFolder temp;
    const auto wav = temp.get().getChildFile("voice.wav");
    // 88200 frames at 44100 Hz last two seconds, well within the thirty that may be embedded.
    ASSERT_TRUE(writeAudioFile(wav, harmonicTone(196.0, 44100.0, 88200, 2, 0.6f, 0.5f), 44100.0));

    Harness original;
    auto& a = original.processor();
    a.loadSampleFile(wav);
    // Plain values in each parameter's own unit, not normalised ones. They include switches and a
    // negative fraction, so text conversion is tried on more than whole numbers.
    const std::pair<const char*, float> changes[] = {
        {"attack", 12.5f}, {"release", 900.0f}, {"mono", 1.0f},    {"tune", -3.27f}, {"pbend", 1.5f},
        {"dlSync", 1.0f},  {"rvMix", 55.0f},    {"cutoff", 71.0f}, {"master", 42.0f}};
    for (const auto& [id, value] : changes)
        setParam(a, id, value);
    a.presetName = "Round Trip";
    a.presetFile = temp.get().getChildFile("rt.trbx").getFullPathName();
    a.skin = "Night";
    a.guiScale = 2.0f;

    const auto block = saveState(a);

    Harness restored;
    auto& b = restored.processor();
    restore(b, block);

    // Exact equality: the value written as text has to read back to the very same normalised
    // float.
    for (int i = 0; i < a.getParameters().size(); ++i)
        EXPECT_EQ(a.getParameters()[i]->getValue(), b.getParameters()[i]->getValue()) << i;
    EXPECT_FLOAT_EQ(b.parameters.getRawParameterValue("pbend")->load(), 1.5f);
    EXPECT_EQ(b.presetName, "Round Trip");
    EXPECT_EQ(b.presetFile, a.presetFile);
    EXPECT_EQ(b.samplePath, wav.getFullPathName());
    EXPECT_EQ(b.skin, "Night");
    EXPECT_EQ(b.sampleName, "voice");
    EXPECT_FLOAT_EQ(b.guiScale.load(), 2.0f);
    // The sound differed from its preset when it was saved, and still does.
    EXPECT_TRUE(b.presetModified.load());

    // The sample comes back from the embedded data (the file may be gone by then).
    wav.deleteFile();
    // The first restore ran while the file still existed and so could have used it. This one can
    // get its audio only from the block.
    Harness again;
    restore(again.processor(), block);
    auto& c = again.processor();
    ASSERT_EQ(c.sampleBuffer.getNumChannels(), 2);
    ASSERT_EQ(c.sampleBuffer.getNumSamples(), a.sampleBuffer.getNumSamples());
    // The tolerance is two steps of a 24-bit sample, 2 / 2^23 or about 0.00000024, since embedding
    // stores whole-number samples and not floats.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.sampleBuffer.getNumSamples(); ++i)
            ASSERT_NEAR(c.sampleBuffer.getSample(ch, i), a.sampleBuffer.getSample(ch, i), 2.0f / 8388608.0f);

    // The second note starts at 9000 while the first is held until 30000, so the two overlap with
    // mono switched on. Equal output then covers the restored parameters and the sample together.
    juce::MidiBuffer phrase;
    phrase.addEvent(juce::MidiMessage::noteOn(1, 55, (juce::uint8)100), 0);
    phrase.addEvent(juce::MidiMessage::noteOn(1, 62, (juce::uint8)100), 9000);
    phrase.addEvent(juce::MidiMessage::noteOff(1, 55), 30000);
    const auto x = original.render(48000, phrase);
    const auto y = again.render(48000, phrase);
    // Wider than the tolerance for the stored sample, as its small rounding differences pass
    // through the whole signal path.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 48000; ++i)
            ASSERT_NEAR(x.getSample(ch, i), y.getSample(ch, i), 1e-4f) << ch << " " << i;
}

TEST(PluginState, BlockLayoutAndRootAttributes)
{
    TromboxelAudioProcessor p;
    const auto block = saveState(p);
    const auto* bytes = static_cast<const juce::uint8*>(block.getData());
    ASSERT_GT(block.getSize(), 9u);
    EXPECT_EQ(juce::String::fromUTF8((const char*)bytes, 4), "VC2!");
    // The length field counts the text alone, without the 8 header bytes and the closing zero.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes + 4), (juce::uint32)block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    const auto text = stateXml(block);
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS "))
        << text.substring(0, 80);
    // The text is a single line, so a space and not a line break follows the XML declaration.
    EXPECT_FALSE(text.containsChar('\n'));

    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    for (const char* attribute : {"presetName", "samplePath", "guiScale", "presetFile", "skin",
                                  "presetModified", "sampleDataEnc", "sampleDataName"})
        EXPECT_TRUE(xml->hasAttribute(attribute)) << attribute;
    EXPECT_EQ(xml->getStringAttribute("sampleDataName"), "default");
    // The children carry the parameters, so adding or removing a parameter changes this number.
    EXPECT_EQ(xml->getNumChildElements(), 39);
    EXPECT_NE(xml->getChildByAttribute("id", "pbend"), nullptr);
}

TEST(PluginState, MissingTextsTakeDefaultsAndZoomSnaps)
{
    // The results are 0.5, 1, 2 and 3. Values halfway between two steps do not all go the same
    // way: 0.75 goes up to 1, but 1.5 goes down to 1 and 2.5 down to 2. Values outside the range
    // go to the nearest end, text that is no number ends at the smallest step, and a missing
    // attribute gives 1.
    const std::pair<const char*, float> zooms[] = {{nullptr, 1.0f}, {"0.75", 1.0f}, {"1.5", 1.0f},
                                                   {"2.5", 2.0f},   {"7", 3.0f},    {"0.2", 0.5f},
                                                   {"wide", 0.5f}};
    for (const auto& [zoom, expected] : zooms)
    {
        TromboxelAudioProcessor p;
        // Set to something else first, so that "init" below shows a missing name being reset and
        // not merely left alone.
        p.presetName = "before";
        const int skinGeneration = p.skinGeneration.load();
        juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS";
        if (zoom != nullptr)
            xml << " guiScale=\"" << zoom << "\"";
        xml << "/>";
        restore(p, wrap(xml));
        EXPECT_FLOAT_EQ(p.guiScale.load(), expected) << (zoom ? zoom : "absent");
        EXPECT_EQ(p.presetName, "init");
        EXPECT_EQ(p.skin, "");
        EXPECT_EQ(p.presetFile, "");
        // The count rises by exactly one for each restore, even when the state names no skin.
        EXPECT_EQ(p.skinGeneration.load(), skinGeneration + 1);
        EXPECT_FALSE(p.presetModified.load());
        // Parameters without a child take their defaults.
        EXPECT_FLOAT_EQ(p.parameters.getRawParameterValue("release")->load(), 240.0f);
    }
}

TEST(PluginState, LengthFieldBeyondTheDataReadsToTheEnd)
{
    TromboxelAudioProcessor source;
    source.presetName = "Long Field";
    const auto text = stateXml(saveState(source));

    TromboxelAudioProcessor p;
    // The header promises 5000 bytes more than the block holds. The reader has to stop at the
    // block's end and still accept the complete text it finds there.
    restore(p, wrap(text, (juce::uint32)text.getNumBytesAsUTF8() + 5000));
    EXPECT_EQ(p.presetName, "Long Field");
}

TEST(PluginState, BrokenBlocksChangeNothing)
{
    TromboxelAudioProcessor healthy;
    const auto good = saveState(healthy);

    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    cases.push_back({"empty", juce::MemoryBlock()});
    // Eight bytes are just the header, with no text after it.
    cases.push_back({"short", juce::MemoryBlock(good.getData(), 8)});
    auto wrongMagic = good;
    static_cast<char*>(wrongMagic.getData())[0] = 'X';
    cases.push_back({"wrong magic", wrongMagic});
    // The text is present and valid, but the header says there is none of it.
    cases.push_back({"zero length", wrap("<PARAMS/>", 0)});
    cases.push_back({"not XML", wrap("this is { not xml")});
    // Well-formed XML that only its root tag gives away: anything but PARAMS is refused, although
    // it has a presetName that could be read.
    cases.push_back({"another document", wrap("<?xml version=\"1.0\"?> <PRESETBANK presetName=\"x\"/>")});
    // wrap() writes the length of the shortened text, so the header is consistent and only the
    // unclosed root element shows the damage.
    cases.push_back({"truncated XML", wrap(stateXml(good).substring(0, 300))});

    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE(name);
        TromboxelAudioProcessor p;
        // 777 differs from the default of 240, so a restore that reset the parameters before
        // giving up would be noticed.
        setParam(p, "release", 777.0f);
        p.presetName = "kept";
        p.presetModified = true;
        // Taken after the changes above, since those are what has to survive.
        const auto before = Fingerprint::of(p);
        restore(p, block);
        EXPECT_TRUE(Fingerprint::of(p) == before);
        EXPECT_TRUE(p.presetModified.load());
    }
}

TEST(PluginState, BrokenEmbeddedSamplesFallThroughToTheNextSource)
{
    TempFolder temp;
    const auto wav = temp.get().getChildFile("fallback.wav");
    ASSERT_TRUE(writeAudioFile(wav, harmonicTone(300.0, 48000.0, 24000, 1), 48000.0));

    // Valid FLAC of another sample, but not enciphered: deciphering turns it into noise bytes.
    juce::AudioBuffer<float> other(1, 4801);
    // The content does not matter, so silence will do. What counts is that the bytes are real FLAC
    // before the missing encipherment spoils them.
    other.clear();
    const auto plainFlac = SampleCodec::encodeFlac(other, 48000.0);

    juce::MemoryBlock garbage(1000);
    // The fixed seed gives the same garbage in each run.
    juce::Random(3).fillBitsRandomly(garbage.getData(), garbage.getSize());

    // The expected form is a byte count, a full stop and the encoded data. The first two texts
    // fail at that form; the last two decode to bytes, but these are not FLAC once deciphered.
    const std::pair<const char*, juce::String> texts[] = {
        {"no full stop", "ABCDEFGH"},
        {"not base-64", "12.%%%%%%"},
        {"deciphers to garbage", SampleCodec::toText(garbage)},
        {"FLAC that was never enciphered", SampleCodec::toText(plainFlac)},
    };

    for (const auto& [name, text] : texts)
    {
        for (const bool withPath : {true, false})
        {
            SCOPED_TRACE(testing::Message() << name << (withPath ? " with a path" : " without a path"));
            TromboxelAudioProcessor p;
            const int generation = p.sampleGeneration;
            juce::String xml = "<PARAMS sampleDataEnc=\"" + text + "\" sampleDataName=\"broken\"";
            if (withPath)
                xml << " samplePath=\"" << wav.getFullPathName() << "\"";
            xml << "/>";
            restore(p, wrap(xml));
            if (withPath)
            {
                // The name comes from the file. Finding "broken" here would mean that
                // sampleDataName was applied although its data had failed.
                EXPECT_EQ(p.sampleName, "fallback");
                EXPECT_EQ(p.samplePath, wav.getFullPathName());
            }
            else
            {
                EXPECT_EQ(p.sampleName, "default");
                // The name alone could hide a reload of the built-in sound; the unchanged
                // generation shows that the sample was left alone.
                EXPECT_EQ(p.sampleGeneration, generation);
            }
            EXPECT_FALSE(p.presetModified.load());
        }
    }
}

TEST(PluginState, EmbeddingStopsAtThirtySeconds)
{
    TempFolder temp;
    // At 8000 Hz, 240000 frames are exactly 30 seconds and still embedded, while one frame more is
    // not. The low rate keeps the files small.
    for (const int frames : {240000, 240001})
    {
        const auto wav = temp.get().getChildFile("len" + juce::String(frames) + ".wav");
        ASSERT_TRUE(writeAudioFile(wav, harmonicTone(120.0, 8000.0, frames, 1), 8000.0));
        TromboxelAudioProcessor p;
        p.loadSampleFile(wav);

        juce::ValueTree tree("PARAMS");
        // References an older state may have left in the tree. If sampleData stayed behind, a
        // later restore could read it in place of the sample now loaded.
        tree.setProperty("sampleRel", "Samples/old.wav", nullptr);
        tree.setProperty("sampleData", "1.A", nullptr);
        p.embedSampleInState(tree);
        EXPECT_EQ(tree.hasProperty("sampleDataEnc"), frames == 240000) << frames;
        EXPECT_EQ(tree.hasProperty("sampleDataName"), frames == 240000) << frames;
        // Stale references go whatever happens.
        EXPECT_FALSE(tree.hasProperty("sampleRel"));
        EXPECT_FALSE(tree.hasProperty("sampleData"));
    }
}

TEST(PluginState, EncodingIsCachedPerSample)
{
    TromboxelAudioProcessor p;
    juce::ValueTree first("PARAMS"), second("PARAMS");
    p.embedSampleInState(first);

    // Change the audio behind the processor's back, without a new sample generation: a second
    // save that re-encoded would notice; the cached one gives the same text.
    {
        // The buffer is shared under sampleLock, so even a test has to hold it while changing
        // samples.
        const juce::ScopedLock lock(p.sampleLock);
        p.sampleBuffer.applyGain(0.5f);
    }
    p.embedSampleInState(second);
    const auto text = first.getProperty("sampleDataEnc").toString();
    EXPECT_EQ(second.getProperty("sampleDataEnc").toString(), text);

    // The count before the full stop is the FLAC length padded to whole cipher blocks.
    {
        const juce::ScopedLock lock(p.sampleLock);
        // Doubling undoes the earlier halving, so the FLAC measured next is that of the audio the
        // cached text was made from.
        p.sampleBuffer.applyGain(2.0f);
    }
    const auto flacSize = (int)SampleCodec::encodeFlac(p.sampleBuffer, p.sampleRateOfSample).getSize();
    // At least one byte of padding is always added, so a length that already fits still grows by a
    // whole block: 100 bytes become 104, and 104 become 112.
    EXPECT_EQ(text.upToFirstOccurrenceOf(".", false, false).getIntValue(), (flacSize / 8 + 1) * 8);
}

TEST(PluginState, EmbeddedNamesAndTheOlderPlainForm)
{
    const auto flac = SampleCodec::encodeFlac(harmonicTone(220.0, 48000.0, 9600, 1), 48000.0);
    ASSERT_GT(flac.getSize(), 0u);
    // encipher() works in place, so it gets a copy; the plain bytes are still needed for the older
    // form below.
    juce::MemoryBlock enciphered(flac);
    SampleCodec::encipher(enciphered);

    struct Case
    {
        const char* name;
        juce::String attributes;
        const char* expectedName;
    };
    const Case cases[] = {
        {"enciphered without a name", "sampleDataEnc=\"" + SampleCodec::toText(enciphered) + "\"", "sample"},
        {"enciphered with a name",
         "sampleDataEnc=\"" + SampleCodec::toText(enciphered) + "\" sampleDataName=\"Bell\"", "Bell"},
        {"older plain form", "sampleData=\"" + SampleCodec::toText(flac) + "\" sampleDataName=\"Old\"",
         "Old"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TromboxelAudioProcessor p;
        // The path leads nowhere, so the audio can only have come from the embedded data. The path
        // must be kept all the same, and not cleared because its file is missing.
        restore(p, wrap("<PARAMS " + c.attributes + " samplePath=\"/gone/away.wav\"/>"));
        EXPECT_EQ(p.sampleName, c.expectedName);
        EXPECT_EQ(p.sampleBuffer.getNumSamples(), 9600); // 9599 frames encoded, then the guard
        EXPECT_EQ(p.samplePath, "/gone/away.wav");
        EXPECT_FALSE(p.presetModified.load());
    }
}

TEST(PluginState, StateNeverLoadsThroughARelativeReference)
{
    TempFolder temp;
    ASSERT_TRUE(temp.get().getChildFile("Samples").createDirectory());
    ASSERT_TRUE(writeAudioFile(temp.get().getChildFile("Samples/rel.wav"),
                               harmonicTone(220.0, 48000.0, 4800, 1), 48000.0));
    // With the temporary folder as working directory, the relative reference would find a real
    // file if anything tried it. Otherwise the test would pass merely because the file was not
    // there.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    temp.get().setAsCurrentWorkingDirectory();

    TromboxelAudioProcessor p;
    restore(p, wrap("<PARAMS sampleRel=\"Samples/rel.wav\"/>"));
    EXPECT_EQ(p.sampleName, "default");
    // The working directory belongs to the whole process and would affect later tests. The check
    // above is an EXPECT and not an ASSERT, so this line is reached even when it fails.
    previous.setAsCurrentWorkingDirectory();
}

// The built-in sound plays at its own root (note 60 is C4); a state or preset made with it brings
// it back as itself, not as a loaded sample an octave down.
TEST(PluginState, BuiltInSoundComesBackAtItsOwnRoot)
{
    TromboxelAudioProcessor source;
    const auto block = saveState(source);
    const auto xml = juce::parseXML(stateXml(block));
    ASSERT_NE(xml, nullptr);
    EXPECT_TRUE(xml->getBoolAttribute("sampleBuiltIn"));

    TempFolder temp;
    const auto wav = temp.get().getChildFile("other.wav");
    ASSERT_TRUE(writeAudioFile(wav, harmonicTone(300.0, 48000.0, 24000, 1), 48000.0));
    TromboxelAudioProcessor p;
    // A loaded sample sets rootOffset to 12, so the 0 expected after the restore has to come from
    // the state and not from a fresh processor.
    p.loadSampleFile(wav);
    ASSERT_EQ(p.rootOffset, 12);
    restore(p, block);
    EXPECT_EQ(p.sampleName, "default");
    EXPECT_EQ(p.rootOffset, 0);
    // 72000 frames and the one guard sample that follows the audio in the buffer.
    EXPECT_EQ(p.sampleBuffer.getNumSamples(), 72001);

    // A loaded sample is never marked.
    p.loadSampleFile(wav);
    const auto loaded = juce::parseXML(stateXml(saveState(p)));
    ASSERT_NE(loaded, nullptr);
    EXPECT_FALSE(loaded->hasAttribute("sampleBuiltIn"));
}

// Saving writes exactly what the framework's own XML wrapping would write for the same tree.
TEST(PluginState, BlockIsTheFrameworksWrappingOfTheTree)
{
    TromboxelAudioProcessor p;
    // Quotes, the ampersand and angle brackets must be escaped in an attribute, so a difference in
    // escaping would show in the bytes.
    p.presetName = "quote \" & <angle> é";
    const auto block = saveState(p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
    ASSERT_NE(xml, nullptr);
    // Makes sure that the comparison includes the long sample text and does not pass on a state
    // without it.
    ASSERT_TRUE(xml->getStringAttribute("sampleDataEnc").isNotEmpty());

    struct Wrapper : juce::AudioProcessor
    {
        using juce::AudioProcessor::copyXmlToBinary;
    };
    juce::MemoryBlock reference;
    Wrapper::copyXmlToBinary(*xml, reference);
    // The saved block is parsed and written again by the framework. Equal bytes mean the same
    // header, attribute order, escaping and spacing.
    EXPECT_TRUE(reference == block);
    EXPECT_EQ(xml->getStringAttribute("presetName"), p.presetName);
}

// A small state whose embedded sample claims 200 million frames: refused, so the restore moves on
// to the sample's file.
TEST(PluginState, EmbeddedSampleClaimingAHugeLengthIsRefused)
{
    TempFolder temp;
    const auto wav = temp.get().getChildFile("fallback.wav");
    ASSERT_TRUE(writeAudioFile(wav, harmonicTone(220.0, 8000.0, 8000, 1), 8000.0));

    juce::AudioBuffer<float> tone(1, 2001);
    tone.clear();
    auto flac = SampleCodec::encodeFlac(tone, 8000.0);
    // The stream information starts after the 4-byte "fLaC" marker and the 4-byte header of its
    // metadata block.
    auto* info = static_cast<juce::uint8*>(flac.getData()) + 8;
    // The total is a 36-bit number, high byte first, whose low 32 bits are bytes 14 to 17.
    // 200000000 is 0x0BEBC200, so they become 0B EB C2 00; the top four bits, in byte 13, stay
    // zero.
    for (int i = 0; i < 4; ++i) // 200 000 000 frames in the header's total count
        info[14 + i] = (juce::uint8)((juce::uint32)200000000 >> (24 - 8 * i));

    TromboxelAudioProcessor p;
    auto tree = p.parameters.copyState();
    // Enciphered after the header was changed, so the data decipher properly and the claimed
    // length is the only thing wrong.
    tree.setProperty("sampleDataEnc", SampleCodec::flacToEncipheredText(flac), nullptr);
    tree.setProperty("sampleDataName", "huge", nullptr);
    tree.setProperty("samplePath", wav.getFullPathName(), nullptr);
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), block);
    // The block stays tiny while its header claims audio that would fill 800 MB as floats for one
    // channel. The block's size therefore gives no warning.
    EXPECT_LT(block.getSize(), 16u * 1024u);
    restore(p, block);

    EXPECT_EQ(p.sampleName, "fallback");
    EXPECT_EQ(p.sampleBuffer.getNumSamples(), 8001);
}

// The unsaved mark ("*" and the save icon) comes back with the state it was saved in; a state of
// an older version, which never carried it, reads as saved, as it always did.
TEST(PluginState, UnsavedMarkTravelsWithTheState)
{
    for (const bool modified : {false, true})
    {
        TromboxelAudioProcessor a;
        setParam(a, "release", 900.0f);
        // Stored after setParam(), since changing a parameter can itself set the mark.
        a.presetModified.store(modified);
        const auto block = saveState(a);

        EditorHarness h;
        auto& b = h.processor();
        // Starts from the opposite value, so a restore that ignored the mark would fail in both
        // rounds.
        b.presetModified.store(!modified);
        restore(b, block);
        EXPECT_EQ(b.presetModified.load(), modified);
        // The mark is also checked through the editor: the centre of the save icon answers as that
        // control only while there is something unsaved.
        EXPECT_EQ(h.editor().controlAt(EditorLayout::rSaveIcon.getCentre()) ==
                      EditorLayout::Control::saveIcon,
                  modified);

        // The mark is the state's, not the live tree's: a preset written later does not carry it.
        EXPECT_FALSE(b.parameters.state.hasProperty("presetModified"));
    }

    // Older states, and values a hand may have written.
    const std::pair<const char*, bool> written[] = {{nullptr, false}, {"0", false},  {"1", true},
                                                    {"true", true},   {"yes", true}, {"no", false},
                                                    {"", false}};
    for (const auto& [value, expected] : written)
    {
        TromboxelAudioProcessor p;
        juce::String xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PARAMS presetName=\"Old\"";
        if (value != nullptr)
            xml << " presetModified=\"" << value << "\"";
        // A value that differs from the current one: restoring it sets the mark on the way.
        xml << "><PARAM id=\"release\" value=\"1500\"/></PARAMS>";
        // The mark has to be settled after the parameters. Applied before them, a stored "0" would
        // be overwritten when release moves from 240 to 1500.
        restore(p, wrap(xml));
        EXPECT_EQ(p.presetModified.load(), expected) << (value != nullptr ? value : "absent");
        EXPECT_EQ(p.presetName, "Old");
    }
}

// Hosts read a parameter's normalised value. A switch a host left between its two values plays
// as the nearer one, and a state that sets it to what it plays already must still tell the host
// exactly 0 or 1 (the framework skips a value that rounds to the current one).
TEST(PluginState, RestoredSwitchesTellTheHostExactlyWhatTheyPlay)
{
    struct Recorder : juce::AudioProcessorListener
    {
        // The last value heard for each parameter index. An index that is missing was never
        // reported, which differs from being told 0.
        std::map<int, float> told;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override
        {
            told[index] = value;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    struct Case
    {
        float hostValue;
        bool stateOn;
    };
    // 0.36 plays as off and 0.64 as on. In the first two cases the state agrees with what is
    // playing, yet the host still holds 0.36 or 0.64 and must hear 0 or 1. In the last two the
    // switch really changes.
    for (const auto& c : {Case{0.36f, false}, Case{0.64f, true}, Case{0.36f, true}, Case{0.64f, false}})
    {
        SCOPED_TRACE(testing::Message()
                     << "host " << c.hostValue << ", state " << (c.stateOn ? "on" : "off"));
        TromboxelAudioProcessor source;
        for (auto* parameter : source.getParameters())
            if (parameter->isBoolean())
                parameter->setValueNotifyingHost(c.stateOn ? 1.0f : 0.0f);
        const auto block = saveState(source);

        TromboxelAudioProcessor p;
        int switches = 0;
        for (auto* parameter : p.getParameters())
            if (parameter->isBoolean())
            {
                parameter->setValueNotifyingHost(c.hostValue);
                ++switches;
            }
        // Makes sure the loops had switches to test, and has to follow when one is added or
        // removed.
        ASSERT_EQ(switches, 13);

        Recorder host;
        // Added only after the host values were set, so the recorder hears nothing but the
        // restore.
        p.addListener(&host);
        restore(p, block);
        // The recorder is declared after the processor and destroyed before it, so it must not
        // stay registered.
        p.removeListener(&host);

        for (auto* parameter : p.getParameters())
        {
            if (!parameter->isBoolean())
                continue;
            const float expected = c.stateOn ? 1.0f : 0.0f;
            EXPECT_EQ(parameter->getValue(), expected) << parameter->getName(30);
            const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            // getValue() is what a host reads and the raw value is what the parameter tree holds
            // for its readers. Both have to be exactly 0 or 1.
            EXPECT_EQ(p.parameters.getRawParameterValue(ranged->getParameterID())->load(), expected);
            // The host heard of every switch whose value it holds was not the state's.
            ASSERT_EQ(host.told.count(parameter->getParameterIndex()), 1u) << parameter->getName(30);
            // Indexing a map adds a missing entry as 0, which would pass for a state that is off.
            // The count check before it rules that out.
            EXPECT_EQ(host.told[parameter->getParameterIndex()], expected);
        }
    }
}
