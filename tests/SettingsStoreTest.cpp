// The standalone's settings file: the framework's format both ways, written whole and then moved
// over the old file, and a damaged file read as a first start.

#include "standalone/SettingsStore.h"
#include "PluginProcessor.h"
#include "state/SampleCodec.h"
#include "support/Harness.h"
#include "support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace
{
juce::String encodedState(TromboxelAudioProcessor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation(block);
    return block.toBase64Encoding();
}

// What the framework's standalone wrapper does with the settings at start: the plugin state
// decoded from its key and handed to the instrument.
void restoreAsTheWrapperDoes(juce::PropertySet& settings, TromboxelAudioProcessor& p)
{
    juce::MemoryBlock data;
    if (data.fromBase64Encoding(settings.getValue(SettingsStore::pluginStateKey)) && data.getSize() > 0)
        p.setStateInformation(data.getData(), (int)data.getSize());
}

juce::PropertiesFile::Options frameworkOptions()
{
    juce::PropertiesFile::Options options;
    options.millisecondsBeforeSaving = -1;
    return options;
}

const char* const deviceSetup = "<DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                                "audioDeviceRate=\"48000.0\" audioDeviceBufferSize=\"256\"/>";

// Properties the standalone really keeps, with a plugin state of some megabytes.
juce::StringPairArray typicalProperties()
{
    TromboxelAudioProcessor p;
    juce::AudioBuffer<float> noise(2, 20 * 48000 + 1);
    juce::Random random(7);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < noise.getNumSamples(); ++i)
            noise.setSample(c, i, random.nextFloat() * 0.5f - 0.25f);
    p.loadSampleFromMemory(SampleCodec::encodeFlac(noise, 48000.0), "noise");

    juce::StringPairArray properties;
    properties.set("audioSetup", deviceSetup);
    properties.set("shouldMuteInput", "1");
    properties.set(SettingsStore::pluginStateKey, encodedState(p));
    properties.set("windowX", "120");
    properties.set("windowY", "80");
    properties.set("odd", "val=\"plugin-state\" & <not xml");
    return properties;
}
} // namespace

TEST(SettingsStore, WritesTheFrameworksFormatAndReadsItBack)
{
    TempFolder temp;
    const auto file = temp.get().getChildFile("config/Tromboxel.settings");
    const auto properties = typicalProperties();
    ASSERT_GT(properties[SettingsStore::pluginStateKey].length(), 1000000);

    ASSERT_TRUE(SettingsStore::write(file, properties));
    juce::StringPairArray back;
    ASSERT_TRUE(SettingsStore::read(file, back));
    EXPECT_EQ(back.size(), properties.size());
    for (const auto& key : properties.getAllKeys())
        EXPECT_EQ(back[key], properties[key]) << key;

    // The framework's own reader sees the same, the device setup as XML included.
    juce::PropertiesFile framework(file, frameworkOptions());
    ASSERT_TRUE(framework.isValidFile());
    for (const auto& key : properties.getAllKeys())
        EXPECT_EQ(framework.getValue(key), properties[key]) << key;
    const auto setup = framework.getXmlValue("audioSetup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getStringAttribute("deviceType"), "JACK");

    // And a file the framework wrote (every earlier version's) reads here.
    const auto older = temp.get().getChildFile("older.settings");
    {
        juce::PropertiesFile writer(older, frameworkOptions());
        for (const auto& key : properties.getAllKeys())
            writer.setValue(key, properties[key]);
        ASSERT_TRUE(writer.save());
    }
    SettingsStore store(older);
    EXPECT_FALSE(store.startedFromDamagedFile());
    for (const auto& key : properties.getAllKeys())
        EXPECT_EQ(store.getValue(key), properties[key]) << key;

    // The plugin state in it restores the instrument, as the wrapper would restore it.
    TromboxelAudioProcessor p;
    restoreAsTheWrapperDoes(store, p);
    EXPECT_EQ(p.sampleName, "noise");
}

TEST(SettingsStore, WriteReplacesTheFileWholeBesideADamagedOne)
{
    TempFolder temp;
    const auto file = temp.get().getChildFile("Tromboxel.settings");
    juce::StringPairArray first;
    first.set("windowX", "10");
    first.set("audioSetup", deviceSetup);
    ASSERT_TRUE(SettingsStore::write(file, first));
    const auto firstText = file.loadFileAsString();

    // What a write cut short by a kill leaves: half a document under the temporary name, one old
    // and one from a moment ago (maybe another instance's, still being written).
    const auto stale = temp.write(".Tromboxel.settings.writing.tmp", firstText.substring(0, 40));
    ASSERT_TRUE(stale.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(2)));
    const auto recent = temp.write(".Tromboxel.settings.writing2.tmp", firstText.substring(0, 40));

    SettingsStore store(file);
    EXPECT_FALSE(store.startedFromDamagedFile());
    EXPECT_EQ(store.getValue("windowX"), "10");
    EXPECT_FALSE(stale.exists());
    EXPECT_TRUE(recent.exists());

    // A write that cannot be made is refused, and what it was to replace stays as it was.
    const auto blocked = temp.write("blocker", "a file");
    EXPECT_FALSE(SettingsStore::write(blocked.getChildFile("Tromboxel.settings"), first));
    EXPECT_FALSE(SettingsStore::write(temp.get(), first)); // a folder in its place
    EXPECT_EQ(blocked.loadFileAsString(), "a file");
    EXPECT_EQ(file.loadFileAsString(), firstText);

    store.setValue("windowX", 99);
    ASSERT_TRUE(store.writeNow());
    juce::StringPairArray back;
    ASSERT_TRUE(SettingsStore::read(file, back));
    EXPECT_EQ(back["windowX"], "99");
    EXPECT_EQ(back["audioSetup"], deviceSetup);
    // Nothing of the half-written copy got into it, and the write left no temporary file.
    EXPECT_EQ(temp.get().findChildFiles(juce::File::findFiles, false, "*.tmp").size(), 1);
    EXPECT_TRUE(recent.exists());
}

