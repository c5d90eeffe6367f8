#include "dsp/SampleDecoder.h"
#include "support/AllocationCounter.h"
#include "support/AudioFiles.h"
#include "support/Harness.h"
#include "support/Signal.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
struct SampleLoading : public ::testing::Test
{
    TempFolder temp;
    juce::File dir = temp.get();

    // What a failed load must leave exactly as it was.
    struct Snapshot
    {
        int generation;
        juce::String name, path;
        bool modified;
        int frames;
    };
    static Snapshot snapshot(const TromboxelAudioProcessor& p)
    {
        return {p.sampleGeneration, p.sampleName, p.samplePath, p.presetModified.load(),
                p.sampleBuffer.getNumSamples()};
    }
    static void expectUnchanged(const TromboxelAudioProcessor& p, const Snapshot& s)
    {
        EXPECT_EQ(p.sampleGeneration, s.generation);
        EXPECT_EQ(p.sampleName, s.name);
        EXPECT_EQ(p.samplePath, s.path);
        EXPECT_EQ(p.presetModified.load(), s.modified);
        EXPECT_EQ(p.sampleBuffer.getNumSamples(), s.frames);
    }
};

juce::MemoryBlock flacBytes(const juce::AudioBuffer<float>& audio, double rate)
{
    juce::MemoryBlock block;
    juce::FlacAudioFormat flac;
    auto* stream = new juce::MemoryOutputStream(block, false);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        flac.createWriterFor(stream, rate, (unsigned)audio.getNumChannels(), 24, {}, 5));
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    writer.reset();
    return block;
}

// A reader that claims whatever length it is told, to reach the refusal paths without the data.
class ClaimingReader : public juce::AudioFormatReader
{
public:
    ClaimingReader(juce::int64 frames, unsigned int channels)
        : AudioFormatReader(nullptr, "claiming")
    {
        lengthInSamples = frames;
        numChannels = channels;
        sampleRate = 48000.0;
        bitsPerSample = 16;
    }

    bool readSamples(int* const* dest, int numDest, int startOffset, juce::int64, int numSamples) override
    {
        for (int c = 0; c < numDest; ++c)
            if (dest[c] != nullptr)
                std::fill(dest[c] + startOffset, dest[c] + startOffset + numSamples, 0);
        return true;
    }
};
} // namespace

TEST_F(SampleLoading, EveryFormatLoadsMonoAndStereo)
{
    const double rate = 44100.0;
    const int frames = 44100;
    for (const char* ext : {".wav", ".aif", ".aiff", ".flac", ".ogg", ".mp3"})
    {
        for (const int channels : {1, 2})
        {
            SCOPED_TRACE(testing::Message() << ext << " with " << channels << " channels");
            const auto file = dir.getChildFile(juce::String("tone") + juce::String(channels) + ext);
            ASSERT_TRUE(writeAudioFile(file, harmonicTone(220.0, rate, frames, channels), rate));

            TromboxelAudioProcessor p;
            const int generation = p.sampleGeneration;
            p.presetModified = false;
            p.loadSampleFile(file);

            EXPECT_EQ(p.sampleGeneration, generation + 1);
            EXPECT_EQ(p.sampleName, file.getFileNameWithoutExtension());
            EXPECT_EQ(p.samplePath, file.getFullPathName());
            EXPECT_TRUE(p.presetModified.load());
            EXPECT_EQ(p.rootOffset, 12);
            EXPECT_DOUBLE_EQ(p.sampleRateOfSample, rate);
            ASSERT_EQ(p.sampleBuffer.getNumChannels(), channels);
            const int length = p.sampleBuffer.getNumSamples();
            // Lossy codecs may pad the start and end a little.
            if (juce::String(ext) == ".ogg" || juce::String(ext) == ".mp3")
                EXPECT_NEAR(length, frames + 1, 3000);
            else
                EXPECT_EQ(length, frames + 1);
            for (int c = 0; c < channels; ++c)
                EXPECT_EQ(p.sampleBuffer.getSample(c, length - 1), 0.0f);

            // The tone's 50 ms windows set the level: -14 dBFS RMS.
            const float rms = p.sampleBuffer.getRMSLevel(0, length / 4, 2205);
            EXPECT_NEAR(juce::Decibels::gainToDecibels(rms), -14.0f, 0.5f);
            EXPECT_NEAR(p.detectedPitch.load(), 220.0f, 2.0f);
        }
    }
}

