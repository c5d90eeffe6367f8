#include "VoiceRender.h"

#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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
// taking the envelope's levels; returns where it stopped. The positions of the stretch are its
// start plus whole multiples of the step, each rounded once (closer to the exact ones than a step
// added sample after sample), so they need no serial sum: the stretch's length is known at once,
// and the reads and the interpolation go four samples at a time.
int readSpan(const float* srcL, const float* srcR, double base, double& position, double limit, double step,
             const float* levels, float velocityGain, float* outL, float* outR, int from, int to) noexcept
{
    using simd::Double2;
    using simd::Float4;
    using simd::Int4;
    const double start = position - base, room = limit - base;
    auto at = [&](int i) noexcept { return start + (double)i * step; };
    // The samples before the limit: the first whole i whose position reaches it, found from the
    // quotient and settled on the positions themselves.
    int count = to - from;
    if (!(start < room))
        count = 0;
    else if (step > 0.0)
    {
        const double estimate = std::ceil((room - start) / step);
        if (estimate < (double)count)
            count = (int)estimate;
        while (count > 0 && !(at(count - 1) < room))
            --count;
        while (count < to - from && at(count) < room)
            ++count;
    }
    position = base + at(count);

    const Float4 one = Float4::broadcast(1.0f), vg = Float4::broadcast(velocityGain);
    const Double2 steps = Double2::broadcast(step), starts = Double2::broadcast(start);
    Double2 first = Double2::of(0.0, 1.0), second = Double2::of(2.0, 3.0);
    const Double2 four = Double2::broadcast(4.0);
    float* l = outL + from;
    float* r = outR + from;
    const float* g = levels + from;
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const Double2 q01 = first * steps + starts, q23 = second * steps + starts;
        first = first + four;
        second = second + four;
        const Int4 j01 = q01.truncate(), j23 = q23.truncate();
        const Float4 t = Float4::lowHalves((q01 - Double2::fromInts(j01)).toFloats(),
                                           (q23 - Double2::fromInts(j23)).toFloats());
        alignas(16) std::int32_t j[4];
        Int4::lowHalves(j01, j23).store(j);
        // {s[j], s[j + 1]} of two samples side by side, weighted {1 - t, t}, then each pair added.
        const Float4 keepAndTake01 = Float4::interleaveLow(one - t, t);
        const Float4 keepAndTake23 = Float4::interleaveHigh(one - t, t);
        auto interpolate = [&](const float* src)
        {
            const Float4 a =
                Float4::lowHalves(Float4::loadLow(src + j[0]), Float4::loadLow(src + j[1])) * keepAndTake01;
            const Float4 b =
                Float4::lowHalves(Float4::loadLow(src + j[2]), Float4::loadLow(src + j[3])) * keepAndTake23;
            return Float4::shuffle<0, 2, 0, 2>(a, b) + Float4::shuffle<1, 3, 1, 3>(a, b);
        };
        const Float4 left = interpolate(srcL), right = interpolate(srcR);
        // The fade's factor of 1 is left out: multiplying by it changes nothing.
        const Float4 gain = Float4::load(g + k) * vg;
        (Float4::load(l + k) + left * gain).store(l + k);
        (Float4::load(r + k) + right * gain).store(r + k);
    }
    for (; k < count; ++k)
    {
        const double q = at(k);
        const int j = (int)q;
        const float t = (float)(q - (double)j);
        const float left = srcL[j] * (1.0f - t) + srcL[j + 1] * t;
        const float right = srcR[j] * (1.0f - t) + srcR[j + 1] * t;
        const float gain = g[k] * velocityGain;
        l[k] += left * gain;
        r[k] += right * gain;
    }
    return from + count;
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
