#include "RenderMidi.h"

#include "io/OutsideFile.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace RenderMidi
{
namespace
{
// One step of the tempo map: from `tick` on, time runs at `secondsPerTick`, having reached
// `seconds` there. Accumulated exactly as MidiFile::convertTimestampTicksToSeconds does per event.
struct TempoStep
{
    double tick, seconds, secondsPerTick;
};

std::vector<TempoStep> tempoSteps(const juce::MidiFile& file, double tickLength)
{
    // Tempo events of every track, then time signatures: the list JUCE walks, in its order.
    std::vector<const juce::MidiMessage*> events;
    for (const bool tempo : {true, false})
        for (int t = 0; t < file.getNumTracks(); ++t)
            for (const auto* holder : *file.getTrack(t))
                if (tempo ? holder->message.isTempoMetaEvent() : holder->message.isTimeSignatureMetaEvent())
                    events.push_back(&holder->message);
    std::stable_sort(events.begin(), events.end(),
                     [](const auto* a, const auto* b) { return a->getTimeStamp() < b->getTimeStamp(); });

    std::vector<TempoStep> steps;
    double lastTick = 0.0, seconds = 0.0, secondsPerTick = 0.5 * tickLength;
    for (size_t i = 0; i < events.size();)
    {
        const double tick = events[i]->getTimeStamp();
        seconds += (tick - lastTick) * secondsPerTick;
        lastTick = tick;
        for (; i < events.size() && events[i]->getTimeStamp() == tick; ++i)
            if (events[i]->isTempoMetaEvent())
                secondsPerTick = tickLength * events[i]->getTempoSecondsPerQuarterNote();
        steps.push_back({tick, seconds, secondsPerTick});
    }
    return steps;
}

double ticksToSeconds(double tick, const std::vector<TempoStep>& steps, double tickLength)
{
    // The last step strictly before the event: a tempo change at the event's own tick applies
    // only after it.
    const auto after = std::lower_bound(steps.begin(), steps.end(), tick,
                                        [](const TempoStep& s, double t) { return s.tick < t; });
    if (after == steps.begin())
        return tick * (0.5 * tickLength);
    const auto& step = *(after - 1);
    return step.seconds + (tick - step.tick) * step.secondsPerTick;
}
} // namespace

bool read(juce::InputStream& in, juce::MidiMessageSequence& sequence, juce::String& error)
{
    juce::MidiFile file;
    // Note-offs are matched below in one pass: the framework's matching inserts each one into
    // the track, which costs the track's length every time.
    if (!file.readFrom(in, false) || file.getTimeFormat() == 0)
    {
        error = "not a readable Standard MIDI File";
        return false;
    }

    // Every track's events in tick order, a note-off put before a note-on of a note still sounding
    // on that channel, as MidiMessageSequence::updateMatchedPairs would.
    std::vector<juce::MidiMessage> events;
    for (int t = 0; t < file.getNumTracks(); ++t)
    {
        bool sounding[16][256] = {}; // damaged files can carry note numbers past 127
        for (const auto* holder : *file.getTrack(t))
        {
            const auto& message = holder->message;
            if (message.isNoteOn() || message.isNoteOff())
            {
                auto& on = sounding[message.getChannel() - 1][message.getNoteNumber()];
                if (message.isNoteOn() && on)
                    events.push_back(juce::MidiMessage::noteOff(message.getChannel(), message.getNoteNumber())
                                         .withTimeStamp(message.getTimeStamp()));
                on = message.isNoteOn();
            }
            events.push_back(message);
        }
    }

    // Merged as addSequence merges: by time, earlier tracks first among equal times.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.getTimeStamp() < b.getTimeStamp(); });

    const short timeFormat = file.getTimeFormat();
    if (timeFormat > 0)
    {
        const double tickLength = 1.0 / (timeFormat & 0x7fff);
        const auto steps = tempoSteps(file, tickLength);
        for (auto& message : events)
            message.setTimeStamp(ticksToSeconds(message.getTimeStamp(), steps, tickLength));
    }
    else
    {
        const double ticksPerSecond = (double)(-(timeFormat >> 8) * (timeFormat & 0xff));
        for (auto& message : events)
            message.setTimeStamp(message.getTimeStamp() / ticksPerSecond);
    }

    sequence.clear();
    for (const auto& message : events)
        sequence.addEvent(message); // in order, so each lands at the end
    return true;
}

bool read(const juce::File& file, juce::MidiMessageSequence& sequence, juce::String& error)
{
    if (!file.exists())
    {
        error = "MIDI file not found: " + file.getFullPathName();
        return false;
    }

    // The framework reads a MIDI file whole: only a regular file of bounded size is given to it.
    const auto stream = OutsideFile::open(file, maxMidiFileBytes);
    if (stream == nullptr || !read(*stream, sequence, error))
    {
        error = "not a readable Standard MIDI File: " + file.getFullPathName();
        return false;
    }
    return true;
}

std::optional<juce::int64> renderFrames(const juce::MidiMessageSequence& sequence, double tailSeconds,
                                        double rate, juce::String& error)
{
    double last = 0.0;
    for (const auto* holder : sequence)
    {
        const double time = holder->message.getTimeStamp();
        if (!std::isfinite(time) || time < 0.0)
        {
            error = "the MIDI file's event times are not valid (its tempo or timing overflows)";
            return std::nullopt;
        }
        if (!holder->message.isMetaEvent())
            last = std::max(last, time);
    }

    const double frames = std::ceil((last + tailSeconds) * rate);
    if (!(frames <= (double)maxRenderFrames))
    {
        error = "the MIDI file's events lie beyond what a render can hold (" + juce::String(last, 1) +
                " s; at most " + juce::String(maxRenderFrames) + " frames, " +
                juce::String((double)maxRenderFrames / rate / 3600.0, 1) + " hours at this rate)";
        return std::nullopt;
    }
    return (juce::int64)frames;
}

juce::int64 frameOf(double seconds, double rate)
{
    const double frame = seconds * rate;
    if (!(frame < (double)maxRenderFrames))
        return maxRenderFrames;
    return frame > 0.0 ? (juce::int64)std::llround(frame) : 0;
}

BlockEvents::BlockEvents()
{
    single.ensureSize(256);
}

void BlockEvents::add(juce::MidiBuffer& block, const juce::MidiMessage& message, int sampleOffset)
{
    // The one event laid out by the framework itself, then copied to the end of the block, where
    // addEvent would put it too: nothing in the block comes later.
    single.clear();
    single.addEvent(message, sampleOffset);
    block.data.addArray(single.data);
}
} // namespace RenderMidi
