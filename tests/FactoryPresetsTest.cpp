#include "dsp/Biquad.h"
#include "state/PresetLibrary.h"
#include "support/Harness.h"
#include "support/Signal.h"
#include "support/TempFolder.h"
#include "support/ToolRunner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

namespace
{
// Stands in for /opt: the generated library lies below it as it is installed below /opt.
const juce::File factoryRoot(TROMBOXEL_FACTORY_ROOT);
const juce::String factoryTool = TROMBOXEL_FACTORY_TOOL;

constexpr double rate = 48000.0;
constexpr double c3 = 130.81278265029931;

struct FactoryPresets : public ::testing::Test
{
    TempFolder documents;
    PresetLibrary::ScopedBaseDirectories directories{documents.get(), factoryRoot};

    static juce::File folder() { return PresetLibrary::factoryPresetsDir(); }

    static juce::StringArray presets()
    {
        juce::StringArray list;
        PresetLibrary::collectPresetsInto(folder(), list);
        return list;
    }

    // The preset loaded into a fresh processor, as a user would pick it from the menu.
    static std::unique_ptr<Harness> play(int index)
    {
        auto harness = std::make_unique<Harness>(rate, 512);
        EXPECT_TRUE(harness->processor().loadPresetByIndex(index, +1));
        return harness;
    }

    static bool isOn(Harness& harness, const char* id) { return harness.getParam(id) > 0.5f; }

    // Output samples until a note on MIDI 48 has played its sample to the end.
    static int sampleEndAtC3(TromboxelAudioProcessor& p)
    {
        const double speed = std::pow(2.0, p.parameters.getRawParameterValue("tune")->load() / 12.0);
        const double sourceFrames = p.sampleBuffer.getNumSamples() - 1 - p.sampleStart;
        return (int)std::ceil(sourceFrames * rate / (p.sampleRateOfSample * speed));
    }
};

// The pitch of a held note in cents from `fundamental`, one value per period: the output
// band-passed around the fundamental (two band-passes, Q 4), each period measured between
// interpolated upward zero crossings.
std::vector<double> pitchTrack(const float* x, int n, double fundamental)
{
    std::vector<float> y(x, x + n);
    for (int pass = 0; pass < 2; ++pass)
    {
        Biquad bandPass;
        bandPass.setCoefficients(
            juce::dsp::IIR::ArrayCoefficients<double>::makeBandPass(rate, fundamental, 4.0));
        bandPass.process(y.data(), n, 0);
    }

    std::vector<double> crossings, cents;
    for (int i = n / 4; i < n; ++i) // past the filters' settling
        if (y[(size_t)i - 1] < 0.0f && y[(size_t)i] >= 0.0f)
            crossings.push_back(i - 1 + y[(size_t)i - 1] / (double)(y[(size_t)i - 1] - y[(size_t)i]));
    for (size_t k = 1; k < crossings.size(); ++k)
        cents.push_back(1200.0 * std::log2(rate / (crossings[k] - crossings[k - 1]) / fundamental));
    return cents;
}

// Harmonic amplitudes 1..count of a note on `fundamental` over a stretch of whole periods.
std::vector<double> harmonicAmplitudes(const float* x, int from, int periods, double fundamental, int count)
{
    const int to = from + (int)std::lround(periods * rate / fundamental);
    std::vector<double> amplitudes;
    for (int k = 1; k <= count; ++k)
        amplitudes.push_back(std::abs(
            Signal::fitSine(x, from, to, juce::MathConstants<double>::twoPi * k * fundamental / rate)));
    return amplitudes;
}

juce::MidiBuffer phrase()
{
    juce::MidiBuffer midi;
    auto note = [&midi](int number, double on, double off)
    { midi.addEvents(noteAt(number, 100, (int)(on * rate), (int)(off * rate)), 0, -1, 0); };
    note(48, 0.0, 0.35);
    note(55, 0.4, 0.75);
    note(60, 0.8, 1.15);
    for (int n : {48, 52, 55, 60})
        note(n, 1.2, 2.6);
    return midi;
}
} // namespace

