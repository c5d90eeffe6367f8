#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// Files that are not ordinary files, made by the test: FIFOs, links to devices, folders named like
// files, sparse files. And a watchdog, so a door that blocks on one of them fails its test instead
// of hanging the suite.
namespace SpecialFiles
{
// A FIFO at `file` (nothing ever writes to it). False when it could not be made.
bool makeFifo(const juce::File& file);

// A symbolic link at `file` to `target` (a device such as /dev/zero, a folder, "/").
bool makeLink(const juce::File& file, const juce::String& target);

// A file of `size` bytes of which only `head` is written: the rest reads as zeros and takes no disk.
bool makeSparse(const juce::File& file, juce::int64 size, const juce::MemoryBlock& head = {});

// While it lives, the calling thread has `seconds` to finish. When they pass, it opens the writing
// end of every FIFO given (a reader blocked on one then sees its end), marks itself fired, and if
// the work still has not finished a few seconds later, ends the process with a message: the test
// fails rather than blocking for ever.
class Watchdog
{
public:
    explicit Watchdog(juce::String what, std::vector<juce::File> fifos = {}, int seconds = 20);
    ~Watchdog();

    bool fired() const { return didFire.load(); }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(int seconds);

    juce::String description;
    std::vector<juce::File> fifosToRelease;
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    std::atomic<bool> didFire{false};
    std::thread thread;
};
} // namespace SpecialFiles