TEST_F(SampleLoading, UndecodableFilesChangeNothing)
{
    const auto garbageWav = dir.getChildFile("garbage.wav");
    garbageWav.replaceWithText("RIFF this is not audio at all");
    const auto text = dir.getChildFile("notes.txt");
    ASSERT_TRUE(writeAudioFile(dir.getChildFile("real.wav"), harmonicTone(220.0, 44100.0, 4410, 1), 44100.0));
    ASSERT_TRUE(dir.getChildFile("real.wav").copyFileTo(text)); // decodable bytes, unclaimed extension
    const auto m4a = dir.getChildFile("song.m4a");
    ASSERT_TRUE(dir.getChildFile("real.wav").copyFileTo(m4a));
    const auto empty = dir.getChildFile("empty.flac");
    empty.create();

    TromboxelAudioProcessor p;
    p.presetModified = false;
    const auto before = snapshot(p);
    for (const auto& file : {garbageWav, text, m4a, empty, dir.getChildFile("missing.wav"), dir})
    {
        SCOPED_TRACE(file.getFileName());
        p.loadSampleFile(file);
        expectUnchanged(p, before);
    }
}

TEST_F(SampleLoading, FromMemoryLeavesPathAndModifiedFlagAlone)
{
    TromboxelAudioProcessor p;
    p.samplePath = "/somewhere/else.wav";
    p.presetModified = false;
    const int generation = p.sampleGeneration;

    ASSERT_TRUE(
        p.loadSampleFromMemory(flacBytes(harmonicTone(110.0, 48000.0, 48000, 2), 48000.0), "embedded"));
    EXPECT_EQ(p.sampleName, "embedded");
    EXPECT_EQ(p.samplePath, "/somewhere/else.wav");
    EXPECT_FALSE(p.presetModified.load());
    EXPECT_EQ(p.sampleGeneration, generation + 1);
    EXPECT_EQ(p.rootOffset, 12);
    EXPECT_EQ(p.sampleBuffer.getNumChannels(), 2);
    EXPECT_EQ(p.sampleBuffer.getNumSamples(), 48001);
    EXPECT_NEAR(p.detectedPitch.load(), 110.0f, 1.0f);

    const auto before = snapshot(p);
    juce::MemoryBlock garbage("definitely not flac", 19);
    EXPECT_FALSE(p.loadSampleFromMemory(garbage, "nope"));
    EXPECT_FALSE(p.loadSampleFromMemory(juce::MemoryBlock(), "nope"));
    expectUnchanged(p, before);
}

TEST_F(SampleLoading, DeadRightChannelIsRepairedFromTheFile)
{
    const auto file = dir.getChildFile("deadright.wav");
    ASSERT_TRUE(writeAudioFile(file, harmonicTone(220.0, 44100.0, 22050, 2, 0.5f, 0.0f), 44100.0));
    TromboxelAudioProcessor p;
    p.loadSampleFile(file);
    ASSERT_EQ(p.sampleBuffer.getNumChannels(), 2);
    for (int i = 0; i < p.sampleBuffer.getNumSamples(); i += 101)
        ASSERT_EQ(p.sampleBuffer.getSample(1, i), p.sampleBuffer.getSample(0, i));
}

TEST_F(SampleLoading, StartSkipsLeadingSilenceWithOneMillisecondPreRoll)
{
    auto audio = harmonicTone(220.0, 48000.0, 72000, 1);
    audio.clear(0, 0, 24000);
    const auto file = dir.getChildFile("late.wav");
    ASSERT_TRUE(writeAudioFile(file, audio, 48000.0, 24));

    TromboxelAudioProcessor p;
    p.loadSampleFile(file);
    // The tone starts at its zero crossing, so its first sample above -50 dB comes a little later.
    const float threshold = p.sampleBuffer.getMagnitude(0, 0, 72000) * 0.0031622776f;
    const int firstLoud = Signal::firstAbove(p.sampleBuffer.getReadPointer(0), 72000, threshold);
    ASSERT_GT(firstLoud, 24000);
    EXPECT_EQ(p.sampleStart, firstLoud - 48);
}

