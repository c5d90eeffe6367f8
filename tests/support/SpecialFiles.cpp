/*
 * Creates special files through POSIX calls, making parent folders first, and runs a watchdog
 * thread that waits on a condition variable until its owner is destroyed or time runs out.
 */
#include "SpecialFiles.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SpecialFiles
{
bool makeFifo(const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    return ::mkfifo(file.getFullPathName().toRawUTF8(), 0600) == 0;
}

bool makeLink(const juce::File& file, const juce::String& target)
{
    file.getParentDirectory().createDirectory();
    return ::symlink(target.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0;
}

bool makeSparse(const juce::File& file, juce::int64 size, const juce::MemoryBlock& head)
{
    file.getParentDirectory().createDirectory();
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    // ftruncate extends the file past head without writing: 4 bytes of head and a size of 1000
    // leave 996 reading as zeros.
    const bool ok =
        (head.isEmpty() || ::write(fd, head.getData(), head.getSize()) == (ssize_t)head.getSize()) &&
        ::ftruncate(fd, (off_t)size) == 0;
    ::close(fd);
    return ok;
}

Watchdog::Watchdog(juce::String what, std::vector<juce::File> fifos, int seconds)
    : description(std::move(what))
    , fifosToRelease(std::move(fifos))
{
    thread = std::thread([this, seconds] { watch(seconds); });
}

Watchdog::~Watchdog()
{
    {
        // Setting done under the mutex keeps the watcher from missing the wake-up between its
        // check and its wait.
        const std::lock_guard<std::mutex> lock(mutex);
        done = true;
    }
    finished.notify_all();
    thread.join();
}

void Watchdog::watch(int seconds)
{
    std::unique_lock<std::mutex> lock(mutex);
    if (finished.wait_for(lock, std::chrono::seconds(seconds), [this] { return done; }))
        return;

    didFire = true;
    // A reader waiting to open a FIFO, or waiting on its data, is let go by a writer that comes
    // and leaves.
    for (const auto& fifo : fifosToRelease)
    {
        // Without O_NONBLOCK this open would itself block on a FIFO that has no reader.
        const int fd = ::open(fifo.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }

    if (finished.wait_for(lock, std::chrono::seconds(10), [this] { return done; }))
        return;

    std::fprintf(stderr, "\n%s did not end after %d seconds: giving up on the test\n",
                 description.toRawUTF8(), seconds + 10);
    std::fflush(stderr);
    // Ends the process without destructors, which could wait on the stuck thread; hence the
    // explicit flush.
    std::_Exit(3);
}
} // namespace SpecialFiles
