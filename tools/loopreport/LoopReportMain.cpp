// tromboxel-loop-report: how Infinite Loop sounds on a folder of samples, and how the loops that
// the samples' own authors set sound, measured on renders of held notes.

#include "GusPatch.h"
#include "LoopMetrics.h"
#include "PluginProcessor.h"
#include "SyntheticSet.h"
#include "dsp/InfiniteLoop.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <optional>

namespace
{
constexpr int heldNote = 48; // a loaded sample plays at its own speed on this note
// Passed to prepareToPlay as well as used for rendering, so no rendered block is longer than the
// processor was prepared for.
constexpr int blockSize = 512;

// Frame positions in the source, with end exclusive. installAuthorLoop clamps them to the loaded
// sample.
struct AuthorLoop
{
    int start = 0, end = 0;
    bool pingPong = false;
};

struct Item
{
    juce::String label;
    double sampleRate = 0.0;
    juce::AudioBuffer<float> audio; // frames only
    // Set only for waves from a patch; plain audio files leave it empty.
    std::optional<AuthorLoop> authorLoop;
};

struct Result
{
    juce::String label;
    bool hasAuthorLoop = false;
    bool oursBuilt = false;
    // ours is filled only when oursBuilt is set, and authors only when hasAuthorLoop is. Otherwise
    // they hold default figures, so test the flag before reading them.
    LoopMetrics::Figures ours, authors;
    juce::String builder; // what the loop builder saw, for --details
};

// Returns the exit code as well as printing, so that main can stop with return fail(...).
int fail(const juce::String& message)
{
    std::cerr << "tromboxel-loop-report: error: " << message << std::endl;
    return 2;
}

bool writeFloatWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    // FileOutputStream opens an existing file at its end, so an old file has to go first or the
    // new WAV would be appended to it. This matters for the scratch file, which is rewritten for
    // each item.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;
    juce::WavAudioFormat wav;
    // JUCE writes 32-bit WAV as floating point, so the samples are stored without rounding to
    // integers.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), sampleRate, (unsigned)audio.getNumChannels(), 32, {}, 0));
    if (writer == nullptr)
        return false;
    // The writer owns the stream only once it has been created. Releasing earlier would leak the
    // stream when createWriterFor fails; not releasing would delete it twice.
    stream.release();
    return writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

// Every audio file and GUS patch below the folder, in name order. A patch gives one item per
// wave; a wave without a loop of its author's is counted but not measured.
void collect(const juce::File& folder, std::vector<Item>& items, int& wavesWithoutLoop,
             juce::AudioFormatManager& formats)
{
    auto files = folder.findChildFiles(juce::File::findFiles, true, "*");
    // The order in which a file system lists its files varies, so sorting keeps reports of the
    // same folder comparable.
    std::sort(files.begin(), files.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFullPathName() < b.getFullPathName(); });

    for (const auto& file : files)
    {
        const auto relative = file.getRelativePathFrom(folder);
        if (file.hasFileExtension("pat"))
        {
            juce::MemoryBlock bytes;
            std::vector<GusPatch::Wave> waves;
            juce::String error;
            if (!file.loadFileAsData(bytes) ||
                !GusPatch::parse(bytes.getData(), bytes.getSize(), waves, error))
            {
                std::cerr << "skipped " << relative << ": " << error << std::endl;
                continue;
            }
            for (size_t w = 0; w < waves.size(); ++w)
            {
                auto& wave = waves[w];
                if (!wave.looped)
                {
                    ++wavesWithoutLoop;
                    continue;
                }
                Item item;
                // The index keeps waves of the same name in one patch apart. It counts the waves
                // that parse returned, including those without a loop.
                item.label = relative + "#" + juce::String((int)w) + " " + wave.name;
                item.sampleRate = wave.sampleRate;
                item.audio = std::move(wave.audio);
                item.authorLoop = AuthorLoop{wave.loopStart, wave.loopEnd, wave.pingPong};
                items.push_back(std::move(item));
            }
            continue;
        }

        std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
        // The upper limit is 67108864 frames, about 25 minutes at 44.1 kHz, which also keeps the
        // casts to int below in range. Files that no registered format can read are passed over
        // here without being counted.
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->lengthInSamples > (1 << 26))
            continue;
        Item item;
        item.label = relative;
        item.sampleRate = reader->sampleRate;
        item.audio.setSize((int)reader->numChannels, (int)reader->lengthInSamples);
        reader->read(&item.audio, 0, (int)reader->lengthInSamples, 0, true, true);
        items.push_back(std::move(item));
    }
}