TEST_F(SampleLoading, PitchAndLoopComeFromTheNoteAfterAQuietLeadIn)
{
    // A second of noise 60 dB below the note, then a second of the note: the start skips the noise,
    // and the tuner and the loop measure the note, not the noise.
    auto audio = harmonicTone(330.0, 48000.0, 96000, 1);
    juce::Random random(3);
    for (int i = 0; i < 48000; ++i)
        audio.setSample(0, i, 0.0005f * (random.nextFloat() - 0.5f));
    const auto file = dir.getChildFile("lead-in.wav");
    ASSERT_TRUE(writeAudioFile(file, audio, 48000.0, 24));

    TromboxelAudioProcessor p;
    p.loadSampleFile(file);
    EXPECT_GT(p.sampleStart, 48000 - 49);
    EXPECT_NEAR(Signal::cents(p.detectedPitch.load(), 330.0), 0.0, 2.0);
    ASSERT_GT(p.loopLength, 0);
    EXPECT_GE(p.loopStart, 48000);
}

TEST_F(SampleLoading, LoadingRestartsHeldNotesAndStopsFadeCopies)
{
    Harness h;
    auto& p = h.processor();
    h.setParam("mono", 1.0f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 62, (juce::uint8)100), 1000);
    h.render(1024, midi);
    ASSERT_TRUE(p.voices[0].active);
    ASSERT_TRUE(p.voices[1].active); // the fade copy of note 60, 24 samples in

    auto audio = harmonicTone(220.0, 48000.0, 48000, 1);
    audio.clear(0, 0, 4800);
    const auto file = dir.getChildFile("new.wav");
    ASSERT_TRUE(writeAudioFile(file, audio, 48000.0));
    p.loadSampleFile(file);
    const float levelBefore = p.voices[0].envelope.getLevel();
    ASSERT_GT(levelBefore, 0.0f);

    // The audio thread restarts its voices before it plays a sample of the new sound: one
    // sample later the held note sits one step into the new sample and one step into its attack.
    juce::AudioBuffer<float> one(2, 1);
    one.clear();
    p.renderVoices(one, 0, 1);
    EXPECT_TRUE(p.voices[0].active);
    EXPECT_EQ(p.voices[0].midiNote, 62);
    EXPECT_GT(p.sampleStart, 4700);
    EXPECT_NEAR(p.voices[0].position, p.sampleStart + std::exp2((62 - 60 + 12) / 12.0), 1e-9);
    EXPECT_EQ(p.voices[0].envelope.getState(), VoiceEnvelope::State::attack);
    EXPECT_NEAR(p.voices[0].envelope.getLevel(), 1.0f / (0.004f * 48000.0f), 1e-6f);
    EXPECT_FALSE(p.voices[1].active);
}

// A release stamped at the very first sample of the block after a sample install ends the note: the
// held notes restart with the new sound before any event of the block is handled.
TEST_F(SampleLoading, ReleaseAtTheFirstSampleAfterAnInstallEndsTheNote)
{
    const auto file = dir.getChildFile("new.wav");
    ASSERT_TRUE(writeAudioFile(file, harmonicTone(220.0, 48000.0, 48000, 1), 48000.0));

    const juce::MidiMessage releases[] = {juce::MidiMessage::noteOff(1, 60),
                                          juce::MidiMessage::controllerEvent(1, 120, 0),
                                          juce::MidiMessage::controllerEvent(1, 123, 0)};
    for (const auto& release : releases)
    {
        SCOPED_TRACE(release.getDescription().toStdString());
        Harness h;
        auto& p = h.processor();
        h.setParam("allFx", 0.0f);
        h.setParam("infLoop", 1.0f); // a note that is not let go would sound for ever
        h.setParam("release", 50.0f);
        h.render(4800, noteAt(60, 100, 0));

        p.loadSampleFile(file);
        ASSERT_GT(p.loopLength, 0);
        juce::MidiBuffer midi;
        midi.addEvent(release, 0);
        const auto out = h.render(48000, midi);

        for (int v = 0; v < TromboxelAudioProcessor::numVoices; ++v)
            EXPECT_FALSE(p.voices[(size_t)v].active) << v;
        EXPECT_LT(out.getMagnitude(0, 24000, 24000), 1e-6f);
    }
}

