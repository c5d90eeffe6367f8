// tromboxel-render: bounces a MIDI file through the instrument, offline, with no editor.

#include "PluginProcessor.h"
#include "RenderMidi.h"
#include "RenderOptions.h"
#include "RenderParams.h"
#include "io/OutsideFile.h"
#include "state/LoopedWav.h"
#include "state/OutsideXml.h"
#include "state/PresetFile.h"

#include <ctime>
#include <iostream>

namespace
{
// Reports on stderr and returns the exit code, so main can leave with `return fail(...)`. Stdout
// carries only what was asked for: help, parameter list and sample info.
int fail(const juce::String& message)
{
    std::cerr << "tromboxel-render: error: " << message << std::endl;
    return 2;
}

// Stands in for a host's transport. Tempo is the only position field it sets; without one the
// processor still gets a PositionInfo, with its tempo left empty.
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

bool restoreState(TromboxelAudioProcessor& processor, const juce::File& file, juce::String& error)
{
    juce::MemoryBlock block;
    // The size limit also keeps the block's size within the int that the casts below need.
    if (!OutsideFile::readAll(file, OutsideXml::maxDocumentBytes, block))
    {
        error = "cannot read the state file " + file.getFullPathName() +
                " (not a regular file, larger than 256 MB, or unreadable)";
        return false;
    }

    // The instrument ignores a broken state silently; here it is worth saying so.
    const auto tree =
        OutsideXml::treeFromStateBlock(block.getData(), (int)block.getSize(), {"sampleDataEnc"});
    // The tree serves only this check. The processor is handed the raw block and reads it for
    // itself.
    if (!tree.hasType("PARAMS"))
    {
        error = "not a Tromboxel state block: " + file.getFullPathName();
        return false;
    }

    processor.setStateInformation(block.getData(), (int)block.getSize());
    return true;
}

bool loadSample(TromboxelAudioProcessor& processor, const juce::File& file, juce::String& error)
{
    // Failure is detected through the generation counter: read before the load, and if it has not
    // moved afterwards no new sample was taken in.
    const int generation = processor.sampleGeneration;
    processor.loadSampleFile(file);
    if (processor.sampleGeneration == generation)
    {
        error = "cannot decode the audio file " + file.getFullPathName();
        return false;
    }
    return true;
}

// What the instrument made of its sample, one key=value per line.
void printInfo(TromboxelAudioProcessor& processor)
{
    // Held for the whole printout, so the lines all describe the same sample.
    const juce::ScopedLock lock(processor.sampleLock);
    const auto& buffer = processor.sampleBuffer;
    // The frame count is one less than the buffer's length, and the clamp makes an empty buffer
    // print 0 instead of -1.
    std::cout << "sampleName=" << processor.sampleName << "\n"
              << "channels=" << buffer.getNumChannels() << "\n"
              << "frames=" << juce::jmax(0, buffer.getNumSamples() - 1) << "\n"
              << "sampleRate=" << processor.sampleRateOfSample << "\n"
              << "detectedPitch=" << processor.detectedPitch.load() << "\n"
              << "sampleStart=" << processor.sampleStart << "\n"
              << "loopStart=" << processor.loopStart << "\n"
              << "loopLength=" << processor.loopLength << "\n"
              << "rootOffset=" << processor.rootOffset << std::endl;
}

// The editor as a musician would see it now, painted off screen: no display is needed.
bool writeSnapshot(TromboxelAudioProcessor& processor, const RenderOptions& options, juce::String& error)
{
    // Set before the editor is created, so the zoom is already in place while it is being built.
    processor.guiScale.store(options.zoom);
    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditorIfNeeded());
    if (auto* timer = dynamic_cast<juce::Timer*>(editor.get()))
        timer->timerCallback(); // the meters pick up the last peak, as on screen
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    // The image no longer needs the editor, which must in any case be gone before the processor
    // is.
    editor.reset();

    juce::MemoryOutputStream png;
    // The PNG is encoded in memory first, so a failed encoding never reaches the target file.
    if (!juce::PNGImageFormat().writeImageToStream(image, png) ||
        !PresetFile::replaceFileContents(options.snapshotFile, png.getData(), png.getDataSize()))
    {
        error = "cannot write the snapshot to " + options.snapshotFile.getFullPathName();
        return false;
    }
    return true;
}

