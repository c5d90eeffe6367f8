// The panel repaints every 33 ms: a full paint must stay a small part of that.

#include "PluginEditor.h"

#include <benchmark/benchmark.h>

namespace
{
void paintAtZoom(benchmark::State& state, float zoom, bool busy)
{
    TromboxelAudioProcessor processor;
    processor.guiScale.store(zoom);
    TromboxelEditor editor(processor);
    editor.stopTimer();

    if (busy)
    {
        // Keys held, a hovered control, meters up and the tuner lit: every layer has work.
        for (int note : {48, 52, 55, 61})
            processor.keyboardState.noteOn(1, note, 1.0f);
        processor.outputPeakLeft.store(0.7f);
        processor.outputPeakRight.store(0.5f);
        editor.timerCallback();
        editor.hoveredControl = 0;
        processor.presetModified.store(true);
    }

    juce::Image image(juce::Image::ARGB, editor.getWidth(), editor.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        editor.paint(g);
        benchmark::DoNotOptimize(image.getPixelAt(0, 0));
    }
}
} // namespace

static void BM_EditorPaint(benchmark::State& state)
{
    paintAtZoom(state, (float)state.range(0) / 100.0f, state.range(1) != 0);
}
BENCHMARK(BM_EditorPaint)
    ->ArgNames({"zoom%", "busy"})
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({300, 0})
    ->Args({300, 1})
    ->Unit(benchmark::kMillisecond);
