#pragma once

#include "dsp/VoiceEnvelope.h"

// One of the 16 voices. A voice with midiNote -1 is a short fade-out copy no note-off can reach.
struct SamplerVoiceState
{
    double position = 0.0;     // read position in source samples
    float currentNote = 60.0f; // pitch now playing, gliding towards targetNote
    float targetNote = 60.0f;
    int midiNote = -1;
    VoiceEnvelope envelope;
    bool active = false;
    float fadeGain = 1.0f;
    float fadeStep = 0.0f; // > 0 while fading out
    float velocityGain = 1.0f;

    bool isFading() const noexcept { return fadeStep > 0.0f; }
};
