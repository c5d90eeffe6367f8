// Sample files of any bytes under each extension the instrument reads, and FLAC bytes through
// loadSampleFromMemory, then a held note with Infinite Loop on. The first byte picks the door.
// A refused sample leaves the instrument's sample as it was; an accepted one is whole: finite
// samples, a zero guard frame, a start and a loop inside its buffers.

#include "FuzzSupport.h"

#include <cmath>

namespace
{
constexpr const char* doors[] = {".wav", ".aiff", ".flac", ".ogg", ".mp3", nullptr /* memory */};
constexpr int numDoors = (int)(sizeof(doors) / sizeof(doors[0]));

void checkSample(TromboxelAudioProcessor& p)
{
    const auto& buffer = p.sampleBuffer;
    const int frames = buffer.getNumSamples();
    // A well-formed file that holds no frames and claims none is an empty sample: the guard alone.
    if (buffer.getNumChannels() < 1 || frames < 1 || !(p.sampleRateOfSample > 0.0) ||
        !std::isfinite(p.sampleRateOfSample))
        FuzzSupport::fail("sample", juce::String(buffer.getNumChannels()) + " channels, " +
                                        juce::String(frames) + " frames at " +
                                        juce::String(p.sampleRateOfSample) + " Hz");

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        const float* x = buffer.getReadPointer(c);
        for (int i = 0; i < frames; ++i)
            if (!std::isfinite(x[i]))
                FuzzSupport::fail("sample", "sample " + juce::String(x[i]) + " at frame " + juce::String(i));
        if (x[frames - 1] != 0.0f)
            FuzzSupport::fail("sample", "guard frame " + juce::String(x[frames - 1]));
    }

    if (p.sampleStart < 0 || p.sampleStart >= frames)
        FuzzSupport::fail("sample", "start " + juce::String(p.sampleStart) + " of " + juce::String(frames));
    // A voice plays the sample up to the loop's start, then the loop's own buffer.
    if (p.loopLength > 0 &&
        (p.loopStart < 0 || p.loopStart >= frames || p.loopBuffer.getNumSamples() <= p.loopLength))
        FuzzSupport::fail("sample", "loop of " + juce::String(p.loopLength) + " from " +
                                        juce::String(p.loopStart) + " in " +
                                        juce::String(p.loopBuffer.getNumSamples()) + " frames");
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    static FuzzSupport::Instrument instrument;
    if (size < 1)
        return 0;

    auto& p = instrument.fresh();
    const int generationBefore = p.sampleGeneration;
    const auto nameBefore = p.sampleName;
    const int framesBefore = p.sampleBuffer.getNumSamples();

    const char* extension = doors[data[0] % numDoors];
    if (extension != nullptr)
    {
        const auto file = FuzzSupport::scratchFolder().getChildFile(juce::String("sample") + extension);
        if (!file.replaceWithData(data + 1, size - 1))
            FuzzSupport::fail("the sample could not be written", file.getFullPathName());
        p.loadSampleFile(file);
    }
    else
    {
        p.loadSampleFromMemory(juce::MemoryBlock(data + 1, size - 1), "memory");
    }

    if (p.sampleGeneration == generationBefore)
    {
        if (p.sampleName != nameBefore || p.sampleBuffer.getNumSamples() != framesBefore)
            FuzzSupport::fail("a refused sample changed the instrument");
        return 0;
    }

    checkSample(p);

    auto* loop = p.parameters.getParameter(ParamIds::infLoop);
    loop->setValueNotifyingHost(1.0f);
    instrument.playPhrase("sample");
    return 0;
}
