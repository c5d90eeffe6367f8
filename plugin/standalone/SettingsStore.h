#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// The standalone's settings file, ~/.config/Tromboxel.settings: the framework's XML properties
// document, as juce::PropertiesFile writes it, so files of earlier versions read as before. It is
// read once at start; a file that cannot be read makes the start a first start. Every write puts
// the whole document into a temporary file beside the target and then moves it over the target,
// so a write cut short (a crash, a kill, a full disk) leaves the previous file whole.
class SettingsStore : public juce::PropertySet
{
public:
    // The key under which the framework's standalone wrapper keeps the plugin state.
    static constexpr const char* pluginStateKey = "filterState";

    explicit SettingsStore(const juce::File& file);
    // Waits for a write in progress; writes nothing itself.
    ~SettingsStore() override;

    // ~/.config/Tromboxel.settings, where the framework's standalone wrapper keeps its settings.
    static juce::File defaultFile();

    const juce::File& getFile() const noexcept { return file; }
    // True when a file was there at start but could not be read, so the start was a first start.
    bool startedFromDamagedFile() const noexcept { return damaged; }

    // Writes every property now, on the calling thread, after any write in progress; a copy still
    // waiting for the writer thread is dropped, being older (the plugin state under
    // pluginStateKey is the caller's to bring up to date first). False when the file could not
    // be written: the previous file is then as it was. The same thread as writeInBackground.
    bool writeNow();

    // Hands a copy of the properties to the writer thread and returns at once; a copy still
    // waiting is replaced by this newer one. A plugin state given here is written under
    // pluginStateKey, encoded on the writer thread.
    void writeInBackground(std::optional<juce::MemoryBlock> pluginState = std::nullopt);

    // Waits until the writer thread has nothing left to do.
    void waitForBackgroundWrites();

    // Bumped by every change of a property; compared to tell whether the settings changed.
    juce::uint64 changeCount() const noexcept { return changes.load(); }
    // Background writes that failed so far (the previous file then stayed as it was).
    int failedBackgroundWrites() const noexcept { return failures.load(); }
    // Background writes that landed so far.
    int succeededBackgroundWrites() const noexcept { return successes.load(); }

    // The properties of a settings file; false, with `properties` empty, when the file is not
    // one (damaged, cut short, not XML, too large). A plugin state whose encoding is broken is
    // left out, as if it had never been saved.
    static bool read(const juce::File& file, juce::StringPairArray& properties);
    // The settings document of these properties, written whole and then moved over the file.
    static bool write(const juce::File& file, const juce::StringPairArray& properties);
    // True when `text` is a plugin state as MemoryBlock::toBase64Encoding writes it, with a byte
    // count its characters can hold: the framework's decoder allocates whatever count it reads.
    static bool isEncodedBlock(const juce::String& text);

protected:
    void propertyChanged() override;

private:
    struct Job
    {
        juce::StringPairArray properties;
        std::optional<juce::MemoryBlock> pluginState;
    };

    void writerLoop();
    bool writeJob(Job& job);
    juce::StringPairArray copyOfProperties();
    void removeLeftoverTemporaryFiles() const;

    const juce::File file;
    bool damaged = false;
    std::atomic<juce::uint64> changes{0};
    std::atomic<int> failures{0}, successes{0};

    // One write at a time, whichever thread.
    std::mutex writeMutex;

    std::mutex jobMutex;
    std::condition_variable jobChanged;
    std::optional<Job> pendingJob;
    bool writerBusy = false, stopping = false;
    std::thread writer;

    JUCE_DECLARE_NON_COPYABLE(SettingsStore)
};
