#include "SampleAnalysis.h"

#include <algorithm>
#include <cmath>

namespace SampleAnalysis
{
int findStart(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    const int channels = buffer.getNumChannels();
    const int length = buffer.getNumSamples();
    if (channels == 0 || length < 2 || buffer.hasBeenCleared())
        return 0;

    const int frames = length - 1; // the guard is not part of the sound
    float peak = 0.0f;
    for (int c = 0; c < channels; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax(buffer.getReadPointer(c), frames);
        peak = std::max({peak, std::abs(range.getStart()), std::abs(range.getEnd())});
    }

    if (!(peak > 0.0f))
        return 0;

    const float threshold = peak * 0.0031622776f; // -50 dB
    for (int i = 0; i < frames; ++i)
    {
        for (int c = 0; c < channels; ++c)
        {
            if (std::abs(buffer.getSample(c, i)) > threshold)
                return std::max(0, i - (int)(0.001 * sampleRate));
        }
    }
    return 0;
}
} // namespace SampleAnalysis
