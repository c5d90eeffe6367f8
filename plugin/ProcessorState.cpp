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

    presetName = StateTree::readPresetName(tree);
    guiScale.store(StateTree::readGuiScale(tree));

    // The plugin state never resolves a relative sample reference: it has no folder of its own.
    restoreSampleFromState(tree, juce::File());

    skin = tree.getProperty(StateTree::ids::skin).toString();
    skinGeneration.fetch_add(1);
    presetFile = StateTree::readPresetFile(tree);
    presetModified.store(false);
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
    {
        const juce::ScopedLock lock(sampleLock);
        // Only the message thread installs samples, so the size read above still holds.
        if (sampleBuffer.getNumSamples() != frames || sampleBuffer.getNumChannels() != copy.getNumChannels())
            return;
        for (int c = 0; c < copy.getNumChannels(); ++c)
            copy.copyFrom(c, 0, sampleBuffer, c, 0, frames);
        rate = sampleRateOfSample;
        name = sampleName;
        generation = sampleGeneration;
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
