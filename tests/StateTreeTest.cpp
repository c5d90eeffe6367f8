/*
 * Checks the StateTree helpers on small hand-built trees, with no processor involved. The first
 * three tests read and write the properties on the root node, and the fourth strips sample data
 * and the pitch bend child from a tree in place. The last two cover fallback values for missing
 * texts and the conversion of loosely typed values to numbers and flags. The trees are shared
 * handles, so several checks depend on whether a helper edits its argument or returns a separate
 * copy.
 */
#include "state/StateTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
// The root starts with no properties, so the property counts in the tests below include only what
// they set themselves. Children keep the order of the ids.
juce::ValueTree paramsWith(std::initializer_list<const char*> ids)
{
    juce::ValueTree tree("PARAMS");
    for (const auto* id : ids)
    {
        // Needs a new node on each pass: a ValueTree is a handle to a shared node with one parent,
        // so reusing it would leave a single child.
        juce::ValueTree param("PARAM");
        param.setProperty("id", id, nullptr);
        param.setProperty("value", 0.25, nullptr);
        tree.appendChild(param, nullptr);
    }
    return tree;
}
} // namespace

TEST(StateTree, GuiScaleSnapsToTheNearestZoomKeepingEarlierTies)
{
    struct Case
    {
        juce::var stored;
        float expected;
    };

    // The ties fix the order of preference: 0.75 lies 0.25 from both 0.5 and 1.0 and must give
    // 1.0, while 1.5 gives 1.0 and 2.5 gives 2.0. Just off a tie, 0.74 is nearer to 0.5. Text
    // without a number counts as 0, hence 0.5.
    const Case cases[] = {
        {juce::var(), 1.0f}, // absent
        {0.75, 1.0f},        {1.5, 1.0f},   {2.5, 2.0f}, {7.0, 3.0f},  {0.2, 0.5f},
        {0.5, 0.5f},         {1.0, 1.0f},   {2.0, 2.0f}, {3.0, 3.0f},  {-4.0, 0.5f},
        {"2.9", 3.0f},       {"abc", 0.5f}, {"", 0.5f},  {1.76, 2.0f}, {0.74, 0.5f},
    };

    for (const auto& c : cases)
    {
        juce::ValueTree tree("PARAMS");
        if (!c.stored.isVoid())
            tree.setProperty("guiScale", c.stored, nullptr);
        EXPECT_EQ(StateTree::readGuiScale(tree), c.expected) << c.stored.toString();
    }
}