// A key already let go stays let go: a sample arriving during the release (a program change right
// after a chord) does not start the note again.
TEST_F(SampleLoading, ReleasingNotesStayReleasedThroughAnInstall)
{
    const auto file = dir.getChildFile("new.wav");
    ASSERT_TRUE(writeAudioFile(file, harmonicTone(220.0, 48000.0, 48000, 1), 48000.0));

    Harness h;
    auto& p = h.processor();
    h.setParam("allFx", 0.0f);
    h.setParam("infLoop", 1.0f);
    h.setParam("release", 1000.0f);
    h.render(24000, noteAt(60, 100, 0, 12000));
    ASSERT_EQ(p.voices[0].envelope.getState(), VoiceEnvelope::State::release);
    const float levelBefore = p.voices[0].envelope.getLevel();

    p.loadSampleFile(file);
    ASSERT_GT(p.loopLength, 0);
    h.render(1);
    EXPECT_EQ(p.voices[0].envelope.getState(), VoiceEnvelope::State::release);
    EXPECT_LE(p.voices[0].envelope.getLevel(), levelBefore);

    // The release of one second ends within that second, however long the new sound could loop.
    const auto out = h.render(48000 * 2);
    EXPECT_FALSE(p.voices[0].active);
    EXPECT_LT(out.getMagnitude(0, 48000, 48000), 1e-6f);
}

TEST_F(SampleLoading, BuiltInSoundIsAnalysedLikeAnyOther)
{
    TromboxelAudioProcessor p;
    EXPECT_NEAR(p.detectedPitch.load(), 261.63f, 0.05f);
    EXPECT_GT(p.loopLength, 7200);
    EXPECT_GT(p.loopStart, 28800);
    EXPECT_LT(p.loopStart, 28800 + 184);
    EXPECT_EQ(p.loopBuffer.getNumSamples(), p.loopLength + 1);
    // Normalised: the loudest 50 ms window sits at -14 dBFS RMS or the peak at -6 dBFS.
    EXPECT_LE(p.sampleBuffer.getMagnitude(0, 0, 72000), 0.5012f);
}

TEST(SampleDecoder, RefusesWhatCannotBeHeld)
{
    juce::AudioBuffer<float> out(1, 5);
    out.clear();
    ClaimingReader tooLong((juce::int64)std::numeric_limits<int>::max() + 10, 1);
    EXPECT_FALSE(SampleDecoder::readWithGuard(tooLong, out));
    ClaimingReader exactlyTooLong((juce::int64)std::numeric_limits<int>::max(), 1);
    EXPECT_FALSE(SampleDecoder::readWithGuard(exactlyTooLong, out));
    ClaimingReader negative(-5, 1);
    EXPECT_FALSE(SampleDecoder::readWithGuard(negative, out));
    // 64 channels of two billion frames: far more memory than any machine gives.
    ClaimingReader huge((juce::int64)std::numeric_limits<int>::max() - 2, 64);
    EXPECT_FALSE(SampleDecoder::readWithGuard(huge, out));
    EXPECT_EQ(out.getNumSamples(), 5);

    ClaimingReader empty(0, 2);
    ASSERT_TRUE(SampleDecoder::readWithGuard(empty, out));
    EXPECT_EQ(out.getNumChannels(), 2);
    EXPECT_EQ(out.getNumSamples(), 1);
}

