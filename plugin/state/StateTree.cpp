#include "StateTree.h"

#include "Parameters.h"

#include <cmath>

namespace StateTree
{
void setStateProperties(juce::ValueTree& tree, const juce::String& presetName, const juce::String& samplePath,
                        float guiScale, const juce::String& presetFile, const juce::String& skin)
{
    tree.setProperty(ids::presetName, presetName, nullptr);
    tree.setProperty(ids::samplePath, samplePath, nullptr);
    tree.setProperty(ids::guiScale, (double)guiScale, nullptr);
    tree.setProperty(ids::presetFile, presetFile, nullptr);
    tree.setProperty(ids::skin, skin, nullptr);
}

float snapGuiScale(float value)
{
    float best = 1.0f;
    for (const float candidate : {0.5f, 1.0f, 2.0f, 3.0f})
        if (std::abs(candidate - value) < std::abs(best - value))
            best = candidate;
    return best;
}

float readGuiScale(const juce::ValueTree& tree)
{
    const double stored = tree.getProperty(ids::guiScale, 1.0);
    return snapGuiScale((float)stored);
}

juce::String readPresetName(const juce::ValueTree& tree)
{
    return tree.getProperty(ids::presetName, "init").toString();
}

juce::String readPresetFile(const juce::ValueTree& tree)
{
    const auto text = tree.getProperty(ids::presetFile).toString();
    if (text.isEmpty())
        return {};

    return juce::File::getCurrentWorkingDirectory().getChildFile(text).getFullPathName();
}

void removeSampleProperties(juce::ValueTree& tree)
{
    for (const auto* name :
         {ids::sampleData, ids::sampleDataEnc, ids::sampleDataName, ids::sampleRel, ids::sampleBuiltIn})
        tree.removeProperty(name, nullptr);
}

juce::ValueTree copyForReplaceState(const juce::ValueTree& restored)
{
    auto copy = restored.createCopy();
    removeSampleProperties(copy);
    copy.removeProperty(ids::presetFile, nullptr);
    return copy;
}

void removePitchBendParam(juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild(i);
        if (child.hasType(ids::paramType) && child.getProperty(ids::paramId).toString() == ParamIds::pbend)
            tree.removeChild(i, nullptr);
    }
}
} // namespace StateTree
