// The plugin state block and the sample that travels inside it.

#include "PluginProcessor.h"

#include "io/OutsideFile.h"
#include "state/OutsideXml.h"
#include "state/PresetLibrary.h"
#include "state/SampleCodec.h"
#include "state/StateTree.h"

void TromboxelAudioProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    auto state = parameters.copyState();
    StateTree::setStateProperties(state, presetName, samplePath, guiScale.load(), presetFile, skin);
    state.setProperty(StateTree::ids::presetModified, presetModified.load(), nullptr);
    embedSampleInState(state);

    // The embedded sample is megabytes of text that needs no escaping; the XML writer would
    // still walk it character by character on every save. Write the document around a short
    // stand-in and put the text in its place: the same bytes as copyXmlToBinary, at the cost of
    // one copy.
    const auto sampleText = state.getProperty(StateTree::ids::sampleDataEnc).toString();
    const juce::String standIn = "sample-text";
    if (sampleText.isNotEmpty())
        state.setProperty(StateTree::ids::sampleDataEnc, standIn, nullptr);

    const auto xml = state.createXml();
    if (xml == nullptr)
        return;

    const auto document = xml->toString(juce::XmlElement::TextFormat().singleLine());
    const auto marker = juce::String(StateTree::ids::sampleDataEnc) + "=\"" + standIn + "\"";
    const int split = sampleText.isNotEmpty() ? document.indexOf(marker) : -1;

    destData.reset();
    juce::MemoryOutputStream out(destData, false);
    out.writeInt(0x21324356); // "VC2!"
    out.writeInt(0);          // the length, filled in below
    if (split < 0)
    {
        out << document;
    }
    else
    {
        const auto head = document.substring(0, split) + StateTree::ids::sampleDataEnc + "=\"";
        out << head;
        out.write(sampleText.toRawUTF8(), sampleText.getNumBytesAsUTF8());
        out << document.substring(split + marker.length() - 1);
    }
    out.writeByte(0);
    out.flush();

    const auto length = (juce::uint32)(destData.getSize() - 9);
    static_cast<juce::uint32*>(destData.getData())[1] = juce::ByteOrder::swapIfBigEndian(length);
}

void TromboxelAudioProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    // The embedded sample arrives as bytes, never as text as well.
    const auto tree = OutsideXml::treeFromStateBlock(
        data, sizeInBytes, {StateTree::ids::sampleDataEnc, StateTree::ids::sampleData});

    // Any XML element makes some value tree; only our own "PARAMS" tree is a state. Taking another
    // would reset every parameter to its default.
    if (!tree.isValid() || !tree.hasType(parameters.state.getType()))
        return;

    parameters.replaceState(withSaneParameterValues(StateTree::copyForReplaceState(tree)));
    reportSwitchValuesToHost();

    presetName = StateTree::readPresetName(tree);
    guiScale.store(StateTree::readGuiScale(tree));

    // The plugin state never resolves a relative sample reference: it has no folder of its own.
    restoreSampleFromState(tree, juce::File());

    skin = tree.getProperty(StateTree::ids::skin).toString();
    skinGeneration.fetch_add(1);
    presetFile = StateTree::readPresetFile(tree);
    // Set last: the parameters and the sample marked the sound modified while they were restored.
    presetModified.store(StateTree::flagFrom(tree.getProperty(StateTree::ids::presetModified), false));
}