// A reader of the settings file while writes go on (a second start, a crash at any moment) finds
// either the whole old document or the whole new one, never a part.
TEST(SettingsStore, ConcurrencyReadersSeeOnlyWholeFiles)
{
    TempFolder temp;
    const auto file = temp.get().getChildFile("Tromboxel.settings");
    auto properties = typicalProperties();
    properties.set("generation", "0");
    ASSERT_TRUE(SettingsStore::write(file, properties));

    SettingsStore store(file);
    std::atomic<bool> done{false};
    std::atomic<int> reads{0}, broken{0};
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                juce::StringPairArray seen;
                if (!SettingsStore::read(file, seen) || seen["generation"].isEmpty() ||
                    seen[SettingsStore::pluginStateKey] != properties[SettingsStore::pluginStateKey])
                    ++broken;
                ++reads;
            }
        });

    for (int generation = 1; generation <= 6; ++generation)
    {
        store.setValue("generation", generation);
        store.writeInBackground();
        store.waitForBackgroundWrites();
    }
    // Keep the reader going until it has seen a few files.
    while (reads.load() < 4)
        std::this_thread::yield();
    done = true;
    reader.join();

    EXPECT_EQ(broken.load(), 0) << "of " << reads.load() << " reads";
    EXPECT_EQ(store.failedBackgroundWrites(), 0);
    juce::StringPairArray last;
    ASSERT_TRUE(SettingsStore::read(file, last));
    EXPECT_EQ(last["generation"], "6");
}

TEST(SettingsStore, BackgroundWritesEncodeTheStateAndTheNewestWins)
{
    TempFolder temp;
    const auto file = temp.get().getChildFile("Tromboxel.settings");
    SettingsStore store(file);
    EXPECT_FALSE(store.startedFromDamagedFile()); // no file: a first start, not a damaged one
    const auto before = store.changeCount();
    store.setValue("windowX", 5);
    EXPECT_GT(store.changeCount(), before);

    Harness h;
    auto& p = h.processor();
    for (const float release : {300.0f, 1234.0f})
    {
        setParam(p, "release", release);
        juce::MemoryBlock state;
        p.getStateInformation(state);
        store.writeInBackground(std::move(state));
    }
    store.waitForBackgroundWrites();

    SettingsStore reopened(file);
    EXPECT_EQ(reopened.getValue("windowX"), "5");
    Harness again;
    restoreAsTheWrapperDoes(reopened, again.processor());
    EXPECT_FLOAT_EQ(again.getParam("release"), 1234.0f);

    // A background write that fails is counted, and the old file stays.
    const auto blocker = temp.write("blocker", "a file");
    SettingsStore nowhere(blocker.getChildFile("Tromboxel.settings"));
    nowhere.writeInBackground();
    nowhere.waitForBackgroundWrites();
    EXPECT_EQ(nowhere.failedBackgroundWrites(), 1);
}

