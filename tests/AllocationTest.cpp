#include "support/AllocationCounter.h"
#include "support/EditorHarness.h"
#include "support/Harness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// A busy stretch of MIDI per block: notes starting and stopping over all 16 voices (and a 17th
// forcing a takeover), the pitch wheel, and controllers including sustain and all-notes-off.
std::vector<juce::MidiBuffer> busyBlocks(int numBlocks, int blockSize)
{
    std::vector<juce::MidiBuffer> blocks((size_t)numBlocks);
    juce::Random random(42);
    for (int b = 0; b < numBlocks; ++b)
    {
        auto& midi = blocks[(size_t)b];
        for (int e = 0; e < 12; ++e)
        {
            const int pos = random.nextInt(blockSize);
            const int note = 36 + random.nextInt(48);
            switch (random.nextInt(6))
            {
                case 0:
                case 1:
                    midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)(1 + random.nextInt(127))),
                                  pos);
                    break;
                case 2:
                    midi.addEvent(juce::MidiMessage::noteOff(1, note), pos);
                    break;
                case 3:
                    midi.addEvent(juce::MidiMessage::pitchWheel(1, random.nextInt(16384)), pos);
                    break;
                case 4:
                    midi.addEvent(juce::MidiMessage::controllerEvent(1, random.nextBool() ? 1 : 64,
                                                                     random.nextInt(128)),
                                  pos);
                    break;
                default:
                    midi.addEvent(juce::MidiMessage::channelPressureChange(1, random.nextInt(128)), pos);
                    break;
            }
        }
        if (b % 40 == 39)
            midi.addEvent(juce::MidiMessage::controllerEvent(1, 123, 0), blockSize - 1);
    }
    return blocks;
}
} // namespace

// The audio thread never allocates while blocks stay within the prepared size.
TEST(Allocation, ProcessBlockDoesNotAllocateWithSixteenVoicesAndBusyMidi)
{
    for (const bool mono : {false, true})
    {
        Harness h(48000.0, 512);
        h.setParam("mono", mono ? 1.0f : 0.0f);
        h.setParam("glide", mono ? 80.0f : 0.0f);
        h.setParam("infLoop", 1.0f);
        auto& p = h.processor();

        const int numBlocks = 200;
        auto blocks = busyBlocks(numBlocks, 512);
        juce::AudioBuffer<float> out(2, 512);
        juce::MidiBuffer scratch;
        scratch.ensureSize(8192);

        // Fill all 16 voices first.
        juce::MidiBuffer chord;
        for (int n = 0; n < 16; ++n)
            chord.addEvent(juce::MidiMessage::noteOn(1, 40 + n, (juce::uint8)100), n);
        p.processBlock(out, chord);

        std::size_t allocations = 0;
        for (int b = 0; b < numBlocks; ++b)
        {
            // Blocks of varying size, never above the prepared 512.
            const int n = (b % 5 == 0) ? 37 + b : 512;
            out.setSize(2, juce::jmin(n, 512), false, false, true);
            scratch.clear();
            scratch.addEvents(blocks[(size_t)b], 0, out.getNumSamples(), 0);

            AllocationCounter counter;
            p.processBlock(out, scratch);
            allocations += counter.count();
        }

        EXPECT_EQ(allocations, 0u) << (mono ? "mono" : "poly");
    }
}

// The counter sees both operator new and JUCE's malloc-based buffers, so a zero above means
// something; a block larger than prepared is allowed to grow the render buffers, and does.
namespace
{
// Keeps the optimiser from eliding the allocations below.
void* volatile escape = nullptr;
} // namespace

TEST(Allocation, CounterSeesAllocations)
{
    {
        AllocationCounter counter;
        auto* value = new int(3);
        escape = value;
        delete value;
        EXPECT_EQ(counter.count(), 1u);
    }
    if (!AllocationCounter::seesMalloc())
        return;
    {
        AllocationCounter counter;
        juce::HeapBlock<float> block(1000);
        escape = block.get();
        EXPECT_GE(counter.count(), 1u);
    }

    Harness h(48000.0, 256);
    juce::AudioBuffer<float> out(2, 2048);
    juce::MidiBuffer midi;
    AllocationCounter counter;
    h.processor().processBlock(out, midi);
    EXPECT_GE(counter.count(), 1u);
}

// The editor reads what the audio thread writes and plays notes into the keyboard state, but the
// audio thread still never allocates while the panel repaints and the mouse plays.
TEST(Allocation, AudioThreadDoesNotAllocateWhileTheEditorRepaints)
{
    EditorHarness h;
    auto& p = h.processor();
    auto blocks = busyBlocks(400, 256);

    std::atomic<bool> started{false};
    std::size_t allocations = 0;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> out(2, 512);
            juce::MidiBuffer scratch;
            scratch.ensureSize(8192);
            started = true;
            for (const auto& midi : blocks)
            {
                scratch.clear();
                scratch.addEvents(midi, 0, 256, 0);
                out.setSize(2, 256, false, false, true);
                AllocationCounter counter;
                p.processBlock(out, scratch);
                allocations += counter.count();
            }
        });

    while (!started)
        std::this_thread::yield();
    for (int frame = 0; frame < 40; ++frame)
    {
        h.editor().timerCallback();
        h.moveToDesign({EditorLayout::noteRect(48 + frame % 24).getCentreX(), 490});
        h.pressDesign({EditorLayout::noteRect(48 + frame % 24).getCentreX(), 490});
        h.paintDesign();
        h.releaseDesign({EditorLayout::noteRect(48 + frame % 24).getCentreX(), 490});
        h.clickDesign({EditorLayout::faders[(size_t)(frame % 21)].cross, 300 + frame});
    }
    audio.join();

    EXPECT_EQ(allocations, 0u);
}
