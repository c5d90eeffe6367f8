/*
 * Times what happens to a sample when it is loaded, on thirty seconds of synthetic stereo audio at
 * 48 kHz. One benchmark runs the complete load from a WAV file through the processor; the others
 * isolate the pitch estimate, the analysis before the loop, and the loop builder. The estimate and
 * the analysis run against both the reference code and the instrument's, chosen by a bool template
 * argument. The signals come from formulas and a fixed random seed, so every run and both sides
 * get the same input.
 */
#include "BenchSupport.h"
#include "PluginProcessor.h"
#include "dsp/InfiniteLoop.h"
#include "dsp/PitchEstimator.h"
#include "dsp/SampleAnalysis.h"
#include "reference/PitchEstimator.h"
#include "reference/SampleAnalysis.h"

#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int thirtySeconds = 30 * 48000;

// Thirty seconds of a slowly decaying stereo tone with harmonics and a little noise.
juce::AudioBuffer<float> longTone(bool withGuard)
{
    // The guard is one extra frame at the end. The loop below stops before it, so it keeps the
    // zero written by clear(); a new AudioBuffer's contents are otherwise undefined.
    juce::AudioBuffer<float> audio(2, thirtySeconds + (withGuard ? 1 : 0));
    audio.clear();
    juce::Random random(5);
    const double w = 2.0 * juce::MathConstants<double>::pi * 146.83 / rate;
    for (int i = 0; i < thirtySeconds; ++i)
    {
        // Falls from 1 to about 0.22 (e^-1.5) over the thirty seconds, so the tone is still well
        // above the noise at the end.
        const double env = std::exp(-0.05 * i / rate);
        const float x =
            (float)(0.4 * env * (std::sin(w * i) + 0.4 * std::sin(2 * w * i) + 0.2 * std::sin(3 * w * i)));
        // Each channel draws its own noise, within 0.001 either way, so the right channel is not
        // an exact scaled copy of the left.
        audio.setSample(0, i, x + 0.002f * (random.nextFloat() - 0.5f));
        audio.setSample(1, i, 0.8f * x + 0.002f * (random.nextFloat() - 0.5f));
    }
    return audio;
}

// Thirty seconds of two voices a few cents apart whose beating keeps changing the waveform: the
// loop builder finds no close match at its reference and searches its other starts too.
juce::AudioBuffer<float> longChorus()
{
    juce::AudioBuffer<float> audio(2, thirtySeconds + 1);
    audio.clear();
    const double w1 = 2.0 * juce::MathConstants<double>::pi * 98.0 / rate;
    // The second voice is about 0.7 Hz higher, so the fundamentals beat once in roughly 1.4 s and
    // the harmonics two and three times as fast. The waveform therefore differs from one stretch
    // to the next.
    const double w2 = 2.0 * juce::MathConstants<double>::pi * 98.0 * 1.0071 / rate;
    for (int i = 0; i < thirtySeconds; ++i)
    {
        const double a = std::sin(w1 * i) + 0.5 * std::sin(2 * w1 * i) + 0.3 * std::sin(3 * w1 * i);
        const double b =
            std::sin(w2 * i + 1.0) + 0.5 * std::sin(2 * w2 * i) + 0.3 * std::sin(3 * w2 * i + 2.0);
        // The channels weight the two voices in opposite ways, so the beating differs between left
        // and right. The peak stays below 0.65.
        audio.setSample(0, i, (float)(0.2 * (a + 0.8 * b)));
        audio.setSample(1, i, (float)(0.2 * (0.8 * a + b)));
    }
    return audio;
}

// Writes the file on the first call and returns the same path afterwards, so repeated runs of the
// benchmark do not generate it again.
const juce::File& longWav()
{
    static const juce::File file = []
    {
        auto f =
            juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("tromboxel-bench-30s.wav");
        // FileOutputStream appends to an existing file, so one left by an earlier run has to go
        // first.
        f.deleteFile();
        juce::WavAudioFormat wav;
        auto audio = longTone(false);
        // The writer takes over the stream. Its destruction at the end of the lambda completes the
        // WAV header and closes the file, before any caller gets the path.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(f), rate, 2, 24, {}, 0));
        writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
        return f;
    }();
    return file;
}

