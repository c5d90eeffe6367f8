// Sixteen voices held in the loop, rendered by today's renderer and by the span-by-span one.

#include "BenchSupport.h"
#include "VoiceRender.h"
#include "reference/Voices.h"

#include <array>
#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// One benchmark body serves both renderers: the flag is a compile-time constant, so no branch on
// it runs in the timed loop.
template <bool today>
void BM_Voices(benchmark::State& state)
{
    const int numVoices = (int)state.range(0);
    // The buffers hold one frame more than their nominal length. For the loop, j = loopLength ends
    // exactly 30 sine cycles, so that extra frame repeats frame 0 up to rounding and the wrap has
    // no jump.
    constexpr int frames = 48000, loopStart = 12000, loopLength = 9000;
    juce::AudioBuffer<float> sample(2, frames + 1), loop(2, loopLength + 1);
    for (int c = 0; c < 2; ++c)
    {
        for (int i = 0; i <= frames; ++i)
            sample.setSample(c, i, (float)(0.5 * std::sin(0.02 * (c + 1) * i)));
        for (int j = 0; j <= loopLength; ++j)
            loop.setSample(
                c, j, (float)(0.5 * std::sin(2.0 * juce::MathConstants<double>::pi * 30.0 * j / loopLength)));
    }

    VoiceSource source;
    source.sampleL = sample.getReadPointer(0);
    source.sampleR = sample.getReadPointer(1);
    source.sourceLength = sample.getNumSamples();
    source.loopMode = true;
    source.loopL = loop.getReadPointer(0);
    source.loopR = loop.getReadPointer(1);
    source.loopStart = loopStart;
    source.loopLength = loopLength;
    // A 44.1 kHz source on a 48 kHz output: 0.91875 source frames per output frame before any
    // pitch change.
    source.ratio = 44100.0 / rate;

    // The array is fixed at 16, so the benchmark's Arg must not exceed it.
    std::array<SamplerVoiceState, 16> voices;
    for (int v = 0; v < numVoices; ++v)
    {
        auto& voice = voices[(size_t)v];
        voice.envelope.setSampleRate(rate);
        // Sustain is 1.0 and no noteOff follows, so the envelope stays at full level after its
        // attack.
        voice.envelope.setParameters({0.005f, 0.1f, 1.0f, 0.2f});
        voice.envelope.noteOn();
        voice.active = true;
        voice.currentNote = voice.targetNote = (float)(48 + v);
        // Staggered starts, 0 to 1500 for sixteen voices, all ahead of loopStart.
        voice.position = 100.0 * v;
    }

    juce::AudioBuffer<float> out(2, blockSize);
    for (auto _ : state)
    {
        out.clear();
        for (int v = 0; v < numVoices; ++v)
        {
            if constexpr (today)
                reference::renderVoice(voices[(size_t)v], source, out.getWritePointer(0),
                                       out.getWritePointer(1), blockSize);
            else
                renderVoice(voices[(size_t)v], source, out.getWritePointer(0), out.getWritePointer(1),
                            blockSize);
        }
        // Makes the output count as used, so the rendering cannot be optimised away.
        benchmark::DoNotOptimize(out.getReadPointer(0));
    }
    reportAudioRate(state, blockSize, rate);
}
} // namespace

BENCHMARK_TEMPLATE(BM_Voices, true)->Name("Voices/today")->Arg(16);
BENCHMARK_TEMPLATE(BM_Voices, false)->Name("Voices/new")->Arg(16);
