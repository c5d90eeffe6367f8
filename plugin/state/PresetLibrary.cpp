#include "PresetLibrary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <climits>
#include <dirent.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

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

std::string pathOf(const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

bool isSamplesFolder(const juce::String& name)
{
    return name.equalsIgnoreCase("Samples");
}

bool isPresetFileName(const juce::String& name)
{
    return name.matchesWildcard("*.trbx", !juce::File::areFileNamesCaseSensitive());
}

// Links resolved, `path` lies inside the tree whose real root is `rootReal` (or is that root).
bool leadsInside(const std::string& path, const std::string& rootReal)
{
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr)
        return false;
    const std::string real(resolved);
    std::free(resolved);
    if (real == rootReal)
        return true;
    const auto prefix = rootReal == "/" ? rootReal : rootReal + "/";
    return real.compare(0, prefix.size(), prefix) == 0;
}

struct Entry
{
    juce::String name;
    std::string path;
    bool folder = false;
};

enum class Kind
{
    folder,
    file,
    other
};

// What an entry is once links are resolved, asking the file system only when the folder listing
// does not say. Links that lead out of the tree count as nothing.
Kind kindOf(const dirent& entry, const std::string& path, const std::string& rootReal)
{
    if (entry.d_type == DT_DIR)
        return Kind::folder;
    if (entry.d_type == DT_REG)
        return Kind::file;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN)
        return Kind::other;

    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) != 0)
        return Kind::other;
    if (S_ISLNK(info.st_mode))
    {
        if (!leadsInside(path, rootReal) || ::stat(path.c_str(), &info) != 0)
            return Kind::other;
    }
    if (S_ISDIR(info.st_mode))
        return Kind::folder;
    return S_ISREG(info.st_mode) ? Kind::file : Kind::other;
}

// The folder's entries in the file system's order: subfolders (links resolved) and regular files.
std::vector<Entry> listFolder(const std::string& path, const std::string& rootReal)
{
    std::vector<Entry> entries;
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return entries;

    while (const dirent* entry = ::readdir(dir))
    {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        auto childPath = path == "/" ? "/" + std::string(name) : path + "/" + name;
        const auto kind = kindOf(*entry, childPath, rootReal);
        if (kind == Kind::other)
            continue;
        entries.push_back({juce::String::fromUTF8(name), std::move(childPath), kind == Kind::folder});
    }
    ::closedir(dir);
    return entries;
}

void sortByName(std::vector<Entry>& entries)
{
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name.compareIgnoreCase(b.name) < 0; });
}

// A folder as it was when it was read, so a later look can tell whether it changed.
struct FolderStamp
{
    std::string path;
    dev_t device = 0;
    ino_t inode = 0;
    struct timespec modified
    {
    };
    bool present = true;
};

std::optional<FolderStamp> stampOf(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    FolderStamp stamp;
    stamp.path = path;
    stamp.device = info.st_dev;
    stamp.inode = info.st_ino;
    stamp.modified = info.st_mtim;
    return stamp;
}

// One walk of preset trees: every real folder entered once (by device and inode), no link followed
// out of the tree it started in, at most maxDepth levels, at most maxPresets presets in all.
class Walk
{
public:
    explicit Walk(std::vector<FolderStamp>* stampsToKeep = nullptr)
        : stamps(stampsToKeep)
    {
    }

    PresetFolder tree(const juce::File& folder)
    {
        PresetFolder result;
        result.name = folder.getFileName();
        const auto path = pathOf(folder);
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr)
            return result;
        rootReal = resolved;
        std::free(resolved);
        visited.clear(); // each tree on its own; the count of presets is shared
        enter(path, 0, result);
        return result;
    }

    // The first file named `name` + ".trbx" (ignoring case) anywhere below `folder`, in the file
    // system's order, Samples folders included: the order of File::findChildFiles.
    juce::File findByName(const juce::File& folder, const juce::String& name)
    {
        const auto path = pathOf(folder);
        char* resolved = ::realpath(path.c_str(), nullptr);
        if (resolved == nullptr)
            return {};
        rootReal = resolved;
        std::free(resolved);
        return search(path, name, 0);
    }

    int presetsListed() const { return listed; }

