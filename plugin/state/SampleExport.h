#pragma once

#include "LoopedWav.h"

// The instrument's sample as another sampler needs it to play what the instrument plays.
namespace SampleExport
{
// How long the loop keeps sounding after its last pass while it fades out: a sampler that leaves
// the loop when the key is let go then ends in silence instead of a click.
inline constexpr double tailSeconds = 0.1;

// The instrument reads source positions below loopStart from the sample and those from loopStart
// on from the loop buffer, whose index k stands for position loopStart + k, wrapping every
// loopLength. Laid into one file that is: the sample from its trimmed start up to loopStart, then
// one pass of the loop buffer (the loop points), then the tail. Without a usable loop (no length,
// or a buffer or start the instrument would not play either) the sample from its start to its end,
// and no loop. At most the first two channels, the ones the instrument plays. The root note comes
// from the detected pitch, none for 0. `sample` and `loop` carry their guard frame.
LoopedWav::Sound layLoopIn(const juce::AudioBuffer<float>& sample, double sampleRate, int sampleStart,
                           const juce::AudioBuffer<float>& loop, int loopStart, int loopLength,
                           float pitchHz);
} // namespace SampleExport
