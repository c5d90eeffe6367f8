// What the standalone's autosave costs with the largest sample a state embeds (30 s of stereo
// noise at 48 kHz, which FLAC hardly shrinks): on the message thread per write, and on the writer
// thread per settings file.

#include "PluginProcessor.h"
#include "standalone/Autosave.h"
#include "standalone/SettingsStore.h"
#include "state/SampleCodec.h"

#include <benchmark/benchmark.h>

namespace
{
std::unique_ptr<TromboxelAudioProcessor> withLongNoise()
{
    auto p = std::make_unique<TromboxelAudioProcessor>();
    juce::AudioBuffer<float> noise(2, 30 * 48000 + 1);
    juce::Random random(5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample(c, i, random.nextFloat() * 0.6f - 0.3f);
    p->loadSampleFromMemory(SampleCodec::encodeFlac(noise, 48000.0), "noise");
    return p;
}

juce::File benchFile()
{
    return juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("tromboxel-bench.settings");
}

// One autosave check that writes, as the message thread runs it after a fader moved: the
// fingerprint, the state (the sample's encoding cached) and the hand-over to the writer thread.
void BM_Autosave_CheckThatWrites(benchmark::State& state)
{
    auto p = withLongNoise();
    SettingsStore store(benchFile());
    Autosave autosave(store, [&] { return p.get(); });
    auto* release = p->parameters.getParameter("release");
    double now = 0.0;
    autosave.markWritten(now);
    juce::MemoryBlock first;
    p->getStateInformation(first); // encodes the sample once, as the first save after a load does

    for (auto _ : state)
    {
        state.PauseTiming();
        store.waitForBackgroundWrites();
        release->setValueNotifyingHost(release->getValue() > 0.5f ? 0.25f : 0.75f);
        now += 2.0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(autosave.check(now));
    }
    store.waitForBackgroundWrites();
    state.counters["state MB"] = (double)first.getSize() / 1.0e6;
    benchFile().deleteFile();
}

// The writer thread's part: the state's text for the settings, the document, the file written
// and moved over the old one.
void BM_Autosave_WriteSettingsFile(benchmark::State& state)
{
    auto p = withLongNoise();
    juce::MemoryBlock block;
    p->getStateInformation(block);
    juce::StringPairArray properties;
    properties.set("audioSetup", "<DEVICESETUP deviceType=\"ALSA\" audioDeviceRate=\"48000.0\"/>");
    properties.set("windowX", "100");

    for (auto _ : state)
    {
        properties.set(SettingsStore::pluginStateKey, block.toBase64Encoding());
        benchmark::DoNotOptimize(SettingsStore::write(benchFile(), properties));
    }
    state.counters["file MB"] = (double)benchFile().getSize() / 1.0e6;
    benchFile().deleteFile();
}
} // namespace

BENCHMARK(BM_Autosave_CheckThatWrites)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Autosave_WriteSettingsFile)->Unit(benchmark::kMillisecond);
