// What keeps the standalone's work while it runs: the state's fingerprint, the autosave's timing,
// and the quit signals.

#include "standalone/Autosave.h"
#include "PluginProcessor.h"
#include "standalone/QuitSignals.h"
#include "standalone/SettingsStore.h"
#include "support/AudioFiles.h"
#include "support/Harness.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

namespace
{
// The plugin state in a settings file, restored into a new instrument as the standalone's next
// start would restore it.
std::unique_ptr<TromboxelAudioProcessor> nextStart(const juce::File& settingsFile)
{
    auto p = std::make_unique<TromboxelAudioProcessor>();
    SettingsStore settings(settingsFile);
    juce::MemoryBlock data;
    if (data.fromBase64Encoding(settings.getValue(SettingsStore::pluginStateKey)) && data.getSize() > 0)
        p->setStateInformation(data.getData(), (int)data.getSize());
    return p;
}
} // namespace

// Everything a saved state holds moves the fingerprint; saving a state does not.
TEST(Autosave, FingerprintFollowsEverythingAStateHolds)
{
    TempFolder temp;
    const auto wav = temp.get().getChildFile("tone.wav");
    ASSERT_TRUE(writeAudioFile(wav, harmonicTone(220.0, 48000.0, 9600, 1), 48000.0));

    TromboxelAudioProcessor p;
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"a fader", [&] { setParam(p, "release", 777.0f); }},
        {"a switch", [&] { setParam(p, "mono", 1.0f); }},
        {"a sample", [&] { p.loadSampleFile(wav); }},
        {"the preset name", [&] { p.presetName = "Other"; }},
        {"the preset file", [&] { p.presetFile = "/presets/Other.trbx"; }},
        {"the sample path", [&] { p.samplePath = "/samples/other.wav"; }},
        {"the skin", [&] { p.skin = "Night"; }},
        {"the zoom", [&] { p.guiScale.store(2.0f); }},
        {"the unsaved mark", [&] { p.presetModified.store(!p.presetModified.load()); }},
    };
    for (const auto& [what, change] : changes)
    {
        const auto before = p.stateFingerprint();
        juce::MemoryBlock block;
        p.getStateInformation(block);
        EXPECT_EQ(p.stateFingerprint(), before) << "saving, before " << what;
        change();
        EXPECT_NE(p.stateFingerprint(), before) << what;
    }
}

// A change is written within a check or two, never sooner than a second after the last write,
// and nothing is written while nothing changes.
TEST(Autosave, WritesSoonAfterAChangeAtMostOnceASecond)
{
    TempFolder temp;
    const auto file = temp.get().getChildFile("Tromboxel.settings");
    SettingsStore store(file);
    Harness h;
    auto& p = h.processor();
    TromboxelAudioProcessor* current = &p;
    Autosave autosave(store, [&] { return current; });
    autosave.markWritten(100.0);

    EXPECT_FALSE(autosave.check(100.5));
    EXPECT_FALSE(autosave.check(103.0)); // nothing changed
    EXPECT_FALSE(file.exists());

    setParam(p, "release", 1500.0f);
    EXPECT_TRUE(autosave.check(103.25));
    store.waitForBackgroundWrites();
    EXPECT_FLOAT_EQ(getParam(*nextStart(file), "release"), 1500.0f);

    // Changes right after a write wait for the second to pass, then the newest one is written.
    setParam(p, "release", 1600.0f);
    EXPECT_FALSE(autosave.check(103.5));
    setParam(p, "release", 1700.0f);
    EXPECT_FALSE(autosave.check(104.0));
    EXPECT_TRUE(autosave.check(104.25));
    store.waitForBackgroundWrites();
    EXPECT_FLOAT_EQ(getParam(*nextStart(file), "release"), 1700.0f);
    EXPECT_FALSE(autosave.check(110.0));

    // The unsaved mark and the settings of the standalone itself count as changes too.
    ASSERT_TRUE(p.presetModified.load());
    p.presetModified.store(false);
    EXPECT_TRUE(autosave.check(111.0));
    store.waitForBackgroundWrites();
    EXPECT_FALSE(nextStart(file)->presetModified.load());
    store.setValue("windowX", 42);
    EXPECT_TRUE(autosave.check(112.0));
    store.waitForBackgroundWrites();
    EXPECT_EQ(SettingsStore(file).getValue("windowX"), "42");

    // No instrument (between two of the window's), no write.
    current = nullptr;
    EXPECT_FALSE(autosave.check(120.0));
}

