#include "PresetFile.h"

#include "OutsideXml.h"
#include "StateTree.h"
#include "io/OutsideFile.h"

namespace PresetFile
{
juce::ValueTree makePresetTree(juce::ValueTree stateCopy, const juce::String& samplePath,
                               const juce::String& presetName, const juce::String& skin)
{
    StateTree::removePitchBendParam(stateCopy);
    stateCopy.setProperty(StateTree::ids::samplePath, samplePath, nullptr);
    stateCopy.setProperty(StateTree::ids::presetName, presetName, nullptr);
    stateCopy.setProperty(StateTree::ids::skin, skin, nullptr);
    return stateCopy;
}

void CreatedFiles::remove() const
{
    if (sampleCopy != juce::File())
        sampleCopy.deleteFile();
    // Removing a folder only works while it is empty: anything put there meanwhile stays.
    if (samplesFolder.isDirectory())
        samplesFolder.deleteFile();
}

juce::String copySampleBesidePreset(const juce::File& presetFile, const juce::File& sampleFile,
                                    CreatedFiles* created)
{
    const auto samplesFolder = presetFile.getParentDirectory().getChildFile("Samples");
    const bool folderExisted = samplesFolder.isDirectory();
    samplesFolder.createDirectory();
    if (created != nullptr && !folderExisted && samplesFolder.isDirectory())
        created->samplesFolder = samplesFolder;

    // An existing copy is reused as it is, even when it holds other audio by now.
    const auto destination = samplesFolder.getChildFile(sampleFile.getFileName());
    if (!destination.existsAsFile() && sampleFile.copyFileTo(destination) && created != nullptr)
        created->sampleCopy = destination;

    return "Samples/" + sampleFile.getFileName();
}

bool addSampleReference(juce::ValueTree& tree, const juce::File& presetFile, const juce::String& samplePath,
                        CreatedFiles* created)
{
    if (tree.hasProperty(StateTree::ids::sampleDataEnc) || samplePath.isEmpty())
        return false;

    // Only a regular file is copied: copying a FIFO or a device named by a shared state would wait
    // or fill the disk.
    const auto sampleFile = juce::File::getCurrentWorkingDirectory().getChildFile(samplePath);
    if (!OutsideFile::isRegularFile(sampleFile))
        return false;

    tree.setProperty(StateTree::ids::sampleRel, copySampleBesidePreset(presetFile, sampleFile, created),
                     nullptr);
    return true;
}

bool replaceFileContents(const juce::File& file, const void* data, size_t numBytes)
{
    if (file == juce::File() || file.isDirectory())
        return false;

    // The temporary name does not end in ".trbx", so a copy left behind by a crash never shows
    // up as a preset.
    const auto temp = file.getParentDirectory().getNonexistentChildFile("." + file.getFileName() + ".writing",
                                                                        ".tmp", false);
    juce::TemporaryFile writer(file, temp);

    {
        juce::FileOutputStream out(temp);
        if (!out.openedOk())
            return false;

        const bool written = numBytes == 0 || out.write(data, numBytes);
        out.flush();
        if (!written || out.getStatus().failed())
            return false;
    }

    // A short write (a full disk, a size limit) is not reported by the stream itself.
    if (temp.getSize() != (juce::int64)numBytes)
        return false;

    return writer.overwriteTargetFileWithTemporary();
}

bool writePresetXml(const juce::ValueTree& tree, const juce::File& file)
{
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;

    juce::MemoryOutputStream text;
    xml->writeTo(text, juce::XmlElement::TextFormat());
    return replaceFileContents(file, text.getData(), text.getDataSize());
}

juce::File withPresetExtension(const juce::File& chosen)
{
    const auto extension = chosen.getFileExtension();
    if (extension == ".trbx" || chosen == juce::File())
        return chosen;
    if (extension.equalsIgnoreCase(".trbx"))
        return chosen.withFileExtension(".trbx");
    return chosen.getSiblingFile(chosen.getFileName() + ".trbx");
}

juce::ValueTree readPresetTree(const juce::File& file)
{
    return OutsideXml::treeFromFile(file, {StateTree::ids::sampleDataEnc, StateTree::ids::sampleData});
}
} // namespace PresetFile
