// The sample taken out for other samplers: the loop laid in where the instrument reads it, and the
// file played as a plain sampler plays a loop, against the instrument itself.

#include "state/SampleExport.h"
#include "support/AudioFiles.h"
#include "support/Harness.h"
#include "support/Signal.h"
#include "support/TempFolder.h"
#include "support/WavChunks.h"

#include <gtest/gtest.h>

namespace
{
constexpr double quantum = 1.0 / 8388607.0;

// Channels x (frames + guard) whose value tells where it was read: base + channel * 0.1 + index * step.
juce::AudioBuffer<float> marked(int channels, int frames, float base, float step)
{
    juce::AudioBuffer<float> b(channels, frames + 1);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i <= frames; ++i)
            b.setSample(c, i, base + 0.1f * (float)c + step * (float)i);
    return b;
}

// A note that dies away slowly, so the loop evens its level and is no copy of the source, after
// `silence` seconds of nothing, so the sample is trimmed.
juce::AudioBuffer<float> decayingTone(double frequency, double rate, double seconds, double silence)
{
    const int lead = (int)(silence * rate), frames = (int)(seconds * rate);
    juce::AudioBuffer<float> audio(2, lead + frames);
    audio.clear();
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    for (int i = 0; i < frames; ++i)
    {
        const double level = 0.6 * std::exp(-(double)i / (1.5 * rate));
        const auto x =
            (float)(level * (std::sin(w * i) + 0.4 * std::sin(2 * w * i + 0.3) + 0.2 * std::sin(3 * w * i)));
        audio.setSample(0, lead + i, x);
        audio.setSample(1, lead + i, 0.8f * x);
    }
    return audio;
}

// What the instrument plays for a held note with Infinite Loop on, voices only: at the sample's
// own rate and C3 every sample is read at a whole position, so this is the sample and its loop
// exactly, times the envelope.
juce::AudioBuffer<float> heldNote(Harness& h, int note, int frames)
{
    auto& p = h.processor();
    h.setParam(ParamIds::infLoop, 1.0f);
    h.setParam(ParamIds::attack, 1.0f);
    h.setParam(ParamIds::sustain, 100.0f);
    h.setParam(ParamIds::velOn, 0.0f);
    h.setParam(ParamIds::glide, 0.0f);
    h.setParam(ParamIds::tune, 0.0f);
    h.setParam(ParamIds::pbend, 0.0f);
    p.handleMidiEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100));
    juce::AudioBuffer<float> out(2, frames);
    out.clear();
    for (int at = 0; at < frames; at += h.blockSize)
        p.renderVoices(out, at, std::min(h.blockSize, frames - at));
    return out;
}

// A plain sampler: the file from its first frame, and from the loop's end back to its start.
float plainSamplerAt(const WavChunks& wav, int channel, int frame)
{
    const auto& loop = wav.smpl->loops.at(0);
    const int start = (int)loop.start, length = (int)(loop.end - loop.start) + 1;
    const int position = frame <= (int)loop.end ? frame : start + (frame - start) % length;
    return wav.audio.getSample(std::min(channel, wav.channels - 1), position);
}
} // namespace

TEST(SampleExport, TheLoopIsLaidInWhereTheInstrumentReadsIt)
{
    const double rate = 1000.0;
    const auto sample = marked(2, 200, 0.0f, 0.001f);
    const auto loop = marked(2, 30, -0.5f, 0.002f);
    const auto sound = SampleExport::layLoopIn(sample, rate, 5, loop, 20, 30, 440.0f);

    ASSERT_TRUE(sound.loop.has_value());
    EXPECT_EQ(sound.loop->start, 15); // the loop's source position, less the trimmed start
    EXPECT_EQ(sound.loop->end, 44);   // one pass of the loop buffer
    EXPECT_DOUBLE_EQ(sound.sampleRate, rate);
    EXPECT_NEAR(*sound.rootNote, 69.0, 1e-9);

    const int tail = (int)std::ceil(SampleExport::tailSeconds * rate);
    ASSERT_EQ(sound.audio.getNumChannels(), 2);
    ASSERT_EQ(sound.audio.getNumSamples(), 15 + 30 + tail);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(sound.audio.getSample(c, i), sample.getSample(c, 5 + i));
        for (int k = 0; k < 30; ++k)
            EXPECT_EQ(sound.audio.getSample(c, 15 + k), loop.getSample(c, k));
        // After the loop, the loop goes on while it fades out, a raised cosine from full level to
        // silence.
        for (int k = 0; k < tail; ++k)
        {
            const double fade = 0.5 * (1.0 + std::cos(juce::MathConstants<double>::pi * k / tail));
            EXPECT_NEAR(sound.audio.getSample(c, 45 + k), loop.getSample(c, k % 30) * fade, 1e-6) << k;
        }
    }
}

