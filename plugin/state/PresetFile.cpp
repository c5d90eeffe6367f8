#include "PresetFile.h"

#include "OutsideXml.h"
#include "StateTree.h"
#include "dsp/SampleDecoder.h"
#include "io/OutsideFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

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
    // or fill the disk. And only a sample file: a state that embeds its sound may still name any
    // file as where it came from, and the preset's folder must not gather the user's documents.
    const auto sampleFile = juce::File::getCurrentWorkingDirectory().getChildFile(samplePath);
    if (!sampleFile.hasFileExtension(SampleDecoder::fileExtensions) ||
        !OutsideFile::isRegularFile(sampleFile))
        return false;

    tree.setProperty(StateTree::ids::sampleRel, copySampleBesidePreset(presetFile, sampleFile, created),
                     nullptr);
    return true;
}

namespace
{
// A new, empty temporary file beside `file`, made under a name nobody else holds. Two programs
// writing the same file at once (two instances of the standalone sharing its settings) must never
// share a temporary file: one would fail, or move the other's bytes into place mixed with its own.
// The name does not end in ".trbx", so a copy left behind by a crash never shows up as a preset.
juce::File reserveTemporaryFile(const juce::File& file)
{
    const auto folder = file.getParentDirectory();
    for (int attempt = 0; attempt < 64; ++attempt)
    {
        const auto unique =
            attempt == 0 ? juce::String()
                         : "-" + juce::String::toHexString(juce::Random::getSystemRandom().nextInt64());
        const auto temp = folder.getChildFile("." + file.getFileName() + ".writing" + unique + ".tmp");
        const int fd =
            ::open(temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0)
        {
            ::close(fd);
            return temp;
        }
        if (errno != EEXIST)
            return {};
    }
    return {};
}
} // namespace

bool replaceFileContents(const juce::File& file, const void* data, size_t numBytes)
{
    if (file == juce::File() || file.isDirectory())
        return false;

    const auto temp = reserveTemporaryFile(file);
    if (temp == juce::File())
        return false;

    bool written = false;
    {
        juce::FileOutputStream out(temp);
        written = out.openedOk() && (numBytes == 0 || out.write(data, numBytes));
        out.flush();
        written = written && !out.getStatus().failed();
    }

    // A short write (a full disk, a size limit) is not reported by the stream itself. Once moved,
    // the temporary name is never deleted again: by then it may be another writer's file, so the
    // move is the system's own (the framework's deletes the old name after moving).
    if (written && temp.getSize() == (juce::int64)numBytes &&
        ::rename(temp.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0)
        return true;
    temp.deleteFile();
    return false;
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