// The sample with its loop laid in, for other samplers; says what went into the file.
bool exportSample(TromboxelAudioProcessor& processor, const juce::File& file, juce::String& error)
{
    const auto outcome = processor.exportSampleWithLoop(file);
    if (outcome == TromboxelAudioProcessor::ExportOutcome::failed)
    {
        error = "cannot write the sample to " + file.getFullPathName();
        return false;
    }
    juce::String root = "no root note (no pitch found)";
    if (const auto note = LoopedWav::midiNoteOf(processor.detectedPitch.load()))
    {
        // The nearest note plus a signed remainder: 69.3 gives note 69 (A4, as middle C is C4
        // here) and 30.0 cents, while 68.6 gives the same note and -40.0 cents.
        const int nearest = juce::roundToInt(*note);
        root = "root note " + juce::MidiMessage::getMidiNoteName(nearest, true, true, 4) + " " +
               juce::String((*note - nearest) * 100.0, 1) + " cents";
    }
    std::cerr << "tromboxel-render: exported '" << processor.sampleName << "' to " << file.getFullPathName()
              << (outcome == TromboxelAudioProcessor::ExportOutcome::withLoop
                      ? " with its loop, "
                      : " without loop points (the sample has no usable loop), ")
              << root << std::endl;
    return true;
}

// Processor time, not time of day; only the difference between two calls means anything.
double cpuSeconds()
{
    return (double)std::clock() / CLOCKS_PER_SEC;
}

bool applySets(TromboxelAudioProcessor& processor, const RenderOptions& options, juce::String& error)
{
    // Applied in the order given, so a repeated id ends at its last value. An unknown id stops the
    // loop with the earlier ones already set, and main then exits.
    for (const auto& [id, value] : options.sets)
    {
        auto* parameter = processor.parameters.getParameter(id);
        if (parameter == nullptr)
        {
            error = "--set: " + RenderParams::unknownIdMessage(id, RenderParams::knownParameters(processor));
            return false;
        }
        // The options hold real values but the host call takes 0 to 1. On a linear range of 0 to
        // 200, 50 becomes 0.25.
        parameter->setValueNotifyingHost(parameter->convertTo0to1((float)value));
    }
    return true;
}

