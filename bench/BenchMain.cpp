#include "state/PresetLibrary.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <unistd.h>

namespace
{
// The console report, then every figure measured as "X/today" and "X/new" side by side with
// their ratio: the implementation before the speed-up (kept with the tests) against the
// product's, from the same run, so the machine's drift cancels out.
class SideBySideReporter : public benchmark::ConsoleReporter
{
public:
    using benchmark::ConsoleReporter::ConsoleReporter;

    void ReportRuns(const std::vector<Run>& reports) override
    {
        benchmark::ConsoleReporter::ReportRuns(reports);
        for (const auto& run : reports)
        {
            if (run.error_occurred || run.run_type != Run::RT_Iteration)
                continue;
            std::string name = run.benchmark_name();
            for (const char* side : {"/today", "/new"})
            {
                const auto at = name.find(side);
                if (at == std::string::npos)
                    continue;
                const auto key = name.substr(0, at) + name.substr(at + std::strlen(side));
                auto& pair = pairs[key];
                (std::strcmp(side, "/today") == 0 ? pair.today : pair.fresh) = run.GetAdjustedCPUTime();
                pair.unit = benchmark::GetTimeUnitString(run.time_unit);
            }
        }
    }

    void Finalize() override
    {
        benchmark::ConsoleReporter::Finalize();
        if (pairs.empty())
            return;
        std::printf("\n%-40s %14s %14s %10s\n", "Today beside new (CPU time)", "today", "new", "new/today");
        for (const auto& [key, pair] : pairs)
        {
            if (pair.today > 0.0 && pair.fresh > 0.0)
                std::printf("%-40s %11.1f %-2s %11.1f %-2s %10.2f\n", key.c_str(), pair.today,
                            pair.unit.c_str(), pair.fresh, pair.unit.c_str(), pair.fresh / pair.today);
        }
    }

private:
    struct Pair
    {
        double today = 0.0, fresh = 0.0;
        std::string unit;
    };
    std::map<std::string, Pair> pairs;
};
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Every processor starts from the built-in sound and default parameters, whatever factory
    // presets the machine has installed, so the figures compare from run to run.
    const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("tromboxel-bench", "", false);
    PresetLibrary::ScopedBaseDirectories folders(root.getChildFile("Documents"), root.getChildFile("opt"));

    bool tabular = false;
    for (int i = 1; i < argc; ++i)
        tabular = tabular || std::strcmp(argv[i], "--benchmark_counters_tabular=true") == 0;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    int options = tabular ? benchmark::ConsoleReporter::OO_Tabular : benchmark::ConsoleReporter::OO_None;
    if (isatty(fileno(stdout)))
        options |= benchmark::ConsoleReporter::OO_Color;
    SideBySideReporter reporter((benchmark::ConsoleReporter::OutputOptions)options);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    root.deleteRecursively();
    return 0;
}
