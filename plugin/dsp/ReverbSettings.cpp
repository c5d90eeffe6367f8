#include "ReverbSettings.h"

#include <cmath>

juce::Reverb::Parameters reverbParameters(float sizePercent, float dampPercent, float mixPercent)
{
    juce::Reverb::Parameters p;
    p.roomSize = sizePercent * 0.01f;
    p.damping = dampPercent * 0.01f;
    p.wetLevel = mixPercent * 0.01f * 0.35f;
    p.dryLevel = 1.0f - mixPercent * 0.01f * 0.25f;
    p.width = 1.0f;
    p.freezeMode = 0.0f;
    return p;
}

bool resetReverbIfNonFinite(juce::Reverb& reverb, const float* left, const float* right, int numSamples)
{
    // The dry path carries a bad input sample straight to the output at its own position, and the
    // wet path repeats it from then on, so scanning the output sees every poisoning.
    for (int n = 0; n < numSamples; ++n)
    {
        if (!std::isfinite(left[n]) || !std::isfinite(right[n]))
        {
            reverb.reset();
            return true;
        }
    }
    return false;
}
