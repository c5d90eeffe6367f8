#include "support/AllocationCounter.h"
#include "support/Harness.h"
#include "support/Signal.h"

#include <gtest/gtest.h>

namespace
{
constexpr int numSlots = TromboxelAudioProcessor::numSlots;

std::array<std::uint64_t, numSlots> runCounts(const TromboxelAudioProcessor& p)
{
    std::array<std::uint64_t, numSlots> counts{};
    for (int k = 0; k < numSlots; ++k)
        counts[(size_t)k] = p.getSlotRunCount(k);
    return counts;
}
} // namespace

TEST(EffectSlots, AllFxOffFadesEverySlotOutOverThirtyMillisecondsThenNoneRuns)
{
    Harness h(48000.0, 480); // 10 ms blocks
    h.render(4800, noteAt(60, 100, 0));
    const auto before = runCounts(h.processor());
    for (auto count : before)
        EXPECT_EQ(count, 10u);

    h.setParam("allFx", 0.0f);
    h.render(480 * 3); // the 30 ms fade: every slot still runs
    for (int k = 0; k < numSlots; ++k)
    {
        EXPECT_EQ(h.processor().getSlotRunCount(k), before[(size_t)k] + 3) << k;
        EXPECT_FALSE(h.processor().getSlotGain(k).isSmoothing()) << k;
        EXPECT_EQ(h.processor().getSlotGain(k).getCurrentValue(), 0.0f) << k;
    }

    const auto faded = runCounts(h.processor());
    h.render(480 * 20);
    EXPECT_EQ(runCounts(h.processor()), faded);

    // One power switch turned on while All FX is off runs nothing either.
    h.setParam("dlPower", 0.0f);
    h.render(480);
    h.setParam("dlPower", 1.0f);
    h.render(480 * 5);
    EXPECT_EQ(runCounts(h.processor()), faded);
}

TEST(EffectSlots, SlotsComeBackFromAClearedStateWithNoOldTail)
{
    Harness h(48000.0, 512);
    h.setParam("dlFb", 95.0f);
    h.setParam("dlMix", 100.0f);
    h.setParam("rvMix", 100.0f);
    h.setParam("rvSize", 100.0f);
    h.setParam("release", 1.0f);

    // A short note leaves a long echo and reverb tail behind it.
    const auto tail = h.render(48000, noteAt(60, 127, 0, 2400));
    ASSERT_GT(tail.getRMSLevel(0, 36000, 12000), 1e-3f);

    h.setParam("allFx", 0.0f);
    h.render(4800);
    h.setParam("allFx", 1.0f);
    const auto after = h.render(48000);
    // Nothing plays, and no echo or reverb tail from before returns (echoes would recur every
    // 350 ms at nearly full level); only the Cutoff and Preamp filters ring out for a moment.
    EXPECT_LT(Signal::peak(after.getReadPointer(0), 4800, 43200), 1e-5f);
    EXPECT_LT(Signal::peak(after.getReadPointer(1), 4800, 43200), 1e-5f);
}

TEST(EffectSlots, PrepareStartsAtThePowerSwitchAndTheFirstBlockFadesOutWhenAllFxIsOff)
{
    Harness h(48000.0, 2048);
    h.setParam("allFx", 0.0f);
    h.processor().prepareToPlay(48000.0, 2048);
    EXPECT_EQ(h.processor().getSlotGain(0).getCurrentValue(), 1.0f);
    h.render(2048);
    for (int k = 0; k < numSlots; ++k)
    {
        EXPECT_EQ(h.processor().getSlotRunCount(k), 1u);
        EXPECT_EQ(h.processor().getSlotGain(k).getCurrentValue(), 0.0f);
    }
}

TEST(EffectSlots, EveryEffectChangesTheSound)
{
    // Each slot alone against the dry chain: proof that it really runs in its place.
    const char* powers[] = {"fdPower", "dlPower", "rvPower", "wbPower", "stPower", "mbOn"};
    auto renderWith = [&](int only)
    {
        Harness h;
        for (int k = 0; k < numSlots; ++k)
            h.setParam(powers[k], k == only ? 1.0f : 0.0f);
        h.processor().prepareToPlay(48000.0, 512);
        return h.render(24000, noteAt(60, 100, 0, 12000));
    };

    const auto dry = renderWith(-1);
    for (int k = 0; k < numSlots; ++k)
    {
        const auto wet = renderWith(k);
        double difference = 0.0;
        for (int i = 0; i < 24000; ++i)
            difference += std::abs(wet.getSample(0, i) - dry.getSample(0, i));
        EXPECT_GT(difference / 24000.0, 1e-3) << powers[k];
    }
}

TEST(EffectSlots, ProcessBlockDoesNotAllocateWithEffectsSwitchingSyncAndTempo)
{
    Harness h(48000.0, 512);
    auto& p = h.processor();
    juce::AudioBuffer<float> out(2, 512);
    juce::MidiBuffer midi, none;
    for (int n = 0; n < 16; ++n)
        midi.addEvent(juce::MidiMessage::noteOn(1, 40 + n * 2, (juce::uint8)100), n * 3);
    p.processBlock(out, midi);

    const char* switches[] = {"allFx",   "fdPower", "dlPower", "rvPower", "wbPower",
                              "stPower", "mbOn",    "dlSync",  "wbSync",  "fdMode"};
    juce::Random random(7);
    std::size_t allocations = 0;
    for (int b = 0; b < 400; ++b)
    {
        // Parameter changes happen between blocks, as a host or the editor would make them.
        if (b % 7 == 0)
            h.setParam(switches[random.nextInt((int)std::size(switches))], random.nextBool() ? 1.0f : 0.0f);
        if (b % 11 == 0)
        {
            h.setParam("dlTime", 10.0f + random.nextFloat() * 1990.0f);
            h.setParam("wbRate", 0.05f + random.nextFloat() * 19.0f);
            h.setParam("master", random.nextFloat() * 100.0f);
            h.setParam("cutoff", random.nextFloat() * 100.0f);
            h.setParam("stDrive", random.nextFloat() * 24.0f);
        }
        if (b % 13 == 0)
            h.setTempo(b % 2 == 0 ? std::optional<double>(40.0 + random.nextFloat() * 300.0) : std::nullopt);

        AllocationCounter counter;
        p.processBlock(out, none);
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
}
