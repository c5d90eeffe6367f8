#include "VoiceRender.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// Source samples per output sample at a pitch: not a number (or not positive) stands still, and
// any step larger than the source leaves it (or goes round the loop) in one go, which also keeps
// the read position a finite number.
double stepFor(float semitones, const VoiceSource& source) noexcept
{
    const double step = std::exp2((double)semitones / 12.0) * source.ratio;
    return step > 0.0 ? std::min(step, (double)source.sourceLength) : 0.0;
}

// The general case, one sample at a time: a gliding or bending pitch, or a fade-out copy.
void renderMoving(SamplerVoiceState& voice, const VoiceSource& source, float* outL, float* outR,
                  int numSamples) noexcept
{
    const double end = (double)(source.sourceLength - 1);
    const double loopBegin = (double)source.loopStart;
    const double loopEnd = (double)source.loopStart + (double)source.loopLength;

    double position = voice.position >= 0.0 ? voice.position : 0.0;
    float currentNote = voice.currentNote;
    float fadeGain = voice.fadeGain;
    auto& envelope = voice.envelope;

    // The step only changes when the pitch does; recomputing it per sample gives the same value,
    // so reuse it while the semitone offset stays put.
    float lastSemitones = std::numeric_limits<float>::quiet_NaN();
    double step = source.ratio;

    for (int i = 0; i < numSamples; ++i)
    {
        currentNote += (voice.targetNote - currentNote) * source.glideCoef;
        const float semitones = currentNote + source.pitchOffset + (float)(i + 1) * source.bendSlope;
        if (semitones != lastSemitones)
        {
            lastSemitones = semitones;
            step = stepFor(semitones, source);
        }

        const float env = envelope.getNextSample();

        if (source.loopMode)
        {
            if (position >= loopEnd)
            {
                position = std::fmod(position - loopBegin, (double)source.loopLength) + loopBegin;
                // fmod stays below the length, but adding the start back can round up to it.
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
        if (voice.fadeStep > 0.0f)
        {
            fadeGain -= voice.fadeStep;
            if (fadeGain <= 0.0f)
            {
                voice.active = false;
                break;
            }
            fade = fadeGain;
        }

        const bool inLoop = source.loopMode && position >= loopBegin;
        const double p = inLoop ? position - loopBegin : position;
        const float* srcL = inLoop ? source.loopL : source.sampleL;
        const float* srcR = inLoop ? source.loopR : source.sampleR;
        const int j = (int)p;
        const float t = (float)(p - (double)j);
        const float left = srcL[j] * (1.0f - t) + srcL[j + 1] * t;
        const float right = srcR[j] * (1.0f - t) + srcR[j + 1] * t;

        const float gain = env * fade * voice.velocityGain;
        outL[i] += left * gain;
        outR[i] += right * gain;

        position += step;
    }

    voice.position = position;
    voice.currentNote = currentNote;
    voice.fadeGain = fadeGain;
}

// Reads one stretch of a single source at a fixed step while the position stays below `limit`,
// taking the envelope's levels; returns where it stopped.
int readSpan(const float* srcL, const float* srcR, double base, double& position, double limit, double step,
             const float* levels, float velocityGain, float* outL, float* outR, int from, int to) noexcept
{
    double p = position;
    int i = from;
    for (; i < to && p < limit; ++i)
    {
        const double q = p - base;
        const int j = (int)q;
        const float t = (float)(q - (double)j);
        const float left = srcL[j] * (1.0f - t) + srcL[j + 1] * t;
        const float right = srcR[j] * (1.0f - t) + srcR[j + 1] * t;
        // The fade's factor of 1 is left out: multiplying by it changes nothing.
        const float gain = levels[i] * velocityGain;
        outL[i] += left * gain;
        outR[i] += right * gain;
        p += step;
    }
    position = p;
    return i;
}
} // namespace

void renderVoice(SamplerVoiceState& voice, const VoiceSource& source, float* outL, float* outR,
                 int numSamples) noexcept
{
    // A pitch that holds for the whole call (no glide under way, no bend moving) has one step, and
    // a voice that is not fading has a gain from its envelope alone: then the call runs in spans
    // between the places where the source changes, without per-sample tests.
    const bool pitchHolds = voice.currentNote == voice.targetNote && source.bendSlope == 0.0f;
    if (!pitchHolds || voice.fadeStep > 0.0f)
    {
        renderMoving(voice, source, outL, outR, numSamples);
        return;
    }

    // (target - current) * coef is 0 when they are equal, so the glide leaves the note as it is.
    const double step = stepFor(voice.currentNote + source.pitchOffset + 0.0f, source);
    const double end = (double)(source.sourceLength - 1);
    const double loopBegin = (double)source.loopStart;
    const double loopEnd = (double)source.loopStart + (double)source.loopLength;
    double position = voice.position >= 0.0 ? voice.position : 0.0;

    constexpr int chunk = 256;
    float levels[chunk];
    for (int done = 0; done < numSamples;)
    {
        const int wanted = std::min(chunk, numSamples - done);
        const int sounding = voice.envelope.render(levels, wanted);
        float* l = outL + done;
        float* r = outR + done;

        int i = 0;
        while (i < sounding)
        {
            if (source.loopMode)
            {
                if (position >= loopEnd)
                {
                    position = std::fmod(position - loopBegin, (double)source.loopLength) + loopBegin;
                    if (!(position < loopEnd))
                        position = loopBegin;
                }
                if (position >= loopBegin)
                    i = readSpan(source.loopL, source.loopR, loopBegin, position, loopEnd, step, levels,
                                 voice.velocityGain, l, r, i, sounding);
                else
                    i = readSpan(source.sampleL, source.sampleR, 0.0, position, loopBegin, step, levels,
                                 voice.velocityGain, l, r, i, sounding);
            }
            else
            {
                i = readSpan(source.sampleL, source.sampleR, 0.0, position, end, step, levels,
                             voice.velocityGain, l, r, i, sounding);
                if (i < sounding)
                {
                    // The sample played to its end.
                    voice.active = false;
                    voice.position = position;
                    return;
                }
            }
        }

        if (sounding < wanted)
        {
            voice.active = false;
            break;
        }
        done += wanted;
    }
    voice.position = position;
}
