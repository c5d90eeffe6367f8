// tromboxel-factory: synthesises the factory samples and writes the factory preset library.

#include "FactoryPresets.h"
#include "state/PresetLibrary.h"

#include <iostream>

namespace
{
// Returns the exit code, so main can report and leave in one statement.
int fail(const juce::String& message)
{
    std::cerr << "tromboxel-factory: error: " << message << std::endl;
    return 2;
}

juce::String usage()
{
    return "usage: tromboxel-factory [--report] OUTPUT_FOLDER\n"
           "  Writes the factory presets into OUTPUT_FOLDER/<category>/<name>.trbx.\n"
           "  --report  also plays a short phrase through each written preset and prints its levels.";
}

// A few notes, then a held chord: the levels a player meets first.
juce::AudioBuffer<float> playPhrase(TromboxelAudioProcessor& processor, double rate, int blockSize)
{
    juce::MidiBuffer midi;
    // Takes times in seconds and places the events at sample positions counted from the start of
    // the phrase, not of a block.
    auto note = [&](int number, double on, double off)
    {
        midi.addEvent(juce::MidiMessage::noteOn(1, number, (juce::uint8)100), (int)(on * rate));
        midi.addEvent(juce::MidiMessage::noteOff(1, number), (int)(off * rate));
    };
    note(48, 0.0, 0.35);
    note(55, 0.4, 0.75);
    note(60, 0.8, 1.15);
    for (int n : {48, 52, 55, 60})
        note(n, 1.2, 2.6);

    // The chord is released at 2.6 s, so 1.9 s remain for the sound to die away.
    const int total = (int)(4.5 * rate);
    juce::AudioBuffer<float> out(2, total), block(2, blockSize);
    juce::MidiBuffer blockMidi;
    for (int start = 0; start < total; start += blockSize)
    {
        const int n = std::min(blockSize, total - start);
        // The last block can be shorter: 216000 samples in blocks of 512 leave 448. The final
        // argument lets the buffer shrink without reallocating.
        block.setSize(2, n, false, false, true);
        blockMidi.clear();
        // Takes the events that fall in this block and shifts them by -start, as processBlock
        // expects positions relative to the block.
        blockMidi.addEvents(midi, start, n, -start);
        processor.processBlock(block, blockMidi);
        for (int c = 0; c < 2; ++c)
            out.copyFrom(c, start, block, c, 0, n);
    }
    return out;
}

void report(const juce::File& file)
{
    constexpr double rate = 48000.0;
    constexpr int blockSize = 512;

    TromboxelAudioProcessor processor;
    // A preset that fails to load gets a line in the output, but the program's exit code does not
    // change.
    if (!processor.loadPresetFile(file))
    {
        std::cout << file.getFileName() << ": unreadable" << std::endl;
        return;
    }
    processor.setRateAndBufferSizeDetails(rate, blockSize);
    processor.prepareToPlay(rate, blockSize);

    const auto audio = playPhrase(processor, rate, blockSize);
    const float peak = audio.getMagnitude(0, audio.getNumSamples());
    // The louder channel's level, averaged over the whole phrase including the tail, so a long
    // silence at the end lowers it.
    const float rms = std::max(audio.getRMSLevel(0, 0, audio.getNumSamples()),
                               audio.getRMSLevel(1, 0, audio.getNumSamples()));

    std::cout << juce::String(file.getFileNameWithoutExtension()).paddedRight(' ', 26) << " "
              << juce::String((double)file.getSize() / 1024.0, 1) << " KB, sample "
              << juce::String(
                     (double)(processor.sampleBuffer.getNumSamples() - 1) / processor.sampleRateOfSample, 2)
              << " s, pitch " << juce::String(processor.detectedPitch.load(), 2) << " Hz, loop "
              << processor.loopLength << ", peak " << juce::String(juce::Decibels::gainToDecibels(peak), 1)
              << " dBFS, rms " << juce::String(juce::Decibels::gainToDecibels(rms), 1) << " dBFS"
              << std::endl;
}
} // namespace

int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    // Checked before anything else, so asking for help succeeds whatever other arguments are
    // present.
    if (args.contains("--help") || args.contains("-h"))
    {
        std::cout << usage() << std::endl;
        return 0;
    }

    const bool wantReport = args.contains("--report");
    // Removed before the count below, so the switch may stand before or after the folder. Whatever
    // still starts with a dash is rejected instead of becoming a folder name.
    args.removeString("--report");
    if (args.size() != 1 || args[0].startsWith("-"))
        return fail("expected one output folder\n" + usage());

    // Must exist before the first processor and outlive the last one, hence its place at the top
    // level of main.
    juce::ScopedJuceInitialiser_GUI juce;
    const auto startTicks = juce::Time::getHighResolutionTicks();

    // A relative path is resolved against the working directory; an absolute one is used as it is.
    const auto output = juce::File::getCurrentWorkingDirectory().getChildFile(args[0]);
    if (!output.createDirectory())
        return fail("cannot create " + output.getFullPathName());

    // The processors made here must not pick up an installed factory library or touch the user's
    // preset folder: they look for presets in an empty folder of their own.
    const auto scratch = juce::File::createTempFile("tromboxel-factory");
    if (!scratch.createDirectory())
        return fail("cannot create a temporary folder");

    juce::Array<juce::File> written;
    juce::int64 bytes = 0;
    {
        // Lives until the end of this block, which also covers the processors made by report, and
        // ends before the scratch folder is deleted.
        PresetLibrary::ScopedBaseDirectories baseDirectories(scratch.getChildFile("Documents"),
                                                             scratch.getChildFile("opt"));

        for (const auto& preset : FactoryPresets::all())
        {
            const auto file = FactoryPresets::write(preset, output);
            // An empty File signals failure. The run stops at the first one; presets already
            // written stay in the output folder.
            if (file == juce::File())
            {
                scratch.deleteRecursively();
                return fail("cannot write the preset \"" + preset.name + "\" into " +
                            output.getFullPathName());
            }
            written.add(file);
            bytes += file.getSize();
        }

        // Measured before the reports, so playing the phrases does not count towards the time.
        const double seconds =
            juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - startTicks);
        std::cout << "tromboxel-factory: wrote " << written.size() << " presets, "
                  << juce::String((double)bytes / 1024.0, 0) << " KB, in " << juce::String(seconds, 2) << " s"
                  << std::endl;

        if (wantReport)
            for (const auto& file : written)
                report(file);
    }

    scratch.deleteRecursively();
    return 0;
}
