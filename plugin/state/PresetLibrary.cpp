#include "PresetLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#if !JUCE_WINDOWS
#include <climits>
#include <stdlib.h>
#endif

namespace PresetLibrary
{
namespace
{
struct BaseDirectories
{
    juce::File documents, commonData; // empty: the system's folders
};

BaseDirectories& baseOverride()
{
    static BaseDirectories dirs;
    return dirs;
}

juce::File documentsDir()
{
    const auto& dirs = baseOverride();
    return dirs.documents != juce::File()
               ? dirs.documents
               : juce::File::getSpecialLocation(juce::File::userDocumentsDirectory);
}

juce::File commonDataDir()
{
    const auto& dirs = baseOverride();
    return dirs.commonData != juce::File()
               ? dirs.commonData
               : juce::File::getSpecialLocation(juce::File::commonApplicationDataDirectory);
}

juce::File userPresetsPath()
{
    return documentsDir().getChildFile("Tromboxel Presets");
}

// The folder's path with every link resolved, so that one folder reached by two routes compares
// equal. Falls back to the plain path when it cannot be resolved.
juce::String realPathOf(const juce::File& file)
{
#if !JUCE_WINDOWS
    if (char* resolved = ::realpath(file.getFullPathName().toRawUTF8(), nullptr))
    {
        const auto path = juce::String::fromUTF8(resolved);
        std::free(resolved);
        return path;
    }
#endif
    return file.getFullPathName();
}

// The real paths of the folders that the current walk is inside. Entering one of them again
// can only be a link loop; a folder reached twice without a loop is still walked twice, as a
// plain recursive search would.
class FolderChain
{
public:
    bool enter(const juce::File& folder)
    {
        auto path = realPathOf(folder);
        if (std::find(paths.begin(), paths.end(), path) != paths.end())
            return false;
        paths.push_back(std::move(path));
        return true;
    }

    void leave() { paths.pop_back(); }

private:
    std::vector<juce::String> paths;
};

void sortByName(juce::Array<juce::File>& files)
{
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFileName().compareIgnoreCase(b.getFileName()) < 0; });
}

juce::Array<juce::File> sortedSubfolders(const juce::File& folder)
{
    auto folders = folder.findChildFiles(juce::File::findDirectories, false, "*");
    sortByName(folders);
    return folders;
}

juce::Array<juce::File> sortedPresetFiles(const juce::File& folder)
{
    auto files = folder.findChildFiles(juce::File::findFiles, false, "*.trbx");
    sortByName(files);
    return files;
}

bool isSamplesFolder(const juce::File& folder)
{
    return folder.getFileName().equalsIgnoreCase("Samples");
}

PresetFolder walk(const juce::File& folder, FolderChain& chain)
{
    PresetFolder tree;
    tree.name = folder.getFileName();
    if (!chain.enter(folder))
        return tree;

    for (const auto& sub : sortedSubfolders(folder))
    {
        if (isSamplesFolder(sub))
            continue;
        auto subTree = walk(sub, chain);
        if (!subTree.isEmpty())
            tree.subfolders.push_back(std::move(subTree));
    }

    for (const auto& file : sortedPresetFiles(folder))
        tree.presets.add(file.getFullPathName());

    chain.leave();
    return tree;
}

void flatten(const PresetFolder& tree, juce::StringArray& list)
{
    for (const auto& sub : tree.subfolders)
        flatten(sub, list);
    list.addArray(tree.presets);
}

juce::File firstIn(const juce::File& folder, FolderChain& chain)
{
    if (!chain.enter(folder))
        return {};

    juce::File found;

    for (const auto& sub : sortedSubfolders(folder))
    {
        if (isSamplesFolder(sub))
            continue;

        found = firstIn(sub, chain);
        if (found.existsAsFile())
            break;
        found = juce::File();
    }

    if (found == juce::File())
    {
        const auto files = sortedPresetFiles(folder);
        if (!files.isEmpty())
            found = files.getFirst();
    }

    chain.leave();
    return found;
}

