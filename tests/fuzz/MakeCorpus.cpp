// Writes the fuzzers' seed corpora and dictionaries: states and presets saved by the instrument
// itself, small audio files in every format it reads, embedded-sample texts, host sessions, and
// the damaged files the reviews built by hand. Everything is small, so each seed runs in
// milliseconds and the corpus stays a few hundred kilobytes.
//
//     tromboxel-fuzz-corpus <tests/fuzz folder>

#include "FuzzSupport.h"
#include "MidiScript.h"

#include "state/SampleCodec.h"
#include "state/StateTree.h"
#include "support/AudioFiles.h"
#include "support/HostileBytes.h"
#include "support/ImageBytes.h"

#include <cstdio>

namespace
{
using HostileBytes::Bytes;

// Writes seeds to corpus/target/name under the root and keeps the totals that main prints. Names
// must be unique within a target: a second seed of the same name replaces the first file, yet both
// are counted.
class Corpus
{
public:
    explicit Corpus(const juce::File& root)
        : folder(root)
    {
    }

    void add(const char* target, const juce::String& name, const void* data, size_t size)
    {
        const auto dir = folder.getChildFile("corpus").getChildFile(target);
        dir.createDirectory();
        const auto file = dir.getChildFile(name);
        // fail does not return, so one file that can't be written ends the run, and the totals
        // below cover only seeds that reached the disk.
        if (!file.replaceWithData(data, size))
            FuzzSupport::fail("could not write", file.getFullPathName());
        ++count;
        bytes += size;
    }
    void add(const char* target, const juce::String& name, const juce::MemoryBlock& block)
    {
        add(target, name, block.getData(), block.getSize());
    }
    // A sample seed: the door byte, then the file.
    void sample(const juce::String& name, int door, const juce::MemoryBlock& file)
    {
        // FuzzSample reads this layout back: byte 0 modulo its six doors picks the extension, and
        // the rest is the file. Door 2 followed by FLAC bytes is therefore written out as
        // sample.flac and loaded.
        juce::MemoryBlock seed;
        const auto d = (juce::uint8)door;
        seed.append(&d, 1);
        seed.append(file.getData(), file.getSize());
        add("sample", name, seed);
    }
    // The same layout as a sample seed, but the leading byte is a Form from writeEmbedded, which
    // tells how the body is to be read.
    void embedded(const juce::String& name, int form, const juce::MemoryBlock& body)
    {
        juce::MemoryBlock seed;
        const auto f = (juce::uint8)form;
        seed.append(&f, 1);
        seed.append(body.getData(), body.getSize());
        add("embedded", name, seed);
    }

    juce::File folder;
    int count = 0;
    size_t bytes = 0;
};

juce::MemoryBlock textBlock(const juce::String& text)
{
    // The size is counted in UTF-8 bytes, not characters, and leaves out the terminating zero, so
    // the seed ends with the text itself.
    return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
}

// A state block around XML text, as getStateInformation lays it out, with the byte count it says.
juce::MemoryBlock stateBlock(const juce::String& xmlText, juce::int64 claimedLength = -1)
{
    // The layout is four bytes of magic, four of length, the text and a zero byte. By default the
    // length counts that zero too: 100 bytes of text claim 101. The claim is 64 bits wide so that
    // 0xffffffff stays a positive number, distinct from the -1 that means "work it out"; the cast
    // then writes four 0xff bytes.
    juce::MemoryBlock block;
    juce::MemoryOutputStream out(block, false);
    out.writeInt(0x21324356); // "VC2!"
    out.writeInt((int)(claimedLength >= 0 ? claimedLength : (juce::int64)xmlText.getNumBytesAsUTF8() + 1));
    out << xmlText;
    out.writeByte(0);
    // The stream grows the block ahead of need; flushing cuts it back to the bytes written, so the
    // size is right before the block is returned.
    out.flush();
    return block;
}

juce::String stateText(const juce::MemoryBlock& block)
{
    // Skips the 8 header bytes and drops the closing zero: a block of 109 bytes gives 100 bytes of
    // text. The block must be a whole saved state, at least 9 bytes long.
    return juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8, (int)block.getSize() - 9);
}

