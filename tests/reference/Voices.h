#pragma once

#include "VoiceRender.h"

// Today's implementation, kept unchanged for the tests and benchmarks to compare with.
namespace reference
{
void renderVoice(SamplerVoiceState& voice, const VoiceSource& source, float* outL, float* outR,
                 int numSamples) noexcept;
} // namespace reference
