#include "SettingsStore.h"

#include "state/OutsideXml.h"
#include "state/PresetFile.h"

namespace
{
// The framework's names in the settings document.
constexpr const char* fileTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

// The temporary files of writes cut short keep this name beside the settings file.
juce::String leftoverPattern(const juce::File& file)
{
    return "." + file.getFileName() + ".writing*.tmp";
}
} // namespace

SettingsStore::SettingsStore(const juce::File& settingsFile)
    : juce::PropertySet(false)
    , file(settingsFile)
{
    juce::StringPairArray loaded;
    if (file.existsAsFile() && !read(file, loaded))
        damaged = true;
    {
        const juce::ScopedLock guard(getLock());
        getAllProperties().addArray(loaded);
    }
    removeLeftoverTemporaryFiles();
}

SettingsStore::~SettingsStore()
{
    {
        const std::lock_guard<std::mutex> guard(jobMutex);
        stopping = true;
    }
    jobChanged.notify_all();
    if (writer.joinable())
        writer.join();
}

juce::File SettingsStore::defaultFile()
{
    // The framework's standalone application names and places its file this way.
    juce::PropertiesFile::Options options;
    options.applicationName = "Tromboxel";
    options.filenameSuffix = ".settings";
    options.osxLibrarySubFolder = "Application Support";
#if JUCE_LINUX || JUCE_BSD
    options.folderName = "~/.config";
#endif
    return options.getDefaultFile();
}

void SettingsStore::propertyChanged()
{
    ++changes;
}

juce::StringPairArray SettingsStore::copyOfProperties()
{
    // The values are shared strings: the copy costs nothing however large the plugin state is.
    const juce::ScopedLock guard(getLock());
    return getAllProperties();
}

bool SettingsStore::writeNow()
{
    {
        // A write the writer thread has taken may not have reached the file yet: it must land
        // before this one, never after.
        std::unique_lock<std::mutex> guard(jobMutex);
        pendingJob.reset();
        jobChanged.wait(guard, [this] { return !writerBusy; });
    }
    Job job{copyOfProperties(), std::nullopt};
    return writeJob(job);
}

void SettingsStore::writeInBackground(std::optional<juce::MemoryBlock> pluginState)
{
    {
        const std::lock_guard<std::mutex> guard(jobMutex);
        pendingJob = Job{copyOfProperties(), std::move(pluginState)};
        if (!writer.joinable())
            writer = std::thread([this] { writerLoop(); });
    }
    jobChanged.notify_all();
}

void SettingsStore::waitForBackgroundWrites()
{
    std::unique_lock<std::mutex> guard(jobMutex);
    jobChanged.wait(guard, [this] { return !pendingJob.has_value() && !writerBusy; });
}

void SettingsStore::writerLoop()
{
    std::unique_lock<std::mutex> guard(jobMutex);
    for (;;)
    {
        jobChanged.wait(guard, [this] { return stopping || pendingJob.has_value(); });
        if (stopping)
            return;

        auto job = std::move(*pendingJob);
        pendingJob.reset();
        writerBusy = true;
        guard.unlock();

        if (writeJob(job))
            ++successes;
        else
            ++failures;

        guard.lock();
        writerBusy = false;
        jobChanged.notify_all();
    }
}

bool SettingsStore::writeJob(Job& job)
{
    if (job.pluginState.has_value())
        job.properties.set(pluginStateKey, job.pluginState->toBase64Encoding());

    const std::lock_guard<std::mutex> guard(writeMutex);
    return write(file, job.properties);
}

bool SettingsStore::write(const juce::File& target, const juce::StringPairArray& properties)
{
    if (!target.getParentDirectory().createDirectory())
        return false;

    // Values that are XML themselves (the audio device setup) are kept as elements, as the
    // framework keeps them. The plugin state, megabytes of characters that never need escaping,
    // goes in last as a stand-in that is replaced once the rest is written, so that the writer
    // does not walk it character by character.
    juce::XmlElement document(fileTag);
    juce::String bulkyText;
    for (int i = 0; i < properties.size(); ++i)
    {
        const auto& name = properties.getAllKeys()[i];
        const auto& value = properties.getAllValues()[i];
        if (name == pluginStateKey && isEncodedBlock(value))
        {
            bulkyText = value;
            continue;
        }
        auto* element = document.createNewChildElement(valueTag);
        element->setAttribute(nameAttribute, name);
        if (value.startsWithChar('<'))
        {
            if (auto xml = OutsideXml::parse(value))
            {
                element->addChildElement(xml.release());
                continue;
            }
        }
        element->setAttribute(valueAttribute, value);
    }
    const juce::String standIn = "plugin-state";
    if (bulkyText.isNotEmpty())
    {
        auto* element = document.createNewChildElement(valueTag);
        element->setAttribute(nameAttribute, pluginStateKey);
        element->setAttribute(valueAttribute, standIn);
    }

    auto text = document.toString();
    if (bulkyText.isNotEmpty())
    {
        // The last element is the stand-in's, whatever text another value holds.
        const auto marker = juce::String(valueAttribute) + "=\"" + standIn + "\"";
        const int at = text.lastIndexOf(marker);
        if (at < 0)
            return false;
        juce::MemoryOutputStream out;
        out << text.substring(0, at) << valueAttribute << "=\"";
        out.write(bulkyText.toRawUTF8(), bulkyText.getNumBytesAsUTF8());
        out << text.substring(at + marker.length() - 1);
        return PresetFile::replaceFileContents(target, out.getData(), out.getDataSize());
    }
    return PresetFile::replaceFileContents(target, text.toRawUTF8(), text.getNumBytesAsUTF8());
}

bool SettingsStore::read(const juce::File& source, juce::StringPairArray& properties)
{
    properties.clear();
    const auto document = OutsideXml::parseFile(source);
    if (document == nullptr || !document->hasTagName(fileTag))
        return false;

    for (auto* element : document->getChildWithTagNameIterator(valueTag))
    {
        const auto name = element->getStringAttribute(nameAttribute);
        if (name.isEmpty())
            continue;
        const auto value = element->getFirstChildElement() != nullptr
                               ? element->getFirstChildElement()->toString(
                                     juce::XmlElement::TextFormat().singleLine().withoutHeader())
                               : element->getStringAttribute(valueAttribute);
        if (name == pluginStateKey && !isEncodedBlock(value))
            continue;
        properties.set(name, value);
    }
    return true;
}

bool SettingsStore::isEncodedBlock(const juce::String& text)
{
    // "<byte count>.<six bits per character>"
    const int dot = text.indexOfChar('.');
    if (dot <= 0 || dot > 10)
        return false;
    const auto count = text.substring(0, dot);
    if (!count.containsOnly("0123456789"))
        return false;

    const auto bytes = count.getLargeIntValue();
    const auto characters = (juce::int64)text.length() - dot - 1;
    return bytes > 0 && bytes <= OutsideXml::maxDocumentBytes + 9 && bytes <= (characters * 6 + 7) / 8;
}

void SettingsStore::removeLeftoverTemporaryFiles() const
{
    // Another instance may be writing one right now; only old ones are certainly left over.
    const auto old = juce::Time::getCurrentTime() - juce::RelativeTime::minutes(1);
    for (const auto& leftover :
         file.getParentDirectory().findChildFiles(juce::File::findFiles, false, leftoverPattern(file)))
        if (leftover.getLastModificationTime() < old)
            leftover.deleteFile();
}
