// The WAV other samplers read: 24-bit PCM and a "smpl" chunk, checked by a chunk reader of the
// test's own and by libsndfile.

#include "state/LoopedWav.h"
#include "support/TempFolder.h"
#include "support/ToolRunner.h"
#include "support/WavChunks.h"

#include <gtest/gtest.h>

namespace
{
constexpr double quantum = 1.0 / 8388607.0;

LoopedWav::Sound stereoSweep(int frames)
{
    LoopedWav::Sound sound;
    sound.sampleRate = 44100.0;
    sound.audio.setSize(2, frames);
    for (int i = 0; i < frames; ++i)
    {
        sound.audio.setSample(0, i, 0.9f * std::sin(0.01f * (float)i * (float)i / (float)frames));
        sound.audio.setSample(1, i, -0.5f + (float)i / (float)frames);
    }
    return sound;
}
} // namespace

TEST(LoopedWav, AudioLoopAndRootReadBackChunkByChunk)
{
    auto sound = stereoSweep(1001);    // an odd byte count of audio: the data chunk gets its pad byte
    sound.audio.setSample(0, 3, 1.5f); // beyond full scale: clamped
    sound.audio.setSample(1, 3, -2.0f);
    sound.loop = LoopedWav::Loop{250, 999};
    sound.rootNote = 57.25; // A3 and a quarter tone

    const auto bytes = LoopedWav::encode(sound);
    const auto wav = readWavChunks(bytes);
    ASSERT_TRUE(wav.has_value());
    EXPECT_TRUE(wav->riffSizeMatches);
    EXPECT_EQ(wav->chunkIds, juce::StringArray({"fmt ", "smpl", "data"}));
    EXPECT_EQ(wav->formatTag, 1);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->bitsPerSample, 24);
    EXPECT_EQ(wav->sampleRate, 44100u);
    EXPECT_EQ(bytes.getSize() % 2, 0u);

    ASSERT_EQ(wav->audio.getNumSamples(), 1001);
    double worst = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 1001; ++i)
        {
            const float expected = juce::jlimit(-1.0f, 1.0f, sound.audio.getSample(c, i));
            worst = std::max(worst, (double)std::abs(wav->audio.getSample(c, i) - expected));
        }
    EXPECT_LE(worst, 1.5 * quantum);

    ASSERT_TRUE(wav->smpl.has_value());
    EXPECT_EQ(wav->smpl->samplePeriod, 22676u); // 10^9 / 44100 ns
    EXPECT_EQ(wav->smpl->unityNote, 57u);
    EXPECT_EQ(wav->smpl->pitchFraction, 0x40000000u);
    ASSERT_EQ(wav->smpl->loops.size(), 1u);
    const auto& loop = wav->smpl->loops[0];
    EXPECT_EQ(loop.type, 0u); // forward
    EXPECT_EQ(loop.start, 250u);
    EXPECT_EQ(loop.end, 999u);
    EXPECT_EQ(loop.playCount, 0u); // for as long as the note is held
}

TEST(LoopedWav, RootNoteAndFractionAsTheChunkCountsThem)
{
    const struct
    {
        double note;
        juce::uint32 unity, fraction;
    } cases[] = {
        {69.0, 69, 0},
        {60.5, 60, 0x80000000u},
        {68.97, 68, (juce::uint32)std::llround(0.97 * 4294967296.0)}, // 3 cents flat of A4 is G#4 + 97
        {59.9999999999, 60, 0},                                       // rounds to a whole note: the one above
        {-3.0, 0, 0},
        {200.0, 127, 0},
        {127.9999999999, 127, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.note);
        const auto root = LoopedWav::rootOf(c.note);
        EXPECT_EQ(root.unityNote, c.unity);
        EXPECT_EQ(root.pitchFraction, c.fraction);
    }

    EXPECT_NEAR(*LoopedWav::midiNoteOf(440.0), 69.0, 1e-12);
    EXPECT_NEAR(*LoopedWav::midiNoteOf(261.6255653), 60.0, 1e-6);
    EXPECT_FALSE(LoopedWav::midiNoteOf(0.0).has_value());
    EXPECT_FALSE(LoopedWav::midiNoteOf(std::nan("")).has_value());
}

