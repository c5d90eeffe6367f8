// Construction, host answers, prepareToPlay and the hand-over from the audio thread.

#include "PluginProcessor.h"

#include "PluginEditor.h"

#include "dsp/DefaultSound.h"
#include "dsp/SampleAnalysis.h"

// The parameter tree is declared before params, so it already exists when params looks its
// references up in it.
TromboxelAudioProcessor::TromboxelAudioProcessor()
    : juce::AudioProcessor(BusesProperties().withOutput("Output", juce::AudioChannelSet::stereo(), true))
    , parameters(*this, nullptr, "PARAMS", createLayout())
    , params(parameters)
{
    for (auto* parameter : getParameters())
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
        {
            // Only parameters the tree knows by this ID get a listener; others in the processor's
            // list are passed over.
            if (parameters.getParameter(withId->paramID) != nullptr)
                parameters.addParameterListener(withId->paramID, this);
        }
    }

    installDefaultSound();
    loadStartupPreset();

    // Comes last, so a modified mark left by the installation or the startup preset does not
    // outlast construction.
    presetModified.store(false);
}

TromboxelAudioProcessor::~TromboxelAudioProcessor()
{
    // An update still queued would otherwise call handleAsyncUpdate on a destroyed object.
    cancelPendingUpdate();
    for (auto* parameter : getParameters())
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*>(parameter))
            parameters.removeParameterListener(withId->paramID, this);
}

bool TromboxelAudioProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    // Only the main output decides; a disabled one is neither mono nor stereo and is refused.
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo();
}

juce::AudioProcessorEditor* TromboxelAudioProcessor::createEditor()
{
    return new TromboxelEditor(*this);
}

void TromboxelAudioProcessor::prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock)
{
    hostSampleRate = sampleRate;
    // A host that announces 0 samples still gets buffers of one sample.
    const int maxBlock = juce::jmax(1, maximumExpectedSamplesPerBlock);

    // Both buffers have two channels even for a mono output. The last argument keeps memory that
    // is already big enough.
    voiceBuffer.setSize(2, maxBlock, false, false, true);
    dryBuffer.setSize(2, maxBlock, false, false, true);

    // Slots start at their own power switch; a slot whose allFx is off fades out in the first block.
    for (size_t k = 0; k < numSlots; ++k)
    {
        const bool on = isOn(params.slotPower[k]);
        // Power changes ramp over 30 ms: 1440 samples at 48 kHz.
        slotGain[k].reset((int)std::floor(0.03 * sampleRate));
        slotGain[k].setCurrentAndTargetValue(on ? 1.0f : 0.0f);
        slotNeedsReset[k] = !on;
    }

    // Effect units in chain order.
    flangerDoubler.prepare(sampleRate);
    pixelDelay.prepare(sampleRate);
    reverb.setSampleRate(sampleRate);
    wobble.prepare(sampleRate);
    saturation.prepare(sampleRate);
    multibandComp.prepare({sampleRate, (juce::uint32)maxBlock, 2});

    cutoffFilter.prepare({sampleRate, (juce::uint32)maxBlock, 2});

    preamp.prepare(sampleRate, maxBlock);

    limiter.prepare(sampleRate);

    // Covers the takeover fade slots too, 20 in all; notes still sounding stop here without a
    // release.
    for (int v = 0; v < numVoiceSlots; ++v)
    {
        auto& voice = voiceSlot(v);
        voice.envelope.setSampleRate(sampleRate);
        voice.active = false;
    }
}

void TromboxelAudioProcessor::installDefaultSound()
{
    PreparedSample prepared;
    prepared.buffer = DefaultSound::make();
    prepared.sampleRate = DefaultSound::sampleRate;
    prepared.name = "default";
    // Replaces the struct's default of 12. The path stays empty, as this is no file load.
    prepared.rootOffset = 0;
    analyseAndInstall(std::move(prepared));
    // Read after the installation, so that it names the generation now holding this sound.
    builtInSoundGeneration = sampleGeneration;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new TromboxelAudioProcessor();
}
