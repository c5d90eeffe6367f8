// Preset files, the preset library and navigation, and preset requests that arrive by MIDI.

#include "PluginProcessor.h"

#include "state/PresetFile.h"
#include "state/PresetLibrary.h"
#include "state/StateTree.h"

juce::File TromboxelAudioProcessor::factoryPresetsDir()
{
    return PresetLibrary::factoryPresetsDir();
}

juce::File TromboxelAudioProcessor::userPresetsDir()
{
    return PresetLibrary::userPresetsDir();
}

juce::File TromboxelAudioProcessor::userSkinsDir()
{
    return PresetLibrary::userSkinsDir();
}

juce::File TromboxelAudioProcessor::factorySkinsDir()
{
    return PresetLibrary::factorySkinsDir();
}

juce::StringArray TromboxelAudioProcessor::buildPresetList() const
{
    return PresetLibrary::buildPresetList(factoryPresetsDir(), userPresetsDir());
}

void TromboxelAudioProcessor::applyPresetParamsSilently(const juce::ValueTree& preset)
{
    for (auto* parameter : getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        const auto& id = ranged->getParameterID();
        const float defaultValue = ranged->convertFrom0to1(ranged->getDefaultValue());
        // Presets never carry Pitch Bend: whatever a hand-made file holds, loading one resets it.
        const auto child = id == ParamIds::pbend ? juce::ValueTree()
                                                 : preset.getChildWithProperty(StateTree::ids::paramId, id);
        float value =
            child.isValid() ? (float)StateTree::numberFrom(child.getProperty("value")) : defaultValue;
        // "nan" or "inf" in a file is no setting at all.
        if (!std::isfinite(value))
            value = defaultValue;

        // Clamps into the range and snaps to the step (0.7 switches a boolean on).
        value = ranged->convertFrom0to1(ranged->convertTo0to1(value));

        if (auto* raw = parameters.getRawParameterValue(id))
            raw->store(value);

        // Straight to the parameter: no host notification, no listener, no undo step.
        ranged->setValue(ranged->convertTo0to1(value));

        auto liveChild = parameters.state.getChildWithProperty(StateTree::ids::paramId, id);
        if (liveChild.isValid())
            liveChild.setProperty("value", (double)value, nullptr);
    }

    updateHostDisplay();
}

void TromboxelAudioProcessor::applyPresetTree(const juce::ValueTree& tree, const juce::File& file,
                                              bool isFactory)
{
    applyPresetParamsSilently(tree);
    skin = tree.getProperty(StateTree::ids::skin).toString();
    skinGeneration.fetch_add(1);
    presetName = file.getFileNameWithoutExtension();
    presetFile = isFactory ? juce::String() : file.getFullPathName();
    restoreSampleFromState(tree, file.getParentDirectory());
}

bool TromboxelAudioProcessor::writePresetFile(const juce::File& file)
{
    auto tree = PresetFile::makePresetTree(parameters.copyState(), samplePath,
                                           file.getFileNameWithoutExtension(), skin);
    embedSampleInState(tree);
    PresetFile::CreatedFiles created;
    PresetFile::addSampleReference(tree, file, samplePath, &created);

    // A failed write changes nothing: the sound stays marked unsaved, the old file stays whole and
    // a sample copy made for it is taken back.
    if (!PresetFile::writePresetXml(tree, file))
    {
        created.remove();
        return false;
    }

    presetName = file.getFileNameWithoutExtension();
    presetFile = file.getFullPathName();
    presetModified.store(false);
    return true;
}

bool TromboxelAudioProcessor::loadPresetByIndex(int index, int direction)
{
    return loadPresetFromList(buildPresetList(), index, direction);
}

bool TromboxelAudioProcessor::loadPresetFromList(const juce::StringArray& list, int index, int direction)
{
    const int n = list.size();
    if (n == 0)
        return false;

    const int step = direction < 0 ? -1 : 1;
    int h = juce::jlimit(0, n - 1, index);
    const auto factory = factoryPresetsDir();

    for (int attempt = 0; attempt < n; ++attempt, h = (h + step + n) % n)
    {
        const juce::File file(list[h]);
        const auto tree = PresetFile::readPresetTree(file);
        if (!tree.isValid())
            continue;

        applyPresetTree(tree, file, PresetLibrary::isInsideFolder(file, factory));
        presetModified.store(false);
        currentPresetIndex.store(h);
        return true;
    }
    return false;
}

bool TromboxelAudioProcessor::loadPresetFile(const juce::File& file)
{
    const auto tree = PresetFile::readPresetTree(file);
    if (!tree.isValid())
        return false;

    applyPresetTree(tree, file, PresetLibrary::isInsideFolder(file, factoryPresetsDir()));
    presetModified.store(false);
    currentPresetIndex.store(buildPresetList().indexOf(file.getFullPathName()));
    return true;
}

namespace
{
// The entry `delta` places from `current`, wrapping round; from no preset (-1), one step forward
// lands on the first entry and one step back on the last.
int steppedIndex(int current, int delta, int n)
{
    const int base = current >= 0 ? current : (delta >= 0 ? -1 : 0);
    return ((base + delta) % n + n) % n;
}
} // namespace

bool TromboxelAudioProcessor::stepPreset(int delta)
{
    const auto list = buildPresetList();
    if (list.isEmpty())
        return false;

    return loadPresetFromList(list, steppedIndex(currentPresetIndex.load(), delta, list.size()),
                              delta < 0 ? -1 : 1);
}

void TromboxelAudioProcessor::loadStartupPreset()
{
    const auto file = PresetLibrary::findStartupPreset(factoryPresetsDir());
    if (!file.existsAsFile())
        return;

    const auto tree = PresetFile::readPresetTree(file);
    if (!tree.isValid())
        return;

    applyPresetTree(tree, file, true);
    currentPresetIndex.store(buildPresetList().indexOf(file.getFullPathName()));
}

void TromboxelAudioProcessor::handleAsyncUpdate()
{
    const int program = pendingProgram.exchange(-1);
    if (program >= 0)
    {
        const auto list = buildPresetList();
        if (!list.isEmpty() && juce::jmin(program, list.size() - 1) != currentPresetIndex.load())
            loadPresetFromList(list, program, +1);
    }

    const int steps = pendingPresetStep.exchange(0);
    if (steps != 0)
        stepPreset(steps);
}
