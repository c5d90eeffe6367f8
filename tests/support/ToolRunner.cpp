/*
 * Runs programs as child processes and handles the MIDI and WAV files that go in and out of them.
 * The functions share no state; files on disk are the link between them. Failures show in the
 * return value of runTool and readWav, while writeMidiFile reports nothing.
 */
#include "ToolRunner.h"

#include <juce_audio_formats/juce_audio_formats.h>

ToolResult runTool(const juce::String& executable, const juce::StringArray& args, int timeoutMs)
{
    juce::StringArray command;
    command.add(executable);
    command.addArray(args);

    ToolResult result;
    juce::ChildProcess process;
    // A program that can't be started leaves exitCode at -1 and the output empty.
    if (!process.start(command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    // Draining the pipe before waiting keeps a talkative child from blocking on a full one.
    result.output = process.readAllProcessOutput();
    if (process.waitForProcessToFinish(timeoutMs))
        result.exitCode = (int)process.getExitCode();
    else
        process.kill();
    return result;
}

void writeMidiFile(const juce::File& file, const std::vector<TestNote>& notes, double bpm,
                   int ticksPerQuarter)
{
    juce::MidiMessageSequence track;
    // The tempo event holds microseconds per quarter note: 120 bpm gives 500000.
    auto tempo = juce::MidiMessage::tempoMetaEvent((int)std::llround(60000000.0 / bpm));
    tempo.setTimeStamp(0);
    track.addEvent(tempo);
    for (const auto& n : notes)
    {
        auto on = juce::MidiMessage::noteOn(1, n.note, (juce::uint8)n.velocity);
        // Time stamps are in ticks: beat 1.5 at 480 ticks per quarter is 720.
        on.setTimeStamp(n.startBeat * ticksPerQuarter);
        auto off = juce::MidiMessage::noteOff(1, n.note);
        off.setTimeStamp((n.startBeat + n.lengthBeats) * ticksPerQuarter);
        track.addEvent(on);
        track.addEvent(off);
    }
    track.updateMatchedPairs();

    juce::MidiFile midi;
    midi.setTicksPerQuarterNote(ticksPerQuarter);
    midi.addTrack(track);
    // FileOutputStream appends to an existing file, so the old one has to go first.
    file.deleteFile();
    juce::FileOutputStream out(file);
    midi.writeTo(out);
}

bool readWav(const juce::File& file, juce::AudioBuffer<float>& out, double& sampleRate, int& bitsPerSample,
             bool& isFloat)
{
    juce::WavAudioFormat wav;
    // Passing true has the stream deleted even when no reader can be made; otherwise the reader
    // owns it.
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(file), true));
    if (reader == nullptr)
        return false;
    out.setSize((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read(&out, 0, (int)reader->lengthInSamples, 0, true, true);
    sampleRate = reader->sampleRate;
    bitsPerSample = (int)reader->bitsPerSample;
    isFloat = reader->usesFloatingPointData;
    return true;
}
