/*
 * Each timer tick passes the current time to check, which compares the processor's fingerprint and
 * the store's counters with the values remembered from the last hand-over. The store reports
 * results only as running counts, so a failed write surfaces at a later check. markWritten resets
 * that whole baseline.
 */
#include "Autosave.h"

#include "PluginProcessor.h"

#include <cmath>

namespace
{
double secondsNow()
{
    return juce::Time::getMillisecondCounterHiRes() / 1000.0;
}
} // namespace

Autosave::Autosave(SettingsStore& settings, std::function<TromboxelAudioProcessor*()> processor)
    : store(settings)
    , currentProcessor(std::move(processor))
{
    markWritten(secondsNow());
    startTimer(checkIntervalMs);
}

Autosave::~Autosave()
{
    stopTimer();
}

void Autosave::markWritten(double nowSeconds)
{
    auto* processor = currentProcessor();
    writtenFingerprint = processor != nullptr ? processor->stateFingerprint() : 0;
    writtenSettings = store.changeCount();
    failuresSeen = store.failedBackgroundWrites();
    successesSeen = store.succeededBackgroundWrites();
    failedInARow = 0;
    retryPending = false;
    lastWrite = nowSeconds;
    // With no processor there is no baseline, so the first check that finds one counts as changed.
    haveWritten = processor != nullptr;
}

bool Autosave::check(double nowSeconds)
{
    auto* processor = currentProcessor();
    if (processor == nullptr)
        return false;

    // A write that failed is tried again: the file on disk is older than it should be.
    if (const int failures = store.failedBackgroundWrites(); failures != failuresSeen)
    {
        failuresSeen = failures;
        ++failedInARow;
        retryPending = true;
    }
    // Looked at after the failures: when both counts moved, the streak ends but the retry stays
    // pending.
    if (const int successes = store.succeededBackgroundWrites(); successes != successesSeen)
    {
        successesSeen = successes;
        failedInARow = 0;
    }

    const auto fingerprint = processor->stateFingerprint();
    const bool changed = !haveWritten || fingerprint != writtenFingerprint ||
                         store.changeCount() != writtenSettings || retryPending;
    // With a minimum of 1 s, failure streaks of 1, 2, 3 and 6 wait 1, 2, 4 and 32 s; longer ones
    // stay at 32.
    const double interval =
        failedInARow == 0 ? minimumInterval
                          : juce::jmin(longestRetryInterval, minimumInterval * std::exp2(failedInARow - 1));
    // Returning early leaves the baseline alone, so a change made too soon is still seen later.
    if (!changed || nowSeconds - lastWrite < interval)
        return false;

    juce::MemoryBlock state;
    processor->getStateInformation(state);
    // The settings count is read before the copy is taken: a change after it is seen next time.
    writtenSettings = store.changeCount();
    store.writeInBackground(std::move(state));
    writtenFingerprint = fingerprint;
    retryPending = false;
    lastWrite = nowSeconds;
    haveWritten = true;
    return true;
}

void Autosave::timerCallback()
{
    check(secondsNow());
}
