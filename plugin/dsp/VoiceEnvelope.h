/*
 * Moves one level through linear attack, decay, sustain and release stages, a sample or a block at
 * a time. noteOn and noteOff choose the stage; getNextSample and render then step the level by
 * that stage's fixed rate until it reaches the stage's end. setParameters recomputes the rates and
 * can itself end a running stage. All of them share the level and state without locking, so calls
 * from different threads must be kept apart by the caller.
 */
#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

// A linear ADSR that behaves like juce::ADSR with one difference: a released note fades from
// the level it had when released to silence over the Release time, whatever the Sustain.
// juce::ADSR recomputes a releasing voice's rate from the Sustain level whenever its
// parameters are refreshed, so with Sustain at 0 a released note was cut at the next block.
class VoiceEnvelope
{
public:
    using Parameters = juce::ADSR::Parameters;

    enum class State
    {
        idle,
        attack,
        decay,
        sustain,
        release
    };

    VoiceEnvelope() noexcept { recalculateRates(); }

    // The rates are left as they were, so call setParameters afterwards to have attack and decay
    // follow the new sample rate.
    void setSampleRate(double newRate) noexcept
    {
        jassert(newRate > 0.0);
        sampleRate = newRate;
    }

    void setParameters(const Parameters& newParameters) noexcept
    {
        parameters = newParameters;
        recalculateRates();
    }

    const Parameters& getParameters() const noexcept { return parameters; }
    // A note held with Sustain at 0 is silent but still active; it takes noteOff or reset to reach
    // idle.
    bool isActive() const noexcept { return state != State::idle; }
    State getState() const noexcept { return state; }
    float getLevel() const noexcept { return level; }

    void reset() noexcept
    {
        level = 0.0f;
        state = State::idle;
    }

    // With an attack, the level is not cleared, so a retriggered note climbs from where it stands
    // instead of clicking down to 0.
    void noteOn() noexcept
    {
        if (attackRate > 0.0f)
        {
            state = State::attack;
        }
        else if (decayRate > 0.0f)
        {
            level = 1.0f;
            state = State::decay;
        }
        else
        {
            level = parameters.sustain;
            state = State::sustain;
        }
    }

    void noteOff() noexcept
    {
        if (state == State::idle)
            return;

        if (parameters.release > 0.0f)
        {
            // Must be stored before releaseRateFor reads it. A second noteOff during a release
            // starts a new full-length fade from the current level.
            releaseStartLevel = level;
            releaseRate = releaseRateFor(parameters.release);
            state = State::release;
        }
        else
        {
            reset();
        }
    }

    float getNextSample() noexcept
    {
        switch (state)
        {
            case State::idle:
                return 0.0f;

            case State::attack:
                level += attackRate;
                if (level >= 1.0f)
                {
                    level = 1.0f;
                    goToNextState();
                }
                break;

            case State::decay:
                level -= decayRate;
                if (level <= parameters.sustain)
                {
                    level = parameters.sustain;
                    goToNextState();
                }
                break;

            case State::sustain:
                // Read afresh for each sample, so a changed Sustain takes effect at once, without
                // a ramp.
                level = parameters.sustain;
                break;

            case State::release:
                level -= releaseRate;
                if (level <= 0.0f)
                    goToNextState();
                break;
        }

        return level;
    }

    // The next samples' levels, as getNextSample would give them one by one, up to n of them.
    // Stops after the sample that leaves the envelope idle (which has no level of its own) and
    // returns how many levels it wrote: fewer than n when the envelope ended.
    int render(float* levels, int n) noexcept
    {
        int i = 0;
        while (i < n)
        {
            switch (state)
            {
                case State::idle:
                    return i;

                case State::attack:
                    for (; i < n; ++i)
                    {
                        level += attackRate;
                        if (level >= 1.0f)
                        {
                            level = 1.0f;
                            goToNextState();
                            // The break skips the loop's own increment, so i moves on here;
                            // otherwise the next stage would overwrite this peak sample.
                            levels[i++] = level;
                            break;
                        }
                        levels[i] = level;
                    }
                    break;

                case State::decay:
                    for (; i < n; ++i)
                    {
                        level -= decayRate;
                        if (level <= parameters.sustain)
                        {
                            level = parameters.sustain;
                            goToNextState();
                            levels[i++] = level;
                            break;
                        }
                        levels[i] = level;
                    }
                    break;

                case State::sustain:
                    level = parameters.sustain;
                    // Nothing inside this call can end the sustain, so the rest of the block is
                    // one value.
                    std::fill(levels + i, levels + n, level);
                    i = n;
                    break;

                case State::release:
                    for (; i < n; ++i)
                    {
                        level -= releaseRate;
                        if (level <= 0.0f)
                        {
                            goToNextState();
                            return i;
                        }
                        levels[i] = level;
                    }
                    break;
            }
        }
        return n;
    }

private:
    // Level change per sample: 0.5 over 0.1 s at 44100 Hz is 0.5 / 4410, about 0.000113. A time of
    // 0 gives -1 instead of a division by zero, and a distance of 0 gives 0; callers testing for a
    // rate above 0 skip the stage in both cases.
    static float rateFor(float distance, float seconds, double rate) noexcept
    {
        return seconds > 0.0f ? (float)(distance / (seconds * rate)) : -1.0f;
    }

    float releaseRateFor(float seconds) const noexcept
    {
        return rateFor(releaseStartLevel, seconds, sampleRate);
    }

    void recalculateRates() noexcept
    {
        attackRate = rateFor(1.0f, parameters.attack, sampleRate);
        decayRate = rateFor(1.0f - parameters.sustain, parameters.decay, sampleRate);

        // The release slope always belongs to the level the note was released from.
        if (state == State::release)
            releaseRate = releaseRateFor(parameters.release);
        else
            releaseRate = rateFor(parameters.sustain, parameters.release, sampleRate);

        // A Release set to 0 during the fade makes the rate -1, which would raise the level, so
        // the note ends here instead.
        const bool releaseEnded = state == State::release && parameters.release <= 0.0f;

        // Also leaves the decay when Sustain has been raised to or above the current level, since
        // there is nothing left to fall.
        if ((state == State::attack && attackRate <= 0.0f) ||
            (state == State::decay && (decayRate <= 0.0f || level <= parameters.sustain)) || releaseEnded)
        {
            goToNextState();
        }
    }

    void goToNextState() noexcept
    {
        if (state == State::attack)
        {
            // With Sustain at 1 the decay has no distance to cover, so its rate is 0 and the stage
            // is passed over.
            state = decayRate > 0.0f ? State::decay : State::sustain;
            return;
        }

        if (state == State::decay)
        {
            state = State::sustain;
            return;
        }

        if (state == State::release)
            reset();
    }

    Parameters parameters;
    double sampleRate = 44100.0;
    float level = 0.0f;
    float attackRate = 0.0f, decayRate = 0.0f, releaseRate = 0.0f;
    // Kept apart from level, which shrinks during the fade: refreshing the rate from level at
    // every block would flatten the slope each time and stretch the release.
    float releaseStartLevel = 0.0f;
    State state = State::idle;
};