TEST(Autosave, AFailedWriteIsTriedAgain)
{
    TempFolder temp;
    const auto blocker = temp.write("blocker", "a file where the settings folder should be");
    SettingsStore store(blocker.getChildFile("Tromboxel.settings"));
    Harness h;
    Autosave autosave(store, [&] { return &h.processor(); });
    autosave.markWritten(0.0);

    h.setParam("release", 1500.0f);
    EXPECT_TRUE(autosave.check(1.0));
    store.waitForBackgroundWrites();
    EXPECT_EQ(store.failedBackgroundWrites(), 1);
    // Nothing changed since, but the file on disk is behind: tried again a second later, then
    // after 2, 4, 8, 16 and at most 32 seconds while the tries keep failing.
    EXPECT_FALSE(autosave.check(1.5));
    double now = 2.0;
    EXPECT_TRUE(autosave.check(now));
    store.waitForBackgroundWrites();
    EXPECT_EQ(store.failedBackgroundWrites(), 2);
    for (const double wait : {2.0, 4.0, 8.0, 16.0, 32.0, 32.0})
    {
        EXPECT_FALSE(autosave.check(now + wait - 0.25)) << wait;
        // A change does not hurry a write that would fail as well.
        h.setParam("release", 1500.0f + (float)wait);
        EXPECT_FALSE(autosave.check(now + wait - 0.25)) << wait;
        now += wait;
        EXPECT_TRUE(autosave.check(now)) << wait;
        store.waitForBackgroundWrites();
    }
    EXPECT_EQ(store.failedBackgroundWrites(), 8);

    // Once the folder can be made, the next try lands, and that is the end of it.
    ASSERT_TRUE(blocker.deleteFile());
    h.setParam("release", 1500.0f);
    now += 32.0;
    EXPECT_TRUE(autosave.check(now));
    store.waitForBackgroundWrites();
    EXPECT_EQ(store.failedBackgroundWrites(), 8);
    EXPECT_FLOAT_EQ(getParam(*nextStart(store.getFile()), "release"), 1500.0f);
    EXPECT_FALSE(autosave.check(now + 5.0));
    // And writes are a second apart again.
    h.setParam("release", 1400.0f);
    EXPECT_FALSE(autosave.check(now + 5.5 - 4.75));
    EXPECT_TRUE(autosave.check(now + 6.0));
}

// Each signal that means "quit" reaches the message thread as one call naming it; the handler
// itself only writes to a pipe. The previous handlers come back afterwards.
TEST(Autosave, QuitSignalsReachTheMessageThread)
{
    struct sigaction before = {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
    {
        std::vector<int> quits;
        QuitSignals signals([&](int signal) { quits.push_back(signal); });
        ASSERT_GE(signals.readHandle(), 0);

        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        {
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_TRUE(quits.empty()) << "the handler must not call out";
            signals.handlePending();
            ASSERT_EQ(quits.size(), 1u);
            EXPECT_EQ(quits[0], signal);
            quits.clear();
        }

        // A burst of signals is one request; nothing pending, no call.
        ::raise(SIGTERM);
        ::raise(SIGTERM);
        signals.handlePending();
        EXPECT_EQ(quits.size(), 1u);
        signals.handlePending();
        EXPECT_EQ(quits.size(), 1u);
    }
    struct sigaction after = {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}