// From the file on disk to the sample installed: decode, repair, normalise, pitch, loop, install.
void BM_Sample_LoadThirtySecondWav(benchmark::State& state)
{
    TromboxelAudioProcessor p;
    // Fetched before the loop, so generating the file is not timed.
    const auto& file = longWav();
    double lockSeconds = 0.0;
    for (auto _ : state)
    {
        p.loadSampleFile(file);
        // Keeps the longest of all loads in this run, because a single long hold of the lock
        // matters more than the average.
        lockSeconds = std::max(lockSeconds, p.lastInstallLockSeconds);
    }
    state.counters["lock ms (max)"] = lockSeconds * 1000.0;
}

// The estimator's cost hardly depends on the audio: every long sample is the worst case, a
// full 16384-sample window searched over lags 24 to 1920.
template <bool today>
void BM_Sample_EstimatePitch(benchmark::State& state)
{
    // The tone's period is about 327 samples (48000 / 146.83), inside the range of lags searched.
    const auto audio = longTone(true);
    for (auto _ : state)
    {
        if constexpr (today)
            benchmark::DoNotOptimize(reference::PitchEstimator::estimate(audio, rate));
        else
            benchmark::DoNotOptimize(PitchEstimator::estimate(audio, rate));
    }
}

// Everything a load does to the decoded thirty seconds before the loop is built: the dead-channel
// check, the level, the trimmed start and the pitch.
template <bool today>
void BM_Sample_Analysis(benchmark::State& state)
{
    const auto decoded = longTone(true);
    juce::AudioBuffer<float> audio;
    for (auto _ : state)
    {
        // The repair and the normalising work in place, so each iteration needs the untouched
        // audio again; otherwise later passes would measure an already normalised buffer. The copy
        // is timed on both sides.
        audio.makeCopyOf(decoded);
        if constexpr (today)
        {
            reference::SampleAnalysis::repairDeadChannel(audio);
            reference::SampleAnalysis::normalize(audio, rate);
            // The start is searched for on the normalised audio and handed to the estimator, so
            // the order of these four calls matters.
            const int start = reference::SampleAnalysis::findStart(audio, rate);
            benchmark::DoNotOptimize(reference::PitchEstimator::estimate(audio, rate, start));
        }
        else
        {
            SampleAnalysis::repairDeadChannel(audio);
            SampleAnalysis::normalize(audio, rate);
            const int start = SampleAnalysis::findStart(audio, rate);
            benchmark::DoNotOptimize(PitchEstimator::estimate(audio, rate, start));
        }
    }
}

// Level and pitch are prepared outside the timing. The loop buffer is new in each iteration, so
// the builder's allocation of its result is included.
void BM_Sample_BuildInfiniteLoop(benchmark::State& state)
{
    auto audio = longTone(true);
    SampleAnalysis::normalize(audio, rate);
    const float pitch = PitchEstimator::estimate(audio, rate);
    for (auto _ : state)
    {
        juce::AudioBuffer<float> loop;
        int start = 0, length = 0;
        InfiniteLoop::build(audio, rate, pitch, loop, start, length);
        benchmark::DoNotOptimize(length);
    }
}
void BM_Sample_BuildInfiniteLoopChorus(benchmark::State& state)
{
    auto audio = longChorus();
    SampleAnalysis::normalize(audio, rate);
    const float pitch = PitchEstimator::estimate(audio, rate);
    InfiniteLoop::Details details;
    for (auto _ : state)
    {
        juce::AudioBuffer<float> loop;
        int start = 0, length = 0;
        InfiniteLoop::build(audio, rate, pitch, loop, start, length, details);
        benchmark::DoNotOptimize(length);
    }
    // The details come from the last build; the input is the same each time.
    state.counters["seam"] = details.seamScore;
    // Shows whether the builder left its reference: 1 if the chosen start lies more than one
    // period away, else 0. With a period of 490, a start 600 samples off gives 1 and one 300 off
    // gives 0.
    state.counters["moved start"] =
        std::abs(details.start - details.referenceOffset) > details.period ? 1.0 : 0.0;
}
} // namespace

// Counts CPU time across all threads of the process and uses wall-clock time to decide the number
// of iterations, so work a load hands to other threads is not missed.
BENCHMARK(BM_Sample_LoadThirtySecondWav)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_Sample_EstimatePitch, true)
    ->Name("Sample_EstimatePitch/today")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Sample_EstimatePitch, false)
    ->Name("Sample_EstimatePitch/new")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Sample_Analysis, true)->Name("Sample_Analysis/today")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Sample_Analysis, false)->Name("Sample_Analysis/new")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sample_BuildInfiniteLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sample_BuildInfiniteLoopChorus)->Unit(benchmark::kMillisecond);