// Takes the value in the parameter's own units and converts it to the 0 to 1 range that the host
// call expects. The id must exist, since the pointer is used unchecked.
void setParam(TromboxelAudioProcessor& p, const char* id, float value)
{
    auto* parameter = p.parameters.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

// A held note at the sample's own pitch and rate: every output sample is a source sample, the
// loop's included, with no interpolation in between. Returns the two sides mixed.
std::vector<float> renderHeldNote(TromboxelAudioProcessor& p, int frames)
{
    // Stops whatever is still sounding, so that the render holds this one note and nothing left
    // from an earlier sample or loop.
    for (auto& voice : p.voices)
        voice.active = false;
    p.handleMidiEvent(juce::MidiMessage::noteOn(1, heldNote, (juce::uint8)127));

    juce::AudioBuffer<float> out(2, frames);
    out.clear();
    // The last block takes the remainder: 1200 frames are rendered as 512, 512 and 176.
    for (int start = 0; start < frames; start += blockSize)
        p.renderVoices(out, start, std::min(blockSize, frames - start));

    // The note is cut here without a release, so no voice is left playing when the caller next
    // replaces the sample or the loop.
    for (auto& voice : p.voices)
        voice.active = false;

    std::vector<float> mono((size_t)frames);
    for (int i = 0; i < frames; ++i)
        mono[(size_t)i] = 0.5f * (out.getSample(0, i) + out.getSample(1, i));
    return mono;
}

// Where --dump writes the renders, when given.
juce::File dumpFolder;

// Measures whichever loop the processor holds at the moment, so the caller must have put one in
// place, with loopLength above zero. measureItem calls it once for the built loop and again after
// installAuthorLoop.
LoopMetrics::Figures renderAndMeasure(TromboxelAudioProcessor& p, double sampleRate,
                                      const juce::String& dumpName)
{
    // The render begins at sampleStart, so this is the index in it where the loop takes over. A
    // sampleStart of 300 and a loopStart of 24300 give 24000.
    const int entry = p.loopStart - p.sampleStart;
    // A long loop gets two passes and 0.2 s, a short one 1.4 s, which covers the second of looping
    // that measure examines. At 48 kHz a loop of 96000 samples adds 201600 frames after the entry;
    // one of 4800 would need only 19200 and gets 67200.
    const int frames = entry + std::max(2 * p.loopLength + (int)(0.2 * sampleRate), (int)(1.4 * sampleRate));
    const auto y = renderHeldNote(p, frames);
    if (dumpFolder != juce::File())
    {
        juce::AudioBuffer<float> audio(1, (int)y.size());
        audio.copyFrom(0, 0, y.data(), (int)y.size());
        // A label holds a relative path, so its slashes must go or the name would point into a
        // subfolder. The entry and loop length are added so that the loop can be found in the
        // file.
        const auto name = dumpName.replaceCharacters("/# ", "___") + "-entry" + juce::String(entry) +
                          "-loop" + juce::String(p.loopLength) + ".wav";
        writeFloatWav(dumpFolder.getChildFile(name), audio, sampleRate);
    }
    return LoopMetrics::measure(y, sampleRate, entry, p.loopLength);
}

// The author's loop as the instrument's loop buffer: the source itself from the loop start, a
// ping-pong loop unfolded into its forward and backward runs.
void installAuthorLoop(TromboxelAudioProcessor& p, const AuthorLoop& loop)
{
    // Held from reading the source to the last assignment, so that the loop buffer, its start and
    // its length change together for other holders of the lock.
    const juce::ScopedLock lock(p.sampleLock);
    const auto& source = p.sampleBuffer;
    // The buffer's last sample is the guard frame and not part of the sound.
    const int frames = source.getNumSamples() - 1;
    const int start = juce::jlimit(0, frames - 1, loop.start);
    // At least one frame after the start, so span cannot be zero even when the author's points lie
    // beyond the loaded sample.
    const int end = juce::jlimit(start + 1, frames, loop.end);
    const int span = end - start;
    const int length = loop.pingPong && span > 1 ? 2 * span : span;

    juce::AudioBuffer<float> buffer(source.getNumChannels(), length + 1);
    for (int c = 0; c < source.getNumChannels(); ++c)
    {
        const float* in = source.getReadPointer(c);
        float* out = buffer.getWritePointer(c);
        // With start 10 and end 14, a ping-pong loop reads 10, 11, 12, 13, then 14, 13, 12, 11,
        // and wraps to 10, so each turning point sounds once per pass. When end equals frames,
        // source frame end would be the guard, so the last real frame is used in its place.
        for (int k = 0; k < length; ++k)
            out[k] = k < span ? in[start + k] : in[std::min(frames - 1, end - (k - span))];
        // The guard frame repeats the first one, so a read just past the last frame meets the
        // start of the next pass.
        out[length] = out[0];
    }
    std::swap(p.loopBuffer, buffer);
    p.loopStart = start;
    p.loopLength = length;
    // Playback must not begin after the loop start, or the entry computed in renderAndMeasure
    // would be negative.
    p.sampleStart = std::min(p.sampleStart, start);
}

// Loads one item into the processor, measures the loop built for it, then the author's loop if
// there is one. The author's loop comes last because installing it overwrites the built one.
// Returns nothing when the scratch file cannot be written or the sample does not load.
std::optional<Result> measureItem(TromboxelAudioProcessor& p, Item& item, const juce::File& scratch)
{
    // The file path a user takes: decode, repair, normalise, pitch, loop, start.
    if (!writeFloatWav(scratch, item.audio, item.sampleRate))
        return std::nullopt;
    // The load is judged by this counter: if it has not moved after loadSampleFile, the previous
    // sample is taken to be still in place and the item is given up.
    const int generation = p.sampleGeneration;
    p.loadSampleFile(scratch);
    if (p.sampleGeneration == generation)
        return std::nullopt;
    // Output at the item's own rate is what lets the held note step through the source one frame
    // per output sample. The rate can differ from item to item, so this is repeated for each.
    p.prepareToPlay(item.sampleRate, blockSize);

    Result r;
    r.label = item.label;
    r.oursBuilt = p.loopLength > 0;
    if (r.oursBuilt)
        r.ours = renderAndMeasure(p, item.sampleRate, item.label + "-ours");

    {
        // The builder again on the installed sample, for its intermediate figures.
        const juce::ScopedLock lock(p.sampleLock);
        // The second build goes into locals, so the loop that was just measured stays installed.
        juce::AudioBuffer<float> loop;
        int start = 0, length = 0;
        InfiniteLoop::Details d;
        InfiniteLoop::build(p.sampleBuffer, item.sampleRate, p.detectedPitch.load(), p.sampleStart, loop,
                            start, length, d);
        r.builder = juce::String::formatted(
            "frames %d, sound from %d, reference %d, start %d, room %d..%d; "
            "pitch %.2f Hz, outcome %d, T %.3f, periods %d, span %d, seam %.3f, "
            "drift %.2f c, gain %.2f dB, loop %.3f Hz",
            p.sampleBuffer.getNumSamples() - 1, d.soundStart, d.referenceOffset, d.start, d.minLen, d.maxLen,
            p.detectedPitch.load(), (int)d.outcome, d.period, d.periods, d.bestLength, d.seamScore,
            d.driftCents, d.levelGainDb, d.targetHz);
    }

    if (item.authorLoop)
    {
        r.hasAuthorLoop = true;
        installAuthorLoop(p, *item.authorLoop);
        r.authors = renderAndMeasure(p, item.sampleRate, item.label + "-authors");
    }
    return r;
}

// percent(3, 40) gives "3/40 (7.5 %)". A dash stands for an empty group, which would otherwise
// divide by zero.
juce::String percent(int count, int of)
{
    if (of == 0)
        return "-";
    return juce::String(count) + "/" + juce::String(of) + " (" + juce::String(100.0 * count / of, 1) + " %)";
}

struct Column
{
    juce::String title;
    // Points into the results given to printSummary, so that vector must outlive the column and
    // not grow meanwhile.
    std::vector<const LoopMetrics::Figures*> loops;
    // Samples tried, with or without a loop as the outcome; the denominator of the first row.
    int attempted = 0;
};

// Returns one string per table row, in the order of the rows array in printSummary. The two lists
// are matched by index alone, so a row added to one must be added at the same place in the other.
std::vector<juce::String> summarise(const Column& c)
{
    int pitched = 0, offPitch = 0, breaks = 0, jumps = 0, clicks = 0, shortLoops = 0;
    double worstCents = 0.0, worstJump = 0.0;
    std::vector<double> lengths, ranges, spreads;
    for (const auto* f : c.loops)
    {
        lengths.push_back(f->loopMs);
        ranges.push_back(f->levelRangeDb);
        // The sign is dropped, so a drop in level at the wrap counts like a rise.
        if (std::abs(f->wrapJumpDb) >= LoopMetrics::levelJumpDb)
            ++jumps;
        worstJump = std::max(worstJump, std::abs(f->wrapJumpDb));
        if (f->click)
            ++clicks;
        if (f->loopMs < LoopMetrics::shortestLoopMs)
            ++shortLoops;
        // Without a period the pitch and seam figures say nothing, so they are left out of the
        // counts and of the denominator. Level, click and length figures above are counted for
        // every loop.
        if (!f->pitched)
            continue;
        ++pitched;
        spreads.push_back(f->pitchSpreadCents);
        if (std::abs(f->pitchCents) > LoopMetrics::pitchToleranceCents)
            ++offPitch;
        worstCents = std::max(worstCents, std::abs(f->pitchCents));
        if (f->seamBreak)
            ++breaks;
    }
    auto medianOf = [](std::vector<double> v)
    {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        // For an even count this is the upper of the two middle values: 1, 2, 3, 4 gives 3. The
        // vector is a copy, so sorting leaves the caller's order alone.
        return v[v.size() / 2];
    };
    const int built = (int)c.loops.size();
    return {
        percent(built, c.attempted),
        percent(offPitch, pitched) + ", worst " + juce::String(worstCents, 1),
        percent(breaks, pitched),
        percent(jumps, built) + ", worst " + juce::String(worstJump, 1) + " dB",
        percent(clicks, built),
        percent(shortLoops, built),
        lengths.empty() ? juce::String("-")
                        : juce::String(medianOf(lengths), 0) + " ms, shortest " +
                              juce::String(*std::min_element(lengths.begin(), lengths.end()), 1) + " ms",
        juce::String(medianOf(ranges), 2) + " dB",
        juce::String(medianOf(spreads), 2) + " cents",
        juce::String(built - pitched),
    };
}

void printSummary(const juce::String& title, const std::vector<Result>& results, int skippedWaves,
                  int undecodable)
{
    Column ours{"Infinite Loop", {}, 0}, authors{"authors' loops", {}, 0};
    for (const auto& r : results)
    {
        // Counted before the check for a loop, so a sample for which none was built lowers the
        // first row but enters no other.
        ++ours.attempted;
        if (r.oursBuilt)
            ours.loops.push_back(&r.ours);
        if (r.hasAuthorLoop)
        {
            ++authors.attempted;
            authors.loops.push_back(&r.authors);
        }
    }

    std::cout << "\n== " << title << ": " << results.size() << " samples";
    if (skippedWaves > 0)
        std::cout << " (" << skippedWaves << " patch waves without a loop of their authors' left out)";
    if (undecodable > 0)
        std::cout << " (" << undecodable << " could not be loaded)";
    std::cout << "\n";

    const char* rows[] = {"loop built",
                          "loop pitch off > 10 cents",
                          "seam breaks",
                          "level jump >= 3 dB at wrap",
                          "clicks",
                          "loops shorter than 30 ms",
                          "loop length (median)",
                          "level range in a pass (median)",
                          "pitch steadiness (median sd)",
                          "unpitched (no pitch or seam figure)"};
    const auto a = summarise(ours);
    const bool withAuthors = authors.attempted > 0;
    // Left empty when no sample has an author's loop; the printing below then fills the column
    // with blanks and does not index it.
    const auto b = withAuthors ? summarise(authors) : std::vector<juce::String>();
    std::printf("  %-38s %-38s %s\n", "", ours.title.toRawUTF8(),
                withAuthors ? authors.title.toRawUTF8() : "");
    for (size_t i = 0; i < std::size(rows); ++i)
        std::printf("  %-38s %-38s %s\n", rows[i], a[i].toRawUTF8(), withAuthors ? b[i].toRawUTF8() : "");
    // Pushes the table out before the next folder is measured, even when the output goes to a file
    // or a pipe.
    std::fflush(stdout);
}

void printDetail(const Result& r)
{
    // A question mark after the cents means that no pitch was found, so the pitch and seam values
    // on that line are only defaults.
    auto line = [](const LoopMetrics::Figures& f)
    {
        return juce::String::formatted("%7.1fms %7.2fc %s %6.3f/%5.3f %6.2fdB %5.2fdB %5.1fsd %5.2fx%s",
                                       f.loopMs, f.pitchCents, f.pitched ? " " : "?", f.seamSimilarity,
                                       f.bodySimilarity, f.wrapJumpDb, f.levelRangeDb, f.pitchSpreadCents,
                                       f.clickRatio, f.click ? " CLICK" : "");
    };
    std::cout << r.label << "\n  builder " << r.builder << "\n  ours    "
              << (r.oursBuilt ? line(r.ours) : juce::String("no loop"));
    if (r.oursBuilt)
    {
        const auto& f = r.ours;
        // These limits repeat the ones in summarise, strict for pitch and inclusive for level, so
        // that the flags agree with the counts in the table. Change both together.
        std::cout << (std::abs(f.pitchCents) > LoopMetrics::pitchToleranceCents && f.pitched ? " PITCH" : "")
                  << (f.seamBreak ? " BREAK" : "")
                  << (std::abs(f.wrapJumpDb) >= LoopMetrics::levelJumpDb ? " JUMP" : "");
    }
    if (r.hasAuthorLoop)
    {
        const auto& f = r.authors;
        std::cout << "\n  authors " << line(f)
                  << (std::abs(f.pitchCents) > LoopMetrics::pitchToleranceCents && f.pitched ? " PITCH" : "")
                  << (f.seamBreak ? " BREAK" : "")
                  << (std::abs(f.wrapJumpDb) >= LoopMetrics::levelJumpDb ? " JUMP" : "");
    }
    std::cout << std::endl;
}

juce::String usage()
{
    return "usage: tromboxel-loop-report [--write-synthetic DIR] [--details] [--dump DIR] [FOLDER ...]\n"
           "  FOLDER             audio files (WAV, AIFF, FLAC, Ogg) and GUS patches (.pat) below it;\n"
           "                     a patch's waves are measured with their authors' loops as the reference\n"
           "  --write-synthetic  write the synthetic test tones into DIR first\n"
           "  --details          one line per sample: loop ms, pitch cents, seam/body likeness,\n"
           "                     wrap jump dB, level range dB, pitch sd cents, click ratio\n"
           "  --dump DIR         write every render (mono, 32-bit WAV) into DIR";
}
} // namespace

