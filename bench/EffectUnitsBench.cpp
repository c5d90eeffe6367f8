// Each unit and stage beside today's implementation of it (kept with the tests), on the same input.

#include "BenchSupport.h"
#include "dsp/BlockReverb.h"
#include "dsp/CutoffLadder.h"
#include "dsp/FlangerDoubler.h"
#include "dsp/MultibandComp.h"
#include "dsp/Neve1073.h"
#include "dsp/OutputStage.h"
#include "dsp/PixelDelay.h"
#include "dsp/ReverbSettings.h"
#include "dsp/Saturation.h"
#include "dsp/Wobble.h"
#include "reference/FlangerDoubler.h"
#include "reference/MultibandComp.h"
#include "reference/Neve1073.h"
#include "reference/OutputStage.h"
#include "reference/PixelDelay.h"
#include "reference/Saturation.h"
#include "reference/Wobble.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The fixed seed gives the same samples on every call, each within -0.3 to 0.3, so both sides of a
// today/new pair process identical input.
juce::AudioBuffer<float> noiseBlock()
{
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::Random random(1);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample(c, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));
    return buffer;
}

// Runs one unit's block step on stereo blocks, refreshing the input each time so no unit settles
// into silence or denormals.
template <typename Step>
void runUnit(benchmark::State& state, Step&& step)
{
    // Flushes denormals to zero on this thread until the function returns, so a decaying filter or
    // delay tail cannot slow the timed blocks.
    juce::ScopedNoDenormals noDenormals;
    const auto input = noiseBlock();
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (auto _ : state)
    {
        // The copy is timed along with the step. Both sides of a pair pay for it, which pulls
        // their ratio slightly towards 1. Passing true keeps the existing allocation, so no
        // iteration allocates here.
        buffer.makeCopyOf(input, true);
        step(buffer);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    // One iteration is one block of 512 frames. If it takes 51.2 us, the report shows 100n s/frame
    // and about 208 x realtime (10.67 ms of audio in 51.2 us).
    reportAudioRate(state, blockSize, rate);
}

// Unit::Settings resolves to the type nested in whichever implementation is timed, so each side
// runs on its own default settings. The unit is built once per run and carries its state from
// block to block.
template <typename Unit>
void BM_FlangerDoubler(benchmark::State& state)
{
    Unit unit;
    unit.prepare(rate);
    typename Unit::Settings settings;
    runUnit(state, [&](auto& b) { unit.process(b, settings); });
}

template <typename Unit>
void BM_Delay(benchmark::State& state)
{
    Unit unit;
    unit.prepare(rate);
    typename Unit::Settings settings;
    runUnit(state, [&](auto& b) { unit.process(b, settings, 120.0); });
}

// The parameters are computed and set again before every block, so that work is part of the figure
// on both sides.
template <typename Unit>
void BM_Reverb(benchmark::State& state)
{
    Unit unit;
    unit.setSampleRate(rate);
    runUnit(state,
            [&](auto& b)
            {
                unit.setParameters(reverbParameters(60.0f, 50.0f, 20.0f));
                unit.processStereo(b.getWritePointer(0), b.getWritePointer(1), b.getNumSamples());
            });
}

template <typename Unit>
void BM_Wobble(benchmark::State& state)
{
    Unit unit;
    unit.prepare(rate);
    typename Unit::Settings settings;
    runUnit(state, [&](auto& b) { unit.process(b, settings, 120.0); });
}

// setParams sits inside the step, so its per-block cost is measured together with the processing.
template <typename Unit>
void BM_Saturation(benchmark::State& state)
{
    Unit unit;
    unit.prepare(rate);
    runUnit(state,
            [&](auto& b)
            {
                unit.setParams(6.0f, 0.0f, 1.0f);
                unit.process(b);
            });
}

template <typename Unit>
void BM_Smash(benchmark::State& state)
{
    Unit unit;
    unit.prepare({rate, (juce::uint32)blockSize, 2});
    runUnit(state, [&](auto& b) { unit.process(b); });
}

template <typename Unit>
void BM_Cutoff(benchmark::State& state)
{
    Unit unit;
    unit.prepare({rate, (juce::uint32)blockSize, 2});
    // JUCE's ladder starts as a 12 dB low-pass and has to be switched to 24 dB. The test is made
    // at compile time, so CutoffLadder needs no setMode.
    if constexpr (std::is_same_v<Unit, juce::dsp::LadderFilter<float>>)
        unit.setMode(juce::dsp::LadderFilterMode::LPF24);
    // Computed once, outside the timing, by the function OutputStage provides; the loop measures
    // just the setters and the filtering.
    const auto settings = OutputStage::cutoffSettings(100.0f, rate);
    runUnit(state,
            [&](auto& b)
            {
                unit.setCutoffFrequencyHz(settings.cornerHz);
                unit.setResonance(settings.resonance);
                unit.setDrive(settings.drive);
                // The block refers to the buffer's own memory, so the replacing context leaves the
                // filtered signal in b.
                juce::dsp::AudioBlock<float> block(b);
                unit.process(juce::dsp::ProcessContextReplacing<float>(block));
            });
}

template <typename Unit>
void BM_Preamp(benchmark::State& state)
{
    Unit unit;
    unit.prepare(rate, blockSize);
    runUnit(state,
            [&](auto& b)
            {
                unit.setTargets(0.35f);
                unit.process(b, blockSize);
            });
}

template <typename Unit>
void BM_Limiter(benchmark::State& state)
{
    Unit unit;
    unit.prepare(rate);
    runUnit(state, [&](auto& b) { unit.process(b.getWritePointer(0), b.getWritePointer(1), blockSize); });
}
} // namespace

