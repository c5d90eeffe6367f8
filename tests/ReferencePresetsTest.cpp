// Every factory preset played through the instrument and through the chain as it was before it
// was made fast: today's voice renderer and today's units (kept in tests/reference, and the
// framework's reverb and ladder filter) wired as the block pipeline wires them
// (support/ReferenceChain.h). A phrase of chords, a bend and releases must come out within -70 dB
// of each other.

#include "state/PresetLibrary.h"
#include "support/Harness.h"
#include "support/ReferenceChain.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
const juce::File factoryRoot(TROMBOXEL_FACTORY_ROOT);
constexpr double rate = 48000.0;
constexpr int blockSize = 512;

// Two seconds: a chord, a bend up and back, a note added, the chord let go, the last note let go.
juce::MidiBuffer phrase()
{
    juce::MidiBuffer midi;
    for (const int note : {48, 55, 60})
        midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)100), 0);
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 12000), (int)(0.3 * rate));
    midi.addEvent(juce::MidiMessage::noteOn(1, 64, (juce::uint8)80), (int)(0.6 * rate) + 17);
    midi.addEvent(juce::MidiMessage::pitchWheel(1, 8192), (int)(0.7 * rate));
    for (const int note : {48, 55, 60})
        midi.addEvent(juce::MidiMessage::noteOff(1, note), (int)(1.1 * rate) + 5);
    midi.addEvent(juce::MidiMessage::noteOff(1, 64), (int)(1.4 * rate));
    return midi;
}
} // namespace

// The phrase through a fresh processor with the preset, in blocks, by the chain with these units.
template <typename Units>
juce::AudioBuffer<float> renderByChain(int index, int length, const juce::MidiBuffer& midi)
{
    Harness voicesOnly(rate, blockSize);
    referencechain::Chain<Units> chain(voicesOnly.processor(), rate, blockSize);
    EXPECT_TRUE(voicesOnly.processor().loadPresetByIndex(index, +1));
    // The instrument restarts its voices on the new sample before the first block's events; a
    // render call with no voice sounding does the same here, and changes nothing else.
    juce::AudioBuffer<float> scratch(2, 1);
    voicesOnly.processor().renderVoices(scratch, 0, 1);

    juce::AudioBuffer<float> out(2, length), block(2, blockSize);
    for (int start = 0; start < length; start += blockSize)
    {
        const int n = std::min(blockSize, length - start);
        block.setSize(2, n, false, false, true);
        juce::MidiBuffer events;
        events.addEvents(midi, start, n, -start);
        chain.process(block, events);
        for (int c = 0; c < 2; ++c)
            out.copyFrom(c, start, block, c, 0, n);
    }
    return out;
}

TEST(ReferencePresets, EveryFactoryPresetSoundsAsToday)
{
    TempFolder documents;
    PresetLibrary::ScopedBaseDirectories directories{documents.get(), factoryRoot};
    juce::StringArray list;
    PresetLibrary::collectPresetsInto(PresetLibrary::factoryPresetsDir(), list);
    ASSERT_GT(list.size(), 0);

    const int length = (int)(2.0 * rate);
    const auto midi = phrase();
    for (int index = 0; index < list.size(); ++index)
    {
        SCOPED_TRACE(list[index].toStdString());
        Harness instrument(rate, blockSize);
        ASSERT_TRUE(instrument.processor().loadPresetByIndex(index, +1));
        const auto got = instrument.render(length, midi);
        const auto copied = renderByChain<referencechain::InstrumentUnits>(index, length, midi);
        const auto expected = renderByChain<referencechain::TodaysUnits>(index, length, midi);

        float peak = 0.0f, difference = 0.0f, copyDifference = 0.0f;
        for (int c = 0; c < 2; ++c)
        {
            for (int i = 0; i < length; ++i)
            {
                peak = std::max(peak, std::abs(expected.getSample(c, i)));
                difference = std::max(difference, std::abs(got.getSample(c, i) - expected.getSample(c, i)));
                copyDifference =
                    std::max(copyDifference, std::abs(got.getSample(c, i) - copied.getSample(c, i)));
            }
        }
        ASSERT_EQ(copyDifference, 0.0f) << "the copy of the pipeline differs from the instrument's";
        ASSERT_GT(peak, 0.01f);
        EXPECT_LT(20.0 * std::log10(std::max(1e-30, (double)difference / peak)), -70.0)
            << "peak " << peak << ", difference " << difference;
    }
}
