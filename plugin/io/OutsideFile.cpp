#include "OutsideFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace OutsideFile
{
namespace
{
// Reads from a descriptor of a regular file, never past the size it had when opened: a file that
// grows while it is read (or a /proc file that reports no size) cannot make a reader run on.
class DescriptorStream : public juce::InputStream
{
public:
    DescriptorStream(int descriptor, juce::int64 length)
        : fd(descriptor)
        , size(length)
    {
    }

    ~DescriptorStream() override { ::close(fd); }

    juce::int64 getTotalLength() override { return size; }
    bool isExhausted() override { return position >= size; }
    juce::int64 getPosition() override { return position; }

    bool setPosition(juce::int64 newPosition) override
    {
        position = juce::jlimit((juce::int64)0, size, newPosition);
        return true;
    }

    int read(void* destination, int maxBytesToRead) override
    {
        const auto wanted =
            (size_t)juce::jlimit((juce::int64)0, size - position, (juce::int64)maxBytesToRead);
        size_t done = 0;
        while (done < wanted)
        {
            const auto got =
                ::pread(fd, static_cast<char*>(destination) + done, wanted - done, (off_t)(position + done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            done += (size_t)got;
        }
        position += (juce::int64)done;
        return (int)done;
    }

private:
    int fd;
    juce::int64 size, position = 0;
};
} // namespace

std::optional<juce::int64> regularFileSize(const juce::File& file)
{
    if (file == juce::File())
        return std::nullopt;

    struct stat info
    {
    };
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return (juce::int64)info.st_size;
}

std::unique_ptr<juce::InputStream> open(const juce::File& file, juce::int64 maxBytes)
{
    // Looked at before it is opened: opening a FIFO waits for a writer that may never come.
    const auto size = regularFileSize(file);
    if (!size || *size > maxBytes)
        return nullptr;

    // It can still be swapped for something else before the open, which therefore must not block,
    // and the descriptor is what decides.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;

    struct stat info
    {
    };
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || (juce::int64)info.st_size > maxBytes)
    {
        ::close(fd);
        return nullptr;
    }

    // Regular files ignore the flag; it is cleared all the same, so the descriptor reads as any other.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);

    return std::make_unique<DescriptorStream>(fd, (juce::int64)info.st_size);
}

bool readAll(const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& out)
{
    auto in = open(file, maxBytes);
    if (in == nullptr)
        return false;

    const auto size = in->getTotalLength();
    if (size > (juce::int64)std::numeric_limits<int>::max())
        return false;

    try
    {
        juce::MemoryBlock bytes((size_t)size, false);
        if (size > 0 && in->read(bytes.getData(), (int)size) != (int)size)
            return false;
        out.swapWith(bytes);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
} // namespace OutsideFile
