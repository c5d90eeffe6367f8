// The VST3 bundle through the framework's own plugin host, as a DAW built on it would use it: scan
// the bundle, instantiate it, set every parameter, render a note, save the state, restore it into a
// second instance and render the same note again. The second instance must hold every parameter
// (switches set to unrounded values included) and make the same sound.
//
// Usage: tromboxel_vst3host <bundle> <expected version>
// Exit status: 0 when every check passes, 1 when one fails (the line names the step).

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <cstdio>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr int settleBlocks = 24; // a quarter of a second: every parameter ramp has arrived
constexpr int noteBlocks = 94;   // about a second: the note, its release and some tail
constexpr int noteOffBlock = 47;
constexpr float audible = 1.0e-3f;
constexpr float sameSound = 1.0e-5f;
constexpr int expectedParameters = 39;
constexpr float continuousTolerance = 1.0e-3f; // within the finest grid a parameter keeps (0.01 of a unit)

struct Failed
{
    juce::String message;
};

void check(bool condition, const juce::String& message)
{
    if (!condition)
        throw Failed{message};
}

// The instrument's own parameters: the wrapper adds a bypass and, for hosts that cannot send MIDI
// controllers, one stand-in parameter per controller and channel, which no state holds.
bool isInstrumentParameter(const juce::AudioPluginInstance& instance, const juce::AudioProcessorParameter* p)
{
    return p != instance.getBypassParameter() && !p->getName(64).startsWith("MIDI CC ");
}

bool isSwitch(const juce::AudioProcessorParameter& p)
{
    return p.isDiscrete() && p.getNumSteps() == 2;
}

juce::String describe(const juce::AudioProcessorParameter& p)
{
    return "'" + p.getName(64) + "'";
}

std::unique_ptr<juce::AudioPluginInstance> instantiate(juce::VST3PluginFormat& format,
                                                       const juce::PluginDescription& description)
{
    juce::String error;
    auto instance = format.createInstanceFromDescription(description, sampleRate, blockSize, error);
    check(instance != nullptr, "instance: " + error);
    check(instance->getTotalNumOutputChannels() >= 1, "instance: the plugin has no output");
    instance->prepareToPlay(sampleRate, blockSize);
    return instance;
}

