#include "loopreport/GusPatch.h"
#include "loopreport/LoopMetrics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{
constexpr double rate = 44100.0;

// What a held note would render: `before` samples of the source, then passes of the loop
// [loopFrom, loopFrom + loopLength) of the source over and over.
std::vector<float> heldNote(const std::vector<float>& source, int before, int loopFrom, int loopLength,
                            int total)
{
    std::vector<float> y((size_t)total);
    for (int i = 0; i < total; ++i)
    {
        const int p = i < before ? loopFrom - before + i : loopFrom + (i - before) % loopLength;
        y[(size_t)i] = source[(size_t)p];
    }
    return y;
}

std::vector<float> tone(double hz, int frames, double decayDbPerSecond = 0.0)
{
    std::vector<float> x((size_t)frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / rate;
        const double w = juce::MathConstants<double>::twoPi * hz * t;
        x[(size_t)i] = (float)(0.4 * std::pow(10.0, -decayDbPerSecond * t / 20.0) *
                               (std::sin(w) + 0.3 * std::sin(2 * w + 1)));
    }
    return x;
}
} // namespace

TEST(LoopMetrics, AWholeNumberOfPeriodsIsClean)
{
    // 220.5 Hz at 44.1 kHz is exactly 200 samples a period: 50 of them loop without a trace.
    const auto x = tone(220.5, 132300);
    const auto y = heldNote(x, 22050, 44100, 10000, 88200);
    const auto f = LoopMetrics::measure(y, rate, 22050, 10000);
    ASSERT_TRUE(f.pitched);
    EXPECT_NEAR(f.periodSamples, 200.0, 0.05);
    EXPECT_NEAR(f.pitchCents, 0.0, 0.2);
    EXPECT_NEAR(f.wrapJumpDb, 0.0, 0.05);
    EXPECT_LT(f.levelRangeDb, 0.05);
    EXPECT_FALSE(f.seamBreak);
    EXPECT_FALSE(f.click);
    EXPECT_NEAR(f.loopMs, 1000.0 * 10000 / rate, 1e-9);
}

TEST(LoopMetrics, AQuarterPeriodTooManyBreaksAndClicks)
{
    // 50.25 periods: each wrap jumps from the crest back to the zero crossing.
    const auto x = tone(220.5, 132300);
    const auto y = heldNote(x, 22050, 44100, 10050, 88200);
    const auto f = LoopMetrics::measure(y, rate, 22050, 10050);
    EXPECT_TRUE(f.seamBreak) << f.seamSimilarity << " / " << f.bodySimilarity;
    EXPECT_TRUE(f.click) << f.clickRatio;
}

TEST(LoopMetrics, ADecayingLoopJumpsBackUpByItsDecay)
{
    // 12 dB a second over a loop of 10000 samples. The level is taken over the 1000 samples (five
    // periods, at least 20 ms) either side of the wrap, whose centres lie 9000 samples apart in the
    // source, and over the same windows through one pass.
    const auto x = tone(220.5, 132300, 12.0);
    const auto y = heldNote(x, 22050, 44100, 10000, 88200);
    const auto f = LoopMetrics::measure(y, rate, 22050, 10000);
    EXPECT_NEAR(f.wrapJumpDb, 12.0 * 9000 / rate, 0.05);
    EXPECT_NEAR(f.levelRangeDb, 12.0 * 9000 / rate, 0.05);
    EXPECT_FALSE(f.seamBreak);
}

TEST(LoopMetrics, ALoopReadFastIsHeardSharp)
{
    // The loop is the same tone 20 cents up, 60 of its periods long.
    const double hz = 220.5, sharp = 220.5 * std::pow(2.0, 20.0 / 1200.0);
    auto x = tone(hz, 44100);
    const auto up = tone(sharp, 132300);
    const int length = (int)std::lround(60 * rate / sharp);
    x.insert(x.end(), up.begin(), up.begin() + length);
    const auto y = heldNote(x, 44100, 44100, length, 110250);
    const auto f = LoopMetrics::measure(y, rate, 44100, length);
    ASSERT_TRUE(f.pitched);
    EXPECT_NEAR(f.pitchCents, 20.0, 1.0);
    EXPECT_NEAR(f.beforeHz, hz, 0.05);
}