TEST_F(FactoryPresets, LibraryHasCategoriesAndStartsOnTheAcidBass)
{
    const auto list = presets();
    EXPECT_GE(list.size(), 10);

    std::set<juce::String> categories;
    for (const auto& path : list)
        categories.insert(juce::File(path).getParentDirectory().getRelativePathFrom(folder()));
    EXPECT_GE(categories.size(), 2u);
    EXPECT_EQ(categories.count("."), 0u) << "every preset sits in a category folder";

    const auto startup = PresetLibrary::findStartupPreset(folder());
    EXPECT_EQ(startup.getFileName(), "Bass - 303 Morlop.trbx");

    TromboxelAudioProcessor processor;
    EXPECT_EQ(processor.presetName, "Bass - 303 Morlop");
    EXPECT_FALSE(processor.presetModified.load());
    EXPECT_EQ(processor.currentPresetIndex.load(), list.indexOf(startup.getFullPathName()));
    EXPECT_GE(processor.currentPresetIndex.load(), 0);
    EXPECT_TRUE(processor.presetFile.isEmpty());

    // An acid line: one voice sliding between notes, a quick decay to a low sustain, drive, and an
    // echo.
    auto raw = [&processor](const char* id) { return getParam(processor, id); };
    EXPECT_GT(raw("mono"), 0.5f);
    EXPECT_GT(raw("glide"), 10.0f);
    EXPECT_LT(raw("decay"), 500.0f);
    EXPECT_LT(raw("sustain"), 30.0f);
    EXPECT_LT(raw("cutoff"), 80.0f); // open enough for the sample's own filter sweep
    EXPECT_GT(raw("stPower"), 0.5f);
    EXPECT_GT(raw("stDrive"), 10.0f);
    EXPECT_GT(raw("dlPower"), 0.5f);
}

TEST_F(FactoryPresets, EveryPresetLoadsWithItsOwnEmbeddedSample)
{
    const auto list = presets();
    ASSERT_FALSE(list.isEmpty());

    TromboxelAudioProcessor processor;
    std::set<juce::String> sampleNames;
    std::set<juce::String> effectsUsed;

    for (int i = 0; i < list.size(); ++i)
    {
        const juce::File file(list[i]);
        SCOPED_TRACE(file.getFileName().toStdString());

        // Small enough to ship and to load at once.
        EXPECT_LT(file.getSize(), 256 * 1024);

        const auto xml = juce::parseXML(file);
        ASSERT_NE(xml, nullptr);
        EXPECT_TRUE(xml->hasTagName("PARAMS"));
        EXPECT_EQ(xml->getStringAttribute("presetName"), file.getFileNameWithoutExtension());
        EXPECT_EQ(xml->getStringAttribute("samplePath"), "") << "names no file of the machine that built it";
        EXPECT_FALSE(xml->hasAttribute("sampleRel"));
        EXPECT_TRUE(xml->getStringAttribute("sampleDataEnc").isNotEmpty());
        const auto embeddedName = xml->getStringAttribute("sampleDataName");
        EXPECT_TRUE(embeddedName.isNotEmpty());
        sampleNames.insert(embeddedName);

        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        {
            const auto id = param->getStringAttribute("id");
            EXPECT_NE(id, "pbend");
            if ((id.endsWith("Power") || id == "mbOn") && param->getDoubleAttribute("value") > 0.5)
                effectsUsed.insert(id);
        }

        const int generation = processor.sampleGeneration;
        ASSERT_TRUE(processor.loadPresetByIndex(i, +1));
        EXPECT_EQ(processor.currentPresetIndex.load(), i);
        EXPECT_EQ(processor.presetName, file.getFileNameWithoutExtension());
        EXPECT_TRUE(processor.presetFile.isEmpty()) << "a factory preset is never saved over";
        EXPECT_FALSE(processor.presetModified.load());
        EXPECT_GT(processor.sampleGeneration, generation);
        EXPECT_EQ(processor.sampleName, embeddedName);
        EXPECT_EQ(processor.parameters.getRawParameterValue("pbend")->load(), 0.0f);
    }

    EXPECT_EQ(sampleNames.size(), (size_t)list.size()) << "each preset brings a sample of its own";
    EXPECT_EQ(effectsUsed,
              (std::set<juce::String>{"fdPower", "dlPower", "rvPower", "wbPower", "stPower", "mbOn"}))
        << "every effect of the rack is heard somewhere";
}