TEST(StateTree, StatePropertiesAreSetInOrder)
{
    auto tree = paramsWith({"attack"});
    StateTree::setStateProperties(tree, "Lead", "/s/a.wav", 2.0f, "/p/Lead.trbx", "Night");

    const char* expectedOrder[] = {"presetName", "samplePath", "guiScale", "presetFile", "skin"};
    ASSERT_EQ(tree.getNumProperties(), 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(tree.getPropertyName(i).toString(), expectedOrder[i]);

    // An int var of 2 would also pass the next comparison, so the stored type is checked
    // separately.
    EXPECT_TRUE(tree.getProperty("guiScale").isDouble());
    EXPECT_EQ((double)tree.getProperty("guiScale"), 2.0);
    EXPECT_EQ(tree.getProperty("skin").toString(), "Night");
}

TEST(StateTree, RestoreCopyDropsSampleDataAndPresetFile)
{
    auto restored = paramsWith({"attack", "pbend"});
    StateTree::setStateProperties(restored, "Lead", "/s/a.wav", 1.0f, "/p/Lead.trbx", "Night");
    for (const char* name : {"sampleData", "sampleDataEnc", "sampleDataName", "sampleRel"})
        restored.setProperty(name, "x", nullptr);

    // Plain assignment would share the node, and the removals would then strip the source too. Its
    // nine properties, five from setStateProperties plus the four added above, show that it stays
    // whole.
    const auto copy = StateTree::copyForReplaceState(restored);

    for (const char* gone : {"sampleData", "sampleDataEnc", "sampleDataName", "sampleRel", "presetFile"})
        EXPECT_FALSE(copy.hasProperty(gone)) << gone;
    for (const char* kept : {"presetName", "samplePath", "guiScale", "skin"})
        EXPECT_TRUE(copy.hasProperty(kept)) << kept;
    EXPECT_EQ(copy.getNumChildren(), 2);

    // The tree as read keeps everything: the sample is restored from it afterwards.
    EXPECT_EQ(restored.getNumProperties(), 9);
}

TEST(StateTree, SampleEditsAndPitchBendRemoval)
{
    // With "pbend" in the middle, its removal also shows that the neighbours keep their order.
    auto tree = paramsWith({"attack", "pbend", "master"});
    tree.setProperty("samplePath", "/s/a.wav", nullptr);
    for (const char* name : {"sampleData", "sampleDataEnc", "sampleDataName", "sampleRel"})
        tree.setProperty(name, "x", nullptr);

    StateTree::removeSampleProperties(tree);
    EXPECT_EQ(tree.getNumProperties(), 1);
    EXPECT_TRUE(tree.hasProperty("samplePath"));

    StateTree::removePitchBendParam(tree);
    ASSERT_EQ(tree.getNumChildren(), 2);
    EXPECT_EQ(tree.getChild(0).getProperty("id").toString(), "attack");
    EXPECT_EQ(tree.getChild(1).getProperty("id").toString(), "master");
}

TEST(StateTree, RestoredTextsTakeTheirDefaults)
{
    juce::ValueTree tree("PARAMS");
    EXPECT_EQ(StateTree::readPresetName(tree), "init");
    EXPECT_EQ(StateTree::readPresetFile(tree), "");

    tree.setProperty("presetName", "Bass", nullptr);
    tree.setProperty("presetFile", "/p/Bass.trbx", nullptr);
    EXPECT_EQ(StateTree::readPresetName(tree), "Bass");
    EXPECT_EQ(StateTree::readPresetFile(tree), "/p/Bass.trbx");

    // A relative path is resolved against the working directory, so the expected text is built at
    // run time.
    tree.setProperty("presetFile", "rel/Bass.trbx", nullptr);
    EXPECT_EQ(StateTree::readPresetFile(tree),
              juce::File::getCurrentWorkingDirectory().getChildFile("rel/Bass.trbx").getFullPathName());
}

// Numbers and flags in outside text read as the framework reads them, exponents of any length
// included (the framework's own parser overflows on ten digits).
TEST(StateTree, NumbersAndFlagsFromOutsideText)
{
    const double inf = std::numeric_limits<double>::infinity();
    // Reading stops at the first character that doesn't fit: "12abc" gives 12 and "0x10" gives 0.
    // Too large an exponent gives infinity, too small a one zero; the sign of that zero isn't
    // checked, since -0.0 equals 0.0.
    const std::pair<juce::var, double> numbers[] = {
        {"1.5", 1.5},
        {" -2.25", -2.25},
        {"+3", 3.0},
        {".5", 0.5},
        {"12abc", 12.0},
        {"abc", 0.0},
        {"", 0.0},
        {"0x10", 0.0},
        {"1e999", inf},
        {"-1e999", -inf},
        {"1e-999", 0.0},
        {"-1e-999", 0.0},
        {"1e3899880790", inf},
        {"5e-3899880790", 0.0},
        {"1e2147483648", inf},
        {"INF", inf},
        {7, 7.0},
        {2.5, 2.5},
    };
    for (const auto& [text, expected] : numbers)
    {
        SCOPED_TRACE(text.toString());
        EXPECT_EQ(StateTree::numberFrom(text), expected);
    }
    // NaN never equals itself, so it can't sit in the table above.
    EXPECT_TRUE(std::isnan(StateTree::numberFrom("nan")));
    EXPECT_EQ(StateTree::numberFrom(juce::var(), 1.0), 1.0);

    // Flags follow other rules than numbers: "+1" is false here although "+3" reads as 3 above,
    // and "0.5" is false although it isn't zero. Twenty digits exceed 64 bits and must still give
    // true.
    const std::pair<juce::var, bool> flags[] = {
        {"1", true},   {"0", false},   {"-3", true},  {"TRUE", true},        {"yes", true},
        {"no", false}, {"0.5", false}, {"+1", false}, {"-2147483648", true}, {"99999999999999999999", true},
        {true, true},  {0, false},
    };
    for (const auto& [text, expected] : flags)
    {
        SCOPED_TRACE(text.toString());
        EXPECT_EQ(StateTree::flagFrom(text), expected);
    }
}