// Blocks of silence, then a C4 held for half a second; returns every output sample.
std::vector<float> render(juce::AudioPluginInstance& instance)
{
    const int channels = std::max(instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> buffer(channels, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out;

    for (int block = 0; block < settleBlocks + noteBlocks; ++block)
    {
        buffer.clear();
        midi.clear();
        const int noteBlock = block - settleBlocks;
        if (noteBlock == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
        if (noteBlock == noteOffBlock)
            midi.addEvent(juce::MidiMessage::noteOff(1, 60), 0);
        instance.processBlock(buffer, midi);
        if (noteBlock < 0)
            continue;
        for (int c = 0; c < instance.getTotalNumOutputChannels(); ++c)
            out.insert(out.end(), buffer.getReadPointer(c), buffer.getReadPointer(c) + blockSize);
    }
    return out;
}

float peakOf(const std::vector<float>& samples)
{
    float peak = 0.0f;
    for (const auto s : samples)
    {
        check(std::isfinite(s), "render: a non-finite sample");
        peak = std::max(peak, std::abs(s));
    }
    return peak;
}

// Every parameter away from its default: switches flipped to an unrounded value (0.3 or 0.7),
// continuous ones moved by an uneven step. The bypass stays off.
void setEveryParameter(juce::AudioPluginInstance& instance)
{
    int index = 0;
    for (auto* p : instance.getParameters())
    {
        if (!isInstrumentParameter(instance, p))
            continue;
        const float now = p->getValue();
        float value = 0.0f;
        if (isSwitch(*p))
            value = now < 0.5f ? 0.7f : 0.3f;
        else
        {
            value = now + 0.0731f * static_cast<float>(1 + index % 3);
            if (value > 0.97f)
                value = now - 0.0731f * static_cast<float>(1 + index % 3);
        }
        p->beginChangeGesture();
        p->setValueNotifyingHost(value);
        p->endChangeGesture();
        ++index;
    }
}

int run(const juce::String& bundlePath, const juce::String& expectedVersion)
{
    juce::VST3PluginFormat format;

    // Scan: one instrument, named and versioned as built.
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile(found, bundlePath);
    check(found.size() == 1, "scan: " + juce::String(found.size()) + " plugins found in " + bundlePath);
    const auto description = *found[0];
    std::printf("vst3host: scan: %s by %s, version %s, %s, %d outputs\n", description.name.toRawUTF8(),
                description.manufacturerName.toRawUTF8(), description.version.toRawUTF8(),
                description.isInstrument ? "instrument" : "effect", description.numOutputChannels);
    check(description.name == "Tromboxel", "scan: the plugin is called '" + description.name + "'");
    check(description.manufacturerName == "Pale Orchard",
          "scan: the maker is '" + description.manufacturerName + "'");
    check(description.isInstrument, "scan: the plugin does not say it is an instrument");
    check(description.version == expectedVersion,
          "version: the plugin reports '" + description.version + "', the build is " + expectedVersion);

    // The first instance: every parameter moved, a note rendered, the state saved.
    auto first = instantiate(format, description);
    setEveryParameter(*first);
    const auto firstSound = render(*first);
    const float firstPeak = peakOf(firstSound);
    check(firstPeak > audible, "render: the note is silent (peak " + juce::String(firstPeak) + ")");
    check(firstPeak < 1.0f, "render: the note reaches full scale (peak " + juce::String(firstPeak) + ")");

    juce::MemoryBlock state;
    first->getStateInformation(state);
    check(state.getSize() > 0, "state: the plugin saved an empty state");

    // The second instance, restored from that state.
    auto second = instantiate(format, description);
    second->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    const auto& a = first->getParameters();
    const auto& b = second->getParameters();
    check(a.size() == b.size(), "parameters: the two instances have different parameter lists");
    int switches = 0, continuous = 0;
    for (int i = 0; i < a.size(); ++i)
    {
        const float va = a[i]->getValue(), vb = b[i]->getValue();
        check(a[i]->getName(64) == b[i]->getName(64), "parameters: the lists differ at " + describe(*a[i]));
        if (!isInstrumentParameter(*first, a[i]))
            continue;
        if (isSwitch(*a[i]))
        {
            check((va >= 0.5f) == (vb >= 0.5f), "parameters: switch " + describe(*a[i]) + " was " +
                                                    juce::String(va) + " and comes back as " +
                                                    juce::String(vb));
            ++switches;
        }
        else
        {
            // The host keeps the value it sent; the plugin keeps it on its own grid (Tune in
            // hundredths of a semitone), so the restored value may lie on that grid.
            const auto ta = a[i]->getText(va, 64), tb = b[i]->getText(vb, 64);
            check(std::abs(va - vb) < continuousTolerance && ta == tb,
                  "parameters: " + describe(*a[i]) + " was " + juce::String(va, 6) + " (" + ta +
                      ") and comes back as " + juce::String(vb, 6) + " (" + tb + ")");
            ++continuous;
        }
    }
    std::printf("vst3host: parameters: %d continuous and %d switches restored\n", continuous, switches);
    check(continuous + switches == expectedParameters,
          "parameters: the plugin shows " + juce::String(continuous + switches) + " parameters, not " +
              juce::String(expectedParameters));

    const auto secondSound = render(*second);
    check(secondSound.size() == firstSound.size(), "sound: the renders differ in length");
    float worst = 0.0f;
    size_t worstAt = 0;
    for (size_t n = 0; n < firstSound.size(); ++n)
        if (std::abs(firstSound[n] - secondSound[n]) > worst)
        {
            worst = std::abs(firstSound[n] - secondSound[n]);
            worstAt = n;
        }
    std::printf("vst3host: sound: peak %.4f, largest difference after the restore %.3g\n",
                static_cast<double>(firstPeak), static_cast<double>(worst));
    check(worst <= sameSound, "sound: the restored instance sounds different: " + juce::String(worst) +
                                  " apart at sample " + juce::String(static_cast<juce::int64>(worstAt)));
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: tromboxel_vst3host <bundle> <expected version>\n");
        return 2;
    }
    const juce::ScopedJuceInitialiser_GUI juce;
    try
    {
        const int status =
            run(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]).getFullPathName(), argv[2]);
        std::printf("vst3host: PASS\n");
        return status;
    }
    catch (const Failed& failure)
    {
        std::printf("vst3host: FAIL: %s\n", failure.message.toRawUTF8());
        return 1;
    }
}
