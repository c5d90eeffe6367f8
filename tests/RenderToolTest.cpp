/*
 * Runs the command-line renderer with real arguments and judges it by its exit code, its printed
 * text and the files it leaves behind. A test writes its MIDI, audio or preset inputs into the
 * fixture's folder, passes their paths to runTool, then reads the results back with the support
 * readers or with JUCE. Successful runs are compared with lengths, pitches and loop points worked
 * out from the inputs. Refused runs must exit non-zero with the tool's error prefix, and several
 * tests count the files in the folder to catch leftovers.
 */
#include "PluginProcessor.h"
#include "support/AudioFiles.h"
#include "support/Signal.h"
#include "support/TempFolder.h"
#include "support/ToolRunner.h"
#include "support/WavChunks.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
const juce::String tool = TROMBOXEL_RENDER_TOOL;

// GoogleTest builds a new fixture object for each test, so file names can be reused between tests,
// and the file counts see just what the current test and its runs wrote.
struct RenderTool : public ::testing::Test
{
    TempFolder temp;
    // Members initialise in declaration order, so temp has to stay above dir, which reads its
    // path.
    juce::File dir = temp.get();

    // Just builds a path; nothing is created on disk until a test or the tool writes there.
    juce::File file(const char* name) const { return dir.getChildFile(name); }

    // Options that put the instrument in a known state whatever factory presets the machine has
    // installed (the tool starts on the installed startup preset, as the instrument does): every
    // parameter at its default, and a sample of our own.
    juce::StringArray knownInstrument() const
    {
        // Calling this leaves two files in the folder, the preset and a two-second tone (96000
        // frames at 48 kHz). A test that counts files has to allow for them. The PARAMS element is
        // empty on purpose, since it names no value that could replace a default.
        const auto preset = file("Neutral.trbx");
        preset.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<PARAMS/>\r\n");
        const auto sample = file("neutral-tone.wav");
        writeAudioFile(sample, harmonicTone(130.81, 48000.0, 96000, 1), 48000.0);
        return {"--preset", preset.getFullPathName(), "--sample", sample.getFullPathName()};
    }
};
} // namespace

