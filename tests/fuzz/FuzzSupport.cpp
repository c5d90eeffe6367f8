/*
 * Gives the fuzz targets a private environment, a reusable processor and checks that abort.
 * initialise must run first: it starts JUCE, points the preset folders into a temporary tree and,
 * if asked, saves presets there. Instrument then loads a short tone and captures the resulting
 * state, which fresh restores before an input is applied. playPhrase cuts a fixed list of events
 * into blocks and passes each to renderBlock, which runs processBlock and then checkOutput. A
 * failed check goes to fail, which prints the reason and aborts, so callers need no error path.
 */
#include "FuzzSupport.h"

#include "state/PresetLibrary.h"
#include "state/SampleCodec.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace FuzzSupport
{
namespace
{
// Members are built in declaration order: JUCE is running before the folder is looked up, and the
// folder exists before the preset directories are pointed into it.
struct Environment
{
    juce::ScopedJuceInitialiser_GUI juce;
    juce::File folder;
    std::unique_ptr<PresetLibrary::ScopedBaseDirectories> baseDirectories;

    Environment()
        : folder(juce::File::getSpecialLocation(juce::File::tempDirectory)
                     .getChildFile("tromboxel-fuzz-" + juce::String((int)getpid())))
    {
        // Process ids get reused, so a tree left by an earlier process of the same number is
        // cleared first.
        folder.deleteRecursively(false);
        folder.createDirectory();
        baseDirectories = std::make_unique<PresetLibrary::ScopedBaseDirectories>(
            folder.getChildFile("Documents"), folder.getChildFile("opt"));
    }
};

// Never destroyed (see initialise).
Environment*& environment()
{
    // Returned by reference, so initialise can both test the pointer for null and set it.
    static Environment* instance = nullptr;
    return instance;
}

void setParameter(TromboxelAudioProcessor& processor, const char* id, float realValue)
{
    // The value is in the parameter's own units, such as -12 for tune; the host-facing setter
    // takes 0 to 1, hence the conversion.
    auto* parameter = processor.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(realValue));
}

// A few presets the instrument writes itself, each with a tiny embedded sample, so program
// changes and preset steps load real files quickly.
void writePresetLibrary()
{
    const auto factory = PresetLibrary::factoryPresetsDir();
    factory.createDirectory();

    struct Recipe
    {
        const char* path;
        double frequency;
        int channels;
        std::vector<std::pair<const char*, float>> settings;
    };
    const Recipe recipes[] = {
        {"Keys/Fuzz Plain.trbx", 220.0, 1, {}},
        {"Keys/Fuzz Mono Glide.trbx",
         440.0,
         2,
         {{ParamIds::mono, 1.0f},
          {ParamIds::glide, 300.0f},
          {ParamIds::infLoop, 1.0f},
          {ParamIds::tune, -12.0f}}},
        {"Leads/Fuzz Dry.trbx",
         330.0,
         1,
         {{ParamIds::allFx, 0.0f},
          {ParamIds::velOn, 1.0f},
          {ParamIds::release, 8000.0f},
          {ParamIds::cutoff, 0.0f}}},
    };

    // One processor writes all the presets and nothing in the loop puts a parameter back, so order
    // matters: the plain recipe comes first, before any setting is changed.
    TromboxelAudioProcessor writer;
    for (const auto& recipe : recipes)
    {
        const auto tone = shortTone(recipe.frequency, 48000.0, 1200, recipe.channels);
        if (!writer.loadSampleFromMemory(SampleCodec::encodeFlac(tone, 48000.0), "tone"))
            fail("the preset library's sample was refused");
        for (const auto& [id, value] : recipe.settings)
            setParameter(writer, id, value);

        const auto file = factory.getChildFile(recipe.path);
        file.getParentDirectory().createDirectory();
        if (!writer.writePresetFile(file))
            fail("the preset library could not be written", file.getFullPathName());
    }
}
} // namespace

void initialise(bool presetLibrary)
{
    // Only the first call counts. A later call with presetLibrary true returns here and writes no
    // presets.
    if (environment() != nullptr)
        return;

    // Must be set before the library is written, because the processor made there needs JUCE
    // running and the redirected preset folders.
    environment() = new Environment();
    if (presetLibrary)
        writePresetLibrary();

    // The framework is never shut down: its objects deleted at shutdown live in statics that exit
    // may already have destroyed. Only the temporary tree goes, and a crash leaves even that.
    std::atexit([] { environment()->folder.deleteRecursively(false); });
}

