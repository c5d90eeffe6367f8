/*
 * Runs the processor as an offline host would. The constructor fixes the bus layout, play head,
 * rate and block size before prepareToPlay, and render then cuts the request into blocks and
 * gathers their output. Processor state carries over from one render call to the next, while MIDI
 * positions start again from zero.
 */
#include "Harness.h"

juce::Optional<juce::AudioPlayHead::PositionInfo> TestPlayHead::getPosition() const
{
    PositionInfo info;
    // Without a bpm the position is still returned, but its tempo stays unset.
    if (bpm)
        info.setBpm(*bpm);
    return info;
}

Harness::Harness(double rate, int block, int channels)
    : sampleRate(rate)
    , blockSize(block)
    , outputChannels(channels)
    , proc(std::make_unique<TromboxelAudioProcessor>())
{
    if (channels != 2)
    {
        auto layout = proc->getBusesLayout();
        layout.outputBuses.getReference(0) = juce::AudioChannelSet::canonicalChannelSet(channels);
        proc->setBusesLayout(layout);
    }
    proc->setPlayHead(&playHead);
    proc->setRateAndBufferSizeDetails(rate, block);
    proc->prepareToPlay(rate, block);
    // Reserves space up front, so that filling a block with a few events need not allocate.
    blockMidi.ensureSize(4096);
}

void setParam(TromboxelAudioProcessor& processor, const char* id, float realValue)
{
    auto* parameter = processor.parameters.getParameter(id);
    jassert(parameter != nullptr);
    // The host-facing setter takes a normalised 0 to 1 value, hence the conversion; the raw value
    // read by getParam is already in real units.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(realValue));
}

float getParam(const TromboxelAudioProcessor& processor, const char* id)
{
    return processor.parameters.getRawParameterValue(id)->load();
}

void Harness::renderBlock(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi)
{
    proc->processBlock(block, midi);
}

juce::AudioBuffer<float> Harness::render(int numSamples, const juce::MidiBuffer& midi)
{
    juce::AudioBuffer<float> out(outputChannels, numSamples);
    juce::AudioBuffer<float> block(outputChannels, blockSize);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int n = std::min(blockSize, numSamples - start);
        // The last block may be shorter: 1200 samples at a block size of 512 run as 512, 512 and
        // 176.
        block.setSize(outputChannels, n, false, false, true);
        blockMidi.clear();
        // An event at sample 600 lands in the second 512-sample block at offset 88. Events at or
        // beyond numSamples fall in no block and are dropped.
        for (const auto metadata : midi)
            if (metadata.samplePosition >= start && metadata.samplePosition < start + n)
                blockMidi.addEvent(metadata.getMessage(), metadata.samplePosition - start);

        proc->processBlock(block, blockMidi);

        for (int c = 0; c < outputChannels; ++c)
            out.copyFrom(c, start, block, c, 0, n);
    }
    return out;
}

juce::MidiBuffer noteAt(int note, int velocity, int onSample, int offSample)
{
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, note, (juce::uint8)velocity), onSample);
    if (offSample >= 0)
        midi.addEvent(juce::MidiMessage::noteOff(1, note), offSample);
    return midi;
}