TEST_F(FactoryPresets, EveryPresetSoundsAtAPlayableLevel)
{
    const auto list = presets();
    ASSERT_FALSE(list.isEmpty());

    for (int i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE(juce::File(list[i]).getFileName().toStdString());
        auto harness = play(i);
        const auto out = harness->render((int)(4.5 * rate), phrase());

        bool finite = true;
        for (int c = 0; c < out.getNumChannels(); ++c)
            for (int n = 0; n < out.getNumSamples(); ++n)
                finite = finite && std::isfinite(out.getSample(c, n));
        ASSERT_TRUE(finite);

        // Clearly audible, yet below the output stage's soft-clip knee (0.9), so the limiter that
        // keeps the output under 0.98 never has to step in.
        const float peak = out.getMagnitude(0, out.getNumSamples());
        EXPECT_GT(peak, 0.0316f); // -30 dBFS
        EXPECT_LT(peak, 0.9f);
    }
}

TEST_F(FactoryPresets, LoopedPresetsHoldTheirNoteInTune)
{
    const auto list = presets();
    int looped = 0;

    for (int i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE(juce::File(list[i]).getFileName().toStdString());
        auto harness = play(i);
        auto& p = harness->processor();
        if (!isOn(*harness, "infLoop"))
            continue;

        ++looped;
        ASSERT_GT(p.loopLength, 0) << "the sample is sustained and periodic enough to loop";

        // Without the effects no echo or reverb tail can stand in for the note itself.
        harness->setParam("allFx", 0.0f);
        const int end = sampleEndAtC3(p);
        const int held = end + (int)(1.0 * rate);
        const auto out = harness->render(held, noteAt(48, 100, 0, held));
        const int window = (int)(0.5 * rate);
        EXPECT_GT(out.getRMSLevel(0, held - window, window), 0.01f)
            << "still sounding a second after the sample's end";
    }
    EXPECT_GE(looped, 1);
}

// Every pitched sample is tuned so that MIDI 48 plays a C: C3, or an octave of it where the
// timbre's lowest partial lies elsewhere, as an organ's 16' stop does.
TEST_F(FactoryPresets, PitchedPresetsPlayACOnMidi48)
{
    const auto list = presets();
    int pitched = 0;

    for (int i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE(juce::File(list[i]).getFileName().toStdString());
        auto harness = play(i);
        auto& p = harness->processor();
        if (p.detectedPitch.load() <= 0.0f)
            continue;

        ++pitched;
        harness->setParam("allFx", 0.0f); // no vibrato, no echoes

        // In the loop once the sample has run out, where there is one, else early in the note.
        const bool loops = isOn(*harness, "infLoop");
        const int from = loops ? sampleEndAtC3(p) + (int)(0.2 * rate) : (int)(0.3 * rate);
        const int length = (int)(0.5 * rate);
        const auto out = harness->render(from + length, noteAt(48, 100, 0));

        // The autocorrelation estimator serves as the meter: the expectation is the note itself.
        juce::AudioBuffer<float> window(1, length + 1);
        window.clear();
        window.copyFrom(0, 0, out, 0, from, length);
        const double hz = p.estimatePitch(window, rate);
        ASSERT_GT(hz, 0.0);
        const double octaves = std::log2(hz / c3);
        EXPECT_NEAR(octaves, std::round(octaves), 5.0 / 1200.0) << hz << " Hz";
    }
    EXPECT_GE(pitched, 1);
}

// A held note's vibrato swings like a player's (about +-10 to +-40 cents, measured on the output);
// presets without one hold their pitch.
TEST_F(FactoryPresets, HeldNotesSwingNoFurtherThanARealVibrato)
{
    const auto list = presets();
    int measured = 0, vibratos = 0;

    for (int i = 0; i < list.size(); ++i)
    {
        SCOPED_TRACE(juce::File(list[i]).getFileName().toStdString());
        auto harness = play(i);
        auto& p = harness->processor();
        if (p.detectedPitch.load() <= 0.0f || !isOn(*harness, "infLoop"))
            continue;

        // Echoes, reverb and the flanger would blur the pitch track; the vibrato stays.
        for (const auto* id : {"fdPower", "dlPower", "rvPower"})
            harness->setParam(id, 0.0f);
        const bool vibrato = isOn(*harness, "wbPower") && isOn(*harness, "allFx");

        // Two seconds in, past the slowest attack and the latest vibrato onset.
        const int from = (int)(2.0 * rate), length = (int)(2.0 * rate);
        const auto out = harness->render(from + length, noteAt(48, 100, 0));
        const auto track = pitchTrack(out.getReadPointer(0) + from, length, c3);
        ASSERT_GT(track.size(), 100u);

        const auto [low, high] = std::minmax_element(track.begin(), track.end());
        const double swing = (*high - *low) / 2.0;
        ++measured;
        if (vibrato)
        {
            ++vibratos;
            EXPECT_GE(swing, 10.0);
            EXPECT_LE(swing, 40.0);
        }
        else
        {
            EXPECT_LE(swing, 5.0);
        }
    }
    EXPECT_GE(measured, 5);
    EXPECT_GE(vibratos, 3);
}