TEST_F(RenderTool, RendersATenSecondPhraseAndReportsItsSpeed)
{
    std::vector<TestNote> notes;
    // Notes start one beat apart and last 0.8 beats. The step of 5 within 24 semitones gives
    // twenty different pitches from 48 to 71, so no note repeats an earlier one.
    for (int i = 0; i < 20; ++i)
        notes.push_back({48 + (i * 5) % 24, i * 1.0, 0.8});
    const auto midi = file("phrase.mid");
    writeMidiFile(midi, notes, 120.0); // last event at 19.8 beats = 9.9 s
    const auto wav = file("out.wav");

    const auto result = runTool(tool, {"--midi", midi.getFullPathName(), "-o", wav.getFullPathName()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.output.contains("real-time factor")) << result.output;
    // A successful render reports in a single line, just as a failure does.
    EXPECT_EQ(juce::StringArray::fromLines(result.output.trim()).size(), 1) << result.output;

    juce::AudioBuffer<float> audio;
    double rate = 0;
    int bits = 0;
    bool isFloat = false;
    ASSERT_TRUE(readWav(wav, audio, rate, bits, isFloat));
    EXPECT_EQ(audio.getNumChannels(), 2);
    EXPECT_DOUBLE_EQ(rate, 48000.0);
    EXPECT_EQ(bits, 32);
    EXPECT_TRUE(isFloat);
    // No --tail is given, so this also pins the default tail of 2 s: 11.9 s at 48 kHz is 571200
    // frames.
    EXPECT_EQ(audio.getNumSamples(), (int)std::ceil((9.9 + 2.0) * 48000.0));
    // A file of the right length could still be silent, so the peak is checked as well.
    EXPECT_GT(audio.getMagnitude(0, 0, audio.getNumSamples()), 0.05f);
    EXPECT_TRUE(result.output.contains(juce::String(audio.getNumSamples()) + " frames")) << result.output;
}

TEST_F(RenderTool, HonoursTempoMapRateBlockTailAndSettings)
{
    const auto midi = file("slow.mid");
    // At 60 bpm a beat lasts one second, so the note runs from 2 s to 3 s.
    writeMidiFile(midi, {{60, 2.0, 1.0}}, 60.0); // the note starts at 2 s
    const auto wav = file("slow.wav");

    auto args = knownInstrument();
    // The file's own tempo must win over --bpm 90, which would move the onset to about 1.33 s.
    // With the 0.5 s tail the render is 3.5 s, or 154350 frames at 44.1 kHz. That is not a
    // multiple of the block size of 100, so the last block holds just 50 frames.
    args.addArray({"--midi", midi.getFullPathName(), "-o", wav.getFullPathName(), "--rate", "44100",
                   "--block", "100", "--tail", "0.5", "--set", "allFx=0", "--bpm", "90"});
    const auto result = runTool(tool, args);
    ASSERT_EQ(result.exitCode, 0) << result.output;

    juce::AudioBuffer<float> audio;
    double rate = 0;
    int bits = 0;
    bool isFloat = false;
    ASSERT_TRUE(readWav(wav, audio, rate, bits, isFloat));
    EXPECT_DOUBLE_EQ(rate, 44100.0);
    EXPECT_EQ(audio.getNumSamples(), (int)std::ceil(3.5 * 44100.0));
    // The note's attack rises 1/44 of full level per sample: the first sample above a small
    // threshold comes right at 2 s.
    const int onset = Signal::firstAbove(audio.getReadPointer(0), audio.getNumSamples(), 1e-3f);
    // Two seconds is frame 88200. The tolerance of 10 covers the few samples the attack needs to
    // climb past the threshold.
    EXPECT_NEAR(onset, 2 * 44100, 10);

    // Preamp at 0 silences everything: --set reaches the instrument.
    const auto silent = file("silent.wav");
    ASSERT_EQ(
        runTool(tool, {"--midi", midi.getFullPathName(), "-o", silent.getFullPathName(), "--set", "master=0"})
            .exitCode,
        0);
    // Reads into the same variables as before, so the checks on the first render have to come
    // before this line.
    ASSERT_TRUE(readWav(silent, audio, rate, bits, isFloat));
    EXPECT_LT(audio.getMagnitude(0, 0, audio.getNumSamples()), 1e-5f);
}

TEST_F(RenderTool, BadInputFailsWithOneLineAndWritesNothing)
{
    const auto midi = file("ok.mid");
    // This file and garbage.mid are the two that the count at the end of the loop expects. Another
    // input written here would have to raise that number.
    writeMidiFile(midi, {{60, 0.0, 1.0}});
    const auto garbage = file("garbage.mid");
    garbage.replaceWithText("this is not a MIDI file");
    const auto out = file("never.wav");
    const auto m = midi.getFullPathName();
    const auto o = out.getFullPathName();

    // The rows cover unreadable MIDI, unknown or malformed settings, numbers out of range or not
    // numeric, a missing output, an unknown option, zooms the panel is not offered at, an
    // unwritable snapshot path and an empty command line. Those that name an output all use the
    // same path, so one check after each run shows that nothing was written there.
    const std::vector<juce::StringArray> cases = {
        {"--midi", file("missing.mid").getFullPathName(), "-o", o},
        {"--midi", garbage.getFullPathName(), "-o", o},
        {"--midi", m, "-o", o, "--set", "nosuchparam=1"},
        {"--midi", m, "-o", o, "--set", "release=fast"},
        {"--midi", m, "-o", o, "--set", "release"},
        {"--midi", m, "-o", o, "--rate", "100"},
        {"--midi", m, "-o", o, "--rate", "forty"},
        {"--midi", m, "-o", o, "--block", "0"},
        {"--midi", m, "-o", o, "--block", "100000"},
        {"--midi", m, "-o", o, "--tail", "-1"},
        {"--midi", m},
        {"--midi", m, "-o", o, "--bogus"},
        {"--snapshot", o, "--zoom", "1.5"},
        {"--snapshot", o, "--zoom", "4"},
        {"--snapshot", file("no-such-folder/x.png").getFullPathName()},
        {},
    };

    for (const auto& args : cases)
    {
        SCOPED_TRACE(args.joinIntoString(" "));
        const auto result = runTool(tool, args);
        EXPECT_NE(result.exitCode, 0);
        // Trimming first keeps the final newline from counting as a line, and an empty output
        // would give no lines and fail too.
        EXPECT_EQ(juce::StringArray::fromLines(result.output.trim()).size(), 1) << result.output;
        EXPECT_TRUE(result.output.startsWith("tromboxel-render: error: ")) << result.output;
        EXPECT_FALSE(out.exists());
        EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 2); // no stray temporary either
    }
}

