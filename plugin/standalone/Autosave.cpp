#include "Autosave.h"

#include "PluginProcessor.h"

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
    lastWrite = nowSeconds;
    haveWritten = processor != nullptr;
}

bool Autosave::check(double nowSeconds)
{
    auto* processor = currentProcessor();
    if (processor == nullptr)
        return false;

    const auto fingerprint = processor->stateFingerprint();
    // A write that failed is tried again: the file on disk is older than it should be.
    const bool failed = store.failedBackgroundWrites() != failuresSeen;
    const bool changed =
        !haveWritten || fingerprint != writtenFingerprint || store.changeCount() != writtenSettings || failed;
    if (!changed || nowSeconds - lastWrite < minimumInterval)
        return false;

    juce::MemoryBlock state;
    processor->getStateInformation(state);
    // The settings count is read before the copy is taken: a change after it is seen next time.
    writtenSettings = store.changeCount();
    store.writeInBackground(std::move(state));
    writtenFingerprint = fingerprint;
    failuresSeen = store.failedBackgroundWrites();
    lastWrite = nowSeconds;
    haveWritten = true;
    return true;
}

void Autosave::timerCallback()
{
    check(secondsNow());
}
