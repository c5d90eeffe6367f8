/*
 * Turns the command line into a filled RenderOptions or one error message, and holds the usage and
 * help texts. One pass runs left to right over the arguments: flags set a field directly, while
 * options with a value pull the next argument through shared helpers that check it and word the
 * complaint. The first failure ends the parse with nothing returned, so a caller never receives
 * half-read options. Rules that tie options to each other are checked after the pass, which makes
 * them independent of the order typed. No file is opened and no parameter id looked up here, so a
 * successful parse says nothing about whether either exists.
 */
#include "RenderOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <utility>

namespace
{
// Accepts only text that is wholly a finite number.
std::optional<double> parseNumber(const juce::String& text)
{
    // Surrounding blanks are dropped first because the end test below refuses whatever follows the
    // digits, a trailing space included.
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    // A named copy, not a temporary: strtod leaves `end` pointing into these bytes, and they are
    // read again after the call.
    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    // Three ways to fail: nothing was converted ("abc"), something was left over ("48k" stops at
    // the k), or the result is infinite or NaN, which strtod reads from "inf" and "nan" and, as
    // infinity, from an overflow such as "1e999". Exponent forms pass, so "5e2" is 500.
    if (end == utf8.c_str() || *end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// A relative path is resolved against the working folder, since a juce::File is meant to be built
// from an absolute one. An absolute path given to getChildFile comes back as itself.
juce::File fileArgument(const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile(path);
}
} // namespace

juce::String renderUsage()
{
    return "usage: tromboxel-render [--midi FILE -o OUT.wav] [--sample FILE] [--state FILE] [--preset FILE]\n"
           "                        [--set ID=VALUE ...] [--rate HZ] [--block N] [--bpm BPM] [--tail "
           "SECONDS]\n"
           "                        [--info] [--save-state FILE] [--save-preset FILE] [--export-sample "
           "OUT.wav]\n"
           "                        [--snapshot FILE.png [--zoom 0.5|1|2|3]] [--list-params] [--help]";
}

// The ranges and defaults in this text are typed by hand. They repeat the limits passed to
// number() in parseRenderOptions and the initial values in RenderOptions, so a change to one has
// to be made in the other as well.
juce::String renderHelp()
{
    return renderUsage() +
           "\n\n"
           "Plays a MIDI file through the Tromboxel instrument offline (the same sound engine as the\n"
           "plug-in, no window) and writes what it hears; or loads a sample, preset or state and writes\n"
           "it out in another form. The instrument starts as it would in a host: the built-in tone, or\n"
           "the start-up preset when the factory presets are installed. State, then preset, then sample,\n"
           "then --set are applied in that order, each winning over the one before.\n"
           "\n"
           "Rendering:\n"
           "  --midi FILE          a Standard MIDI File to play; all tracks merged, tempo map honoured\n"
           "  -o, --output FILE    where the render goes: a stereo 32-bit float WAV, written only once\n"
           "                       complete (needs --midi)\n"
           "  --rate HZ            sample rate of the render, 8000 to 384000 (default 48000)\n"
           "  --block N            block size the instrument is driven with, 1 to 8192 (default 512)\n"
           "  --bpm BPM            host tempo for the synced Delay and Wobble (default: none, they use "
           "120)\n"
           "  --tail SECONDS       how long to go on after the last MIDI event, 0 to 3600 (default 2)\n"
           "\n"
           "The sound:\n"
           "  --sample FILE        load an audio file (WAV, AIFF, FLAC, Ogg Vorbis, MP3) as the sample;\n"
           "                       it plays at its own pitch on C3 (MIDI note 48)\n"
           "  --preset FILE        load a .trbx preset, as the preset menu does\n"
           "  --state FILE         restore a plug-in state block saved with --save-state\n"
           "  --set ID=VALUE       set a parameter in its own units, e.g. --set release=500 or\n"
           "                       --set allFx=0 (switches take 0 or 1); repeat for more\n"
           "  --list-params        print every parameter: id, name, range, unit and default\n"
           "\n"
           "Writing it out (after the render, if there is one):\n"
           "  --info               print what the instrument made of its sample, one key=value a line:\n"
           "                       name, channels, frames, rate, pitch, start, loop\n"
           "  --save-state FILE    write the plug-in state block (what a host saves)\n"
           "  --save-preset FILE   write a .trbx preset with its sample\n"
           "  --export-sample WAV  write the sample (with --sample, --preset or --state) as the\n"
           "                       instrument holds it, normalised and trimmed, with its Infinite Loop\n"
           "                       laid in: a 24-bit WAV whose smpl chunk carries the loop points and\n"
           "                       the detected root note, so other samplers play it looped and in tune\n"
           "  --snapshot FILE.png  paint the panel off screen, last of all (no display needed)\n"
           "  --zoom Z             the snapshot's zoom: 0.5, 1, 2 or 3 (default 1)\n"
           "  -h, --help           print this help\n"
           "\n"
           "Bad input gives one 'tromboxel-render: error: ...' line, exit status 2 and no output file.";
}

// An option given twice overwrites its field, so the last one wins; --set is the exception and
// appends, keeping the order typed. `error` is written only on the way to a failed return and
// keeps its old content on success.
std::optional<RenderOptions> parseRenderOptions(const juce::StringArray& args, juce::String& error)
{
    // Starts from the defaults in the struct, so an option that is not given needs no handling
    // below. A File field still equal to juce::File() is what marks it as not given.
    RenderOptions options;

    // The options that name a file, relative to the working folder.
    const std::pair<const char*, juce::File RenderOptions::*> fileOptions[] = {
        {"--midi", &RenderOptions::midiFile},         {"-o", &RenderOptions::outputFile},
        {"--output", &RenderOptions::outputFile},     {"--sample", &RenderOptions::sampleFile},
        {"--state", &RenderOptions::stateFile},       {"--save-state", &RenderOptions::saveStateFile},
        {"--preset", &RenderOptions::presetFile},     {"--save-preset", &RenderOptions::savePresetFile},
        {"--snapshot", &RenderOptions::snapshotFile}, {"--export-sample", &RenderOptions::exportSampleFile},
    };

    // The index also moves inside value(), which steps over the argument it consumes; the loop's
    // own increment then lands on the next option.
    for (int i = 0; i < args.size(); ++i)
    {
        // Bound once to the option's own name, so messages written after value() has moved `i`
        // still name the option and not its value.
        const auto& arg = args[i];

        // Takes the next argument as it stands, even one that begins with a dash: "--tail -1"
        // reaches the range check as -1 instead of being treated as an option.
        auto value = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };

        // Both bounds are inclusive. On failure `error` is already set, by value() or here, so
        // callers only have to return.
        auto number = [&](double low, double high) -> std::optional<double>
        {
            const auto text = value();
            if (!text)
                return std::nullopt;
            const auto parsed = parseNumber(*text);
            if (!parsed)
            {
                error = arg + ": '" + *text + "' is not a number";
                return std::nullopt;
            }
            // These comparisons would both be false for a NaN and let it through; parseNumber has
            // already refused it.
            if (*parsed < low || *parsed > high)
            {
                error = arg + ": " + *text + " is out of range (" + juce::String(low) + " to " +
                        juce::String(high) + ")";
                return std::nullopt;
            }
            return parsed;
        };

        // Compares the text of the argument with each spelling. -o and --output point at the same
        // member, so either one satisfies the checks after the loop.
        const auto fileOption = std::find_if(std::begin(fileOptions), std::end(fileOptions),
                                             [&arg](const auto& option) { return arg == option.first; });
        if (fileOption != std::end(fileOptions))
        {
            const auto text = value();
            if (!text)
                return std::nullopt;
            options.*(fileOption->second) = fileArgument(*text);
        }
        else if (arg == "--info")
        {
            options.info = true;
        }
        else if (arg == "--list-params")
        {
            options.listParams = true;
        }
        else if (arg == "--rate")
        {
            const auto rate = number(8000.0, 384000.0);
            if (!rate)
                return std::nullopt;
            options.sampleRate = *rate;
        }
        else if (arg == "--block")
        {
            const auto block = number(1.0, 8192.0);
            if (!block)
                return std::nullopt;
            // Refuses fractions instead of rounding them: 512.5 fails, while 512.0 passes. The
            // range check has already capped the value at 8192, so the cast to int is exact.
            if (*block != std::floor(*block))
            {
                error = "--block: the block size must be a whole number";
                return std::nullopt;
            }
            options.blockSize = (int)*block;
        }
        else if (arg == "--bpm")
        {
            const auto bpm = number(1.0, 1000.0);
            if (!bpm)
                return std::nullopt;
            options.bpm = *bpm;
        }
        else if (arg == "--tail")
        {
            const auto tail = number(0.0, 3600.0);
            if (!tail)
                return std::nullopt;
            options.tailSeconds = *tail;
        }
        else if (arg == "--zoom")
        {
            const auto zoom = number(0.5, 3.0);
            if (!zoom)
                return std::nullopt;
            // Exact comparison is sound because all four values have an exact binary form, which
            // also makes the cast to float lossless. A zoom of 4 has already failed with the range
            // message; 1.5 gets this one.
            if (*zoom != 0.5 && *zoom != 1.0 && *zoom != 2.0 && *zoom != 3.0)
            {
                error = "--zoom: the zoom must be 0.5, 1, 2 or 3";
                return std::nullopt;
            }
            options.zoom = (float)*zoom;
        }
        else if (arg == "--set")
        {
            const auto text = value();
            if (!text)
                return std::nullopt;
            // Splits at the first "=": "release=500" gives the id "release" and the value "500". A
            // second "=" stays in the value, so "a=b=3" fails as a number.
            const auto id = text->upToFirstOccurrenceOf("=", false, false).trim();
            const auto valueText = text->fromFirstOccurrenceOf("=", false, false);
            // Without an "=" the id would be the whole text, so its absence has to be tested
            // separately from an empty id ("=5").
            if (!text->contains("=") || id.isEmpty())
            {
                error = "--set: expected ID=VALUE, got '" + *text + "'";
                return std::nullopt;
            }
            const auto parsed = parseNumber(valueText);
            if (!parsed)
            {
                error = "--set " + id + ": '" + valueText + "' is not a number";
                return std::nullopt;
            }
            // Stored unchecked against any parameter list or range; only the number's form has
            // been verified.
            options.sets.emplace_back(id, *parsed);
        }
        else
        {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }

    // This check and the next make --midi and -o a pair: either one alone is an error.
    if (options.midiFile != juce::File() && options.outputFile == juce::File())
    {
        error = "--midi needs an output file (-o OUT.wav)";
        return std::nullopt;
    }
    if (options.outputFile != juce::File() && options.midiFile == juce::File())
    {
        error = "-o needs a MIDI file to render (--midi FILE)";
        return std::nullopt;
    }
    // One source is enough. Without this check the built-in sound could be asked for, which this
    // option does not accept.
    if (options.exportSampleFile != juce::File() && options.sampleFile == juce::File() &&
        options.presetFile == juce::File() && options.stateFile == juce::File())
    {
        error = "--export-sample needs a sample: give --sample, --preset or --state";
        return std::nullopt;
    }
    // At least one option that produces something is required. Inputs and settings do not count,
    // so --sample, --set or --zoom alone ends here.
    if (options.midiFile == juce::File() && !options.info && options.saveStateFile == juce::File() &&
        options.savePresetFile == juce::File() && options.snapshotFile == juce::File() &&
        options.exportSampleFile == juce::File() && !options.listParams)
    {
        error = "nothing to do: give --midi FILE -o OUT.wav, --info, --save-state, --save-preset, "
                "--export-sample, --snapshot or --list-params (--help explains them)";
        return std::nullopt;
    }

    return options;
}
