#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

// The Reverb slot's faders (all in percent) as the framework reverb's parameters. The framework
// scales dry by 2 and wet by 3, so the gains reaching the signal are dry 2 - 0.005 * mix and
// wet 0.0105 * mix.
juce::Reverb::Parameters reverbParameters(float sizePercent, float dampPercent, float mixPercent);

// Call after processStereo on the block just processed. A NaN or infinite input sample enters the
// reverb's comb and all-pass buffers and recirculates there for good, so the tail is cleared as
// soon as a non-finite sample shows in the output. Returns true when it reset the reverb.
// Works on the framework's reverb and on BlockReverb alike.
template <typename Reverb>
bool resetReverbIfNonFinite(Reverb& reverb, const float* left, const float* right, int numSamples)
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