// The acid bass squelches: every note opens bright, then a resonant peak sweeps down its spectrum
// within a few tenths of a second. Measured on the preset's output, its echo aside.
TEST_F(FactoryPresets, TheAcidBassSquelches)
{
    const int index = presets().indexOf(PresetLibrary::findStartupPreset(folder()).getFullPathName());
    ASSERT_GE(index, 0);
    auto harness = play(index);
    harness->setParam("dlPower", 0.0f);

    // A held note, then the same note repeated after it has closed.
    const int first = (int)(0.1 * rate), second = (int)(0.8 * rate), length = (int)(0.6 * rate);
    juce::MidiBuffer midi;
    midi.addEvents(noteAt(48, 100, first, first + length), 0, -1, 0);
    midi.addEvents(noteAt(48, 100, second, second + length), 0, -1, 0);
    const auto out = harness->render(second + length, midi);

    // Where the spectrum peaks above the fundamental and octave, and its centre of gravity, both in
    // harmonics.
    auto peakOf = [](const std::vector<double>& a)
    { return (int)(std::max_element(a.begin() + 2, a.end()) - a.begin()) + 1; };
    auto centroidOf = [](const std::vector<double>& a)
    {
        double weighted = 0.0, sum = 0.0;
        for (size_t k = 0; k < a.size(); ++k)
        {
            weighted += (double)(k + 1) * a[k];
            sum += a[k];
        }
        return weighted / sum;
    };

    for (const int start : {first, second})
    {
        SCOPED_TRACE(start);
        auto spectrumAt = [&](double seconds)
        { return harmonicAmplitudes(out.getReadPointer(0), start + (int)(seconds * rate), 3, c3, 40); };
        const auto open = spectrumAt(0.005), closing = spectrumAt(0.15), closed = spectrumAt(0.4);

        EXPECT_GE(centroidOf(open), 2.0 * centroidOf(closed));
        EXPECT_GE(peakOf(closing), 2 * peakOf(closed) - 1);
        // Half way down, a resonant peak stands well above the falling sawtooth spectrum an octave
        // below it.
        const int k = peakOf(closing);
        EXPECT_GT(closing[(size_t)k - 1], 2.0 * closing[(size_t)k / 2 - 1]) << "peak at harmonic " << k;
    }
}

TEST(FactoryTool, WritesTheSameBytesOnEveryRun)
{
    TempFolder temp;
    const auto output = temp.get().getChildFile("Factory Presets");
    const auto result = runTool(factoryTool, {output.getFullPathName()});
    ASSERT_EQ(result.exitCode, 0) << result.output;

    const auto built = factoryRoot.getChildFile("Application Support/Pale Orchard/Tromboxel/Factory Presets");
    const auto written = output.findChildFiles(juce::File::findFiles, true, "*");
    EXPECT_EQ(written.size(), built.findChildFiles(juce::File::findFiles, true, "*").size());
    ASSERT_FALSE(written.isEmpty());

    for (const auto& file : written)
    {
        const auto relative = file.getRelativePathFrom(output);
        SCOPED_TRACE(relative.toStdString());
        juce::MemoryBlock now, before;
        ASSERT_TRUE(file.loadFileAsData(now));
        ASSERT_TRUE(built.getChildFile(relative).loadFileAsData(before));
        EXPECT_TRUE(now == before);
    }

    EXPECT_EQ(runTool(factoryTool, {}).exitCode, 2);
}
