#include "PluginProcessor.h"

#include <benchmark/benchmark.h>

namespace
{
// A processor holding thirty seconds of stereo audio at 48 kHz.
std::unique_ptr<TromboxelAudioProcessor> withLongSample()
{
    auto p = std::make_unique<TromboxelAudioProcessor>();
    juce::AudioBuffer<float> audio(2, 30 * 48000);
    const double w = 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0;
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        audio.setSample(0, i, (float)(0.3 * std::sin(w * i) * std::exp(-0.05 * i / 48000.0)));
        audio.setSample(1, i, (float)(0.2 * std::sin(1.01 * w * i)));
    }
    juce::MemoryBlock flac;
    juce::FlacAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(new juce::MemoryOutputStream(flac, false), 48000.0, 2, 24, {}, 5));
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    writer.reset();
    p->loadSampleFromMemory(flac, "long");
    return p;
}

// The first save after a new sample encodes it (FLAC, cipher, text).
void BM_State_SaveEncoding(benchmark::State& state)
{
    auto p = withLongSample();
    for (auto _ : state)
    {
        state.PauseTiming();
        p->loadSampleFromMemory(juce::MemoryBlock(), "none"); // fails: the sample stays
        // A new generation of the same audio forces a fresh encoding.
        {
            const juce::ScopedLock lock(p->sampleLock);
            ++p->sampleGeneration;
        }
        state.ResumeTiming();
        juce::MemoryBlock block;
        p->getStateInformation(block);
        benchmark::DoNotOptimize(block.getData());
    }
}

// Later saves of the same sample take the cached text.
void BM_State_SaveCached(benchmark::State& state)
{
    auto p = withLongSample();
    juce::MemoryBlock block;
    p->getStateInformation(block);
    for (auto _ : state)
    {
        juce::MemoryBlock again;
        p->getStateInformation(again);
        benchmark::DoNotOptimize(again.getData());
    }
    state.counters["state MB"] = (double)block.getSize() / 1.0e6;
}

// What a cached save is compared with: copying the embedded text once.
void BM_State_CopyEmbeddedText(benchmark::State& state)
{
    auto p = withLongSample();
    juce::MemoryBlock block;
    p->getStateInformation(block);
    const auto text =
        juce::String::fromUTF8(static_cast<const char*>(block.getData()) + 8, (int)block.getSize() - 9);
    for (auto _ : state)
    {
        juce::String copy(text.toRawUTF8(), text.getNumBytesAsUTF8());
        benchmark::DoNotOptimize(copy.getCharPointer().getAddress());
    }
}

void BM_State_Restore(benchmark::State& state)
{
    auto p = withLongSample();
    juce::MemoryBlock block;
    p->getStateInformation(block);
    TromboxelAudioProcessor target;
    for (auto _ : state)
        target.setStateInformation(block.getData(), (int)block.getSize());
}
} // namespace

BENCHMARK(BM_State_SaveEncoding)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_State_SaveCached)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_State_CopyEmbeddedText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_State_Restore)->Unit(benchmark::kMillisecond);