TEST(SampleExport, TheChannelsTheInstrumentPlays)
{
    // Mono stays mono; beyond two channels the instrument plays the first two, and so does the file.
    for (const auto& [channels, expected] : {std::pair{1, 1}, {2, 2}, {3, 2}, {6, 2}})
    {
        SCOPED_TRACE(channels);
        const auto sound = SampleExport::layLoopIn(marked(channels, 100, 0.0f, 0.001f), 8000.0, 0,
                                                   marked(channels, 40, 0.3f, 0.001f), 50, 40, 0.0f);
        EXPECT_EQ(sound.audio.getNumChannels(), expected);
        EXPECT_FALSE(sound.rootNote.has_value()); // no pitch was found
        ASSERT_TRUE(sound.loop.has_value());
        for (int c = 0; c < expected; ++c)
            EXPECT_FLOAT_EQ(sound.audio.getSample(c, 50), 0.3f + 0.1f * (float)c);
    }
}

TEST(SampleExport, WithoutAUsableLoopTheTrimmedSampleGoesOutWhole)
{
    const auto sample = marked(1, 100, 0.0f, 0.001f);
    const auto loop = marked(1, 40, 0.3f, 0.001f);
    const struct
    {
        const char* name;
        juce::AudioBuffer<float> loop;
        int loopStart, loopLength;
    } cases[] = {
        {"no loop", {}, 0, 0},
        {"no length", loop, 50, 0},
        {"a buffer shorter than its length", marked(1, 20, 0.3f, 0.001f), 50, 40},
        {"a start past the sample", loop, 101, 40},
        {"a start before it", loop, -1, 40},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto sound =
            SampleExport::layLoopIn(sample, 8000.0, 10, c.loop, c.loopStart, c.loopLength, 110.0f);
        EXPECT_FALSE(sound.loop.has_value());
        ASSERT_EQ(sound.audio.getNumSamples(), 90); // from the trimmed start to the last frame
        EXPECT_EQ(sound.audio.getSample(0, 0), sample.getSample(0, 10));
        EXPECT_EQ(sound.audio.getSample(0, 89), sample.getSample(0, 99));
        EXPECT_NEAR(*sound.rootNote, 45.0, 1e-9);
    }

    // A start past the end keeps at least the last frame; no frames at all give nothing to write.
    EXPECT_EQ(SampleExport::layLoopIn(sample, 8000.0, 500, {}, 0, 0, 0.0f).audio.getNumSamples(), 1);
    EXPECT_EQ(SampleExport::layLoopIn(juce::AudioBuffer<float>(1, 1), 8000.0, 0, {}, 0, 0, 0.0f)
                  .audio.getNumSamples(),
              0);
}

