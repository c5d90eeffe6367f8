#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Writes test audio in the formats the instrument reads. Returns false when the file could not be
// written (e.g. no MP3 encoder on the machine).
bool writeAudioFile(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                    int bitsPerSample = 24);

// A tone with two harmonics, as many channels as asked, the later channels scaled by `channelGain`.
juce::AudioBuffer<float> harmonicTone(double frequency, double sampleRate, int frames, int channels,
                                      float amplitude = 0.5f, float channelGain = 1.0f);