// Takes the value in the parameter's own units, as in 250 for glide, and converts it to the 0 to 1
// range that hosts use. The id must name an existing parameter, since the pointer is used
// directly.
void setParameter(TromboxelAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// Replaces the processor's sample with a 600-frame tone, passed in as FLAC bytes, so the states
// and presets saved afterwards embed something small. Parameters set earlier are not touched here.
void loadTone(TromboxelAudioProcessor& p, double frequency, int channels, double rate = 48000.0)
{
    const auto tone = FuzzSupport::shortTone(frequency, rate, 600, channels);
    if (!p.loadSampleFromMemory(SampleCodec::encodeFlac(tone, rate), "tone"))
        FuzzSupport::fail("the seed tone was refused");
}

juce::MemoryBlock saveState(TromboxelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block;
}

// Damage is repeatable: the same block, flips and seed give the same bytes, so a rebuilt seed does
// not change by chance. Bytes before `from` stay whole, and `from` must be less than the block's
// size because nextInt needs a positive bound. With 1008 bytes and from = 8, flips land on bytes 8
// to 1007. Two flips may hit the same bit and cancel out.
juce::MemoryBlock bitFlipped(const juce::MemoryBlock& block, int flips, int seed, size_t from = 0)
{
    juce::MemoryBlock damaged(block);
    juce::Random random(seed);
    auto* b = static_cast<juce::uint8*>(damaged.getData());
    for (int i = 0; i < flips; ++i)
        b[from + (size_t)random.nextInt((int)(damaged.getSize() - from))] ^=
            (juce::uint8)(1 << random.nextInt(8));
    return damaged;
}

// Asking for more than the block holds gives a copy of the whole block.
juce::MemoryBlock firstBytes(const juce::MemoryBlock& block, size_t n)
{
    return juce::MemoryBlock(block.getData(), juce::jmin(n, block.getSize()));
}

// The text with every PARAM child `copies` times.
juce::String withDuplicatedChildren(const juce::String& text, int copies)
{
    // The space after PARAM keeps the search from matching the PARAMS root. The run reaches from
    // the first child to the last self-closing tag and is repeated as one piece: children A B
    // copied twice become A B A B. Text without such a run comes back unchanged.
    const int from = text.indexOf("<PARAM ");
    const int to = text.lastIndexOf("/>") + 2;
    if (from < 0 || to <= from)
        return text;
    const auto children = text.substring(from, to);
    return text.substring(0, from) + juce::String::repeatedString(children, copies) + text.substring(to);
}

// Edits the saved text directly and relies on each value attribute following its id after one
// space. An id that isn't found is skipped; otherwise only its first occurrence changes, so tune
// with value 7 becomes tune with value nan.
juce::String withValues(juce::String text, std::initializer_list<std::pair<const char*, const char*>> values)
{
    for (const auto& [id, value] : values)
    {
        // The id's closing quote is part of the key, so a longer id that merely begins the same
        // way does not match.
        const auto key = juce::String("id=\"") + id + "\" value=\"";
        const int at = text.indexOf(key);
        if (at < 0)
            continue;
        const int start = at + key.length();
        const int end = text.indexOf(start, "\"");
        text = text.substring(0, start) + value + text.substring(end);
    }
    return text;
}

// Puts a balanced nest just before the closing tag, so the document stays well formed and only its
// depth is unusual. Depth 2 gives two opening BEXT tags, then two closing ones. The replacement
// applies wherever `closing` occurs in the text.
juce::String deepInside(const juce::String& text, const char* closing, int depth)
{
    return text.replace(closing, juce::String::repeatedString("<BEXT>", depth) +
                                     juce::String::repeatedString("</BEXT>", depth) + closing);
}

// Shared by the state and preset seeds. Besides the spelled-out nan and inf forms there is 1e999,
// which looks like an ordinary number but lies beyond the range of a double (about 1.8e308).
const std::initializer_list<std::pair<const char*, const char*>> notNumbers{
    {ParamIds::tune, "nan"},   {ParamIds::pbend, "inf"},    {ParamIds::glide, "-inf"},
    {ParamIds::stMix, "nan"},  {ParamIds::stTone, "inf"},   {ParamIds::stDrive, "nan"},
    {ParamIds::rvMix, "-nan"}, {ParamIds::attack, "1e999"},
};

//==============================================================================
void writeStates(Corpus& corpus)
{
    // One processor serves the first four seeds, so settings carry over from one save to the next.
    // The mono state is taken before any parameter is set, and the edited and damaged states
    // further down start from it.
    TromboxelAudioProcessor p;
    loadTone(p, 220.0, 1);
    const auto mono = saveState(p);
    corpus.add("state", "tiny-mono.state", mono);

    loadTone(p, 330.0, 2, 44100.0);
    setParameter(p, ParamIds::infLoop, 1.0f);
    setParameter(p, ParamIds::mono, 1.0f);
    setParameter(p, ParamIds::glide, 250.0f);
    setParameter(p, ParamIds::tune, 7.0f);
    corpus.add("state", "stereo-loop-glide.state", saveState(p));

    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost(1.0f);
    // Set after the loop, which has just written this parameter along with the others and would
    // otherwise overwrite it.
    setParameter(p, ParamIds::cutoff, 0.0f);
    corpus.add("state", "every-parameter-at-its-top.state", saveState(p));
    for (auto* parameter : p.getParameters())
        parameter->setValueNotifyingHost(0.0f);
    corpus.add("state", "every-parameter-at-its-bottom.state", saveState(p));

    const auto text = stateText(mono);
    auto xml = juce::parseXML(text);
    if (xml == nullptr)
        FuzzSupport::fail("the saved state is not XML");

    // Each edit works on its own copy of the parsed state, so the changes don't add up from seed
    // to seed. The result is wrapped again with a length worked out from the edited text.
    auto edited = [&](auto&& edit)
    {
        auto copy = std::make_unique<juce::XmlElement>(*xml);
        edit(*copy);
        return stateBlock(copy->toString(juce::XmlElement::TextFormat().singleLine()));
    };
    namespace ids = StateTree::ids;
    corpus.add("state", "built-in-sound.state",
               edited([](juce::XmlElement& e) { e.setAttribute(ids::sampleBuiltIn, 1); }));
    corpus.add("state", "older-plain-sample.state",
               edited(
                   [](juce::XmlElement& e)
                   {
                       // With the enciphered sample gone, the text set under sampleData is the
                       // embedded sample left to read.
                       e.removeAttribute(ids::sampleDataEnc);
                       const auto tone = FuzzSupport::shortTone(440.0, 32000.0, 400, 1);
                       e.setAttribute(ids::sampleData,
                                      SampleCodec::toText(SampleCodec::encodeFlac(tone, 32000.0)));
                   }));
    corpus.add("state", "missing-sample-file.state",
               edited(
                   [](juce::XmlElement& e)
                   {
                       // The embedded sample has to go, so that the state leans on a path where no
                       // file is expected.
                       e.removeAttribute(ids::sampleDataEnc);
                       e.setAttribute(ids::samplePath, "/nonexistent/Tromboxel/tone.wav");
                   }));
    corpus.add("state", "flac-claiming-2-30-frames.state",
               edited(
                   [](juce::XmlElement& e)
                   {
                       // The stream is made with 512 frames and then claims 1 << 30, or
                       // 1,073,741,824. The claim is changed before enciphering, so the text
                       // carries the altered bytes and the mismatch shows up only once it is
                       // deciphered.
                       auto flac = HostileBytes::flacOf(512, 44100.0);
                       HostileBytes::claimFlacTotal(flac, (juce::uint64)1 << 30);
                       e.setAttribute(ids::sampleDataEnc, SampleCodec::flacToEncipheredText(flac));
                   }));

    // What the reviews sent: values that are not numbers, thousands of children, deep nesting,
    // damaged bytes and lying lengths.
    corpus.add("state", "not-numbers.state", stateBlock(withValues(text, notNumbers)));
    // Eight copies of the run of children, so each id appears eight times in one document.
    corpus.add("state", "duplicated-children.state", stateBlock(withDuplicatedChildren(text, 8)));
    corpus.add("state", "deep-inside.state", stateBlock(deepInside(text, "</PARAMS>", 100)));
    // FuzzState counts a document with another root as refused and then checks that no parameter
    // moved. The tune child is there to be noticed if it were applied anyway.
    corpus.add("state", "other-root.state",
               stateBlock("<OTHER a=\"1\"><PARAM id=\"tune\" value=\"3\"/></OTHER>"));
    corpus.add("state", "truncated.state", firstBytes(mono, mono.getSize() / 2));
    // The 8 header bytes and a single byte of text.
    corpus.add("state", "header-only.state", firstBytes(mono, 9));
    // Starting at byte 8 spares the magic and the length, so the damage falls on the text and its
    // closing zero rather than being stopped at the header.
    corpus.add("state", "bit-flipped.state", bitFlipped(mono, 6, 17, 8));
    // The length is written as four 0xff bytes, far more than the block holds; the next seed
    // claims half of its text instead.
    corpus.add("state", "length-claims-4-gib.state", stateBlock(text, 0xffffffffLL));
    corpus.add("state", "length-claims-half.state", stateBlock(text, text.getNumBytesAsUTF8() / 2));
    // 0xf0 announces a four-byte UTF-8 character, but the bytes after it are the ordinary text
    // that was already there. The length, the second 32-bit word of the block, grows by one to
    // account for the inserted byte.
    juce::MemoryBlock inserted(mono);
    inserted.insert("\xf0", 1, mono.getSize() / 2);
    static_cast<juce::uint32*>(inserted.getData())[1] += 1;
    corpus.add("state", "utf8-lead-byte-inserted.state", inserted);
}

void writePresets(Corpus& corpus)
{
    // The preset is saved to a scratch file and read back twice, as bytes for the truncated and
    // bit-flipped seeds and as text for those that edit the XML. The scratch tree is removed at
    // exit.
    const auto dir = FuzzSupport::scratchFolder().getChildFile("presets");
    dir.createDirectory();

    TromboxelAudioProcessor p;
    loadTone(p, 196.0, 1);
    setParameter(p, ParamIds::release, 900.0f);
    const auto file = dir.getChildFile("Tiny.trbx");
    if (!p.writePresetFile(file))
        FuzzSupport::fail("the seed preset could not be written");
    juce::MemoryBlock preset;
    file.loadFileAsData(preset);
    corpus.add("preset", "tiny.trbx", preset);

    const auto text = file.loadFileAsString();
    auto xml = juce::parseXML(text);
    if (xml == nullptr)
        FuzzSupport::fail("the saved preset is not XML");
    auto edited = [&](auto&& edit)
    {
        auto copy = std::make_unique<juce::XmlElement>(*xml);
        edit(*copy);
        return textBlock(copy->toString());
    };
    namespace ids = StateTree::ids;
    // Takes out the embedded sample and empties the absolute path, which leaves the relative
    // reference as the way to a sample.
    auto referring = [&](const char* relative)
    {
        return edited(
            [relative](juce::XmlElement& e)
            {
                e.removeAttribute(ids::sampleDataEnc);
                e.setAttribute(ids::samplePath, "");
                e.setAttribute(ids::sampleRel, relative);
            });
    };
    // The fuzzer's preset folder holds Samples/tone.wav.
    corpus.add("preset", "sample-beside.trbx", referring("Samples/tone.wav"));
    // Begins inside Samples but climbs twice: the first step returns to the preset's folder, the
    // second reaches its parent, so the path ends outside the folder that holds the preset. The
    // next seed puts an absolute path where a relative one belongs.
    corpus.add("preset", "sample-escaping-up.trbx", referring("Samples/../../tone.wav"));
    corpus.add("preset", "sample-absolute.trbx", referring("/etc/tone.wav"));

    corpus.add("preset", "not-numbers.trbx", textBlock(withValues(text, notNumbers)));
    // FuzzPreset fails when Pitch Bend is not 0 after a preset is taken, so this one asks for
    // 11.5.
    corpus.add("preset", "pitch-bend-child.trbx",
               textBlock(text.replace("</PARAMS>", "  <PARAM id=\"pbend\" value=\"11.5\"/>\n</PARAMS>")));
    corpus.add("preset", "duplicated-children.trbx", textBlock(withDuplicatedChildren(text, 8)));
    corpus.add("preset", "deep-inside.trbx", textBlock(deepInside(text, "</PARAMS>", 100)));
    // The only PARAM child comes from an entity declared in the document's own DOCTYPE, so it
    // appears only if the parser expands the entity.
    corpus.add(
        "preset", "entity.trbx",
        textBlock("<?xml version=\"1.0\"?><!DOCTYPE PARAMS [<!ENTITY e \"<PARAM/>\">]><PARAMS>&e;</PARAMS>"));
    corpus.add("preset", "truncated.trbx", firstBytes(preset, preset.getSize() / 2));
    // No starting offset here, unlike the state seed: a preset is plain text with no binary header
    // to spare.
    corpus.add("preset", "bit-flipped.trbx", bitFlipped(preset, 6, 23));

    // The same preset as UTF-16 with a byte order mark, and with a Windows-1252 name.
    juce::MemoryBlock utf16;
    {
        // The inner scope ends the stream before the block is used, which trims it to the bytes
        // written. The two true arguments ask for UTF-16 and its byte order mark; the null one
        // leaves line endings as they are.
        juce::MemoryOutputStream out(utf16, false);
        out.writeText(text, true, true, nullptr);
    }
    corpus.add("preset", "utf16.trbx", utf16);
    auto latin = textBlock(text.replace("presetName=\"Tiny\"", "presetName=\"Tiny\xe9\""));
    corpus.add("preset", "windows-1252.trbx", latin);
}

void writeSamples(Corpus& corpus)
{
    // The order must match the doors table in FuzzSample, since only the number is stored: wav is
    // 0 and stands for ".wav", memory is 5 and stands for the null entry.
    enum Door
    {
        wav,
        aiff,
        flac,
        ogg,
        mp3,
        memory
    };
    const auto dir = FuzzSupport::scratchFolder().getChildFile("samples");
    dir.createDirectory();

    // Encodes through a scratch file, whose name is the only thing that tells writeAudioFile which
    // format to use. The rate is the one given to the encoder and need not be the one the tone was
    // made for.
    auto encoded = [&](const char* name, const juce::AudioBuffer<float>& audio, double rate, int bits)
    {
        const auto file = dir.getChildFile(name);
        juce::MemoryBlock bytes;
        if (!writeAudioFile(file, audio, rate, bits) || !file.loadFileAsData(bytes))
            FuzzSupport::fail("could not encode", name);
        return bytes;
    };
    // 441 Hz at 44100 Hz takes exactly 100 frames a cycle, so 300 frames hold three whole cycles.
    const auto monoTone = harmonicTone(441.0, 44100.0, 300, 1, 0.5f);
    const auto stereoTone = harmonicTone(330.0, 48000.0, 300, 2, 0.5f, 0.6f);
    // Ogg and MP3 encoders need more than a few hundred frames to produce any audio.
    const auto longerTone = harmonicTone(441.0, 44100.0, 2400, 1, 0.5f);

    corpus.sample("mono-16.wav", wav, encoded("a.wav", monoTone, 44100.0, 16));
    corpus.sample("stereo-24.wav", wav, encoded("b.wav", stereoTone, 48000.0, 24));
    // The same 300 frames as the first seed, handed over as 96 kHz; the 8-bit one below hands them
    // over as 22.05 kHz.
    corpus.sample("mono-32.wav", wav, encoded("c.wav", monoTone, 96000.0, 32));
    corpus.sample("mono-8.wav", wav, encoded("d.wav", monoTone, 22050.0, 8));
    corpus.sample("mono-16.aiff", aiff, encoded("a.aiff", monoTone, 44100.0, 16));
    corpus.sample("stereo-24.aiff", aiff, encoded("b.aiff", stereoTone, 48000.0, 24));
    corpus.sample("mono-16.flac", flac, encoded("a.flac", monoTone, 44100.0, 16));
    corpus.sample("stereo-24.flac", flac, encoded("b.flac", stereoTone, 48000.0, 24));
    // The Ogg and MP3 bytes are kept because the truncated and bit-flipped seeds at the end are
    // cut from them.
    const auto oggFile = encoded("a.ogg", longerTone, 44100.0, 16);
    corpus.sample("mono.ogg", ogg, oggFile);
    const auto mp3File = encoded("a.mp3", longerTone, 44100.0, 16);
    corpus.sample("mono.mp3", mp3, mp3File);
    // These two go to loadSampleFromMemory, with no file or extension involved.
    corpus.sample("mono-24.flac-in-memory", memory, HostileBytes::flacOf(300, 44100.0));
    corpus.sample("stereo-24.flac-in-memory", memory,
                  SampleCodec::encodeFlac(FuzzSupport::shortTone(220.0, 48000.0, 300, 2), 48000.0));

    // Each reader given another format's bytes.
    corpus.sample("wav-as.mp3", mp3, encoded("e.wav", monoTone, 44100.0, 16));
    // The door says Ogg while the bytes are FLAC, so the extension and the content disagree.
    corpus.sample("flac-as.ogg", ogg, encoded("c.flac", monoTone, 44100.0, 16));

    // The reviews' damaged files.
    using namespace HostileBytes;
    const auto audio = riffChunk("data", tone16(300));
    Bytes smplBody;
    // The fixed 36-byte head of a WAV smpl chunk, as nine little-endian words. 22675 is the sample
    // period in nanoseconds (1 / 44100 s), 60 the root note and 1000000 the number of loops,
    // though no loop record follows. The chunk is then written with a claimed length of
    // 0xfffffff0.
    smplBody.le32(0).le32(0).le32(22675).le32(60).le32(0).le32(0).le32(0).le32(1000000).le32(0);
    corpus.sample("deep-ixml.wav", wav,
                  wavFile({fmtPcm(1, 44100, 16), riffChunk("iXML", deepXml(200)), audio}));
    corpus.sample("damaged-smpl.wav", wav,
                  wavFile({fmtPcm(1, 44100, 16), audio, riffChunk("smpl", smplBody.block, 0xfffffff0)}));
    corpus.sample("extreme-mask.wav", wav, wavFile({fmtExtensible(1, 44100, 16, 0x80000000), audio}));
    corpus.sample("long-claim.wav", wav,
                  wavFile({fmtPcm(1, 44100, 16), riffChunk("data", tone16(300), 0xfffffffe)}));
    // 0xfffffff8 is a multiple of 8, so it divides evenly into 64-bit samples: 4,294,967,288 / 8 =
    // 536,870,911 of them claimed, with only the 300-frame tone behind the claim.
    corpus.sample("float64-claim.wav", wav,
                  wavFile({fmtPcm(1, 44100, 64, 3), riffChunk("data", tone16(300), 0xfffffff8)}));
    corpus.sample("odd-bits.wav", wav,
                  wavFile({fmtPcm(1, 44100, 72, 3, 88200), riffChunk("data", tone16(300), 0xfffffff0)}));
    corpus.sample("long-claim-rf64.wav", wav, rf64Claiming(300));

    // Claims 0x7fffffff frames, the largest signed 32-bit number, over 300 real ones; the next
    // seed makes the same claim with none.
    corpus.sample("long-comm.aiff", aiff, aiffClaiming(1, 0x7fffffff, 300));
    corpus.sample("comm-without-sound.aiff", aiff, aiffClaiming(1, 0x7fffffff, 0));
    corpus.sample("negative-channels.aiff", aiff, aiffClaiming(-2, 300, 300));

    // Builds a new 512-frame stream on each call, so the file door and the memory door get equal
    // bytes and differ only in the route they take.
    auto flacClaiming = [](juce::uint64 total)
    {
        auto stream = flacOf(512, 44100.0);
        claimFlacTotal(stream, total);
        return stream;
    };
    corpus.sample("huge-claim.flac", flac, flacClaiming((juce::uint64)1 << 30));
    corpus.sample("huge-claim.flac-in-memory", memory, flacClaiming((juce::uint64)1 << 30));

    corpus.sample("minimal-vorbis.ogg", ogg, vorbisStream(1));
    corpus.sample("vorbis-dimension-0.ogg", ogg, vorbisStream(0));
    // The stream with dimension 0 travels inside one with dimension 1, so looking at the outer
    // stream alone does not reveal it.
    corpus.sample("vorbis-hiding-dimension-0.ogg", ogg, vorbisStream(1, vorbisStream(0)));
    // Multiplying first matters in integer arithmetic: 1000 * 3 / 5 is 600, while 3 / 5 by itself
    // would be 0.
    corpus.sample("truncated.ogg", ogg, firstBytes(oggFile, oggFile.getSize() * 3 / 5));
    corpus.sample("truncated.mp3", mp3, firstBytes(mp3File, mp3File.getSize() / 2));
    // The first 200 bytes stay whole, so the flips fall further into the stream. This needs a file
    // of more than 200 bytes.
    corpus.sample("bit-flipped.mp3", mp3, bitFlipped(mp3File, 8, 31, 200));
}

void writeEmbedded(Corpus& corpus)
{
    // The value is stored as the seed's first byte, so reordering these changes what existing
    // seeds mean.
    enum Form
    {
        enciphered,
        plain,
        flacBytes
    };
    const auto mono = HostileBytes::flacOf(300, 44100.0);
    const auto stereo = SampleCodec::encodeFlac(FuzzSupport::shortTone(220.0, 96000.0, 300, 2), 96000.0);
    corpus.embedded("mono.enc", enciphered, textBlock(SampleCodec::flacToEncipheredText(mono)));
    corpus.embedded("stereo.enc", enciphered, textBlock(SampleCodec::flacToEncipheredText(stereo)));
    corpus.embedded("mono.plain", plain, textBlock(SampleCodec::toText(mono)));
    // The count before the dot, 99,999,999,999, does not fit in 32 bits and is followed by only
    // four characters. The next seed has nothing at all before its dot.
    corpus.embedded("count-beyond-text.enc", enciphered, textBlock("99999999999.abcd"));
    corpus.embedded("no-count.enc", enciphered, textBlock(".abcdefgh"));
    corpus.embedded("mono.flac", flacBytes, mono);
    corpus.embedded("stereo.flac", flacBytes, stereo);

    const auto dir = FuzzSupport::scratchFolder().getChildFile("embedded");
    dir.createDirectory();
    const auto file = dir.getChildFile("sixteen.flac");
    juce::MemoryBlock sixteen;
    // encodeFlac is given no bit depth, so a 16-bit stream has to be made by writing an audio file
    // and reading it back.
    if (!writeAudioFile(file, harmonicTone(300.0, 22050.0, 300, 1), 22050.0, 16) ||
        !file.loadFileAsData(sixteen))
        FuzzSupport::fail("could not encode the 16-bit FLAC seed");
    corpus.embedded("mono-16.flac", flacBytes, sixteen);

    auto claiming = HostileBytes::flacOf(512, 44100.0);
    HostileBytes::claimFlacTotal(claiming, (juce::uint64)1 << 30);
    corpus.embedded("huge-claim.flac", flacBytes, claiming);
    // The same altered stream as the raw seed above, enciphered after the claim was changed, so
    // both forms carry it.
    corpus.embedded("huge-claim.enc", enciphered, textBlock(SampleCodec::flacToEncipheredText(claiming)));
    corpus.embedded("truncated.flac", flacBytes, firstBytes(mono, mono.getSize() / 2));
}

void writeSessions(Corpus& corpus)
{
    using MidiScript::Writer;
    // A Writer starts with an index for the sample rate (0 is 8 kHz, 2 is 16, 3 is 22.05, 5 is
    // 44.1, 6 is 48, 10 is 192 and 11 is 384), the number of output channels and a block size. No
    // render in these sessions asks for more frames than that size.
    auto add = [&](const char* name, const Writer& w) { corpus.add("midi", name, w.bytes()); };

    {
        Writer w(6, 2, 512); // 48 kHz
        w.on(60, 100, 0).on(64, 90, 10).on(67, 80, 20).render(512).render(512);
        // 16383 is the top of the wheel's 14-bit range, reached while the chord is still held; the
        // three releases come only after a block has been rendered with it.
        w.wheel(16383, 100).render(512).off(60, 5).off(64, 6).off(67, 7).render(512).render(512);
        add("chord-48k.mid", w);
    }
    for (const int rate : {2, 3}) // 16 kHz and 22.05 kHz, every effect on
    {
        Writer w(rate, 2, 256);
        w.on(48, 127, 0).render(256).render(256).render(256).off(48, 0).render(256);
        add(rate == 2 ? "note-16k.mid" : "note-22k.mid", w);
    }
    {
        Writer w(5, 1, 128);                 // 44.1 kHz, mono output
        w.param(6, 1, 255).param(4, 1, 128); // mono on, some glide
        // Eight notes from 50 to 71 in steps of 3, with no release between them, so each begins
        // while the earlier ones are held. Blocks grow from 64 to 120 frames, and the offsets
        // reach 21, inside the smallest of them.
        for (int n = 0; n < 8; ++n)
            w.on(50 + 3 * n, 100, 3 * n).render(64 + n * 8);
        // Controller 120 is MIDI's All Sound Off; it ends the held notes, which never get a
        // release of their own.
        w.cc(120, 0, 0).render(128);
        add("mono-glide-legato.mid", w);
    }
    {
        Writer w(6, 2, 512);
        w.on(60, 100, 0).render(512).programChange(0, 0, 1, 0).render(512);
        // All Notes Off (123) comes before All Sound Off (120) at the same position, straight
        // after a program change made with a note still held.
        w.cc(123, 0, 0).cc(120, 0, 0).render(512).render(512);
        add("program-then-all-notes-off.mid", w);
    }
    {
        Writer w(6, 2, 64);
        // Eighteen notes, 40 to 57, one to a block and none released, so the number of held notes
        // grows by one each time. The offset grows as well, up to 17 of 64 frames.
        for (int n = 0; n < 18; ++n)
            w.on(40 + n, 100, n).render(64);
        w.cc(64, 127, 0).cc(116, 127, 0).render(64).cc(117, 127, 0).render(64).cc(1, 64, 3).render(64);
        add("seventeen-notes-and-steps.mid", w);
    }
    {
        Writer w(10, 2, 4096); // 192 kHz
        // The second note starts at frame 4000 of 4096, leaving it 96 frames in its first block.
        // Blocks of one frame and of none follow before another full one.
        w.on(36, 127, 0).on(127, 127, 4000).render(4096).render(1).render(0).render(4096);
        add("big-blocks-192k.mid", w);
    }
    {
        Writer w(0, 2, 1); // 8 kHz, one-sample blocks
        w.on(72, 64, 0);
        // Forty blocks of one frame come to 5 ms at 8 kHz, so the work done once per block runs
        // for every single frame.
        for (int i = 0; i < 40; ++i)
            w.render(1);
        add("one-sample-blocks-8k.mid", w);
    }
    {
        Writer w(11, 2, 1024); // 384 kHz
        // A system exclusive start with no end, then channel and key pressure. The next line sends
        // a 0xff status and a note-on whose two data bytes are 0x80, one above MIDI's limit of
        // 127.
        w.on(100, 127, 0).render(1024).raw(0xf0, 0x7e, 0x7f, 3).raw(0xd0, 90, 0, 9).raw(0xa0, 100, 50, 12);
        w.raw(0xff, 0, 0, 0).raw(0x90, 0x80, 0x80, 1).render(700);
        add("raw-status-bytes-384k.mid", w);
    }
    {
        // Automation of every parameter with values a host should never send.
        Writer w(6, 2, 256);
        w.on(60, 100, 0).on(67, 100, 0).render(256);
        // The last number cycles from 0 to 7, so parameters 0 and 8 get the same kind of value. A
        // block is rendered after every fourth parameter, while two notes sound; 36 to 38 are left
        // over and take effect in the render after the loop.
        for (int index = 0; index < 39; ++index)
        {
            w.param(index, 2, (std::uint32_t)(index % 8));
            if (index % 4 == 3)
                w.render(200);
        }
        w.render(256).off(60, 0).off(67, 0).render(256);
        add("automation-not-numbers.mid", w);
    }
}

// Skins: small sound PNGs of every colour type, depth and interlacing, with ancillary chunks, and
// the damaged and foreign files that crashed the framework's loaders.
void writeSkins(Corpus& corpus)
{
    using ImageBytes::Damage;
    corpus.add("skin", "rgba-8x6.png", ImageBytes::solidPng(8, 6, juce::Colour(0xc0208040), 40));
    corpus.add("skin", "rgba-70x54.png", ImageBytes::solidPng(70, 54, juce::Colours::navy));

    // Raw scanlines of a w x h image of `bytesPerRow`, every filter type in turn.
    auto scanlines = [](int h, int bytesPerRow)
    {
        // Each row is a filter byte followed by its data, as PNG lays out rows before compression.
        // Seven rows use filters 0, 1, 2, 3, 4, 0, 1. The data is a fixed pattern that wraps at 8
        // bits: x = 8 in row 0 gives 296, stored as 40.
        juce::MemoryBlock raw;
        for (int y = 0; y < h; ++y)
        {
            const auto filter = (juce::uint8)(y % 5);
            raw.append(&filter, 1);
            for (int x = 0; x < bytesPerRow; ++x)
            {
                const auto b = (juce::uint8)(x * 37 + y * 11);
                raw.append(&b, 1);
            }
        }
        return raw;
    };
    // One pairing of PNG colour type and bit depth. `channels` counts the samples stored per
    // pixel, so a palette image has 1, the index, even though its colours have three parts.
    struct Format
    {
        const char* name;
        int colourType, bitDepth, channels;
    };
    const Format formats[] = {{"grey1", 0, 1, 1},      {"grey8", 0, 8, 1},  {"grey16", 0, 16, 1},
                              {"rgb8", 2, 8, 3},       {"rgb16", 2, 16, 3}, {"palette4", 3, 4, 1},
                              {"greyalpha8", 4, 8, 2}, {"rgba16", 6, 16, 4}};
    // The first 48 bytes are used as 16 colours of three bytes, one for each value a 4-bit index
    // can take.
    const juce::uint8 palette[] = {0,   0,   0,   255, 0,   0,   0,   255, 0,   0,   0,   255, 255,
                                   255, 255, 90,  90,  90,  10,  20,  30,  40,  50,  60,  70,  80,
                                   90,  100, 110, 120, 130, 140, 150, 160, 170, 180, 190, 200, 210,
                                   220, 230, 240, 250, 1,   2,   3,   4,   5,   6,   7};
    for (const auto& f : formats)
    {
        const int w = 9, h = 7;
        // Rows are padded to whole bytes, hence the + 7. Nine grey1 pixels are 9 bits and take 2
        // bytes, nine palette4 pixels are 36 bits and take 5, and nine rgba16 pixels take 72.
        const int bytesPerRow = (w * f.channels * f.bitDepth + 7) / 8;
        juce::MemoryBlock extra;
        if (f.colourType == 3)
        {
            // The chunk is built twice, once for its bytes and once for its size; both temporaries
            // last until the statement ends, so the pointer is still valid while append copies
            // from it.
            extra.append(ImageBytes::pngChunk("PLTE", juce::MemoryBlock(palette, 48)).getData(),
                         ImageBytes::pngChunk("PLTE", juce::MemoryBlock(palette, 48)).getSize());
            // Three alpha values for sixteen colours: PNG allows a shorter list and treats the
            // remaining colours as opaque. The standard also wants this chunk after the palette,
            // so the order of the appends matters.
            const juce::uint8 alphas[] = {0, 128, 255};
            const auto trns = ImageBytes::pngChunk("tRNS", juce::MemoryBlock(alphas, 3));
            extra.append(trns.getData(), trns.getSize());
        }
        const char text[] = "Comment\0a skin";
        // The text holds a zero byte between keyword and comment, so its length comes from sizeof:
        // 7 + 1 + 6 = 14 bytes without the closing zero. Measuring it as a C string would stop
        // after "Comment".
        const auto textChunk = ImageBytes::pngChunk("tEXt", juce::MemoryBlock(text, sizeof(text) - 1));
        extra.append(textChunk.getData(), textChunk.getSize());
        for (const int interlace : {0, 1})
        {
            // Adam7 needs its passes' rows: the plain rows are a damaged interlaced stream, which is
            // a seed worth having too.
            corpus.add("skin", juce::String(f.name) + (interlace ? "-adam7" : "") + ".png",
                       ImageBytes::pngWith(w, h, f.bitDepth, f.colourType, interlace,
                                           scanlines(h, bytesPerRow), extra));
        }
    }

    // For damage that decodePng rejects, FuzzSkin expects the built-in background to be shown.
    corpus.add("skin", "bad-ihdr-crc.png", ImageBytes::damagedPng(Damage::headerCrc));
    corpus.add("skin", "bad-idat-crc.png", ImageBytes::damagedPng(Damage::dataCrc));
    corpus.add("skin", "truncated-zlib.png", ImageBytes::damagedPng(Damage::truncatedZlib));
    corpus.add("skin", "missing-idat.png", ImageBytes::damagedPng(Damage::missingData));
    corpus.add("skin", "bad-header.png", ImageBytes::damagedPng(Damage::badHeader));
    corpus.add("skin", "60000x60000.png", ImageBytes::damagedPng(Damage::hugeImage));
    // FuzzSkin writes its input to the same Fuzz.png whatever the seed is called, so only the
    // bytes can tell that this is a JPEG and the next a GIF.
    corpus.add("skin", "jpeg-as.png", ImageBytes::jpegBytes());
    corpus.add("skin", "gif-as.png", ImageBytes::gifBytes());
}

void writeDictionaries(const juce::File& root)
{
    // Makes one libFuzzer dictionary line: the text in quotes, with a backslash before any quote
    // or backslash inside it. Other characters pass through as they are, so entries with bytes
    // such as 0xff are written by hand below.
    auto entry = [](const juce::String& text)
    {
        juce::String escaped;
        for (const auto c : text)
            escaped << (c == '"' || c == '\\' ? juce::String("\\") + juce::String::charToString(c)
                                              : juce::String::charToString(c));
        return "\"" + escaped + "\"\n";
    };

    juce::String xml;
    xml << "# XML names and values of states and presets, written by tromboxel-fuzz-corpus.\n";
    for (const auto* name : {"PARAMS", "PARAM",  "<PARAM ",   "</PARAMS>",
                             "/>",     " id=\"", " value=\"", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
                             "<!--",   "-->",    "<![CDATA[", "]]>",
                             "&amp;",  "&quot;", "&#",        "nan",
                             "inf",    "-inf",   "1e38",      "-0"})
        xml << entry(name);
    namespace ids = StateTree::ids;
    // Each name goes in twice, bare and as the start of an attribute with its opening quote, so
    // that a mutation can insert either form.
    for (const auto* name :
         {ids::presetName, ids::samplePath, ids::guiScale, ids::presetFile, ids::skin, ids::sampleDataEnc,
          ids::sampleDataName, ids::sampleData, ids::sampleRel, ids::sampleBuiltIn, ids::presetModified})
        xml << entry(name) << entry(juce::String(" ") + name + "=\"");
    {
        // A processor is made just to list its parameters, which keeps the dictionary in step with
        // the ids it really has. Parameters without an id are passed over.
        TromboxelAudioProcessor p;
        for (auto* parameter : p.getParameters())
            if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
                xml << entry(withId->paramID);
    }

    const auto dir = root.getChildFile("dict");
    dir.createDirectory();
    // Both files start from the same XML words; the additions make new strings and leave `xml`
    // unchanged for the preset dictionary.
    dir.getChildFile("state.dict").replaceWithText(xml + "# the state block's magic\n\"VC2!\"\n");
    dir.getChildFile("preset.dict").replaceWithText(xml + entry("Samples/") + entry("../"));

    juce::String audio;
    audio << "# Chunk names and signatures of the audio formats, written by tromboxel-fuzz-corpus.\n";
    for (const auto* name : {"RIFF", "RF64", "WAVE", "fmt ",   "data", "ds64", "smpl", "iXML", "axml", "bext",
                             "LIST", "INFO", "cue ", "acid",   "FORM", "AIFF", "AIFC", "COMM", "SSND", "MARK",
                             "INST", "fLaC", "OggS", "vorbis", "BCV",  "Xing", "Info", "LAME", "ID3",  "TAG"})
        audio << entry(name);
    // The backslashes are doubled for C++, so the file holds the characters \xff, which libFuzzer
    // turns into the byte. Passing these through `entry` would escape the backslash and lose that
    // meaning.
    audio << "\"\\xff\\xfb\"\n\"\\xff\\xf3\"\n\"\\x01vorbis\"\n\"\\x03vorbis\"\n\"\\x05vorbis\"\n";
    dir.getChildFile("sample.dict").replaceWithText(audio);
    dir.getChildFile("skin.dict")
        .replaceWithText("# PNG chunk names and the signature, written by tromboxel-fuzz-corpus.\n"
                         "\"\\x89PNG\\x0d\\x0a\\x1a\\x0a\"\n\"IHDR\"\n\"PLTE\"\n\"IDAT\"\n\"IEND\"\n"
                         "\"tRNS\"\n\"gAMA\"\n\"cHRM\"\n\"sRGB\"\n\"iCCP\"\n\"tEXt\"\n\"zTXt\"\n"
                         "\"iTXt\"\n\"bKGD\"\n\"pHYs\"\n\"sBIT\"\n\"sPLT\"\n\"hIST\"\n\"tIME\"\n"
                         "\"eXIf\"\n\"acTL\"\n\"fcTL\"\n\"fdAT\"\n");
    dir.getChildFile("embedded.dict")
        .replaceWithText("# The embedded sample's text and stream.\n\"fLaC\"\n\".\"\n");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: tromboxel-fuzz-corpus <tests/fuzz folder>\n");
        return 2;
    }

    // Must come before the writers: they create processors and use the scratch folder, and both
    // depend on this setup.
    FuzzSupport::initialise();
    // A relative argument is taken from the working directory; an absolute one is used as it is.
    const auto root = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    // Clears the old corpus so that renamed or dropped seeds don't linger. Anything else stored in
    // that folder, such as inputs a fuzzer added, goes with it. The dict folder is not cleared;
    // its files are overwritten one by one.
    root.getChildFile("corpus").deleteRecursively();

    Corpus corpus(root);
    writeStates(corpus);
    writePresets(corpus);
    writeSamples(corpus);
    writeEmbedded(corpus);
    writeSessions(corpus);
    writeSkins(corpus);
    writeDictionaries(root);

    std::printf("%d seeds, %d bytes, in %s\n", corpus.count, (int)corpus.bytes,
                root.getChildFile("corpus").getFullPathName().toRawUTF8());
    return 0;
}
