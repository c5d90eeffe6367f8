#include "dsp/VoiceEnvelope.h"

#include <gtest/gtest.h>

namespace
{
constexpr double rate = 1000.0; // one sample per millisecond keeps the arithmetic readable

// Runs the envelope for n samples, refreshing its parameters every `refresh` samples as the
// block pipeline does, and returns the last value.
float run(VoiceEnvelope& env, int n, const VoiceEnvelope::Parameters& p, int refresh = 64)
{
    float value = 0.0f;
    for (int i = 0; i < n; ++i)
    {
        if (i % refresh == 0)
            env.setParameters(p);
        value = env.getNextSample();
    }
    return value;
}
} // namespace

TEST(VoiceEnvelope, LinearAttackDecaySustainRelease)
{
    VoiceEnvelope env;
    env.setSampleRate(rate);
    const VoiceEnvelope::Parameters p{0.1f, 0.2f, 0.5f, 0.4f};
    env.setParameters(p);
    env.noteOn();

    EXPECT_NEAR(run(env, 50, p), 0.5f, 1e-4f);   // half way up the 100 ms attack
    EXPECT_NEAR(run(env, 50, p), 1.0f, 1e-4f);   // top
    EXPECT_NEAR(run(env, 100, p), 0.75f, 3e-3f); // half way down the 200 ms decay, give or take a sample
    EXPECT_NEAR(run(env, 200, p), 0.5f, 1e-6f);  // sustain
    EXPECT_EQ(env.getState(), VoiceEnvelope::State::sustain);

    env.noteOff();
    EXPECT_NEAR(run(env, 200, p), 0.25f, 2e-3f); // half way through the 400 ms release
    run(env, 201, p);
    EXPECT_FALSE(env.isActive());
}

// A released note fades from its level at release over the Release time, whatever the Sustain,
// even though its parameters are refreshed every block.
TEST(VoiceEnvelope, ReleaseFadesOverReleaseTimeWhateverTheSustain)
{
    struct Case
    {
        float sustain;
        int releaseAfter; // samples after note-on
    };
    const Case cases[] = {{0.0f, 30}, {0.0f, 150}, {0.3f, 150}, {1.0f, 150}, {0.0f, 2000}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "sustain " << c.sustain << " released after " << c.releaseAfter);
        VoiceEnvelope env;
        env.setSampleRate(rate);
        const VoiceEnvelope::Parameters p{0.05f, 0.5f, c.sustain, 0.2f};
        env.setParameters(p);
        env.noteOn();
        const float atRelease = run(env, c.releaseAfter, p);
        env.noteOff();

        if (atRelease == 0.0f)
        {
            // Already silent: nothing to fade, but the voice must still end.
            run(env, 201, p);
            EXPECT_FALSE(env.isActive());
            continue;
        }

        EXPECT_NEAR(run(env, 100, p), atRelease * 0.5f, 2e-3f);
        EXPECT_TRUE(env.isActive());
        EXPECT_NEAR(run(env, 98, p), atRelease * 0.01f, 2e-3f);
        run(env, 3, p);
        EXPECT_FALSE(env.isActive());
    }
}

TEST(VoiceEnvelope, ReleaseChangeDuringFadeChangesSlopeWithoutCutting)
{
    VoiceEnvelope env;
    env.setSampleRate(rate);
    VoiceEnvelope::Parameters p{0.001f, 0.001f, 0.0f, 0.4f};
    env.setParameters(p);
    env.noteOn();
    run(env, 1, p);   // attack done: level 1
    env.noteOff();    // released from 1 before the decay
    run(env, 100, p); // a quarter of the way down
    p.release = 0.1f; // now the whole fade would take 100 ms
    const float next = run(env, 10, p);
    EXPECT_TRUE(env.isActive());
    EXPECT_NEAR(next, 0.75f - 10 * 0.01f, 2e-3f);
}

TEST(VoiceEnvelope, MatchesFrameworkAdsrWhereNoRefreshHappensDuringRelease)
{
    juce::ADSR reference;
    VoiceEnvelope env;
    reference.setSampleRate(rate);
    env.setSampleRate(rate);
    const juce::ADSR::Parameters p{0.013f, 0.021f, 0.37f, 0.05f};
    reference.setParameters(p);
    env.setParameters(p);
    reference.noteOn();
    env.noteOn();
    for (int i = 0; i < 300; ++i)
    {
        if (i == 200)
        {
            reference.noteOff();
            env.noteOff();
        }
        ASSERT_FLOAT_EQ(env.getNextSample(), reference.getNextSample()) << i;
        ASSERT_EQ(env.isActive(), reference.isActive()) << i;
    }
}