TEST_F(RenderTool, InfoDescribesTheLoadedSampleWithoutRendering)
{
    const auto wav = file("cello.wav");
    // One and a half seconds of stereo at 110 Hz. The frame count, channel count, rate and pitch
    // expected below all come from these arguments.
    ASSERT_TRUE(writeAudioFile(wav, harmonicTone(110.0, 44100.0, 66150, 2), 44100.0));

    const auto result = runTool(tool, {"--sample", wav.getFullPathName(), "--info"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    juce::StringPairArray info;
    // Each line is split at its first "=", so a value that itself contains one stays whole.
    for (const auto& line : juce::StringArray::fromLines(result.output.trim()))
        info.set(line.upToFirstOccurrenceOf("=", false, false),
                 line.fromFirstOccurrenceOf("=", false, false));
    // The name is the file name without its extension.
    EXPECT_EQ(info["sampleName"], "cello");
    EXPECT_EQ(info["channels"], "2");
    EXPECT_EQ(info["frames"], "66150");
    EXPECT_EQ(info["sampleRate"], "44100");
    EXPECT_NEAR(info["detectedPitch"].getDoubleValue(), 110.0, 1.0);
    EXPECT_EQ(info["sampleStart"], "0");
    // The exact loop depends on the analysis, so the test asks just that one was found and that it
    // does not begin at the very first frame.
    EXPECT_GT(info["loopLength"].getIntValue(), 0);
    EXPECT_GT(info["loopStart"].getIntValue(), 0);
    EXPECT_EQ(info["rootOffset"], "12");
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), 1); // nothing rendered
}

TEST_F(RenderTool, StatesAndPresetsGoInAndOut)
{
    const auto wav = file("pluck.wav");
    ASSERT_TRUE(writeAudioFile(wav, harmonicTone(330.0, 48000.0, 24000, 1), 48000.0));
    const auto state = file("saved.state");
    const auto preset = file("Saved.trbx");

    // Both files are saved by the same run, so they describe one and the same instrument. No MIDI
    // file is needed when something else is asked for.
    auto result = runTool(tool, {"--sample", wav.getFullPathName(), "--set", "cutoff=42", "--save-state",
                                 state.getFullPathName(), "--save-preset", preset.getFullPathName()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ASSERT_TRUE(state.existsAsFile());
    ASSERT_TRUE(preset.existsAsFile());
    // With the source gone, the name and the 24000 frames reported below can come just from the
    // data inside the state or preset.
    wav.deleteFile(); // both carry the sample themselves

    for (const auto& [option, path] :
         {std::pair<const char*, juce::File>{"--state", state}, {"--preset", preset}})
    {
        SCOPED_TRACE(option);
        result = runTool(tool, {option, path.getFullPathName(), "--info"});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_TRUE(result.output.contains("sampleName=pluck")) << result.output;
        EXPECT_TRUE(result.output.contains("frames=24000")) << result.output;

        // --set still wins over what the state or preset says.
        const auto roundTrip = file("again.state");
        result = runTool(tool, {option, path.getFullPathName(), "--set", "cutoff=7", "--save-state",
                                roundTrip.getFullPathName()});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        juce::MemoryBlock block;
        ASSERT_TRUE(roundTrip.loadFileAsData(block));
        // A saved state is XML in JUCE's binary wrapping, so it has to be unwrapped before the
        // parameter can be looked up by its id.
        const auto xml = juce::AudioProcessor::getXmlFromBinary(block.getData(), (int)block.getSize());
        ASSERT_NE(xml, nullptr);
        EXPECT_DOUBLE_EQ(xml->getChildByAttribute("id", "cutoff")->getDoubleAttribute("value"), 7.0);
    }
}

TEST_F(RenderTool, BadSamplesStatesAndPresetsFailCleanly)
{
    const auto text = file("notes.txt");
    text.replaceWithText("hello");
    const auto brokenState = file("broken.state");
    // The text opens with the marker JUCE puts before binary XML, so it is the contents behind the
    // marker that have to be refused.
    brokenState.replaceWithText("VC2!garbage");
    const auto brokenPreset = file("broken.trbx");
    brokenPreset.replaceWithText("<not closed");
    // Counted after the broken inputs are written, so the comparison at the end sees just what the
    // failing runs might add.
    const int filesBefore = dir.getNumberOfChildFiles(juce::File::findFiles);

    const std::vector<juce::StringArray> cases = {
        {"--sample", text.getFullPathName(), "--info"},
        {"--sample", file("missing.wav").getFullPathName(), "--info"},
        {"--state", brokenState.getFullPathName(), "--info"},
        {"--state", file("missing.state").getFullPathName(), "--info"},
        {"--preset", brokenPreset.getFullPathName(), "--info"},
        {"--preset", file("missing.trbx").getFullPathName(), "--info"},
    };
    for (const auto& args : cases)
    {
        SCOPED_TRACE(args.joinIntoString(" "));
        const auto result = runTool(tool, args);
        EXPECT_NE(result.exitCode, 0);
        EXPECT_TRUE(result.output.startsWith("tromboxel-render: error: ")) << result.output;
        // The error must come instead of the description, not after part of it has been printed.
        EXPECT_FALSE(result.output.contains("sampleName=")) << result.output;
    }
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFiles), filesBefore);
}

