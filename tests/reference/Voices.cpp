/*
 * Mixes one sampler voice into a stereo block, adding to what the outputs already hold. Position,
 * glide and fade run in locals and are written back after the loop, so the next block carries on
 * from them. Per sample the order is pitch, envelope, wrap or end test, fade, read, advance. A
 * voice that ends clears its active flag and leaves the rest of the block untouched.
 */
#include "reference/Voices.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace reference
{
void renderVoice(SamplerVoiceState& voice, const VoiceSource& source, float* outL, float* outR,
                 int numSamples) noexcept
{
    const double ratio = source.ratio;
    // Interpolation reads frame j + 1, so a voice that does not loop must stop before the last
    // frame: with 100 frames, 98.9 still reads 98 and 99, while 99.0 ends it.
    const double end = (double)(source.sourceLength - 1);
    const double maxStep = (double)source.sourceLength;
    const bool loopMode = source.loopMode;
    const double loopBegin = (double)source.loopStart;
    const double loopEnd = (double)source.loopStart + (double)source.loopLength;
    const int loopLength = source.loopLength;
    const float* sampleL = source.sampleL;
    const float* sampleR = source.sampleR;
    const float* loopL = source.loopL;
    const float* loopR = source.loopR;
    const float glideCoef = source.glideCoef;
    const float pitchOffset = source.pitchOffset;
    const float bendSlope = source.bendSlope;

    double position = voice.position >= 0.0 ? voice.position : 0.0;
    float currentNote = voice.currentNote;
    const float targetNote = voice.targetNote;
    float fadeGain = voice.fadeGain;
    const float fadeStep = voice.fadeStep;
    const float velocityGain = voice.velocityGain;
    auto& envelope = voice.envelope;

    // NaN differs from every value, so the first sample computes the step; after that exp2 runs
    // only when the pitch has moved.
    float lastSemitones = std::numeric_limits<float>::quiet_NaN();
    double step = ratio;

    for (int i = 0; i < numSamples; ++i)
    {
        currentNote += (targetNote - currentNote) * glideCoef;
        const float semitones = currentNote + pitchOffset + (float)(i + 1) * bendSlope;
        if (semitones != lastSemitones)
        {
            lastSemitones = semitones;
            step = std::exp2((double)semitones / 12.0) * ratio;
            // A NaN step fails the comparison and becomes 0, and an infinite one is cut to the
            // source length.
            step = step > 0.0 ? std::min(step, maxStep) : 0.0;
        }

        const float env = envelope.getNextSample();

        if (loopMode)
        {
            if (position >= loopEnd)
            {
                // fmod copes with steps longer than the loop: begin 100, length 50, position 275
                // gives 125.
                position = std::fmod(position - loopBegin, (double)loopLength) + loopBegin;
                // Negated so that the NaN fmod returns for a zero length also restarts the loop.
                if (!(position < loopEnd))
                    position = loopBegin;
            }
            if (!envelope.isActive())
            {
                voice.active = false;
                break;
            }
        }
        else if (!envelope.isActive() || position >= end)
        {
            voice.active = false;
            break;
        }

        float fade = 1.0f;
        if (fadeStep > 0.0f)
        {
            // With a step of 0.25 from gain 1, three samples sound at 0.75, 0.5 and 0.25; the
            // fourth ends the voice unheard.
            fadeGain -= fadeStep;
            if (fadeGain <= 0.0f)
            {
                voice.active = false;
                break;
            }
            fade = fadeGain;
        }

        // The loop buffers are indexed from the loop start and need one frame beyond loopLength,
        // because the last position interpolates towards it.
        const bool inLoop = loopMode && position >= loopBegin;
        const double p = inLoop ? position - loopBegin : position;
        const float* srcL = inLoop ? loopL : sampleL;
        const float* srcR = inLoop ? loopR : sampleR;
        const int j = (int)p;
        const float t = (float)(p - (double)j);
        const float left = srcL[j] * (1.0f - t) + srcL[j + 1] * t;
        const float right = srcR[j] * (1.0f - t) + srcR[j + 1] * t;

        const float gain = env * fade * velocityGain;
        outL[i] += left * gain;
        outR[i] += right * gain;

        position += step;
    }

    voice.position = position;
    voice.currentNote = currentNote;
    voice.fadeGain = fadeGain;
}
} // namespace reference
