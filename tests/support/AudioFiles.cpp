/*
 * Writes test audio to disk in a format picked from the file extension, and synthesises the tone
 * that tests put in it. An .mp3 request goes from writeAudioFile to writeMp3, which calls back
 * with a temporary .wav name, so the mutual recursion ends after one step. Other formats go
 * straight through a JUCE writer, and an extension without a format returns false before the disk
 * is touched.
 */
#include "AudioFiles.h"

#include <cmath>

namespace
{
std::unique_ptr<juce::AudioFormat> formatFor(const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (ext == ".aif" || ext == ".aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (ext == ".flac")
        return std::make_unique<juce::FlacAudioFormat>();
    if (ext == ".ogg")
        return std::make_unique<juce::OggVorbisAudioFormat>();
    return nullptr;
}
} // namespace

namespace
{
// MP3 goes through the lame encoder: write a WAV, then let lame turn it into the MP3.
bool writeMp3(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const juce::File lame("/usr/bin/lame");
    if (!lame.existsAsFile())
        return false;

    // TemporaryFile deletes its file when it leaves scope, so the intermediate WAV is gone on each
    // return path.
    juce::TemporaryFile wav(".wav");
    if (!writeAudioFile(wav.getFile(), audio, sampleRate, 16))
        return false;

    juce::ChildProcess process;
    if (!process.start(juce::StringArray{lame.getFullPathName(), "--quiet", "-b", "192",
                                         wav.getFile().getFullPathName(), file.getFullPathName()}))
        return false;
    process.waitForProcessToFinish(60000);
    return process.getExitCode() == 0 && file.existsAsFile();
}
} // namespace

bool writeAudioFile(const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                    int bitsPerSample)
{
    if (file.hasFileExtension(".mp3"))
        return writeMp3(file, audio, sampleRate);

    auto format = formatFor(file);
    if (format == nullptr)
        return false;

    // FileOutputStream appends to an existing file, so old content has to go first.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    if (!stream->openedOk())
        return false;

    const bool ogg = file.hasFileExtension(".ogg");
    const int bits = ogg ? 16 : bitsPerSample;
    const int quality = ogg ? 8 : 0;
    std::unique_ptr<juce::AudioFormatWriter> writer(format->createWriterFor(
        stream.get(), sampleRate, (unsigned int)audio.getNumChannels(), bits, {}, juce::jmax(0, quality)));
    if (writer == nullptr)
        return false;
    // The writer has owned the stream since its creation succeeded; without the release it would
    // be deleted twice. On the null path above, the unique_ptr still owns and frees it.
    stream.release();
    const bool ok = writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
    // Destroying the writer finishes the header and flushes the file, so this comes before the
    // check.
    writer.reset();
    return ok && file.existsAsFile();
}

juce::AudioBuffer<float> harmonicTone(double frequency, double sampleRate, int frames, int channels,
                                      float amplitude, float channelGain)
{
    juce::AudioBuffer<float> audio(channels, frames);
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / sampleRate;
    for (int i = 0; i < frames; ++i)
    {
        // The three partials together peak near 1.18, so after the division the default amplitude
        // of 0.5 peaks at about 0.45.
        const auto x =
            (float)(amplitude * (std::sin(w * i) + 0.35 * std::sin(2 * w * i) + 0.12 * std::sin(3 * w * i)) /
                    1.3);
        for (int c = 0; c < channels; ++c)
            audio.setSample(c, i, c == 0 ? x : x * channelGain);
    }
    return audio;
}