// The panel painted off screen, at every zoom, after the state the command line asks for.
TEST_F(RenderTool, SnapshotPaintsThePanelAtEveryZoom)
{
    // Called once and shared by all the runs below, so the snapshots differ just in the options
    // added to each copy.
    auto args = knownInstrument();
    // The panel measures 700 by 540 at zoom 1, and each size is that multiplied by the zoom: 0.5
    // gives 350 by 270.
    for (const auto& [zoom, w, h] : {std::tuple{"0.5", 350, 270}, std::tuple{"1", 700, 540},
                                     std::tuple{"2", 1400, 1080}, std::tuple{"3", 2100, 1620}})
    {
        const auto png = file("panel.png");
        // The name is reused on each pass, so the previous image is removed first. Otherwise a run
        // that wrote nothing could be judged by the old picture.
        png.deleteFile();
        auto withSnapshot = args;
        withSnapshot.addArray({"--set", "mono=1", "--snapshot", png.getFullPathName(), "--zoom", zoom});
        const auto result = runTool(tool, withSnapshot);
        ASSERT_EQ(result.exitCode, 0) << result.output;

        const auto image = juce::ImageFileFormat::loadFrom(png);
        ASSERT_TRUE(image.isValid()) << zoom;
        EXPECT_EQ(image.getWidth(), w) << zoom;
        EXPECT_EQ(image.getHeight(), h) << zoom;
    }

    // --set mono=1 is painted: the MONO switch shows lit, so the two snapshots differ there.
    const auto lit = file("lit.png"), unlit = file("unlit.png");
    // Neither run passes --zoom, so the pixel positions compared below hold for the default size.
    auto a = args, b = args;
    a.addArray({"--set", "mono=1", "--snapshot", lit.getFullPathName()});
    b.addArray({"--set", "mono=0", "--snapshot", unlit.getFullPathName()});
    ASSERT_EQ(runTool(tool, a).exitCode, 0);
    ASSERT_EQ(runTool(tool, b).exitCode, 0);
    const auto litImage = juce::ImageFileFormat::loadFrom(lit),
               unlitImage = juce::ImageFileFormat::loadFrom(unlit);
    int differing = 0;
    // The rectangle is 41 by 13 pixels, 533 in all. Asking for more than 100 differences rules out
    // a few stray pixels passing for a lit switch.
    for (int y = 83; y < 96; ++y)
        for (int x = 269; x < 310; ++x)
            differing += litImage.getPixelAt(x, y) != unlitImage.getPixelAt(x, y) ? 1 : 0;
    EXPECT_GT(differing, 100);
}

