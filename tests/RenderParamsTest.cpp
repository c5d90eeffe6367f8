// The renderer's parameter help: the table --list-params prints and the ids a mistyped one meant.

#include "render/RenderParams.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

// One slip costs one edit. Two neighbouring letters swapped count as a single slip ("sustian"),
// and case costs nothing, so "dltiem" is one swap away from "dlTime". For "master" and "mbOn" just
// the m lines up, and turning "aster" into "bOn" takes five edits.
TEST(RenderParams, EditDistanceCountsSlipsOfTheFingers)
{
    const struct
    {
        const char* a;
        const char* b;
        int distance;
    } cases[] = {
        {"release", "release", 0}, {"Release", "release", 0},
        {"relase", "release", 1},  {"sustian", "sustain", 1},
        {"atack", "attack", 1},    {"cutof", "cutoff", 1},
        {"", "mono", 4},           {"abc", "", 3},
        {"dltiem", "dlTime", 1},   {"master", "mbOn", 5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.a) + " / " + c.b);
        EXPECT_EQ(RenderParams::editDistance(c.a, c.b), c.distance);
        // Swapping the arguments must not change the distance, so every row checks both
        // directions.
        EXPECT_EQ(RenderParams::editDistance(c.b, c.a), c.distance);
    }
}

TEST(RenderParams, AMistypedIdNamesTheClosestIds)
{
    TromboxelAudioProcessor processor;
    const auto known = RenderParams::knownParameters(processor);
    // The expected lists below depend on the full layout. Adding a parameter changes this count
    // and may also add an id to a word match such as "delay".
    ASSERT_EQ(known.size(), 39u);

    const struct
    {
        const char* typed;
        juce::StringArray expected;
    } cases[] = {
        {"relase", {"release"}},
        {"Release", {"release"}},
        {"atack", {"attack"}},
        {"sustian", {"sustain"}},
        {"cutof", {"cutoff"}},
        {"mater", {"master"}},
        {"fdmix", {"fdMix"}},
        {"dlTim", {"dlTime"}},
        {"stdrive", {"stDrive"}},
        {"infloop", {"infLoop"}},
        {"dlfeedback", {"dlFb"}},                             // by its name, Delay Feedback
        {"reverb", {"rvSize", "rvDamp", "rvMix", "rvPower"}}, // a word of their names
        {"wobble", {"wbRate", "wbDepth", "wbShape", "wbPower", "wbSync"}},
        {"delay", {"dlTime", "dlFb", "dlMix", "dlPower", "dlSync", "wbShape"}}, // wbShape is "Wobble Delay"
        {"preamp", {"master"}},
        {"bend", {"pbend"}},
        {"volume", {}},
        {"qqqqqq", {}},
        {"x", {}},
        {"", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.typed);
        // StringArray equality includes order, so several matches must come back in the sequence
        // listed.
        EXPECT_EQ(RenderParams::closestIds(c.typed, known), c.expected);
    }

    // One match stands alone, several are joined by commas with "or" before the last, and none
    // points to the list instead.
    EXPECT_EQ(RenderParams::unknownIdMessage("relase", known),
              "unknown parameter id 'relase'; did you mean release?");
    EXPECT_EQ(RenderParams::unknownIdMessage("reverb", known),
              "unknown parameter id 'reverb'; did you mean rvSize, rvDamp, rvMix or rvPower?");
    EXPECT_EQ(RenderParams::unknownIdMessage("qqqqqq", known),
              "unknown parameter id 'qqqqqq' (tromboxel-render --list-params lists every id)");
}
