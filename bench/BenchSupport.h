#pragma once

#include <benchmark/benchmark.h>

// Reports the figures to read for audio work: nanoseconds per frame and the real-time factor.
inline void reportAudioRate(benchmark::State& state, double framesPerIteration, double sampleRate)
{
    // Inverted rate: seconds per frame, printed with an SI prefix (e.g. "120n" is 120 ns).
    state.counters["s/frame"] = benchmark::Counter(
        framesPerIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x realtime"] =
        benchmark::Counter(framesPerIteration / sampleRate, benchmark::Counter::kIsIterationInvariantRate);
}
