// Parameter values from states, presets and hosts that are not plain numbers in range: the
// instrument takes the default (or the nearest legal value) and keeps playing.

#include "support/Harness.h"
#include "support/Signal.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

float defaultOf(TromboxelAudioProcessor& p, const char* id)
{
    auto* parameter = p.parameters.getParameter(id);
    return parameter->convertFrom0to1(parameter->getDefaultValue());
}

// The live tree's "value" of a parameter, as the next save would write it.
double savedValueOf(TromboxelAudioProcessor& p, const char* id)
{
    return (double)p.parameters.copyState().getChildWithProperty("id", id).getProperty("value");
}

juce::MemoryBlock stateBlockOf(const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*tree.createXml(), block);
    return block;
}

// A held note through the whole chain: every sample finite, and the note heard.
void expectPlaysCleanly(Harness& h)
{
    const int n = (int)(0.25 * rate);
    const auto out = h.render(n, noteAt(60, 100, 0, n / 2));
    for (int c = 0; c < out.getNumChannels(); ++c)
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(std::isfinite(out.getSample(c, i))) << "channel " << c << ", sample " << i;
    EXPECT_GT(out.getMagnitude(0, n), 0.01f);
}

const char* const floatIds[] = {"attack",  "decay",   "sustain", "release", "glide",   "tune",    "fdManual",
                                "fdWidth", "fdSpeed", "fdRegen", "fdMix",   "dlTime",  "dlFb",    "dlMix",
                                "rvSize",  "rvDamp",  "rvMix",   "wbRate",  "wbDepth", "wbShape", "stDrive",
                                "stTone",  "stMix",   "master",  "cutoff",  "pbend"};
const char* const boolIds[] = {"mono",    "velOn",   "infLoop", "fdMode",  "fdPower", "dlPower", "dlSync",
                               "rvPower", "wbPower", "wbSync",  "stPower", "mbOn",    "allFx"};
// Exponents of ten digits overflow the framework's own number parser.
const char* const notNumbers[] = {"nan", "inf", "-inf", "NaN", "1e3899880790", "-1e2147483648"};
} // namespace

// Each parameter alone holding "nan", then every parameter at once holding each text that is not a
// finite number.
std::vector<std::pair<std::vector<const char*>, const char*>> nonFiniteCases()
{
    std::vector<std::pair<std::vector<const char*>, const char*>> cases;
    for (const auto* id : floatIds)
        cases.push_back({{id}, "nan"});
    for (const auto* text : notNumbers)
        cases.push_back({std::vector<const char*>(std::begin(floatIds), std::end(floatIds)), text});
    return cases;
}

TEST(UntrustedValues, StateValuesThatAreNotFiniteTakeTheDefault)
{
    for (const auto& [ids, text] : nonFiniteCases())
    {
        SCOPED_TRACE(juce::String(ids.size() == 1 ? ids[0] : "every float") + " = " + text);
        Harness h(rate, 512);
        auto& p = h.processor();
        auto tree = p.parameters.copyState();
        for (const auto* id : ids)
            tree.getChildWithProperty("id", id).setProperty("value", text, nullptr);
        const auto block = stateBlockOf(tree);
        p.setStateInformation(block.getData(), (int)block.getSize());

        for (const auto* id : ids)
        {
            EXPECT_EQ(getParam(p, id), defaultOf(p, id)) << id;
            EXPECT_EQ(savedValueOf(p, id), (double)defaultOf(p, id)) << id;
        }
        expectPlaysCleanly(h);
    }
}

TEST(UntrustedValues, PresetValuesThatAreNotFiniteTakeTheDefault)
{
    TempFolder temp;
    const auto file = temp.get().getChildFile("Hand Made.trbx");
    for (const auto& [ids, text] : nonFiniteCases())
    {
        SCOPED_TRACE(juce::String(ids.size() == 1 ? ids[0] : "every float") + " = " + text);
        Harness h(rate, 512);
        auto& p = h.processor();
        juce::String xml = "<PARAMS>";
        for (const auto* id : ids)
            xml << "<PARAM id=\"" << id << "\" value=\"" << text << "\"/>";
        file.replaceWithText(xml + "</PARAMS>");
        ASSERT_TRUE(p.loadPresetFile(file));

        for (const auto* id : ids)
        {
            EXPECT_EQ(getParam(p, id), defaultOf(p, id)) << id;
            EXPECT_EQ(savedValueOf(p, id), (double)defaultOf(p, id)) << id;
        }
        expectPlaysCleanly(h);
    }
}

// A host can automate any parameter to a value that is not a number; the raw value then holds it.
TEST(UntrustedValues, HostAutomatedNonNumbersPlayAsTheDefault)
{
    const float notNumber = std::numeric_limits<float>::quiet_NaN();
    for (const auto* id : floatIds)
    {
        SCOPED_TRACE(id);
        Harness h(rate, 512);
        h.processor().parameters.getParameter(id)->setValueNotifyingHost(notNumber);
        ASSERT_TRUE(std::isnan(getParam(h.processor(), id))) << "the framework lets it through";
        expectPlaysCleanly(h);
    }

    // Every switch at once: each reads as its default, so the effects run as they would by default.
    Harness h(rate, 512);
    for (const auto* id : boolIds)
        h.processor().parameters.getParameter(id)->setValueNotifyingHost(notNumber);
    expectPlaysCleanly(h);
    EXPECT_GT(h.processor().getSlotRunCount(2), 0u) << "the Reverb is on by default";
}

