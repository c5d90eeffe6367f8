/*
 * Times the effect units one at a time, outside the full processor. Each benchmark prepares its
 * unit once, then hands runUnit a lambda that processes one block in place. runUnit owns the timed
 * loop: it refills a working buffer with the same noise, calls the lambda and reports the rate at
 * the end. No unit is reset between iterations, so its internal state carries on from block to
 * block.
 */
#include "BenchSupport.h"
#include "PluginProcessor.h"
#include "dsp/ReverbSettings.h"

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// The fixed seed repeats the same noise on every run, so figures stay comparable. Samples run from
// -0.3 (random value 0) to just under 0.3.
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
    juce::ScopedNoDenormals noDenormals;
    const auto input = noiseBlock();
    juce::AudioBuffer<float> buffer(2, blockSize);
    for (auto _ : state)
    {
        // The units work in place, so without this copy each would process its own last output.
        // The copy is timed too, and adds a little to every figure.
        buffer.makeCopyOf(input, true);
        step(buffer);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }
    // One iteration is 512 / 48000 s, about 10.7 ms of audio, so a block taking 0.1 ms reads as
    // roughly 107 times real time.
    reportAudioRate(state, blockSize, rate);
}

void BM_Unit_FlangerDoubler(benchmark::State& state)
{
    FlangerDoubler unit;
    unit.prepare(rate);
    FlangerDoubler::Settings settings;
    runUnit(state, [&](auto& b) { unit.process(b, settings); });
}

void BM_Unit_Delay(benchmark::State& state)
{
    PixelDelay unit;
    unit.prepare(rate);
    PixelDelay::Settings settings;
    runUnit(state, [&](auto& b) { unit.process(b, settings, 120.0); });
}

void BM_Unit_Reverb(benchmark::State& state)
{
    juce::Reverb unit;
    unit.setSampleRate(rate);
    runUnit(state,
            [&](auto& b)
            {
                // Set on every block, so the cost of working out the parameters is part of the
                // figure.
                unit.setParameters(reverbParameters(60.0f, 50.0f, 20.0f));
                unit.processStereo(b.getWritePointer(0), b.getWritePointer(1), b.getNumSamples());
            });
}

void BM_Unit_Wobble(benchmark::State& state)
{
    Wobble unit;
    unit.prepare(rate);
    Wobble::Settings settings;
    runUnit(state, [&](auto& b) { unit.process(b, settings, 120.0); });
}

void BM_Unit_Saturation(benchmark::State& state)
{
    Saturation unit;
    unit.prepare(rate);
    runUnit(state,
            [&](auto& b)
            {
                unit.setParams(6.0f, 0.0f, 1.0f);
                unit.process(b);
            });
}

void BM_Unit_Smash(benchmark::State& state)
{
    MultibandComp unit;
    unit.prepare({rate, (juce::uint32)blockSize, 2});
    runUnit(state, [&](auto& b) { unit.process(b); });
}

void BM_Unit_Cutoff(benchmark::State& state)
{
    juce::dsp::LadderFilter<float> unit;
    unit.prepare({rate, (juce::uint32)blockSize, 2});
    unit.setMode(juce::dsp::LadderFilterMode::LPF24);
    // Worked out once before the loop, so only the three setters and the filter are timed.
    const auto settings = OutputStage::cutoffSettings(100.0f, rate);
    runUnit(state,
            [&](auto& b)
            {
                unit.setCutoffFrequencyHz(settings.cornerHz);
                unit.setResonance(settings.resonance);
                unit.setDrive(settings.drive);
                juce::dsp::AudioBlock<float> block(b);
                unit.process(juce::dsp::ProcessContextReplacing<float>(block));
            });
}

void BM_Unit_Preamp(benchmark::State& state)
{
    Neve1073 unit;
    unit.prepare(rate, blockSize);
    runUnit(state,
            [&](auto& b)
            {
                unit.setTargets(0.35f);
                unit.process(b, blockSize);
            });
}

void BM_Unit_Limiter(benchmark::State& state)
{
    OutputStage::Limiter unit;
    unit.prepare(rate);
    runUnit(state, [&](auto& b) { unit.process(b.getWritePointer(0), b.getWritePointer(1), blockSize); });
}
} // namespace

BENCHMARK(BM_Unit_FlangerDoubler);
BENCHMARK(BM_Unit_Delay);
BENCHMARK(BM_Unit_Reverb);
BENCHMARK(BM_Unit_Wobble);
BENCHMARK(BM_Unit_Saturation);
BENCHMARK(BM_Unit_Smash);
BENCHMARK(BM_Unit_Cutoff);
BENCHMARK(BM_Unit_Preamp);
BENCHMARK(BM_Unit_Limiter);
