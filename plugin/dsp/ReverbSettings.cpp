/*
 * Maps the percent faders linearly and without clamping; a mix of 100 sets wetLevel to 0.35 and
 * dryLevel to 0.75.
 */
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
