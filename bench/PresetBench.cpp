// Preset navigation over a large library, and the walk over hostile trees. Each step is what the
// instrument does for an arrow, a CC 117 or a program change: look at the list (cached, each folder
// looked at once), then load the preset.

#include "PluginProcessor.h"
#include "state/PresetLibrary.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <unistd.h>

namespace
{
// A fresh folder under the temporary folder with a preset library of `count` presets in folders of
// 100, each preset a few parameters and no sample; removed when done.
struct Library
{
    juce::File root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("tromboxel-bench-presets", "", false);
    std::unique_ptr<PresetLibrary::ScopedBaseDirectories> base;

    explicit Library(int count)
    {
        root.createDirectory();
        base = std::make_unique<PresetLibrary::ScopedBaseDirectories>(root.getChildFile("Documents"),
                                                                      root.getChildFile("opt"));
        const auto user = PresetLibrary::userPresetsDir();
        for (int i = 0; i < count; ++i)
        {
            const auto file = user.getChildFile("Bank " + juce::String(i / 100))
                                  .getChildFile("Preset " + juce::String(i).paddedLeft('0', 4) + ".trbx");
            file.getParentDirectory().createDirectory();
            file.replaceWithText("<?xml version=\"1.0\"?>\n<PARAMS><PARAM id=\"attack\" value=\"" +
                                 juce::String(1 + i % 50) + "\"/><PARAM id=\"release\" value=\"" +
                                 juce::String(100 + i % 300) +
                                 "\"/><PARAM id=\"fdMix\" value=\"30\"/></PARAMS>\n");
        }
        // Folders changed within the last second are walked again on every use (their times
        // cannot yet tell a later change): the library a musician steps through is older than that.
        juce::Thread::sleep(1100);
    }

    ~Library()
    {
        base.reset();
        root.deleteRecursively(false);
    }
};

enum class Step
{
    arrow,
    controller,
    programChange
};

void stepThrough(benchmark::State& state, Step how)
{
    Library library(2000);
    TromboxelAudioProcessor p;
    p.prepareToPlay(48000.0, 512);
    juce::AudioBuffer<float> block(2, 512);
    int program = 0;

    for (auto _ : state)
    {
        switch (how)
        {
            case Step::arrow:
                p.stepPreset(+1);
                break;
            case Step::controller:
            {
                // CC 117 in a block; the step is carried out off the audio thread.
                juce::MidiBuffer midi;
                midi.addEvent(juce::MidiMessage::controllerEvent(1, 117, 127), 0);
                p.processBlock(block, midi);
                p.handleUpdateNowIfNeeded();
                break;
            }
            case Step::programChange:
            {
                juce::MidiBuffer midi;
                midi.addEvent(juce::MidiMessage::programChange(1, program++ % 128), 0);
                p.processBlock(block, midi);
                p.handleUpdateNowIfNeeded();
                break;
            }
        }
        benchmark::DoNotOptimize(p.currentPresetIndex.load());
    }
    state.SetLabel("2000 presets in 20 folders");
}

void BM_Presets_StepByArrow(benchmark::State& state)
{
    stepThrough(state, Step::arrow);
}
void BM_Presets_StepByController117(benchmark::State& state)
{
    stepThrough(state, Step::controller);
}
void BM_Presets_StepByProgramChange(benchmark::State& state)
{
    stepThrough(state, Step::programChange);
}
BENCHMARK(BM_Presets_StepByArrow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Presets_StepByController117)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Presets_StepByProgramChange)->Unit(benchmark::kMillisecond);

// A fresh walk (no cache) of a user tree holding a diamond of links 20 deep (every folder two
// links to the next) and links to "/" and /proc/self: each real folder once, nothing outside.
void BM_Presets_WalkDiamondAndRootLink(benchmark::State& state)
{
    const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("tromboxel-bench-diamond", "", false);
    for (int i = 0; i <= 20; ++i)
    {
        const auto here = root.getChildFile("d" + juce::String(i).paddedLeft('0', 2));
        here.getChildFile("P" + juce::String(i) + ".trbx").create();
        if (i < 20)
        {
            const auto next =
                root.getChildFile("d" + juce::String(i + 1).paddedLeft('0', 2)).getFullPathName();
            here.createDirectory();
            ::symlink(next.toRawUTF8(), here.getChildFile("left").getFullPathName().toRawUTF8());
            ::symlink(next.toRawUTF8(), here.getChildFile("right").getFullPathName().toRawUTF8());
        }
    }
    ::symlink("/", root.getChildFile("root").getFullPathName().toRawUTF8());
    ::symlink("/proc/self", root.getChildFile("self").getFullPathName().toRawUTF8());

    for (auto _ : state)
    {
        juce::StringArray list;
        PresetLibrary::collectPresetsInto(root, list);
        benchmark::DoNotOptimize(list.size());
    }
    root.deleteRecursively(false);
}
BENCHMARK(BM_Presets_WalkDiamondAndRootLink)->Unit(benchmark::kMillisecond);
} // namespace
