/*
 * Joins a sample and its separate loop buffer into one continuous sound. The lengths of the lead,
 * the loop pass and the tail are worked out first, and those same numbers size the buffer, place
 * each copy and give the loop points, so they must change together.
 */
#include "SampleExport.h"

#include <cmath>

namespace SampleExport
{
LoopedWav::Sound layLoopIn(const juce::AudioBuffer<float>& sample, double sampleRate, int sampleStart,
                           const juce::AudioBuffer<float>& loop, int loopStart, int loopLength, float pitchHz)
{
    LoopedWav::Sound sound;
    sound.sampleRate = sampleRate;
    sound.rootNote = LoopedWav::midiNoteOf((double)pitchHz);

    const int sampleChannels = sample.getNumChannels();
    const int frames = sample.getNumSamples() - 1; // the guard is no part of the sound
    if (sampleChannels == 0 || frames < 1)
        return sound;

    // The loop buffer must be longer than loopLength, not equal to it, because its last frame is
    // the guard.
    const bool looped = loopLength > 0 && loop.getNumChannels() > 0 && loop.getNumSamples() > loopLength &&
                        loopStart >= 0 && loopStart <= frames;
    // With a loop, start may equal loopStart and the lead is then empty; without one, at least one
    // frame is left.
    const int start = juce::jlimit(0, looped ? loopStart : frames - 1, sampleStart);
    const int lead = (looped ? loopStart : frames) - start;
    const int tail = looped ? (int)std::ceil(tailSeconds * sampleRate) : 0;
    const int total = lead + (looped ? loopLength + tail : 0);

    const int channels = juce::jmin(2, sampleChannels);
    sound.audio.setSize(channels, total);
    for (int c = 0; c < channels; ++c)
    {
        float* out = sound.audio.getWritePointer(c);
        juce::FloatVectorOperations::copy(out, sample.getReadPointer(c) + start, lead);
        if (!looped)
            continue;

        const float* pass = loop.getReadPointer(juce::jmin(c, loop.getNumChannels() - 1));
        juce::FloatVectorOperations::copy(out + lead, pass, loopLength);
        for (int k = 0; k < tail; ++k)
        {
            // Half a cosine: 1 at k = 0, 0.5 halfway and nearly 0 at the last frame.
            const float fade =
                0.5f * (1.0f + std::cos(juce::MathConstants<float>::pi * (float)k / (float)tail));
            out[lead + loopLength + k] = pass[k % loopLength] * fade;
        }
    }

    // The end is inclusive: a lead of 100 and a loopLength of 50 give 100 to 149.
    if (looped)
        sound.loop = LoopedWav::Loop{lead, lead + loopLength - 1};
    return sound;
}
} // namespace SampleExport