private:
    bool firstVisit(const std::string& path)
    {
        const auto stamp = stampOf(path);
        if (!stamp || !visited.insert({stamp->device, stamp->inode}).second)
            return false;
        if (stamps != nullptr)
            stamps->push_back(*stamp);
        return true;
    }

    void enter(const std::string& path, int depth, PresetFolder& tree)
    {
        if (!firstVisit(path))
            return;

        auto entries = listFolder(path, rootReal);
        sortByName(entries);

        for (const auto& entry : entries)
        {
            if (!entry.folder || isSamplesFolder(entry.name) || depth >= maxDepth || listed >= maxPresets)
                continue;
            PresetFolder sub;
            sub.name = entry.name;
            enter(entry.path, depth + 1, sub);
            if (!sub.isEmpty())
                tree.subfolders.push_back(std::move(sub));
        }

        for (const auto& entry : entries)
        {
            if (entry.folder || !isPresetFileName(entry.name) || listed >= maxPresets)
                continue;
            tree.presets.add(juce::String::fromUTF8(entry.path.c_str()));
            ++listed;
        }
    }

    juce::File search(const std::string& path, const juce::String& name, int depth)
    {
        if (!firstVisit(path))
            return {};

        for (const auto& entry : listFolder(path, rootReal))
        {
            if (entry.folder)
            {
                if (depth >= maxDepth)
                    continue;
                const auto found = search(entry.path, name, depth + 1);
                if (found != juce::File())
                    return found;
            }
            else if (isPresetFileName(entry.name) && entry.name.dropLastCharacters(5).equalsIgnoreCase(name))
            {
                return juce::File(juce::String::fromUTF8(entry.path.c_str()));
            }
        }
        return {};
    }

    std::vector<FolderStamp>* stamps;
    std::string rootReal;
    std::set<std::pair<dev_t, ino_t>> visited;
    int listed = 0;
};

void flatten(const PresetFolder& tree, juce::StringArray& list)
{
    for (const auto& sub : tree.subfolders)
        flatten(sub, list);
    list.addArray(tree.presets);
}

struct timespec now()
{
    struct timespec t
    {
    };
    ::clock_gettime(CLOCK_REALTIME, &t);
    return t;
}

// The two trees as last walked, kept while no folder of them changes. A folder changed within
// the last second may change again without its time moving (file times have a coarse grain), so
// such a folder is walked anew on every use until it has been still for a second.
class LibraryCache
{
public:
    Library get(const juce::File& factoryDir, const juce::File& userDir)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        const auto factoryPath = pathOf(factoryDir), userPath = pathOf(userDir);
        if (!valid || factoryPath != cachedFactory || userPath != cachedUser || changed())
            rebuild(factoryDir, userDir);
        return library;
    }

private:
    bool changed() const
    {
        for (const auto& stamp : stamps)
        {
            const auto current = stampOf(stamp.path);
            if (current.has_value() != stamp.present)
                return true;
            if (!current)
                continue;
            if (current->device != stamp.device || current->inode != stamp.inode ||
                current->modified.tv_sec != stamp.modified.tv_sec ||
                current->modified.tv_nsec != stamp.modified.tv_nsec)
                return true;
            // Changed less than a second before the walk: a change since may not show in its time.
            if (stamp.modified.tv_sec >= builtAt.tv_sec - 1)
                return true;
        }
        return false;
    }

    void rebuild(const juce::File& factoryDir, const juce::File& userDir)
    {
        builtAt = now();
        stamps.clear();
        library = {};

        // A factory folder that is missing now may appear later.
        Walk walk(&stamps);
        const auto factoryPath = pathOf(factoryDir);
        if (factoryDir.isDirectory())
            library.factory = walk.tree(factoryDir);
        else
            stamps.push_back({factoryPath, 0, 0, {}, false});
        library.user = walk.tree(userDir);
        if (!stampOf(pathOf(userDir)))
            stamps.push_back({pathOf(userDir), 0, 0, {}, false});

        flatten(library.factory, library.list);
        flatten(library.user, library.list);

        cachedFactory = factoryPath;
        cachedUser = pathOf(userDir);
        valid = true;
    }

    std::mutex mutex;
    bool valid = false;
    std::string cachedFactory, cachedUser;
    std::vector<FolderStamp> stamps;
    struct timespec builtAt
    {
    };
    Library library;
};

LibraryCache& libraryCache()
{
    static LibraryCache cache;
    return cache;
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
    return Walk().tree(folder);
}

void collectPresetsInto(const juce::File& folder, juce::StringArray& list)
{
    flatten(presetTreeOf(folder), list);
}

juce::File firstPresetIn(const juce::File& folder)
{
    juce::StringArray list;
    collectPresetsInto(folder, list);
    return list.isEmpty() ? juce::File() : juce::File(list[0]);
}

Library library(const juce::File& factoryDir, const juce::File& userDir)
{
    userDir.createDirectory();
    return libraryCache().get(factoryDir, userDir);
}

juce::StringArray buildPresetList(const juce::File& factoryDir, const juce::File& userDir)
{
    return library(factoryDir, userDir).list;
}

juce::File findStartupPreset(const juce::File& factoryDir)
{
    auto found = Walk().findByName(factoryDir, startupPresetName);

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
