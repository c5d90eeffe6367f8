#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace SampleDecoder
{
// Reads every frame of every channel into a cleared buffer of channels x (frames + 1): the
// trailing sample stays 0 as the renderer's interpolation guard. Refuses (returning false, with
// `out` untouched) a stream whose frame count does not fit a 32-bit signed int, or whose buffer
// cannot be allocated.
bool readWithGuard(juce::AudioFormatReader& reader, juce::AudioBuffer<float>& out);
} // namespace SampleDecoder
