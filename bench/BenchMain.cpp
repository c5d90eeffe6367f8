#include "state/PresetLibrary.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Every processor starts from the built-in sound and default parameters, whatever factory
    // presets the machine has installed, so the figures compare from run to run.
    const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("tromboxel-bench", "", false);
    PresetLibrary::ScopedBaseDirectories folders(root.getChildFile("Documents"), root.getChildFile("opt"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    root.deleteRecursively();
    return 0;
}
