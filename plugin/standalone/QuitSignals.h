#pragma once

#include <juce_events/juce_events.h>

#include <functional>

// Quit requests by signal, turned into a call on the message thread: SIGINT (Ctrl-C in the
// terminal), SIGTERM (a logout, a shutdown, a service manager) and SIGHUP (the terminal closed).
// The handler itself only writes the signal's number into a pipe, which is all a signal handler
// may safely do; the message loop watches the pipe's other end. One instance at a time.
class QuitSignals
{
public:
    // Installs the handlers. `onQuit` is called on the message thread with the signal's number.
    explicit QuitSignals(std::function<void(int signal)> onQuit);
    // Puts the previous handlers back.
    ~QuitSignals();

    // The end of the pipe that becomes readable when a signal arrived; -1 when none could be made.
    int readHandle() const noexcept { return pipeEnds[0]; }

    // Reads what the handler wrote and calls onQuit once for the signals found. The message loop
    // calls it when the pipe is readable.
    void handlePending();

private:
    std::function<void(int)> onQuit;
    int pipeEnds[2] = {-1, -1};
    bool watched = false;

    JUCE_DECLARE_NON_COPYABLE(QuitSignals)
};
