#include "SampleDecoder.h"

#include <limits>
#include <new>

namespace SampleDecoder
{
bool readWithGuard(juce::AudioFormatReader& reader, juce::AudioBuffer<float>& out)
{
    const auto frames = reader.lengthInSamples;
    const auto channels = (int)reader.numChannels;
    if (frames < 0 || frames >= (juce::int64)std::numeric_limits<int>::max() || channels < 0 || channels > 64)
        return false;

    try
    {
        juce::AudioBuffer<float> decoded(channels, (int)frames + 1);
        decoded.clear();
        if (frames > 0 && channels > 0)
            reader.read(&decoded, 0, (int)frames, 0, true, true);
        out = std::move(decoded);
        return true;
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
}
} // namespace SampleDecoder
