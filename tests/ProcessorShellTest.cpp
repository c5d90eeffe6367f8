/*
 * Checks what a new processor tells its host and holds in its fields, then the built-in sound, the
 * modified mark and the gains that prepareToPlay sets. The preset folders are not redirected here,
 * and construction loads a preset when it finds one, so the expected starting values are those of
 * a machine with no presets in the usual places.
 */
#include "PluginProcessor.h"
#include "dsp/DefaultSound.h"

#include <gtest/gtest.h>

TEST(ProcessorShell, FixedHostAnswers)
{
    TromboxelAudioProcessor p;
    EXPECT_EQ(p.getName(), "Tromboxel");
    EXPECT_TRUE(p.acceptsMidi());
    EXPECT_FALSE(p.producesMidi());
    EXPECT_FALSE(p.isMidiEffect());
    EXPECT_DOUBLE_EQ(p.getTailLengthSeconds(), 4.0);
    EXPECT_TRUE(p.hasEditor());
    EXPECT_EQ(p.getNumPrograms(), 1);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    // The host sees a single program, so choosing another one has no effect.
    p.setCurrentProgram(3);
    EXPECT_EQ(p.getCurrentProgram(), 0);
    EXPECT_EQ(p.getProgramName(0), "");
    EXPECT_EQ(p.getTotalNumInputChannels(), 0);
    EXPECT_EQ(p.getTotalNumOutputChannels(), 2);
    EXPECT_EQ(p.getBus(false, 0)->getName(), "Output");
}

TEST(ProcessorShell, AcceptsMonoAndStereoOutputOnly)
{
    TromboxelAudioProcessor p;
    // Only an output bus is added, since the processor has no inputs.
    auto layoutWith = [](const juce::AudioChannelSet& set)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add(set);
        return layout;
    };

    EXPECT_TRUE(p.checkBusesLayoutSupported(layoutWith(juce::AudioChannelSet::mono())));
    EXPECT_TRUE(p.checkBusesLayoutSupported(layoutWith(juce::AudioChannelSet::stereo())));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layoutWith(juce::AudioChannelSet::create5point1())));
    EXPECT_FALSE(p.checkBusesLayoutSupported(layoutWith(juce::AudioChannelSet::quadraphonic())));
}

TEST(ProcessorShell, NewProcessorHoldsTheBuiltInSound)
{
    TromboxelAudioProcessor p;
    EXPECT_EQ(p.sampleName, "default");
    EXPECT_EQ(p.rootOffset, 0);
    EXPECT_FALSE(p.presetModified.load());
    EXPECT_EQ(p.presetName, "init - load a preset or sample");
    EXPECT_EQ(p.presetFile, "");
    EXPECT_EQ(p.samplePath, "");
    EXPECT_EQ(p.skin, "");
    EXPECT_FLOAT_EQ(p.guiScale.load(), 1.0f);
    // -1 stands for no current preset and, on the next line, for no waiting program.
    EXPECT_EQ(p.currentPresetIndex.load(), -1);
    EXPECT_EQ(p.pendingProgram.load(), -1);
    EXPECT_EQ(p.pendingPresetStep.load(), 0);
    EXPECT_EQ(p.sampleGeneration, 1);
    EXPECT_DOUBLE_EQ(p.sampleRateOfSample, 48000.0);

    // 1.5 s of C4 plus the guard sample, one channel; it begins at once, so it starts at 0.
    ASSERT_EQ(p.sampleBuffer.getNumChannels(), 1);
    ASSERT_EQ(p.sampleBuffer.getNumSamples(), 72001);
    EXPECT_EQ(p.sampleStart, 0);
    EXPECT_EQ(p.sampleBuffer.getSample(0, 0), 0.0f);

    // The sound decays by e^-3 per second: its last second is far quieter than its first.
    auto rms = [&](int from, int count) { return p.sampleBuffer.getRMSLevel(0, from, count); };
    // The two windows start 48000 - 4800 = 43200 samples apart, which is 0.9 s, so the level
    // should fall to e^-2.7, about 0.067 of its start.
    EXPECT_NEAR(rms(48000 - 4800, 4800) / rms(0, 4800), std::exp(-3.0f * 0.9f), 0.02f);

    for (const auto& voice : p.voices)
        EXPECT_FALSE(voice.active);
}

TEST(ProcessorShell, DefaultSoundFollowsItsFormula)
{
    const auto sound = DefaultSound::make();
    ASSERT_EQ(sound.getNumSamples(), 72001);
    const double omega = 2.0 * juce::MathConstants<double>::pi * 261.6255653;
    // Takes points from both ends and between. Index 72000 is the guard sample, which must
    // continue the formula and not be zero or a repeat.
    for (int n : {0, 1, 100, 24000, 71999, 72000})
    {
        const double t = n / 48000.0;
        const double expected =
            0.3 * std::exp(-3.0 * t) *
            (std::sin(omega * t) + 0.35 * std::sin(2 * omega * t) + 0.12 * std::sin(3 * omega * t));
        EXPECT_NEAR(sound.getSample(0, n), expected, 1e-6) << n;
    }
}

TEST(ProcessorShell, AnyParameterChangeMarksThePresetModified)
{
    TromboxelAudioProcessor p;
    ASSERT_FALSE(p.presetModified.load());
    auto* cutoff = p.parameters.getParameter("cutoff");
    // The value is normalised to 0..1, whatever the parameter's own range.
    cutoff->setValueNotifyingHost(0.25f);
    EXPECT_TRUE(p.presetModified.load());

    // Cleared so that the second change has to set the mark by itself.
    p.presetModified = false;
    auto* mono = p.parameters.getParameter("mono");
    mono->setValueNotifyingHost(1.0f);
    EXPECT_TRUE(p.presetModified.load());
}

TEST(ProcessorShell, PrepareSnapsSlotGainsToTheirOwnPowerSwitches)
{
    TromboxelAudioProcessor p;
    auto* dlPower = p.parameters.getParameter("dlPower");
    // Switches off slot 1 alone, so its gain must be 0 and the others 1.
    dlPower->setValueNotifyingHost(0.0f);
    auto* allFx = p.parameters.getParameter("allFx");
    allFx->setValueNotifyingHost(0.0f); // not consulted by prepare

    p.prepareToPlay(44100.0, 256);
    for (int k = 0; k < TromboxelAudioProcessor::numSlots; ++k)
    {
        // Gains must already have reached their targets, or the first block would fade from an old
        // value.
        EXPECT_FALSE(p.getSlotGain(k).isSmoothing());
        EXPECT_FLOAT_EQ(p.getSlotGain(k).getCurrentValue(), k == 1 ? 0.0f : 1.0f) << k;
    }
}