// The order of File::findChildFiles(findFiles, true, "*.trbx"): entries in file system order,
// each subfolder's contents at the place where the subfolder is met.
juce::File findByName(const juce::File& folder, const juce::String& name, FolderChain& chain)
{
    if (!chain.enter(folder))
        return {};

    juce::File found;

    for (const auto& entry : folder.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
    {
        if (entry.isDirectory())
            found = findByName(entry, name, chain);
        else if (entry.getFileName().matchesWildcard("*.trbx", !juce::File::areFileNamesCaseSensitive()) &&
                 entry.getFileNameWithoutExtension().equalsIgnoreCase(name))
            found = entry;

        if (found != juce::File())
            break;
    }

    chain.leave();
    return found;
}
} // namespace

juce::File userPresetsDir()
{
    auto dir = userPresetsPath();
    dir.createDirectory(); // does nothing when it exists
    return dir;
}

juce::File factoryPresetsDir()
{
    return commonDataDir()
        .getChildFile("Application Support")
        .getChildFile("Pale Orchard")
        .getChildFile("Tromboxel")
        .getChildFile("Factory Presets");
}

juce::File userSkinsDir()
{
    return userPresetsPath().getChildFile("Skins");
}

juce::File factorySkinsDir()
{
    return factoryPresetsDir().getParentDirectory().getChildFile("Skins");
}

ScopedBaseDirectories::ScopedBaseDirectories(const juce::File& documents,
                                             const juce::File& commonApplicationData)
    : previousDocuments(baseOverride().documents)
    , previousCommonData(baseOverride().commonData)
{
    baseOverride().documents = documents;
    baseOverride().commonData = commonApplicationData;
}

ScopedBaseDirectories::~ScopedBaseDirectories()
{
    baseOverride().documents = previousDocuments;
    baseOverride().commonData = previousCommonData;
}

PresetFolder presetTreeOf(const juce::File& folder)
{
    FolderChain chain;
    return walk(folder, chain);
}

void collectPresetsInto(const juce::File& folder, juce::StringArray& list)
{
    flatten(presetTreeOf(folder), list);
}

juce::File firstPresetIn(const juce::File& folder)
{
    FolderChain chain;
    return firstIn(folder, chain);
}

juce::StringArray buildPresetList(const juce::File& factoryDir, const juce::File& userDir)
{
    juce::StringArray list;

    if (factoryDir.isDirectory())
        collectPresetsInto(factoryDir, list);

    userDir.createDirectory();
    collectPresetsInto(userDir, list);

    return list;
}

juce::File findStartupPreset(const juce::File& factoryDir)
{
    FolderChain chain;
    auto found = findByName(factoryDir, startupPresetName, chain);

    if (!found.existsAsFile())
        found = firstPresetIn(factoryDir);

    return found.existsAsFile() ? found : juce::File();
}

bool isInsideFolder(const juce::File& file, const juce::File& folder)
{
    if (folder == juce::File())
        return false;

    if (file.isAChildOf(folder))
        return true;

    const auto realFolder = juce::File(realPathOf(folder));
    const auto realFile = juce::File(realPathOf(file));
    return realFile.isAChildOf(realFolder);
}

juce::File resolveSampleReference(const juce::File& presetFolder, const juce::String& sampleRel)
{
    if (presetFolder == juce::File() || sampleRel.isEmpty() || juce::File::isAbsolutePath(sampleRel))
        return {};

#if JUCE_WINDOWS
    const char* separators = "/\\";
    // A drive letter would make the rest of the text a path of its own.
    if (sampleRel.containsChar(':'))
        return {};
#else
    const char* separators = "/";
#endif

    // A writer only ever stores "Samples/<name>"; a ".." step can only mean to leave the folder.
    juce::StringArray parts;
    parts.addTokens(sampleRel, separators, {});
    for (const auto& part : parts)
        if (part == "..")
            return {};

    const auto file = presetFolder.getChildFile(sampleRel);
    if (!file.isAChildOf(presetFolder) || !file.existsAsFile())
        return {};

    // The text stays inside, but a symbolic link on the way could still lead anywhere on the disk:
    // only a file that really lies inside the preset's folder tree is taken.
    if (!juce::File(realPathOf(file)).isAChildOf(juce::File(realPathOf(presetFolder))))
        return {};

    return file;
}
} // namespace PresetLibrary