// A decaying note exported from the instrument and read back chunk by chunk: the loop points are
// the instrument's, the root is the note's, the seam is continuous, a plain sampler looping the
// file plays what the instrument plays, and the file loaded again plays the same pitch.
TEST(SampleExport, AnExportedNotePlaysInAPlainSamplerAsInTheInstrument)
{
    const double rate = 44100.0, frequency = 207.0; // G#3 - 5.7 cents
    TempFolder temp;
    const auto source = temp.get().getChildFile("Low Reed.wav");
    ASSERT_TRUE(writeAudioFile(source, decayingTone(frequency, rate, 2.5, 0.3), rate));

    Harness h(rate, 512);
    auto& p = h.processor();
    p.loadSampleFile(source);
    ASSERT_EQ(p.sampleName, "Low Reed");
    ASSERT_GT(p.loopLength, 0);
    ASSERT_GT(p.sampleStart, 0);

    const auto exported = temp.get().getChildFile("exported.wav");
    ASSERT_EQ(p.exportSampleWithLoop(exported), TromboxelAudioProcessor::ExportOutcome::withLoop);
    const auto wav = readWavChunks(exported);
    ASSERT_TRUE(wav.has_value());
    ASSERT_TRUE(wav->smpl.has_value());
    ASSERT_EQ(wav->smpl->loops.size(), 1u);
    EXPECT_EQ(wav->channels, 2);
    EXPECT_EQ(wav->sampleRate, 44100u);

    // The loop points: the instrument's loop, counted from the trimmed start.
    const auto& loop = wav->smpl->loops[0];
    EXPECT_EQ((int)loop.start, p.loopStart - p.sampleStart);
    EXPECT_EQ((int)(loop.end - loop.start) + 1, p.loopLength);
    for (int k = 0; k < p.loopLength; k += 97)
        EXPECT_NEAR(wav->audio.getSample(0, (int)loop.start + k), p.loopBuffer.getSample(0, k),
                    1.5 * quantum);

    // The root: the note's own pitch, within a cent.
    const double note = 69.0 + 12.0 * std::log2(frequency / 440.0);
    EXPECT_EQ(wav->smpl->unityNote, 55u);
    EXPECT_NEAR(wav->smpl->rootNote(), note, 0.01);

    // The seam: the step from the loop's last frame to its first is no larger than the steps the
    // note takes anyway within 10 ms of it.
    for (int c = 0; c < 2; ++c)
    {
        const auto* x = wav->audio.getReadPointer(c);
        const int start = (int)loop.start, end = (int)loop.end, reach = (int)(0.01 * rate);
        float largest = 0.0f;
        for (int i = end - reach; i < end; ++i)
            largest = std::max(largest, std::abs(x[i + 1] - x[i]));
        for (int i = start; i < start + reach; ++i)
            largest = std::max(largest, std::abs(x[i + 1] - x[i]));
        EXPECT_LE(std::abs(x[start] - x[end]), largest) << "channel " << c;
    }

    // A plain sampler playing the file at its own pitch (its unity note) against the instrument
    // playing C3, where the sample sounds at its own pitch: three passes of the loop, sample for
    // sample, once the 1 ms attack is over.
    const int frames = (int)loop.start + 3 * p.loopLength;
    const auto played = heldNote(h, 48, frames);
    double worst = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = (int)(0.002 * rate); i < frames; ++i)
            worst = std::max(worst, (double)std::abs(played.getSample(c, i) - plainSamplerAt(*wav, c, i)));
    EXPECT_LE(worst, 1.5 * quantum);

    // The file loaded again: the same pitch, detected and heard.
    Harness again(rate, 512);
    again.processor().loadSampleFile(exported);
    ASSERT_EQ(again.processor().sampleName, "exported");
    EXPECT_NEAR(Signal::cents(again.processor().detectedPitch.load(), p.detectedPitch.load()), 0.0, 1.0);
    const auto replayed = heldNote(again, 48, frames);
    const int from = (int)loop.start, count = 2 * p.loopLength;
    EXPECT_NEAR(Signal::cents(Signal::measureFrequency(replayed.getReadPointer(0) + from, count, rate),
                              Signal::measureFrequency(played.getReadPointer(0) + from, count, rate)),
                0.0, 1.0);
    EXPECT_NEAR(
        Signal::cents(Signal::measureFrequency(played.getReadPointer(0) + from, count, rate), frequency), 0.0,
        1.0);
}

TEST(SampleExport, ASampleWithoutALoopIsExportedWithoutOneAndAFailedWriteWritesNothing)
{
    const double rate = 48000.0;
    TempFolder temp;
    const auto source = temp.get().getChildFile("blip.wav");
    ASSERT_TRUE(writeAudioFile(source, harmonicTone(440.0, rate, 12000, 1), rate)); // 0.25 s: no loop

    Harness h(rate, 512);
    auto& p = h.processor();
    p.loadSampleFile(source);
    ASSERT_EQ(p.loopLength, 0);

    const auto exported = temp.get().getChildFile("blip-export.wav");
    ASSERT_EQ(p.exportSampleWithLoop(exported), TromboxelAudioProcessor::ExportOutcome::withoutLoop);
    const auto wav = readWavChunks(exported);
    ASSERT_TRUE(wav.has_value());
    EXPECT_EQ(wav->channels, 1);
    EXPECT_EQ(wav->audio.getNumSamples(), 12000 - p.sampleStart);
    // The root still travels; there is no loop to play.
    ASSERT_TRUE(wav->smpl.has_value());
    EXPECT_TRUE(wav->smpl->loops.empty());
    EXPECT_NEAR(wav->smpl->rootNote(), 69.0, 0.02);

    const auto nowhere = temp.get().getChildFile("no-such-folder/out.wav");
    EXPECT_EQ(p.exportSampleWithLoop(nowhere), TromboxelAudioProcessor::ExportOutcome::failed);
    EXPECT_FALSE(nowhere.exists());
}