// Thousands of copies of each "PARAM" child, most of them holding hostile values: the first copy
// of each parameter counts, the live tree keeps one child per parameter, and the note plays.
TEST(UntrustedValues, DuplicatedParameterChildrenCountOnceAndStayInRange)
{
    TempFolder temp;
    const auto ids = []
    {
        juce::StringArray all;
        for (const auto* id : floatIds)
            all.add(id);
        for (const auto* id : boolIds)
            all.add(id);
        return all;
    }();
    const juce::String hostile[] = {"nan", "inf", "-inf", "1e30", "-1e30", "3.4e38", "-7", "99999"};

    TromboxelAudioProcessor defaults;
    juce::ValueTree tree("PARAMS");
    juce::Random random(14);
    for (int i = 0; i < 20000; ++i)
    {
        const auto& id = ids[i % ids.size()];
        juce::ValueTree child("PARAM");
        child.setProperty("id", id, nullptr);
        // The first copy of every parameter holds its default, except the Tune's, which is 7.
        if (i < ids.size())
            child.setProperty("value", id == "tune" ? 7.0 : (double)defaultOf(defaults, id.toRawUTF8()),
                              nullptr);
        else
            child.setProperty("value", hostile[random.nextInt((int)std::size(hostile))], nullptr);
        tree.appendChild(child, nullptr);
    }
    ASSERT_EQ(tree.getNumChildren(), 20000);

    {
        SCOPED_TRACE("state");
        Harness h(rate, 512);
        auto& p = h.processor();
        const auto block = stateBlockOf(tree);
        p.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_FLOAT_EQ(getParam(p, "tune"), 7.0f);
        EXPECT_EQ(p.parameters.copyState().getNumChildren(), (int)p.getParameters().size());
        for (auto* parameter : p.getParameters())
            EXPECT_TRUE(parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f);
        expectPlaysCleanly(h);
    }
    {
        SCOPED_TRACE("preset");
        Harness h(rate, 512);
        auto& p = h.processor();
        const auto file = temp.get().getChildFile("Many.trbx");
        ASSERT_TRUE(tree.createXml()->writeTo(file));
        ASSERT_TRUE(p.loadPresetFile(file));
        EXPECT_FLOAT_EQ(getParam(p, "tune"), 7.0f);
        for (auto* parameter : p.getParameters())
            EXPECT_TRUE(parameter->getValue() >= 0.0f && parameter->getValue() <= 1.0f);
        expectPlaysCleanly(h);
    }
}

// The framework takes a parameter's value from any child of a state carrying its id; a child
// under another name ("PARAO", one flipped bit away) neither sets the parameter nor slips a value
// past the checks, whether it comes before or after the real one.
TEST(UntrustedValues, OnlyParamChildrenOfAStateSetParameters)
{
    for (const bool strangerFirst : {true, false})
    {
        SCOPED_TRACE(strangerFirst ? "stranger first" : "stranger last");
        Harness h(rate, 512);
        auto& p = h.processor();
        auto tree = p.parameters.copyState();
        tree.getChildWithProperty("id", "stMix").setProperty("value", 40.0, nullptr);
        tree.getChildWithProperty("id", "tune").setProperty("value", 3.0, nullptr);
        for (const auto& [id, value] : {std::pair{"stMix", "nan"}, std::pair{"tune", "11"}})
        {
            juce::ValueTree stranger("PARAO");
            stranger.setProperty("id", id, nullptr).setProperty("value", value, nullptr);
            tree.addChild(stranger, strangerFirst ? 0 : -1, nullptr);
        }

        const auto block = stateBlockOf(tree);
        p.setStateInformation(block.getData(), (int)block.getSize());
        EXPECT_FLOAT_EQ(getParam(p, "stMix"), 40.0f);
        EXPECT_FLOAT_EQ(getParam(p, "tune"), 3.0f);
        EXPECT_FALSE(p.parameters.copyState().getChildWithName("PARAO").isValid());
        expectPlaysCleanly(h);
    }
}

// One sample that is not a number reaches the stages after the slots (with every effect off,
// straight from the voice): it is heard as silence, every tail stays clean and the next note is
// heard.
TEST(UntrustedValues, StagesAfterTheSlotsRecoverFromANonFiniteSample)
{
    for (const bool effects : {false, true})
    {
        SCOPED_TRACE(effects ? "effects on" : "effects off");
        Harness h(rate, 512);
        auto& p = h.processor();
        h.setParam("allFx", effects ? 1.0f : 0.0f);
        h.setParam("release", 5.0f);

        auto sample = Signal::constant(4800, 0.5f);
        sample.setSample(0, 1000, std::numeric_limits<float>::quiet_NaN());
        Signal::installRawSample(p, sample, rate);

        // The bad sample is heard as silence, at once: nothing that is not a number leaves.
        auto out = h.render((int)(0.05 * rate), noteAt(60, 100, 0, 2000));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(out.getSample(c, i))) << "channel " << c << ", sample " << i;

        // Four seconds cover the longest effect tails; none of them is left non-finite.
        h.render((int)(4.0 * rate));
        Signal::installRawSample(p, Signal::constant(48000, 0.5f), rate);
        out = h.render((int)(0.2 * rate), noteAt(60, 100, 0));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < out.getNumSamples(); ++i)
                ASSERT_TRUE(std::isfinite(out.getSample(c, i))) << "channel " << c << ", sample " << i;
        EXPECT_GT(out.getMagnitude(0, out.getNumSamples()), 0.01f);
    }
}