TEST(LoopMetrics, NoiseHasNoPitch)
{
    juce::Random random(11);
    std::vector<float> x(132300);
    for (auto& v : x)
        v = random.nextFloat() - 0.5f;
    const auto f = LoopMetrics::measure(heldNote(x, 22050, 44100, 10000, 88200), rate, 22050, 10000);
    EXPECT_FALSE(f.pitched);
}

TEST(GusPatch, ReadsWavesAndTheirLoops)
{
    // One instrument, one layer, two waves: 16-bit signed with a ping-pong loop, 8-bit unsigned
    // without one.
    juce::MemoryOutputStream out;
    auto pad = [&](size_t count)
    {
        for (size_t i = 0; i < count; ++i)
            out.writeByte(0);
    };
    out.write("GF1PATCH110\0ID#000002\0", 22);
    pad(60);
    out.writeByte(1); // instruments
    pad(129 - 83);
    pad(22);
    out.writeByte(1); // layers
    pad(40);
    pad(6);
    out.writeByte(2); // waves
    pad(40);

    auto wave = [&](const char* name, juce::uint32 bytes, juce::uint32 loopStart, juce::uint32 loopEnd,
                    juce::uint16 sampleRate, juce::uint32 rootMilliHz, juce::uint8 modes)
    {
        char label[7] = {};
        std::strncpy(label, name, 7);
        out.write(label, 7);
        out.writeByte(0); // fractions
        out.writeInt((int)bytes);
        out.writeInt((int)loopStart);
        out.writeInt((int)loopEnd);
        out.writeShort((short)sampleRate);
        out.writeInt(0);
        out.writeInt(0);
        out.writeInt((int)rootMilliHz);
        pad(55 - 34);
        out.writeByte((char)modes);
        pad(96 - 56);
    };
    wave("Wide", 8, 2, 6, 22050, 261626, 0x01 | 0x04 | 0x08);
    for (short v : {0, 16384, -32768, 32767})
        out.writeShort(v);
    wave("Narrow", 3, 0, 0, 11025, 440000, 0x02);
    for (int v : {128, 255, 0})
        out.writeByte((char)v);

    std::vector<GusPatch::Wave> waves;
    juce::String error;
    ASSERT_TRUE(GusPatch::parse(out.getData(), out.getDataSize(), waves, error)) << error;
    ASSERT_EQ(waves.size(), 2u);

    EXPECT_EQ(waves[0].name, "Wide");
    EXPECT_EQ(waves[0].sampleRate, 22050.0);
    EXPECT_NEAR(waves[0].rootHz, 261.626, 1e-9);
    ASSERT_EQ(waves[0].audio.getNumSamples(), 4);
    EXPECT_EQ(waves[0].audio.getSample(0, 1), 0.5f);
    EXPECT_EQ(waves[0].audio.getSample(0, 2), -1.0f);
    EXPECT_TRUE(waves[0].looped);
    EXPECT_TRUE(waves[0].pingPong);
    EXPECT_EQ(waves[0].loopStart, 1); // byte offsets of 16-bit frames
    EXPECT_EQ(waves[0].loopEnd, 3);

    EXPECT_EQ(waves[1].name, "Narrow");
    ASSERT_EQ(waves[1].audio.getNumSamples(), 3);
    EXPECT_EQ(waves[1].audio.getSample(0, 0), 0.0f);
    EXPECT_EQ(waves[1].audio.getSample(0, 2), -1.0f);
    EXPECT_FALSE(waves[1].looped);

    // Cut anywhere, or not a patch at all: refused with a reason.
    for (size_t size : {(size_t)10, (size_t)200, out.getDataSize() - 1})
    {
        std::vector<GusPatch::Wave> none;
        EXPECT_FALSE(GusPatch::parse(out.getData(), size, none, error)) << size;
        EXPECT_TRUE(error.isNotEmpty());
    }
}
