#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

// Gravis UltraSound patches (".pat", as in the freepats set): the recorded waves with the loop
// points their authors set.
namespace GusPatch
{
struct Wave
{
    juce::String name;
    double sampleRate = 0.0;
    double rootHz = 0.0;            // the note the author says the wave plays
    juce::AudioBuffer<float> audio; // one channel, -1 to 1, no guard sample
    bool looped = false;
    bool pingPong = false;          // the loop runs forwards and backwards
    int loopStart = 0, loopEnd = 0; // frames; the wave wraps from loopEnd back to loopStart
};

// Reads every wave of every layer. Returns false, with a one-line reason, when the bytes are not a
// patch or a header or a wave's data runs past the end of the file.
bool parse(const void* data, size_t size, std::vector<Wave>& waves, juce::String& error);
} // namespace GusPatch
