// The offline renderer's MIDI work, read and merge and then laid into blocks, as the number of
// notes grows: it must grow linearly.

#include "render/RenderMidi.h"

#include <benchmark/benchmark.h>

namespace
{
// A Standard MIDI File of `notes` notes cycling over four octaves, 480 ticks per quarter; with
// `apart` ticks between note starts (0 puts them all on one instant, as a chord).
juce::MemoryBlock midiFileOfNotes(int notes, int apart)
{
    juce::MidiMessageSequence track;
    for (int i = 0; i < notes; ++i)
    {
        const int note = 36 + i % 48;
        track.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), (double)i * apart);
        if (apart > 0)
            track.addEvent(juce::MidiMessage::noteOff(1, note), (double)i * apart + apart / 2.0);
    }
    juce::MidiFile file;
    file.setTicksPerQuarterNote(480);
    file.addTrack(track);
    juce::MemoryBlock bytes;
    juce::MemoryOutputStream out(bytes, false);
    file.writeTo(out);
    out.flush();
    return bytes;
}

void renderMidi(benchmark::State& state, int apart)
{
    const auto notes = (int)state.range(0);
    const auto bytes = midiFileOfNotes(notes, apart);
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;
    RenderMidi::BlockEvents blockEvents;
    juce::MidiBuffer block;

    for (auto _ : state)
    {
        juce::MemoryInputStream in(bytes, false);
        juce::MidiMessageSequence sequence;
        juce::String error;
        if (!RenderMidi::read(in, sequence, error))
            state.SkipWithError(error.toRawUTF8());

        // Every event into the block holding it, as the render loop does.
        juce::int64 blockStart = -1;
        for (const auto* holder : sequence)
        {
            const auto frame = RenderMidi::frameOf(holder->message.getTimeStamp(), rate);
            if (frame >= blockStart + blockSize)
            {
                block.clear();
                blockStart = frame - frame % blockSize;
            }
            blockEvents.add(block, holder->message, (int)(frame - blockStart));
        }
        benchmark::DoNotOptimize(block.data.getRawDataPointer());
    }
    state.SetComplexityN(notes);
    state.counters["notes"] = notes;
}

// What the renderer did before, for comparison: the framework's reading, matching, conversion and
// merging, and MidiBuffer::addEvent, each of which walks what is already there.
void BM_RenderMidi_ChordThroughFramework(benchmark::State& state)
{
    const auto notes = (int)state.range(0);
    const auto bytes = midiFileOfNotes(notes, 0);
    juce::MidiBuffer block;

    for (auto _ : state)
    {
        juce::MemoryInputStream in(bytes, false);
        juce::MidiFile file;
        file.readFrom(in);
        file.convertTimestampTicksToSeconds();
        juce::MidiMessageSequence sequence;
        for (int t = 0; t < file.getNumTracks(); ++t)
            sequence.addSequence(*file.getTrack(t), 0.0);
        block.clear();
        for (const auto* holder : sequence)
            block.addEvent(holder->message, 0);
        benchmark::DoNotOptimize(block.data.getRawDataPointer());
    }
    state.SetComplexityN(notes);
    state.counters["notes"] = notes;
}

void BM_RenderMidi_Chord(benchmark::State& state)
{
    renderMidi(state, 0);
}

void BM_RenderMidi_Sequence(benchmark::State& state)
{
    renderMidi(state, 60);
}
} // namespace

BENCHMARK(BM_RenderMidi_ChordThroughFramework)
    ->RangeMultiplier(2)
    ->Range(5000, 20000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMidi_Chord)
    ->RangeMultiplier(2)
    ->Range(5000, 40000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RenderMidi_Sequence)
    ->RangeMultiplier(2)
    ->Range(5000, 40000)
    ->Complexity()
    ->Unit(benchmark::kMillisecond);