// A damaged settings file opens the instrument as a first start: nothing from the file, no crash,
// and the next write puts a whole file in its place.
TEST(SettingsStore, DamagedFilesReadAsAFirstStart)
{
    TempFolder temp;
    const auto good = temp.get().getChildFile("good.settings");
    ASSERT_TRUE(SettingsStore::write(good, typicalProperties()));
    const auto goodText = good.loadFileAsString();

    const auto bytesOf = [](const char* text) { return juce::MemoryBlock(text, std::strlen(text)); };
    const auto nested =
        "<PROPERTIES>" + juce::String::repeatedString("<VALUE name=\"a\">", 200) + "</PROPERTIES>";
    juce::MemoryBlock junk(4096);
    juce::Random(11).fillBitsRandomly(junk.getData(), junk.getSize());
    const std::pair<const char*, juce::MemoryBlock> damaged[] = {
        {"cut short", juce::MemoryBlock(goodText.toRawUTF8(), goodText.getNumBytesAsUTF8() / 2)},
        {"empty", juce::MemoryBlock()},
        {"random bytes", junk},
        {"another document", bytesOf("<?xml version=\"1.0\"?><PRESET/>")},
        {"nested beyond reason", juce::MemoryBlock(nested.toRawUTF8(), nested.getNumBytesAsUTF8())},
    };

    TromboxelAudioProcessor fresh;
    for (const auto& [name, bytes] : damaged)
    {
        SCOPED_TRACE(name);
        const auto file = temp.get().getChildFile(juce::String(name) + ".settings");
        ASSERT_TRUE(bytes.isEmpty() ? file.create().wasOk()
                                    : file.replaceWithData(bytes.getData(), bytes.getSize()));
        ASSERT_TRUE(file.existsAsFile());

        SettingsStore store(file);
        EXPECT_TRUE(store.startedFromDamagedFile());
        EXPECT_EQ(store.getAllProperties().size(), 0);

        TromboxelAudioProcessor p;
        restoreAsTheWrapperDoes(store, p);
        EXPECT_EQ(p.stateFingerprint(), fresh.stateFingerprint());

        store.setValue("windowX", 1);
        ASSERT_TRUE(store.writeNow());
        EXPECT_FALSE(SettingsStore(file).startedFromDamagedFile());
    }
}

// A plugin state whose text the framework's decoder would misread is left out (that decoder
// allocates whatever byte count the text begins with); the other settings stay.
TEST(SettingsStore, APluginStateWithABrokenEncodingIsLeftOut)
{
    TromboxelAudioProcessor source;
    const auto valid = encodedState(source);
    const auto characters = valid.fromFirstOccurrenceOf(".", false, false);
    EXPECT_TRUE(SettingsStore::isEncodedBlock(valid));

    const std::pair<const char*, juce::String> broken[] = {
        {"negative count", "-5." + characters},
        {"count beyond its characters", juce::String(characters.length()) + "." + characters},
        {"count of gigabytes", "4000000000." + characters},
        {"count with letters", "12x." + characters},
        {"no count", "." + characters},
        {"no full stop", characters},
        {"nothing", ""},
    };
    TempFolder temp;
    for (const auto& [name, text] : broken)
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(SettingsStore::isEncodedBlock(text));
        const auto file = temp.get().getChildFile("Tromboxel.settings");
        file.replaceWithText(
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n  <VALUE name=\"windowX\" "
            "val=\"33\"/>\n  <VALUE name=\"filterState\" val=\"" +
            text + "\"/>\n</PROPERTIES>\n");
        SettingsStore store(file);
        EXPECT_FALSE(store.startedFromDamagedFile());
        EXPECT_FALSE(store.containsKey(SettingsStore::pluginStateKey));
        EXPECT_EQ(store.getValue("windowX"), "33");
    }
}

// Two instances of the standalone share one settings file and may write it at the same moment:
// each write must land whole (the last one wins), never fail for the other's sake nor mix with it.
// A race, so many rounds: with one temporary name for both, a few in a thousand writes failed.
TEST(SettingsStore, TwoWritersAtOnceLeaveOneWholeFile)
{
    TempFolder temp;
    const auto file = temp.get().getChildFile("Tromboxel.settings");
    juce::StringPairArray a, b;
    a.set("windowX", "1");
    a.set("text", juce::String::repeatedString("a", 20));
    b.set("windowX", "2");
    b.set("text", juce::String::repeatedString("b", 300000));

    int broken = 0, rounds = 0;
    std::atomic<int> failedWrites{0};
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    for (; rounds < 2000 && juce::Time::getMillisecondCounter() < deadline; ++rounds)
    {
        std::atomic<int> ready{0};
        auto writeWhenBothReady = [&](const juce::StringPairArray& properties)
        {
            ++ready;
            while (ready.load() < 2)
                std::this_thread::yield();
            if (!SettingsStore::write(file, properties))
                ++failedWrites;
        };
        std::thread first(writeWhenBothReady, std::cref(a));
        std::thread second(writeWhenBothReady, std::cref(b));
        first.join();
        second.join();

        juce::StringPairArray back;
        if (!SettingsStore::read(file, back) || (back["text"] != a["text"] && back["text"] != b["text"]))
            ++broken;
    }
    EXPECT_EQ(broken, 0) << "of " << rounds << " rounds";
    EXPECT_EQ(failedWrites.load(), 0) << "of " << 2 * rounds << " writes";
    // No temporary file of either write is left behind.
    EXPECT_EQ(temp.get().findChildFiles(juce::File::findFiles, false, "*.tmp").size(), 0);
}