TEST_F(RenderTool, EventTimesBeyondWhatARenderHoldsAreRefused)
{
    // A raw one-track file: `division` in its header, then one tempo event and the given events.
    auto midiFile = [](int division, juce::uint32 tempo, int notes, juce::uint32 delta, int noteByte = 60)
    {
        juce::MemoryOutputStream track;
        // Writes a MIDI variable-length number: seven bits a byte, the highest group first, with
        // the top bit set on all but the last byte. The groups come out lowest first, so they are
        // collected and then written backwards. For 240 the array holds 0x70, 0x81 and the file
        // gets 0x81, 0x70. Five bytes are enough for 32 bits.
        auto deltaTime = [&](juce::uint32 value)
        {
            juce::uint8 bytes[5];
            int n = 0;
            bytes[n++] = (juce::uint8)(value & 0x7f);
            while ((value >>= 7) != 0)
                bytes[n++] = (juce::uint8)((value & 0x7f) | 0x80);
            while (n > 0)
                track.writeByte((char)bytes[--n]);
        };
        deltaTime(0);
        // A tempo event carries microseconds per quarter note in three bytes, high byte first;
        // 500000 becomes 0x07 0xa1 0x20, which is 120 bpm.
        const juce::uint8 tempoEvent[] = {
            0xff, 0x51, 0x03, (juce::uint8)(tempo >> 16), (juce::uint8)(tempo >> 8), (juce::uint8)tempo};
        track.write(tempoEvent, sizeof(tempoEvent));
        for (int i = 0; i < notes; ++i)
        {
            deltaTime(delta);
            const juce::uint8 noteOn[] = {0x90, (juce::uint8)noteByte, 100};
            track.write(noteOn, sizeof(noteOn));
        }
        // A delta time of zero, then the end-of-track event that closes a MIDI track.
        const juce::uint8 end[] = {0x00, 0xff, 0x2f, 0x00};
        track.write(end, sizeof(end));

        juce::MemoryOutputStream file;
        // The header chunk is six bytes long: format 0, one track, then the division. All the
        // numbers are big-endian, as MIDI files require.
        file.write("MThd", 4);
        file.writeIntBigEndian(6);
        file.writeShortBigEndian(0);
        file.writeShortBigEndian(1);
        file.writeShortBigEndian((short)division);
        file.write("MTrk", 4);
        file.writeIntBigEndian((int)track.getDataSize());
        file << track.getMemoryBlock();
        return file.getMemoryBlock();
    };

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
    };
    // The first file comes to about 1.08e19 frames at 48 kHz, against 9.22e18 for 2^63. In the
    // second, 93600 quarters of half a second make 46800 s, or 2246400000 frames, just past
    // 2147483647. In the third, the high byte 0xe7 is -25, meaning 25 frames a second, and the low
    // byte gives the zero ticks.
    const Case cases[] = {
        // The slowest tempo, one tick a quarter, the longest delta times: past 2^63 frames, where
        // the frame arithmetic overflowed into a negative length and an empty file.
        {"overflow.mid", midiFile(1, 0xffffff, 50000, 0x0fffffff)},
        // A single note thirteen hours in: beyond 2^31 - 1 frames at 48 kHz.
        {"thirteen-hours.mid", midiFile(480, 500000, 1, 480u * 2 * 3600 * 13)},
        // Zero ticks per SMPTE frame: every time divides by zero.
        {"smpte-zero.mid", midiFile(0xe700, 500000, 3, 10)},
    };

    const auto out = file("never.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto midi = file(c.name);
        ASSERT_TRUE(midi.replaceWithData(c.bytes.getData(), c.bytes.getSize()));
        const auto result = runTool(tool, {"--midi", midi.getFullPathName(), "-o", out.getFullPathName()});
        EXPECT_NE(result.exitCode, 0);
        EXPECT_EQ(juce::StringArray::fromLines(result.output.trim()).size(), 1) << result.output;
        EXPECT_TRUE(result.output.startsWith("tromboxel-render: error: ")) << result.output;
        EXPECT_FALSE(out.exists());
    }

    // A damaged data byte (note "132") repeated: rendered, the repeat matched like any note.
    const auto damaged = file("note-132.mid");
    // The delta of 240 ticks is half a quarter, so the note starts at 0.25, 0.5 and 0.75 s.
    const auto bytes = midiFile(480, 500000, 3, 240, 0x84);
    ASSERT_TRUE(damaged.replaceWithData(bytes.getData(), bytes.getSize()));
    const auto result =
        runTool(tool, {"--midi", damaged.getFullPathName(), "-o", out.getFullPathName(), "--tail", "0.1"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // The refused files above were given this same path and had to leave it empty, so a file here
    // belongs to this run.
    EXPECT_TRUE(out.existsAsFile());
}

// Every option the renderer takes is explained in --help and in its manual page, and nothing else
// is named there.
TEST_F(RenderTool, HelpAndManualPageExplainEveryOption)
{
    // The reference list for both the help and the manual page. A new option has to be added here
    // as well, or the comparison with the help fails.
    const juce::StringArray options{
        "--midi", "-o",           "--output",      "--rate",          "--block",    "--bpm",
        "--tail", "--sample",     "--preset",      "--state",         "--set",      "--list-params",
        "--info", "--save-state", "--save-preset", "--export-sample", "--snapshot", "--zoom",
        "-h",     "--help"};

    const auto result = runTool(tool, {"--help"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto help = result.output;

    // The options that lines of the help explain: "  --rate HZ    sample rate ...", "  -o, --output ...".
    juce::StringArray explained;
    for (const auto& line : juce::StringArray::fromLines(help))
    {
        if (!line.startsWith("  -"))
            continue;
        juce::StringArray words;
        words.addTokens(line.trim(), " ", "");
        words.removeEmptyStrings();
        // Fewer than three words would leave an option with hardly any text behind it.
        EXPECT_GE(words.size(), 3) << "no explanation: " << line;
        for (const auto& word : words)
        {
            // Reading stops at the first word without a dash. "-o, --output" therefore yields both
            // spellings, while an option mentioned later in the explanation is not counted.
            if (!word.startsWith("-"))
                break;
            explained.add(word.trimCharactersAtEnd(","));
        }
    }
    explained.sort(false);
    auto sorted = options;
    sorted.sort(false);
    // Both lists are sorted the same way, so the order in the help is free, but a missing, extra
    // or repeated option makes them differ.
    EXPECT_EQ(explained, sorted) << help;

    const auto manual =
        juce::File(TROMBOXEL_SOURCE_DIR).getChildFile("packaging/man/tromboxel-render.1").loadFileAsString();
    ASSERT_TRUE(manual.isNotEmpty());
    for (const auto& option : options)
    {
        SCOPED_TRACE(option);
        // The manual source writes its hyphens escaped, so "--save-state" is searched for as
        // "\-\-save\-state".
        EXPECT_TRUE(manual.contains(option.replace("-", "\\-"))) << "not in the manual page";

        // The parser knows it: it runs, or asks for the value the option needs.
        const auto run = runTool(tool, {option});
        EXPECT_FALSE(run.output.contains("unknown option")) << run.output;
    }
}

// --list-params prints the parameter layout: every id with its name, range, unit and default.
TEST_F(RenderTool, ListParamsPrintsTheParameterLayout)
{
    const auto result = runTool(tool, {"--list-params"});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    // Columns are at least two spaces apart.
    std::map<juce::String, juce::StringArray> rows;
    auto lines = juce::StringArray::fromLines(result.output.trim());
    ASSERT_GT(lines.size(), 1);
    for (auto line : lines)
    {
        juce::StringArray columns;
        while (line.isNotEmpty())
        {
            // Cuts at the first double space and drops the rest of the padding. Single spaces do
            // not split, so a name like "Delay Feedback" stays in one column.
            const int gap = line.indexOf("  ");
            columns.add(gap < 0 ? line : line.substring(0, gap));
            line = gap < 0 ? juce::String() : line.substring(gap).trimStart();
        }
        ASSERT_TRUE(columns.size() == 5 || (columns.size() == 4 && columns[1].isNotEmpty()))
            << columns.joinIntoString("|");
        // Rows are keyed by their first column, which puts the heading line under "id".
        rows[columns[0]] = columns;
    }
    EXPECT_EQ(rows["id"], juce::StringArray({"id", "name", "range", "unit", "default"}));

    TromboxelAudioProcessor processor;
    // One line for each parameter plus the heading. Together with the lookup of each id below,
    // this leaves no room for rows that match no parameter.
    EXPECT_EQ(lines.size(), processor.getParameters().size() + 1);
    for (auto* parameter : processor.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        const auto id = ranged->getParameterID();
        SCOPED_TRACE(id);
        ASSERT_EQ(rows.count(id), 1u);
        const auto& row = rows[id];
        // All five columns must be present for a parameter, its unit included, before the row is
        // read by index.
        ASSERT_EQ(row.size(), 5);
        EXPECT_EQ(row[1], ranged->getName(100));
        const auto& range = ranged->getNormalisableRange();
        if (dynamic_cast<const juce::AudioParameterBool*>(ranged) != nullptr)
            EXPECT_EQ(row[2], "0 or 1");
        else
        {
            EXPECT_NEAR(row[2].upToFirstOccurrenceOf(" to ", false, false).getDoubleValue(), range.start,
                        1e-6);
            EXPECT_NEAR(row[2].fromFirstOccurrenceOf(" to ", false, false).getDoubleValue(), range.end, 1e-4);
            // Steps are mentioned exactly when the range has an interval; a continuous range has
            // an interval of 0.
            EXPECT_EQ(row[2].contains("in steps of"), range.interval > 0.0f);
        }
        EXPECT_EQ(row[3], ParamUnits::unitOf(id.toRawUTF8()));
        // JUCE keeps the default as a fraction from 0 to 1, while the table prints it in the
        // parameter's own units, so it is converted before comparing.
        EXPECT_NEAR(row[4].getDoubleValue(), ranged->convertFrom0to1(ranged->getDefaultValue()), 1e-3);
    }

    // A misspelt id names the ones meant.
    const auto misspelt = runTool(tool, {"--set", "relase=5", "--info"});
    EXPECT_NE(misspelt.exitCode, 0);
    EXPECT_EQ(misspelt.output.trim(),
              "tromboxel-render: error: --set: unknown parameter id 'relase'; did you mean release?");
}

// --export-sample writes the sample with the loop --info reports, and says whether it has one.
TEST_F(RenderTool, ExportSampleWritesTheLoopAndSaysWhetherThereIsOne)
{
    const auto cello = file("cello.wav");
    ASSERT_TRUE(writeAudioFile(cello, harmonicTone(110.0, 44100.0, 66150, 2), 44100.0));
    const auto out = file("cello-looped.wav");

    // Asking for --info and the export in the same run means the printed loop and the written one
    // come from the same loading of the sample.
    auto result = runTool(
        tool, {"--sample", cello.getFullPathName(), "--info", "--export-sample", out.getFullPathName()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    juce::StringPairArray info;
    for (const auto& line : juce::StringArray::fromLines(result.output.trim()))
        info.set(line.upToFirstOccurrenceOf("=", false, false),
                 line.fromFirstOccurrenceOf("=", false, false));
    EXPECT_TRUE(result.output.contains("with its loop, root note A2")) << result.output;

    const auto wav = readWavChunks(out);
    ASSERT_TRUE(wav.has_value());
    ASSERT_TRUE(wav->smpl.has_value());
    ASSERT_EQ(wav->smpl->loops.size(), 1u);
    // Positions in the exported file count from the sample start, whereas --info counts from the
    // beginning of the loaded sample.
    const int start = info["loopStart"].getIntValue() - info["sampleStart"].getIntValue();
    EXPECT_EQ((int)wav->smpl->loops[0].start, start);
    // A smpl loop's end is the last frame played, not the one after it: a start of 1000 and a
    // length of 500 end at 1499.
    EXPECT_EQ((int)wav->smpl->loops[0].end, start + info["loopLength"].getIntValue() - 1);
    EXPECT_NEAR(wav->smpl->rootNote(), 45.0, 0.01); // A2, 110 Hz

    // Too short for a loop: the whole sample, and the tool says so.
    const auto blip = file("blip.wav");
    // A quarter of a second of sound. The export below writes over the looped file, so the chunks
    // read next must come from this run.
    ASSERT_TRUE(writeAudioFile(blip, harmonicTone(220.0, 44100.0, 11025, 1), 44100.0));
    result = runTool(tool, {"--sample", blip.getFullPathName(), "--export-sample", out.getFullPathName()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(result.output.contains("without loop points (the sample has no usable loop)"))
        << result.output;
    const auto plain = readWavChunks(out);
    ASSERT_TRUE(plain.has_value() && plain->smpl.has_value());
    // The smpl chunk is still written when there is no loop; just its loop list is empty.
    EXPECT_TRUE(plain->smpl->loops.empty());

    // Nothing to export from: no sample was given.
    result = runTool(tool, {"--export-sample", file("never.wav").getFullPathName()});
    EXPECT_NE(result.exitCode, 0);
    EXPECT_TRUE(result.output.startsWith("tromboxel-render: error: --export-sample needs a sample"))
        << result.output;
    EXPECT_FALSE(file("never.wav").exists());
}