TEST_F(SampleLoading, InfiniteLoopSustainsAHeldNoteSeamlessly)
{
    TromboxelAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    auto set = [&](const char* id, float v) { setParam(p, id, v); };
    set("infLoop", 1.0f);
    set("attack", 1.0f);
    set("sustain", 100.0f);

    // Note 60 at the sample's own rate reads whole source positions, so the voice's output is the
    // loop material itself: every step it takes is a step of the signal.
    p.handleMidiEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)127));
    juce::AudioBuffer<float> out(2, 48000 * 6);
    out.clear();
    for (int start = 0; start < out.getNumSamples(); start += 512)
        p.renderVoices(out, start, std::min(512, out.getNumSamples() - start));
    ASSERT_TRUE(p.voices[0].active);

    const float* x = out.getReadPointer(0);
    const auto* source = p.sampleBuffer.getReadPointer(0);
    float sourceStep = 0.0f;
    for (int i = p.loopStart - 200; i < p.loopStart + p.loopLength; ++i)
        sourceStep = std::max(sourceStep, std::abs(source[i + 1] - source[i]));

    // Output index i is source position i until the loop is entered, then the loop over and over.
    ASSERT_EQ(p.sampleStart, 0);
    float largestStep = 0.0f;
    for (int i = p.loopStart - 200; i < out.getNumSamples() - 1; ++i)
        largestStep = std::max(largestStep, std::abs(x[i + 1] - x[i]));
    EXPECT_LE(largestStep, sourceStep * 1.05f);
    EXPECT_GT(out.getRMSLevel(0, 48000 * 5, 48000), 0.1f * out.getRMSLevel(0, 4800, 48000));

    // Without a loop the note ends with the sample, Infinite Loop or not.
    {
        const juce::ScopedLock lock(p.sampleLock);
        p.loopLength = 0;
    }
    p.handleMidiEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)127));
    juce::AudioBuffer<float> once(2, 80000);
    once.clear();
    p.renderVoices(once, 0, 80000);
    for (const auto& v : p.voices)
        EXPECT_FALSE(v.active);
    EXPECT_EQ(Signal::peak(once.getReadPointer(0), 72000, 8000), 0.0f);
}

// The audio thread keeps rendering, allocation-free, while samples are swapped in again and again.
TEST_F(SampleLoading, ConcurrencyLoadsWhileTheAudioThreadRenders)
{
    const auto stereo = dir.getChildFile("stereo.wav");
    const auto mono = dir.getChildFile("mono.flac");
    ASSERT_TRUE(writeAudioFile(stereo, harmonicTone(150.0, 44100.0, 30000, 2), 44100.0));
    ASSERT_TRUE(writeAudioFile(mono, harmonicTone(330.0, 48000.0, 60000, 1), 48000.0));
    const auto embedded = flacBytes(harmonicTone(97.0, 32000.0, 40000, 2), 32000.0);

    Harness h;
    auto& p = h.processor();
    h.setParam("infLoop", 1.0f);

    std::atomic<bool> done{false};
    std::atomic<size_t> audioAllocations{0};
    std::atomic<int> blocks{0};
    std::atomic<bool> allFinite{true};

    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> out(2, 512);
            juce::MidiBuffer midi;
            midi.ensureSize(1024);
            int b = 0;
            while (!done.load())
            {
                midi.clear();
                if (b % 8 == 0)
                    midi.addEvent(juce::MidiMessage::noteOn(1, 48 + (b / 8) % 24, (juce::uint8)100), b % 500);
                if (b % 8 == 4)
                    midi.addEvent(juce::MidiMessage::noteOff(1, 48 + (b / 8) % 24), 7);
                {
                    AllocationCounter counter;
                    p.processBlock(out, midi);
                    audioAllocations += counter.count();
                }
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        if (!std::isfinite(out.getSample(c, i)))
                            allFinite = false;
                ++b;
                ++blocks;
            }
        });

    for (int round = 0; round < 12; ++round)
    {
        p.loadSampleFile(stereo);
        p.loadSampleFile(mono);
        EXPECT_TRUE(p.loadSampleFromMemory(embedded, "embedded"));
    }

    // Make sure the audio thread got through a good number of blocks during the loads.
    while (blocks.load() < 200)
        std::this_thread::yield();
    done = true;
    audio.join();

    EXPECT_EQ(audioAllocations.load(), 0u);
    EXPECT_TRUE(allFinite.load());
    EXPECT_EQ(p.sampleName, "embedded");
}
