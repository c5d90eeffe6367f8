/*
 * Times whole 512-frame blocks of the instrument with 1 or 16 held notes and the effects off or
 * on. One group of benchmarks calls the processor's own processBlock; the other sends the same
 * notes through referencechain::Chain, built once with today's units and once with the
 * instrument's. Both set the same parameters, prepare the processor, start the notes and run ten
 * untimed blocks before measuring. The set-up and the retrigger pattern are written out in both
 * functions and must stay alike for their figures to be comparable.
 */
#include "BenchSupport.h"
#include "PluginProcessor.h"
#include "support/ReferenceChain.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Takes the value in the parameter's own range and converts it to the 0 to 1 that
// setValueNotifyingHost expects. The id must name an existing parameter, since the pointer is used
// unchecked.
void setParam(TromboxelAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// The built-in sound on `voices` notes, retriggered every second so every voice sounds for the
// whole run (Infinite Loop is on too); the effect slots are either all off or all on.
void processBlockWithVoices(benchmark::State& state, bool effects)
{
    const int numVoices = (int)state.range(0);
    TromboxelAudioProcessor p;
    setParam(p, "infLoop", 1.0f);
    setParam(p, "sustain", 100.0f);
    setParam(p, "release", 1.0f);
    setParam(p, "allFx", effects ? 1.0f : 0.0f);
    // prepareToPlay does not itself store the rate and block size in the processor; this call
    // does, so getSampleRate() and getBlockSize() already answer correctly during preparation.
    p.setRateAndBufferSizeDetails(rate, blockSize);
    p.prepareToPlay(rate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer noteOns, noteOffs, none;
    // Consecutive semitones from note 48, so 16 voices cover 48 to 63 and no two share a note.
    for (int n = 0; n < numVoices; ++n)
    {
        noteOns.addEvent(juce::MidiMessage::noteOn(1, 48 + n, (juce::uint8)100), 0);
        noteOffs.addEvent(juce::MidiMessage::noteOff(1, 48 + n), 0);
    }
    p.processBlock(buffer, noteOns);

    // Let the slot fades settle so the measured blocks are steady.
    for (int i = 0; i < 10; ++i)
        p.processBlock(buffer, none);

    int block = 0;
    for (auto _ : state)
    {
        ++block;
        // 94 blocks of 512 frames last about 1.003 s. Block 94 sends the note-offs and block 95
        // (95 % 94 == 1) the note-ons, so the two never share a block. The reference avoids
        // copying MIDI data in the timed loop; the buffers are reused throughout, so processing
        // must leave their events in place.
        auto& midi = block % 94 == 0 ? noteOffs : (block % 94 == 1 ? noteOns : none);
        p.processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

    reportAudioRate(state, blockSize, rate);
}

// The same notes through the copy of the block pipeline (tests/support/ReferenceChain.h), with the
// instrument's units and voices or with today's, so the whole block is timed both ways in one run.
template <typename Units>
void wholeBlock(benchmark::State& state, bool effects)
{
    const int numVoices = (int)state.range(0);
    TromboxelAudioProcessor p;
    setParam(p, "infLoop", 1.0f);
    setParam(p, "sustain", 100.0f);
    setParam(p, "release", 1.0f);
    setParam(p, "allFx", effects ? 1.0f : 0.0f);
    p.setRateAndBufferSizeDetails(rate, blockSize);
    p.prepareToPlay(rate, blockSize);
    // Built after the parameters are set and the processor is prepared, and declared after p, so
    // it is destroyed before the processor it was given.
    referencechain::Chain<Units> chain(p, rate, blockSize);

    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer noteOns, noteOffs, none;
    for (int n = 0; n < numVoices; ++n)
    {
        noteOns.addEvent(juce::MidiMessage::noteOn(1, 48 + n, (juce::uint8)100), 0);
        noteOffs.addEvent(juce::MidiMessage::noteOff(1, 48 + n), 0);
    }
    chain.process(buffer, noteOns);
    for (int i = 0; i < 10; ++i)
        chain.process(buffer, none);

    int block = 0;
    for (auto _ : state)
    {
        ++block;
        // Same pattern as in processBlockWithVoices: note-offs on every 94th block, note-ons on
        // the one after.
        auto& midi = block % 94 == 0 ? noteOffs : (block % 94 == 1 ? noteOns : none);
        chain.process(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    reportAudioRate(state, blockSize, rate);
}

template <typename Units>
void BM_Block_EffectsOff(benchmark::State& state)
{
    wholeBlock<Units>(state, false);
}

template <typename Units>
void BM_Block_EffectsOn(benchmark::State& state)
{
    wholeBlock<Units>(state, true);
}

void BM_ProcessBlock_EffectsOff(benchmark::State& state)
{
    processBlockWithVoices(state, false);
}

void BM_ProcessBlock_EffectsOn(benchmark::State& state)
{
    processBlockWithVoices(state, true);
}
} // namespace

// These names hold neither "/today" nor "/new", so they appear in the console report but not in
// the side-by-side table.
BENCHMARK(BM_ProcessBlock_EffectsOff)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessBlock_EffectsOn)->Arg(1)->Arg(16)->Unit(benchmark::kMicrosecond);
// Google Benchmark appends the argument to the name, giving "Block_EffectsOff/today/16". With the
// side cut out, the key is "Block_EffectsOff/16", so each voice count gets its own row.
BENCHMARK_TEMPLATE(BM_Block_EffectsOff, referencechain::TodaysUnits)
    ->Name("Block_EffectsOff/today")
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Block_EffectsOff, referencechain::InstrumentUnits)
    ->Name("Block_EffectsOff/new")
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Block_EffectsOn, referencechain::TodaysUnits)
    ->Name("Block_EffectsOn/today")
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Block_EffectsOn, referencechain::InstrumentUnits)
    ->Name("Block_EffectsOn/new")
    ->Arg(1)
    ->Arg(16)
    ->Unit(benchmark::kMicrosecond);