// Reads all arguments first, then measures folder by folder with one processor. A wrong argument
// therefore ends the run with code 2 before any sample is measured, while samples that fail to
// load are only counted and the run still returns 0.
int main(int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add(juce::String::fromUTF8(argv[i]));

    bool details = false;
    juce::Array<juce::File> folders;
    for (int i = 0; i < args.size(); ++i)
    {
        if (args[i] == "--help" || args[i] == "-h")
        {
            std::cout << usage() << std::endl;
            return 0;
        }
        if (args[i] == "--details")
        {
            details = true;
            continue;
        }
        if (args[i] == "--dump")
        {
            if (i + 1 >= args.size())
                return fail("--dump needs a folder");
            // getChildFile takes an absolute path as it is and resolves others against the working
            // directory. The increment consumes the option's value so that it is not read as a
            // folder.
            dumpFolder = juce::File::getCurrentWorkingDirectory().getChildFile(args[++i]);
            if (!dumpFolder.createDirectory())
                return fail("cannot create " + dumpFolder.getFullPathName());
            continue;
        }
        if (args[i] == "--write-synthetic")
        {
            if (i + 1 >= args.size())
                return fail("--write-synthetic needs a folder");
            const juce::File dir(juce::File::getCurrentWorkingDirectory().getChildFile(args[++i]));
            if (!dir.createDirectory())
                return fail("cannot create " + dir.getFullPathName());
            // Written while the arguments are still being read, so the same directory can follow
            // as a FOLDER in one command. It is not measured unless it is named again.
            for (const auto& tone : SyntheticSet::make())
                if (!writeFloatWav(dir.getChildFile(tone.name + ".wav"), tone.audio, tone.sampleRate))
                    return fail("cannot write into " + dir.getFullPathName());
            continue;
        }
        // Known options have all been handled by this point, so whatever still starts with a dash
        // is an error and not a folder name.
        if (args[i].startsWith("-"))
            return fail("unknown option " + args[i] + "\n" + usage());
        const juce::File dir(juce::File::getCurrentWorkingDirectory().getChildFile(args[i]));
        if (!dir.isDirectory())
            return fail("not a folder: " + dir.getFullPathName());
        folders.add(dir);
    }

    // Declared before the processor so that it is destroyed after it; JUCE has to stay initialised
    // for the processor's whole life.
    juce::ScopedJuceInitialiser_GUI juce;
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();

    TromboxelAudioProcessor processor;
    // A provisional rate: measureItem prepares the processor again at each item's own rate.
    processor.prepareToPlay(48000.0, blockSize);
    // A held note at full level from its first millisecond, untouched by tuning or glide.
    for (auto [id, value] : {std::pair{"infLoop", 1.0f}, std::pair{"attack", 1.0f}, std::pair{"decay", 1.0f},
                             std::pair{"sustain", 100.0f}, std::pair{"glide", 0.0f}, std::pair{"tune", 0.0f},
                             std::pair{"pbend", 0.0f}, std::pair{"mono", 0.0f}, std::pair{"velOn", 0.0f}})
        setParam(processor, id, value);

    // One path serves all items in turn, and the file is deleted when this object goes out of
    // scope.
    juce::TemporaryFile scratch(".wav");
    for (const auto& folder : folders)
    {
        std::vector<Item> items;
        int wavesWithoutLoop = 0;
        collect(folder, items, wavesWithoutLoop, formats);

        std::vector<Result> results;
        int undecodable = 0;
        for (auto& item : items)
        {
            auto result = measureItem(processor, item, scratch.getFile());
            // The whole folder was decoded up front, so freeing each item's audio once it is
            // measured lets memory use fall as the run goes on.
            item.audio.setSize(0, 0);
            if (!result)
            {
                // Kept apart from the results, so items that did not load do not enter the table's
                // denominators.
                ++undecodable;
                continue;
            }
            if (details)
                printDetail(*result);
            results.push_back(std::move(*result));
        }
        printSummary(folder.getFullPathName(), results, wavesWithoutLoop, undecodable);
    }
    return 0;
}