TEST(LoopedWav, TheChunkCarriesOnlyWhatIsKnown)
{
    auto sound = stereoSweep(100);
    sound.audio.setSize(1, 100, true); // mono

    // Neither root nor loop: a plain WAV.
    auto wav = readWavChunks(LoopedWav::encode(sound));
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->chunkIds, juce::StringArray({"fmt ", "data"}));
    EXPECT_EQ(wav->channels, 1);

    // A root without a loop: the root, no loop records.
    sound.rootNote = 48.0;
    wav = readWavChunks(LoopedWav::encode(sound));
    ASSERT_TRUE(wav.has_value() && wav->smpl.has_value());
    EXPECT_EQ(wav->smpl->unityNote, 48u);
    EXPECT_TRUE(wav->smpl->loops.empty());

    // A loop without a root: the loop, unity note 60 with no fraction as the format's default.
    sound.rootNote.reset();
    sound.loop = LoopedWav::Loop{0, 0};
    wav = readWavChunks(LoopedWav::encode(sound));
    ASSERT_TRUE(wav.has_value() && wav->smpl.has_value());
    EXPECT_EQ(wav->smpl->unityNote, 60u);
    ASSERT_EQ(wav->smpl->loops.size(), 1u);
}

TEST(LoopedWav, NothingIsWrittenForWhatNoWavCanHold)
{
    TempFolder temp;
    const auto file = temp.get().getChildFile("out.wav");
    auto sound = stereoSweep(100);

    const std::vector<std::pair<const char*, std::function<void(LoopedWav::Sound&)>>> cases = {
        {"loop past the end",
         [](auto& s) {
             s.loop = LoopedWav::Loop{10, 100};
         }},
        {"loop ending before it starts",
         [](auto& s) {
             s.loop = LoopedWav::Loop{50, 49};
         }},
        {"negative loop start",
         [](auto& s) {
             s.loop = LoopedWav::Loop{-1, 10};
         }},
        {"no frames", [](auto& s) { s.audio.setSize(2, 0); }},
        {"three channels", [](auto& s) { s.audio.setSize(3, 100); }},
        {"no rate", [](auto& s) { s.sampleRate = 0.0; }},
        {"rate not a number", [](auto& s) { s.sampleRate = std::nan(""); }},
    };
    for (const auto& [name, spoil] : cases)
    {
        SCOPED_TRACE(name);
        auto bad = sound;
        spoil(bad);
        EXPECT_TRUE(LoopedWav::encode(bad).isEmpty());
        EXPECT_FALSE(LoopedWav::write(bad, file));
        EXPECT_FALSE(file.exists());
    }

    // A failed write leaves the file that was there.
    ASSERT_TRUE(file.replaceWithText("keep me"));
    auto bad = sound;
    bad.loop = LoopedWav::Loop{0, 100};
    EXPECT_FALSE(LoopedWav::write(bad, file));
    EXPECT_EQ(file.loadFileAsString(), "keep me");
    EXPECT_FALSE(LoopedWav::write(sound, temp.get().getChildFile("no-such-folder/out.wav")));
}

// libsndfile, as many samplers and editors read WAV files, finds the same loop and root.
TEST(LoopedWav, LibsndfileReadsTheLoopAndTheRoot)
{
    TempFolder temp;
    const auto file = temp.get().getChildFile("looped.wav");
    auto sound = stereoSweep(4000);
    sound.loop = LoopedWav::Loop{1200, 3999};
    sound.rootNote = 62.0; // D4
    ASSERT_TRUE(LoopedWav::write(sound, file));

    // Runs of spaces made one, so the columns do not matter.
    const auto run = [&file](const juce::StringArray& args)
    {
        const auto result = runTool("sndfile-info", args);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        auto text = result.output;
        while (text.contains("  "))
            text = text.replace("  ", " ");
        return text;
    };

    const auto dump = run({file.getFullPathName()});
    EXPECT_TRUE(dump.contains("Sample Rate : 44100")) << dump;
    EXPECT_TRUE(dump.contains("Frames : 4000")) << dump;
    EXPECT_TRUE(dump.contains("Channels : 2")) << dump;
    EXPECT_TRUE(dump.contains("Bit Width : 24")) << dump;
    EXPECT_TRUE(dump.contains("Midi Note : 62")) << dump;
    EXPECT_TRUE(dump.contains("Loop Count : 1")) << dump;
    EXPECT_TRUE(dump.contains("Type : 0 Start : 1200 End : 3999")) << dump;

    // The instrument record it fills from the chunk counts the end one past the last frame played.
    const auto instrument = run({"--instrument", file.getFullPathName()});
    EXPECT_TRUE(instrument.contains("Base note : 62")) << instrument;
    EXPECT_TRUE(instrument.contains("Mode : fwd Start : 1200 End : 4000")) << instrument;
}