void TromboxelAudioProcessor::embedSampleInState(juce::ValueTree& tree)
{
    namespace ids = StateTree::ids;
    StateTree::removeSampleProperties(tree);

    auto embed = [this, &tree](const juce::String& text, const juce::String& name)
    {
        tree.setProperty(ids::sampleDataEnc, text, nullptr);
        tree.setProperty(ids::sampleDataName, name, nullptr);
        if (encodedCacheGeneration == builtInSoundGeneration)
            tree.setProperty(ids::sampleBuiltIn, true, nullptr);
    };

    if (encodedCacheGeneration == sampleGeneration && encodedSampleCache.isNotEmpty())
    {
        embed(encodedSampleCache, encodedSampleNameCache);
        return;
    }

    // The copy is allocated before the lock is taken, so the audio thread waits only for the copy.
    int frames = 0, channels = 0, generation = 0;
    double rate = 0.0;
    juce::String name;
    {
        const juce::ScopedLock lock(sampleLock);
        frames = sampleBuffer.getNumSamples();
        channels = sampleBuffer.getNumChannels();
        rate = sampleRateOfSample;
    }
    if (frames < 2 || (double)(frames - 1) > rate * SampleCodec::maxEmbeddedSeconds)
        return;

    juce::AudioBuffer<float> copy(channels, frames);
    // A piece at a time: 30 seconds of stereo take milliseconds to copy, longer than a small
    // audio block, and the audio thread waits for the lock. Only the message thread installs
    // samples, so the size read above still holds; a new generation in between ends the copy.
    constexpr int framesPerPiece = 32768;
    lastEmbedLockSeconds = 0.0;
    for (int start = 0; start < frames; start += framesPerPiece)
    {
        const juce::ScopedLock lock(sampleLock);
        const auto lockedAt = juce::Time::getHighResolutionTicks();
        if (sampleBuffer.getNumSamples() != frames ||
            sampleBuffer.getNumChannels() != copy.getNumChannels() ||
            (start > 0 && sampleGeneration != generation))
            return;
        const int n = juce::jmin(framesPerPiece, frames - start);
        for (int c = 0; c < copy.getNumChannels(); ++c)
            copy.copyFrom(c, start, sampleBuffer, c, start, n);
        if (start == 0)
        {
            rate = sampleRateOfSample;
            name = sampleName;
            generation = sampleGeneration;
        }
        lastEmbedLockSeconds = juce::jmax(
            lastEmbedLockSeconds,
            juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - lockedAt));
    }

    if (flacCacheGeneration != generation)
    {
        flacCache = SampleCodec::encodeFlac(copy, rate);
        flacCacheGeneration = generation;
    }

    // Only what a reader takes back: a state or preset past the ceiling would be refused whole, so
    // such a sample travels by its file instead (its text is 4/3 of its bytes).
    if (flacCache.isEmpty() ||
        (juce::int64)flacCache.getSize() / 3 * 4 > OutsideXml::maxDocumentBytes - (1 << 20))
        return;

    encodedSampleCache = SampleCodec::flacToEncipheredText(flacCache);
    encodedSampleNameCache = name;
    encodedCacheGeneration = generation;
    embed(encodedSampleCache, encodedSampleNameCache);
}

void TromboxelAudioProcessor::restoreSampleFromState(const juce::ValueTree& tree,
                                                     const juce::File& baseFolder)
{
    namespace ids = StateTree::ids;
    const auto embeddedName = tree.getProperty(ids::sampleDataName, "sample").toString();

    // The built-in sound comes back as itself, at its own root.
    if (StateTree::flagFrom(tree.getProperty(ids::sampleBuiltIn)) && tree.hasProperty(ids::sampleDataEnc))
    {
        if (sampleGeneration != builtInSoundGeneration)
            installDefaultSound();
        samplePath = tree.getProperty(ids::samplePath).toString();
        return;
    }

    juce::MemoryBlock flac;
    if (SampleCodec::flacFromEnciphered(tree.getProperty(ids::sampleDataEnc), flac) &&
        loadSampleFromMemory(flac, embeddedName))
    {
        samplePath = tree.getProperty(ids::samplePath).toString();
        return;
    }

    if (SampleCodec::flacFromPlain(tree.getProperty(ids::sampleData), flac) &&
        loadSampleFromMemory(flac, embeddedName))
    {
        samplePath = tree.getProperty(ids::samplePath).toString();
        return;
    }

    const auto path = tree.getProperty(ids::samplePath).toString();
    if (juce::File::isAbsolutePath(path))
    {
        const juce::File file(path);
        if (OutsideFile::isRegularFile(file))
        {
            loadSampleFile(file);
            return;
        }
    }

    // A preset's copy of its sample, only ever from inside the preset's own folder tree.
    const auto relative = tree.getProperty(ids::sampleRel).toString();
    if (relative.isNotEmpty() && baseFolder != juce::File())
    {
        const auto file = PresetLibrary::resolveSampleReference(baseFolder, relative);
        if (OutsideFile::isRegularFile(file))
            loadSampleFile(file);
    }
}

namespace
{
// FNV-1a, 64 bits: enough to tell one state from the next, cheap enough for a timer.
struct Digest
{
    juce::uint64 value = 14695981039346656037ull;

    void add(const void* data, size_t numBytes) noexcept
    {
        const auto* bytes = static_cast<const juce::uint8*>(data);
        for (size_t i = 0; i < numBytes; ++i)
            value = (value ^ bytes[i]) * 1099511628211ull;
    }
    template <typename T>
    void add(T number) noexcept
    {
        add(&number, sizeof(number));
    }
    void add(const juce::String& text) noexcept
    {
        add(text.getNumBytesAsUTF8());
        add(text.toRawUTF8(), text.getNumBytesAsUTF8());
    }
};
} // namespace

juce::uint64 TromboxelAudioProcessor::stateFingerprint() const
{
    Digest digest;
    for (auto* parameter : getParameters())
        digest.add(parameter->getValue());
    digest.add(sampleGeneration); // written by the message thread only
    digest.add(presetName);
    digest.add(presetFile);
    digest.add(samplePath);
    digest.add(skin);
    digest.add(guiScale.load());
    digest.add(presetModified.load());
    return digest.value;
}
