#include "dsp/BlockReverb.h"
#include "dsp/ReverbSettings.h"
#include "support/EffectRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 44100.0;
constexpr int blockSize = 441;

// At 44.1 kHz the shortest comb of the left channel is 1116 samples long and that of the right
// one 1139: an impulse first comes back there, through four all-passes that each invert it.
constexpr int firstLeftEcho = 1116;
constexpr int firstRightEcho = 1139;
constexpr float inputGain = 0.015f; // the reverb's fixed feed into its combs

// Runs the slot's block step over the signal in place: parameters every block, then processStereo,
// then (when asked) the recovery check.
void runSlot(BlockReverb& reverb, StereoSignal& s, float size, float damp, float mix, bool recover)
{
    for (size_t start = 0; start < s.left.size(); start += blockSize)
    {
        const int n = (int)std::min((size_t)blockSize, s.left.size() - start);
        reverb.setParameters(reverbParameters(size, damp, mix));
        reverb.processStereo(s.left.data() + start, s.right.data() + start, n);
        if (recover)
            resetReverbIfNonFinite(reverb, s.left.data() + start, s.right.data() + start, n);
    }
}

// Independent noise on the two channels.
StereoSignal noise(int length, std::uint32_t seed)
{
    StereoSignal s(testNoise((size_t)length, 0.5f, seed));
    s.right = testNoise((size_t)length, 0.5f, seed + 100);
    return s;
}
} // namespace

TEST(Reverb, ParametersMapTheFaders)
{
    const auto p = reverbParameters(60.0f, 50.0f, 20.0f);
    EXPECT_FLOAT_EQ(p.roomSize, 0.6f);
    EXPECT_FLOAT_EQ(p.damping, 0.5f);
    EXPECT_FLOAT_EQ(p.wetLevel, 0.07f);
    EXPECT_FLOAT_EQ(p.dryLevel, 0.95f);
    EXPECT_EQ(p.width, 1.0f);
    EXPECT_EQ(p.freezeMode, 0.0f);
}

TEST(Reverb, MixSetsDryAndWetGains)
{
    // Dry 2 - 0.005 mix and wet 0.0105 mix, read off the impulse response of a settled reverb:
    // the impulse itself is dry only, the first echo of each channel is wet only.
    for (const float mix : {0.0f, 20.0f, 50.0f, 100.0f})
    {
        SCOPED_TRACE(mix);
        BlockReverb reverb;
        reverb.setSampleRate(rate);
        StereoSignal settle(2 * blockSize); // silence while the 10 ms gain ramps run out
        runSlot(reverb, settle, 60.0f, 50.0f, mix, false);

        StereoSignal s(1500);
        s.left[0] = s.right[0] = 1.0f;
        runSlot(reverb, s, 60.0f, 50.0f, mix, false);

        const float dry = 2.0f - 0.005f * mix;
        const float echo = 2.0f * inputGain * 0.0105f * mix; // both channels feed the combs
        EXPECT_NEAR(s.left[0], dry, 1e-6f);
        EXPECT_NEAR(s.right[0], dry, 1e-6f);
        for (int n = 1; n < firstLeftEcho; ++n)
            ASSERT_EQ(s.left[(size_t)n], 0.0f) << n;
        for (int n = 1; n < firstRightEcho; ++n)
            ASSERT_EQ(s.right[(size_t)n], 0.0f) << n;
        EXPECT_NEAR(s.left[firstLeftEcho], echo, 1e-6f * (1.0f + echo));
        EXPECT_NEAR(s.right[firstRightEcho], echo, 1e-6f * (1.0f + echo));
    }
}

TEST(Reverb, NoMixGivesExactlyTwiceTheInput)
{
    BlockReverb reverb; // starts at the framework's defaults, so its gains ramp first
    reverb.setSampleRate(rate);
    StereoSignal s = noise((int)rate, 1);
    const StereoSignal input = s;
    runSlot(reverb, s, 100.0f, 0.0f, 0.0f, false);

    for (size_t n = (size_t)(0.01 * rate); n < s.left.size(); ++n)
    {
        ASSERT_EQ(s.left[n], 2.0f * input.left[n]) << n;
        ASSERT_EQ(s.right[n], 2.0f * input.right[n]) << n;
    }
}

TEST(Reverb, ResetClearsTheTail)
{
    BlockReverb reverb;
    reverb.setSampleRate(rate);
    StereoSignal loud = noise(blockSize * 20, 2);
    runSlot(reverb, loud, 100.0f, 0.0f, 100.0f, false);

    StereoSignal tail((int)rate);
    runSlot(reverb, tail, 100.0f, 0.0f, 100.0f, false);
    EXPECT_GT(std::abs(tail.left[(size_t)rate - 1]) + std::abs(tail.right[(size_t)rate - 1]), 0.0f);

    reverb.reset();
    StereoSignal after((int)rate);
    runSlot(reverb, after, 100.0f, 0.0f, 100.0f, false);
    expectSilent(after);
}

TEST(Reverb, NonFiniteInputPoisonsTheTailUntilReset)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(bad);
        const int badAt = 3 * blockSize + 17;

        // Left alone, the bad sample circulates in the combs: even at mix 0 (0 * NaN is NaN) and
        // seconds later the output is still not a number.
        for (const float mix : {0.0f, 20.0f})
        {
            BlockReverb reverb;
            reverb.setSampleRate(rate);
            StereoSignal s = noise(5 * blockSize, 3);
            s.left[(size_t)badAt] = bad;
            runSlot(reverb, s, 60.0f, 50.0f, mix, false);
            StereoSignal later(3 * (int)rate);
            runSlot(reverb, later, 60.0f, 50.0f, mix, false);
            EXPECT_FALSE(std::isfinite(later.left.back())) << "mix " << mix;
            EXPECT_FALSE(std::isfinite(later.right.back())) << "mix " << mix;
        }

        // Checked after every block, the reverb is cleared in the block that went bad and from the
        // next block on plays exactly like one that never saw it (here: one that heard silence).
        BlockReverb recovering, reference;
        recovering.setSampleRate(rate);
        reference.setSampleRate(rate);
        StereoSignal hit = noise(4 * blockSize, 3); // the bad sample falls in the last block
        hit.left[(size_t)badAt] = bad;
        StereoSignal quiet(4 * blockSize);
        runSlot(recovering, hit, 60.0f, 50.0f, 20.0f, true);
        runSlot(reference, quiet, 60.0f, 50.0f, 20.0f, true);
        EXPECT_FALSE(std::isfinite(hit.left[(size_t)badAt])); // the bad sample itself passes the dry path

        StereoSignal a = noise((int)rate, 4), b = noise((int)rate, 4);
        runSlot(recovering, a, 60.0f, 50.0f, 20.0f, true);
        runSlot(reference, b, 60.0f, 50.0f, 20.0f, true);
        for (size_t n = 0; n < a.left.size(); ++n)
        {
            ASSERT_EQ(a.left[n], b.left[n]) << n;
            ASSERT_EQ(a.right[n], b.right[n]) << n;
        }
    }
}
