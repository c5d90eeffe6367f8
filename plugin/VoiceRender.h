#pragma once

#include "SamplerVoiceState.h"

// What every voice of one render call reads: the source, the loop and the pitch terms that hold
// for the whole call.
struct VoiceSource
{
    const float* sampleL = nullptr;
    const float* sampleR = nullptr;
    int sourceLength = 0; // samples in the source, its guard sample included

    // Loop material, read from loopStart on; only when loopMode is set.
    bool loopMode = false;
    const float* loopL = nullptr;
    const float* loopR = nullptr;
    int loopStart = 0, loopLength = 0;

    double ratio = 1.0;       // source rate over output rate
    float glideCoef = 1.0f;   // one-pole step towards the target note, 1 for no glide
    float pitchOffset = 0.0f; // semitones added to the note at the call's start
    float bendSlope = 0.0f;   // semitones of bend added per sample through the call
};

// Adds numSamples of one active voice into outL and outR, advancing its position, glide, envelope
// and fade; clears `active` when the voice ends.
void renderVoice(SamplerVoiceState& voice, const VoiceSource& source, float* outL, float* outR,
                 int numSamples) noexcept;