juce::File scratchFolder()
{
    return environment()->folder;
}

void fail(const char* what, const juce::String& detail)
{
    std::fprintf(stderr, "\n==== tromboxel fuzz check failed: %s %s\n", what, detail.toRawUTF8());
    std::fflush(stderr);
    std::abort();
}

void checkOutput(const juce::AudioBuffer<float>& buffer, int numSamples, const char* where)
{
    // numSamples must not exceed the buffer's length. The isfinite test is needed beside the range
    // test, since a NaN compares false with everything and would pass the latter.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int i = 0; i < numSamples; ++i)
        {
            // The limiter keeps every finite sample below 0.98; anything past full scale is a fault.
            if (!std::isfinite(x[i]) || std::abs(x[i]) > 1.0f)
                fail(where, "output sample " + juce::String(x[i]) + " at channel " + juce::String(c) +
                                ", frame " + juce::String(i));
        }
    }
}

void checkParameters(TromboxelAudioProcessor& processor, const char* where)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;

        // The value in the tree is held to the parameter's own range and the value in the
        // parameter object to 0 to 1, so a fault in either is caught.
        const auto& range = ranged->getNormalisableRange();
        const float value = processor.parameters.getRawParameterValue(ranged->getParameterID())->load();
        const float normalised = ranged->getValue();
        if (!std::isfinite(value) || value < range.start || value > range.end || !std::isfinite(normalised) ||
            normalised < 0.0f || normalised > 1.0f)
            fail(where, "parameter " + ranged->getParameterID() + " = " + juce::String(value) +
                            " (normalised " + juce::String(normalised) + ")");
    }
}

juce::AudioBuffer<float> shortTone(double frequency, double sampleRate, int frames, int channels)
{
    // Frames plus the guard frame, as the codec expects.
    juce::AudioBuffer<float> tone(channels, frames + 1);
    // The loop below stops at frames, so the last frame keeps this zero: with 600 frames the
    // buffer holds 601 and index 600 is the guard.
    tone.clear();
    // Radians per frame; 220 Hz at 48000 Hz gives about 0.0288. The two sines add up to at most
    // 0.5 * 1.3 = 0.65, so the tone stays inside full scale.
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    for (int i = 0; i < frames; ++i)
    {
        const double decay = std::exp(-3.0 * i / frames);
        const auto x = (float)(0.5 * decay * (std::sin(w * i) + 0.3 * std::sin(2.0 * w * i)));
        for (int c = 0; c < channels; ++c)
            tone.setSample(c, i, c == 0 ? x : 0.7f * x);
    }
    return tone;
}

//==============================================================================
Instrument::Instrument()
    : proc(std::make_unique<TromboxelAudioProcessor>())
{
    // A short tone in place of the built-in sound, so bringing the first state back after an input
    // installed another sample costs a tiny analysis. Inputs still reach the built-in sound.
    const auto tone = shortTone(261.6, 48000.0, 2400, 1);
    if (!proc->loadSampleFromMemory(SampleCodec::encodeFlac(tone, 48000.0), "first"))
        fail("the first sample was refused");
    // Captured together, right after the tone is loaded, so the state, the parameters and the
    // generation describe the same moment.
    proc->getStateInformation(firstState);
    firstParameters = proc->parameters.copyState();
    firstSampleGeneration = proc->sampleGeneration;
    blockMidi.ensureSize(4096);
}

