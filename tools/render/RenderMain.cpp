// tromboxel-render: bounces a MIDI file through the instrument, offline, with no editor.

#include "PluginProcessor.h"
#include "RenderOptions.h"

#include <ctime>
#include <iostream>

namespace
{
int fail(const juce::String& message)
{
    std::cerr << "tromboxel-render: error: " << message << std::endl;
    return 2;
}

class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    explicit FixedTempoPlayHead(std::optional<double> tempo)
        : bpm(tempo)
    {
    }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm(*bpm);
        return info;
    }

private:
    std::optional<double> bpm;
};

// All tracks merged into one time-ordered sequence, timestamps in seconds (tempo map honoured).
bool readMidi(const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error)
{
    if (!file.existsAsFile())
    {
        error = "MIDI file not found: " + file.getFullPathName();
        return false;
    }

    juce::FileInputStream stream(file);
    juce::MidiFile midiFile;
    if (!stream.openedOk() || !midiFile.readFrom(stream))
    {
        error = "not a readable Standard MIDI File: " + file.getFullPathName();
        return false;
    }

    midiFile.convertTimestampTicksToSeconds();
    for (int t = 0; t < midiFile.getNumTracks(); ++t)
        sequence.addSequence(*midiFile.getTrack(t), 0.0);
    sequence.sort();
    return true;
}

double cpuSeconds()
{
    return (double)std::clock() / CLOCKS_PER_SEC;
}

bool applySets(TromboxelAudioProcessor& processor, const RenderOptions& options, juce::String& error)
{
    for (const auto& [id, value] : options.sets)
    {
        auto* parameter = processor.parameters.getParameter(id);
        if (parameter == nullptr)
        {
            error = "--set: unknown parameter id '" + id + "'";
            return false;
        }
        parameter->setValueNotifyingHost(parameter->convertTo0to1((float)value));
    }
    return true;
}

bool render(TromboxelAudioProcessor& processor, const RenderOptions& options,
            const juce::MidiMessageSequence& sequence, juce::String& error)
{
    const double rate = options.sampleRate;
    const int blockSize = options.blockSize;

    double lastEventSeconds = 0.0;
    for (const auto* event : sequence)
        if (!event->message.isMetaEvent())
            lastEventSeconds = std::max(lastEventSeconds, event->message.getTimeStamp());
    const auto totalFrames = (juce::int64)std::ceil((lastEventSeconds + options.tailSeconds) * rate);

    // Written beside the target and moved into place only when complete: never a partial file.
    juce::TemporaryFile temporary(options.outputFile);
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temporary.getFile());
        if (!stream->openedOk())
        {
            error = "cannot write " + options.outputFile.getFullPathName();
            return false;
        }
        juce::WavAudioFormat wav;
        writer.reset(wav.createWriterFor(stream.get(), rate, 2, 32, {}, 0));
        if (writer == nullptr)
        {
            error = "cannot create a WAV writer for " + options.outputFile.getFullPathName();
            return false;
        }
        stream.release(); // the writer owns it now
    }

    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    int nextEvent = 0;
    const double startCpu = cpuSeconds();

    for (juce::int64 start = 0; start < totalFrames; start += blockSize)
    {
        const int n = (int)std::min<juce::int64>(blockSize, totalFrames - start);
        block.setSize(2, n, false, false, true);
        midi.clear();

        while (nextEvent < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer(nextEvent)->message;
            const auto frame = (juce::int64)std::llround(message.getTimeStamp() * rate);
            if (frame >= start + n)
                break;
            if (!message.isMetaEvent())
                midi.addEvent(message, (int)(frame - start));
            ++nextEvent;
        }

        processor.processBlock(block, midi);

        // Preset requests from MIDI are carried out between blocks, as the message thread would.
        processor.handleUpdateNowIfNeeded();

        if (!writer->writeFromAudioSampleBuffer(block, 0, n))
        {
            error = "failed writing " + options.outputFile.getFullPathName();
            return false;
        }
    }

    const double cpu = cpuSeconds() - startCpu;
    writer.reset();

    if (!temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot move the rendered audio to " + options.outputFile.getFullPathName();
        return false;
    }

    const double audioSeconds = (double)totalFrames / rate;
    std::cerr << "tromboxel-render: " << totalFrames << " frames, " << juce::String(audioSeconds, 3)
              << " s of audio, " << juce::String(cpu, 3) << " s CPU, real-time factor "
              << (cpu > 0.0 ? juce::String(audioSeconds / cpu, 1) : juce::String("inf")) << std::endl;
    return true;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    if (args.contains("--help") || args.contains("-h"))
    {
        std::cout << renderUsage() << std::endl;
        return 0;
    }

    juce::String error;
    const auto options = parseRenderOptions(args, error);
    if (!options)
        return fail(error);

    if (options->sampleFile != juce::File() || options->info || options->stateFile != juce::File() ||
        options->saveStateFile != juce::File() || options->presetFile != juce::File() ||
        options->savePresetFile != juce::File())
        return fail("samples, states and presets are not supported by this build yet");

    juce::ScopedJuceInitialiser_GUI juce;

    juce::MidiMessageSequence sequence;
    if (options->midiFile != juce::File() && !readMidi(options->midiFile, sequence, error))
        return fail(error);

    TromboxelAudioProcessor processor;
    FixedTempoPlayHead playHead(options->bpm);
    processor.setPlayHead(&playHead);

    if (!applySets(processor, *options, error))
        return fail(error);

    processor.setRateAndBufferSizeDetails(options->sampleRate, options->blockSize);
    processor.prepareToPlay(options->sampleRate, options->blockSize);

    if (options->midiFile != juce::File() && !render(processor, *options, sequence, error))
        return fail(error);

    return 0;
}
