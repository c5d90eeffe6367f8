/*
 * Turns SIGINT, SIGTERM and SIGHUP into a plain callback through a pipe. The handler only writes
 * the signal number; the event loop then runs handlePending, which drains the pipe and calls
 * onQuit outside the handler. The write end and the saved actions are file-wide, as a handler is
 * given no object.
 */
#include "QuitSignals.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr int quitSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Read by the handler, which may run on any thread at any moment.
std::atomic<int> handlerWriteEnd{-1};
// A lock inside the handler could deadlock against the very thread it interrupted.
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction previousActions[std::size(quitSignals)];

extern "C" void onQuitSignal(int signal)
{
    // write may change errno while the interrupted code is about to read it.
    const int savedErrno = errno;
    const int fd = handlerWriteEnd.load(std::memory_order_relaxed);
    if (fd >= 0)
    {
        const auto byte = (unsigned char)signal;
        // A full pipe already holds a request: nothing is lost by dropping this byte.
        [[maybe_unused]] const auto written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}
} // namespace

QuitSignals::QuitSignals(std::function<void(int)> callback)
    : onQuit(std::move(callback))
{
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        pipeEnds[0] = pipeEnds[1] = -1;
        return;
    }
    // Published before the handlers are installed, so the first signal already finds the pipe.
    handlerWriteEnd.store(pipeEnds[1]);

    struct sigaction action = {};
    action.sa_handler = onQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(quitSignals); ++i)
        ::sigaction(quitSignals[i], &action, &previousActions[i]);

    juce::LinuxEventLoop::registerFdCallback(pipeEnds[0], [this](int) { handlePending(); });
    watched = true;
}

QuitSignals::~QuitSignals()
{
    if (pipeEnds[0] < 0)
        return;

    // The old actions return before the descriptors close, since a closed number can be reused.
    for (size_t i = 0; i < std::size(quitSignals); ++i)
        ::sigaction(quitSignals[i], &previousActions[i], nullptr);
    handlerWriteEnd.store(-1);
    if (watched)
        juce::LinuxEventLoop::unregisterFdCallback(pipeEnds[0]);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

void QuitSignals::handlePending()
{
    int signal = 0;
    unsigned char bytes[64];
    for (;;)
    {
        const auto n = ::read(pipeEnds[0], bytes, sizeof(bytes));
        if (n > 0)
        {
            // The last byte wins: SIGINT then SIGTERM, read together, give one call with SIGTERM.
            signal = bytes[n - 1];
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break;
    }
    if (signal != 0 && onQuit != nullptr)
        onQuit(signal);
}