TromboxelAudioProcessor& Instrument::fresh(double sampleRate, int block, int numChannels)
{
    auto& p = *proc;

    // The sample first: restoring the first state reinstalls it, then its parameters.
    if (p.sampleGeneration != firstSampleGeneration)
    {
        // Reinstalling the sample changes the generation, so the new number is recorded; otherwise
        // the next input would reload the sample for nothing.
        p.setStateInformation(firstState.getData(), (int)firstState.getSize());
        firstSampleGeneration = p.sampleGeneration;
    }
    // A ValueTree is a shared reference. Handing over a copy keeps the input's parameter changes
    // out of firstParameters.
    p.parameters.replaceState(firstParameters.createCopy());
    // Drops program changes and preset steps the previous input left waiting, which could
    // otherwise load a preset during this one.
    p.pendingProgram.store(-1);
    p.pendingPresetStep.store(0);
    p.keyboardState.reset();

    if (numChannels != outputChannels)
    {
        // Only the main output bus is changed, and before prepareToPlay, so the processor prepares
        // for the layout it will render.
        auto layout = p.getBusesLayout();
        layout.outputBuses.getReference(0) = juce::AudioChannelSet::canonicalChannelSet(numChannels);
        if (!p.setBusesLayout(layout))
            fail("the output layout was refused", juce::String(numChannels));
        outputChannels = numChannels;
    }
    // Calling prepareToPlay directly does not update what getSampleRate and getBlockSize report,
    // so they are set first.
    p.setRateAndBufferSizeDetails(sampleRate, block);
    p.prepareToPlay(sampleRate, block);
    preparedRate = sampleRate;
    preparedBlock = block;
    blockBuffer.setSize(outputChannels, block);

    // Controller state a fresh instrument starts with: bank 0, wheel centred, no bend to glide from.
    p.handleMidiEvent(juce::MidiMessage::controllerEvent(1, 0, 0));
    p.handleMidiEvent(juce::MidiMessage::controllerEvent(1, 32, 0));
    // 8192 is the middle of the wheel's range, 0 to 16383.
    p.handleMidiEvent(juce::MidiMessage::pitchWheel(1, 8192));
    // One silent frame runs with the bank and wheel just set. The second prepareToPlay follows it,
    // so the input starts on a newly prepared processor and not one frame in.
    blockBuffer.setSize(outputChannels, 1, false, false, true);
    blockMidi.clear();
    p.processBlock(blockBuffer, blockMidi);
    p.prepareToPlay(sampleRate, block);

    return p;
}

void Instrument::renderBlock(juce::AudioBuffer<float>& block, juce::MidiBuffer& midi, const char* where)
{
    proc->processBlock(block, midi);
    checkOutput(block, block.getNumSamples(), where);
}

void Instrument::playPhrase(const char* where, int heldFrames)
{
    struct Event
    {
        int frame;
        juce::MidiMessage message;
    };
    // With the default 6144 held frames, the bend comes at 2048 and the high note at 3072.
    const int bendAt = heldFrames / 3, highAt = heldFrames / 2;
    const Event events[] = {
        {0, juce::MidiMessage::noteOn(1, 48, (juce::uint8)100)},
        {17, juce::MidiMessage::noteOn(1, 60, (juce::uint8)80)},
        {33, juce::MidiMessage::noteOn(1, 67, (juce::uint8)127)},
        {bendAt, juce::MidiMessage::pitchWheel(1, 16383)},
        {highAt, juce::MidiMessage::noteOn(1, 127, (juce::uint8)90)},
        {heldFrames, juce::MidiMessage::noteOff(1, 48)},
        {heldFrames, juce::MidiMessage::noteOff(1, 60)},
        {heldFrames + 5, juce::MidiMessage::allNotesOff(1)},
        {heldFrames + 5, juce::MidiMessage::pitchWheel(1, 8192)},
    };

    // fresh must have run before this: preparedBlock starts at 0 and the loop advances by it. The
    // extra 4096 frames let the releases sound.
    const int total = heldFrames + 4096;
    for (int start = 0; start < total; start += preparedBlock)
    {
        // The last block may be short: 10240 frames in blocks of 1000 end with one of 240.
        const int n = juce::jmin(preparedBlock, total - start);
        blockBuffer.setSize(outputChannels, n, false, false, true);
        blockMidi.clear();
        // The window includes its start and excludes its end, so an event falls in exactly one
        // block. Frame 2048 with blocks of 512 lands at position 0 of the block starting at 2048.
        for (const auto& e : events)
            if (e.frame >= start && e.frame < start + n)
                blockMidi.addEvent(e.message, e.frame - start);
        renderBlock(blockBuffer, blockMidi, where);
    }
}
} // namespace FuzzSupport
