#pragma once

#include "SettingsStore.h"

#include <juce_events/juce_events.h>

#include <functional>

class TromboxelAudioProcessor;

// Keeps the standalone's settings file up to date while it runs, so that a crash or a kill loses
// at most the last few seconds: a few times a second it looks whether the instrument's state (by
// its fingerprint) or the settings changed, and when one did and the last write is at least
// minimumInterval old, it hands the state and the settings to the store's writer thread.
//
// Everything here runs on the message thread, between the events that load presets and samples
// (which also run there), so it never lands in the middle of one; the writer thread works on
// copies and never touches the instrument. A state save reuses the sample's cached encoding, so
// after the first write of a new sample a check that writes costs well under a millisecond here.
class Autosave : private juce::Timer
{
public:
    static constexpr double minimumInterval = 1.0; // seconds between two writes
    // While writes keep failing (a full disk, a folder that cannot be made), each try waits twice
    // as long as the one before, up to this: every try encodes the whole state again.
    static constexpr double longestRetryInterval = 32.0;
    static constexpr int checkIntervalMs = 250;

    // `currentProcessor` gives the instrument to save, or null while there is none; it is asked
    // every time, since the standalone's window can replace its instrument.
    Autosave(SettingsStore& store, std::function<TromboxelAudioProcessor*()> currentProcessor);
    ~Autosave() override;

    // Takes what is there now as already written (the state just restored at start).
    void markWritten(double nowSeconds);
    // One check at a given time in seconds; true when it handed a write to the store.
    bool check(double nowSeconds);

private:
    void timerCallback() override;

    SettingsStore& store;
    std::function<TromboxelAudioProcessor*()> currentProcessor;
    juce::uint64 writtenFingerprint = 0, writtenSettings = 0;
    int failuresSeen = 0, successesSeen = 0, failedInARow = 0;
    bool retryPending = false;
    double lastWrite = -1.0e9;
    bool haveWritten = false;

    JUCE_DECLARE_NON_COPYABLE(Autosave)
};