// Expects a processor already prepared with the same rate and block size, and a sequence in time
// order with timestamps in seconds, as RenderMidi::read leaves it.
bool render(TromboxelAudioProcessor& processor, const RenderOptions& options,
            const juce::MidiMessageSequence& sequence, juce::String& error)
{
    const double rate = options.sampleRate;
    const int blockSize = options.blockSize;

    // Worked out before any file is created, so a sequence with bad times leaves nothing on disk.
    // A last event at 3 s with a 2 s tail at 48000 Hz gives 240000 frames.
    const auto frames = RenderMidi::renderFrames(sequence, options.tailSeconds, rate, error);
    if (!frames)
        return false;
    const juce::int64 totalFrames = *frames;

    // Written beside the target and moved into place only when complete: never a partial file.
    juce::TemporaryFile temporary(options.outputFile);
    // Declared after the temporary file so that on an early return it is destroyed first, closing
    // the file before the temporary is deleted.
    std::unique_ptr<juce::AudioFormatWriter> writer;
    {
        auto stream = std::make_unique<juce::FileOutputStream>(temporary.getFile());
        if (!stream->openedOk())
        {
            error = "cannot write " + options.outputFile.getFullPathName();
            return false;
        }
        juce::WavAudioFormat wav;
        // Stereo, 32 bits, which JUCE writes as floating point. The writer takes the stream only
        // on success, so the unique_ptr keeps it until the null check has passed.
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
    RenderMidi::BlockEvents blockEvents;
    // Carried across blocks: each event is visited once, however many blocks there are.
    int nextEvent = 0;
    const double startCpu = cpuSeconds();

    for (juce::int64 start = 0; start < totalFrames; start += blockSize)
    {
        // The last block may be short: 240000 frames in blocks of 512 make 468 full ones and one
        // of 384.
        const int n = (int)std::min<juce::int64>(blockSize, totalFrames - start);
        // The final true reuses the existing memory. Nothing is cleared, so processBlock is relied
        // on to fill the block.
        block.setSize(2, n, false, false, true);
        midi.clear();

        while (nextEvent < sequence.getNumEvents())
        {
            const auto& message = sequence.getEventPointer(nextEvent)->message;
            const auto frame = RenderMidi::frameOf(message.getTimeStamp(), rate);
            // An event on the block's end belongs to the next one. With blocks of 512, frame 512
            // lands at offset 0 of the second block and frame 700 at offset 188. Earlier events
            // are already consumed, so the offset is never negative.
            if (frame >= start + n)
                break;
            // Meta events are stepped over, not sent; tempo changes are already worked into the
            // timestamps.
            if (!message.isMetaEvent())
                blockEvents.add(midi, message, (int)(frame - start));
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
    // Destroying the writer completes the WAV header and closes the file, which has to happen
    // before the move.
    writer.reset();

    if (!temporary.overwriteTargetFileWithTemporary())
    {
        error = "cannot move the rendered audio to " + options.outputFile.getFullPathName();
        return false;
    }

    const double audioSeconds = (double)totalFrames / rate;
    // A short render can measure as zero CPU time, hence "inf". Otherwise 5 s of audio in 0.25 s
    // of CPU prints 20.0.
    std::cerr << "tromboxel-render: " << totalFrames << " frames, " << juce::String(audioSeconds, 3)
              << " s of audio, " << juce::String(cpu, 3) << " s CPU, real-time factor "
              << (cpu > 0.0 ? juce::String(audioSeconds / cpu, 1) : juce::String("inf")) << std::endl;
    return true;
}
} // namespace

// Each step runs only if its option was given, an empty juce::File meaning it was not. The first
// failure ends the run with code 2; outputs already written stay.
int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    // Looked for before parsing, so help appears even when other arguments are wrong.
    if (args.contains("--help") || args.contains("-h"))
    {
        std::cout << renderHelp() << std::endl;
        return 0;
    }

    juce::String error;
    const auto options = parseRenderOptions(args, error);
    if (!options)
        return fail(error);

    // JUCE's message system must exist before the processor and outlive it. The variable does not
    // hide the namespace: a name before :: is never looked up as a variable.
    juce::ScopedJuceInitialiser_GUI juce;

    juce::MidiMessageSequence sequence;
    if (options->midiFile != juce::File() && !RenderMidi::read(options->midiFile, sequence, error))
        return fail(error);

    TromboxelAudioProcessor processor;
    // This tempo comes from the options alone; the MIDI file's own tempo affects only when its
    // events fall.
    FixedTempoPlayHead playHead(options->bpm);
    processor.setPlayHead(&playHead);

    // Printed before anything is loaded, and the run then carries on.
    if (options->listParams)
        std::cout << RenderParams::listParameters(processor) << std::flush;

    // State, then preset, then sample, then --set: each later one wins over what came before.
    if (options->stateFile != juce::File() && !restoreState(processor, options->stateFile, error))
        return fail(error);
    if (options->presetFile != juce::File() && !processor.loadPresetFile(options->presetFile))
        return fail("not a readable preset file: " + options->presetFile.getFullPathName());
    if (options->sampleFile != juce::File() && !loadSample(processor, options->sampleFile, error))
        return fail(error);
    if (!applySets(processor, *options, error))
        return fail(error);

    // prepareToPlay does not store these in the base class, so getSampleRate() and getBlockSize()
    // would not return them without this call.
    processor.setRateAndBufferSizeDetails(options->sampleRate, options->blockSize);
    processor.prepareToPlay(options->sampleRate, options->blockSize);

    if (options->info)
        printInfo(processor);

    if (options->midiFile != juce::File() && !render(processor, *options, sequence, error))
        return fail(error);

    // Saved after the render, so changes made while it played, such as presets requested over
    // MIDI, are included.
    if (options->saveStateFile != juce::File())
    {
        juce::MemoryBlock state;
        processor.getStateInformation(state);
        if (!PresetFile::replaceFileContents(options->saveStateFile, state.getData(), state.getSize()))
            return fail("cannot write the state to " + options->saveStateFile.getFullPathName());
    }

    if (options->savePresetFile != juce::File() && !processor.writePresetFile(options->savePresetFile))
        return fail("cannot write the preset to " + options->savePresetFile.getFullPathName());

    if (options->exportSampleFile != juce::File() &&
        !exportSample(processor, options->exportSampleFile, error))
        return fail(error);

    // Comes after the render so that the meters have a peak to show.
    if (options->snapshotFile != juce::File() && !writeSnapshot(processor, *options, error))
        return fail(error);

    return 0;
}
