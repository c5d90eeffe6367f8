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
    const auto trimmed = text.trim();
    if (trimmed.isEmpty())
        return std::nullopt;

    const auto utf8 = trimmed.toStdString();
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    if (end == utf8.c_str() || *end != '\0' || !std::isfinite(value))
        return std::nullopt;
    return value;
}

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
           "                        [--info] [--save-state FILE] [--save-preset FILE]\n"
           "                        [--snapshot FILE.png [--zoom 0.5|1|2|3]]";
}

std::optional<RenderOptions> parseRenderOptions(const juce::StringArray& args, juce::String& error)
{
    RenderOptions options;

    // The options that name a file, relative to the working folder.
    const std::pair<const char*, juce::File RenderOptions::*> fileOptions[] = {
        {"--midi", &RenderOptions::midiFile},         {"-o", &RenderOptions::outputFile},
        {"--output", &RenderOptions::outputFile},     {"--sample", &RenderOptions::sampleFile},
        {"--state", &RenderOptions::stateFile},       {"--save-state", &RenderOptions::saveStateFile},
        {"--preset", &RenderOptions::presetFile},     {"--save-preset", &RenderOptions::savePresetFile},
        {"--snapshot", &RenderOptions::snapshotFile},
    };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        auto value = [&]() -> std::optional<juce::String>
        {
            if (i + 1 >= args.size())
            {
                error = arg + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };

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
            if (*parsed < low || *parsed > high)
            {
                error = arg + ": " + *text + " is out of range (" + juce::String(low) + " to " +
                        juce::String(high) + ")";
                return std::nullopt;
            }
            return parsed;
        };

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
            const auto id = text->upToFirstOccurrenceOf("=", false, false).trim();
            const auto valueText = text->fromFirstOccurrenceOf("=", false, false);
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
            options.sets.emplace_back(id, *parsed);
        }
        else
        {
            error = "unknown option '" + arg + "'";
            return std::nullopt;
        }
    }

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
    if (options.midiFile == juce::File() && !options.info && options.saveStateFile == juce::File() &&
        options.savePresetFile == juce::File() && options.snapshotFile == juce::File())
    {
        error =
            "nothing to do: give --midi FILE -o OUT.wav, --info, --save-state, --save-preset or --snapshot";
        return std::nullopt;
    }

    return options;
}