// The reporter in BenchMain.cpp cuts "/today" or "/new" out of a name and pairs the figures under
// what is left: both lines here become "Unit_Smash". The rest of the two names must match exactly,
// and a pair is printed only if both sides ran.
BENCHMARK_TEMPLATE(BM_Smash, reference::MultibandComp)->Name("Unit_Smash/today");
BENCHMARK_TEMPLATE(BM_Smash, MultibandComp)->Name("Unit_Smash/new");
// For the reverb and the cutoff, the "today" side is JUCE's own class instead of one from the
// reference namespace.
BENCHMARK_TEMPLATE(BM_Reverb, juce::Reverb)->Name("Unit_Reverb/today");
BENCHMARK_TEMPLATE(BM_Reverb, BlockReverb)->Name("Unit_Reverb/new");
BENCHMARK_TEMPLATE(BM_FlangerDoubler, reference::FlangerDoubler)->Name("Unit_FlangerDoubler/today");
BENCHMARK_TEMPLATE(BM_FlangerDoubler, FlangerDoubler)->Name("Unit_FlangerDoubler/new");
BENCHMARK_TEMPLATE(BM_Preamp, reference::Neve1073)->Name("Unit_Preamp/today");
BENCHMARK_TEMPLATE(BM_Preamp, Neve1073)->Name("Unit_Preamp/new");
BENCHMARK_TEMPLATE(BM_Cutoff, juce::dsp::LadderFilter<float>)->Name("Unit_Cutoff/today");
BENCHMARK_TEMPLATE(BM_Cutoff, CutoffLadder)->Name("Unit_Cutoff/new");
BENCHMARK_TEMPLATE(BM_Saturation, reference::Saturation)->Name("Unit_Saturation/today");
BENCHMARK_TEMPLATE(BM_Saturation, Saturation)->Name("Unit_Saturation/new");
BENCHMARK_TEMPLATE(BM_Wobble, reference::Wobble)->Name("Unit_Wobble/today");
BENCHMARK_TEMPLATE(BM_Wobble, Wobble)->Name("Unit_Wobble/new");
BENCHMARK_TEMPLATE(BM_Delay, reference::PixelDelay)->Name("Unit_Delay/today");
BENCHMARK_TEMPLATE(BM_Delay, PixelDelay)->Name("Unit_Delay/new");
BENCHMARK_TEMPLATE(BM_Limiter, reference::OutputStage::Limiter)->Name("Unit_Limiter/today");
BENCHMARK_TEMPLATE(BM_Limiter, OutputStage::Limiter)->Name("Unit_Limiter/new");
