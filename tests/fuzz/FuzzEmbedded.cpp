// The sample embedded in states and presets: base-64 text, the cipher, then the FLAC decoder.
// The first byte picks the form: the enciphered "sampleDataEnc" text, the older plain
// "sampleData" text, or FLAC bytes that go through the writer's own encoding first, so the
// decoder sees streams the mutations shape directly. A decode either fails leaving its
// destination untouched, or yields a whole sample: a zero guard frame, every sample within
// full scale.

#include "FuzzSupport.h"

#include "state/OutsideXml.h"
#include "state/SampleCodec.h"

#include <cmath>

namespace
{
void decode(const juce::MemoryBlock& flac)
{
    juce::AudioBuffer<float> out(1, 3);
    out.clear();
    out.setSample(0, 1, 0.25f);

    const double rate = SampleCodec::decodeFlac(flac, out);
    if (!(rate > 0.0))
    {
        if (out.getNumChannels() != 1 || out.getNumSamples() != 3 || out.getSample(0, 1) != 0.25f)
            FuzzSupport::fail("a refused stream changed the destination");
        return;
    }

    // A stream of no frames that claims none decodes to the guard frame alone, as an empty file does.
    const int frames = out.getNumSamples();
    if (!std::isfinite(rate) || out.getNumChannels() < 1 || frames < 1)
        FuzzSupport::fail("embedded", juce::String(out.getNumChannels()) + " channels, " +
                                          juce::String(frames) + " frames at " + juce::String(rate) + " Hz");
    for (int c = 0; c < out.getNumChannels(); ++c)
    {
        const float* x = out.getReadPointer(c);
        for (int i = 0; i < frames; ++i)
            if (!(std::abs(x[i]) <= 1.0f))
                FuzzSupport::fail("embedded",
                                  "sample " + juce::String(x[i]) + " at frame " + juce::String(i));
        if (x[frames - 1] != 0.0f)
            FuzzSupport::fail("embedded", "guard frame " + juce::String(x[frames - 1]));
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSupport::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;

    const int form = data[0] % 3;
    const auto* body = data + 1;
    const size_t bodySize = size - 1;
    juce::MemoryBlock flac;

    if (form == 2)
    {
        // The writer's encoding and the reader's decoding are exact inverses.
        const juce::MemoryBlock original(body, bodySize);
        const auto text = SampleCodec::flacToEncipheredText(original);
        if (original.isEmpty() != text.isEmpty())
            FuzzSupport::fail("a stream was not encoded");
        if (text.isEmpty())
            return 0;
        if (!SampleCodec::flacFromEncipheredText(text, flac) || flac != original)
            FuzzSupport::fail("an encoded stream did not come back whole");
        decode(flac);
        return 0;
    }

    // Attribute values reach the decoder as the XML parser leaves them: well-formed text.
    const auto text = OutsideXml::strictUtf8(body, bodySize);
    if (!text)
        return 0;

    const bool accepted = form == 0 ? SampleCodec::flacFromEncipheredText(*text, flac)
                                    : SampleCodec::flacFromPlainText(*text, flac);
    if (accepted)
        decode(flac);
    return 0;
}
