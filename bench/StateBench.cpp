#include "PluginProcessor.h"
#include "state/SampleCodec.h"

#include <benchmark/benchmark.h>

namespace
{
// A processor holding thirty seconds of stereo audio at 48 kHz.
std::unique_ptr<TromboxelAudioProcessor> withLongSample()
{
    auto p = std::make_unique<TromboxelAudioProcessor>();
    constexpr int frames = 30 * 48000;
    juce::AudioBuffer<float> audio(2, frames + 1); // the last frame is the guard, not encoded
    audio.clear();
    const double w = 2.0 * juce::MathConstants<double>::pi * 220.0 / 48000.0;
    for (int i = 0; i < frames; ++i)
    {
        audio.setSample(0, i, (float)(0.3 * std::sin(w * i) * std::exp(-0.05 * i / 48000.0)));
        audio.setSample(1, i, (float)(0.2 * std::sin(1.01 * w * i)));
    }
    p->loadSampleFromMemory(SampleCodec::encodeFlac(audio, 48000.0), "long");
    return p;
}

// The first save after a new sample encodes it (FLAC, cipher, text).
void BM_State_SaveEncoding(benchmark::State& state)
{
    auto p = withLongSample();
    double lockSeconds = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        lockSeconds = std::max(lockSeconds, p->lastEmbedLockSeconds);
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
    // The longest the audio thread could have waited for the sample lock during a copy.
    state.counters["lock ms"] = 1000.0 * std::max(lockSeconds, p->lastEmbedLockSeconds);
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
