#include "dsp/Saturation.h"
#include "support/AllocationCounter.h"
#include "support/Signal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr double pi = juce::MathConstants<double>::pi;

// The shaping curve at a given drive and compensation factor, in double precision.
double shaped(double x, double drive, double makeup)
{
    return (std::tanh(x * drive - 0.093) + 0.09273) * 1.0087 * makeup;
}

double dbToGain(double db)
{
    return std::pow(10.0, db / 20.0);
}

// A unit at the given settings whose 20 ms parameter ramps have run out.
Saturation settledUnit(float driveDb, float tone, float mix)
{
    Saturation unit;
    unit.prepare(rate);
    unit.setParams(driveDb, tone, mix);
    juce::AudioBuffer<float> silence(2, 2048);
    silence.clear();
    unit.process(silence);
    unit.reset();
    return unit;
}
} // namespace

TEST(Saturation, ShapesWithTheDriveCurveAndItsCompensation)
{
    struct Case
    {
        float driveDb;
        double tolerance;
    };
    // At -100 dB the drive factor is 0 and only the curve's tiny offset remains, scaled by the
    // large compensation; float rounding of that offset sets the tolerance.
    for (const Case c :
         {Case{0.0f, 1e-5}, Case{6.0f, 1e-5}, Case{12.0f, 1e-5}, Case{24.0f, 1e-5}, Case{-100.0f, 1e-4}})
    {
        SCOPED_TRACE(c.driveDb);
        auto unit = settledUnit(c.driveDb, 0.0f, 1.0f);
        const double drive = c.driveDb <= -100.0f ? 0.0 : dbToGain(c.driveDb);
        const double makeup = dbToGain(-0.64 * c.driveDb);

        juce::AudioBuffer<float> buffer(2, 201);
        for (int n = 0; n < 201; ++n)
        {
            buffer.setSample(0, n, (float)(n - 100) / 100.0f);
            buffer.setSample(1, n, (float)(100 - n) / 100.0f);
        }
        unit.process(buffer);

        for (int n = 0; n < 201; ++n)
        {
            const double x = (n - 100) / 100.0;
            EXPECT_NEAR(buffer.getSample(0, n), shaped(x, drive, makeup), c.tolerance) << "x = " << x;
            EXPECT_NEAR(buffer.getSample(1, n), shaped(-x, drive, makeup), c.tolerance) << "x = " << -x;
        }
    }
}

TEST(Saturation, SmallSignalsPassAtDriveTimesCompensation)
{
    // Each dB of drive adds 0.36 dB of level: unity at 0 dB, 10^(8.64 / 20) at 24 dB.
    for (const auto& [driveDb, expectedGain] : {std::pair{0.0f, 1.0}, std::pair{24.0f, 2.7040}})
    {
        SCOPED_TRACE(driveDb);
        auto unit = settledUnit(driveDb, 0.0f, 1.0f);
        juce::AudioBuffer<float> buffer(2, 4);
        const float in[4] = {0.0f, 1e-4f, -1e-4f, 0.0f};
        for (int n = 0; n < 4; ++n)
            buffer.setSample(0, n, in[n]);
        buffer.clear(1, 0, 4);
        unit.process(buffer);

        EXPECT_NEAR(buffer.getSample(0, 0), 0.0f, 1e-5f); // zero in, zero out up to the offset's rounding
        EXPECT_NEAR(buffer.getSample(1, 0), 0.0f, 1e-5f);
        // The tanh's curvature at the offset shifts each sample by about 0.093 * (x * drive), so take
        // the slope between +x and -x.
        const double slope = (buffer.getSample(0, 1) - buffer.getSample(0, 2)) / 2e-4;
        EXPECT_NEAR(slope, expectedGain, 0.002 * expectedGain);
    }
}

TEST(Saturation, NoMixPassesTheInputUnchanged)
{
    for (const float tone : {-1.0f, 0.0f, 1.0f})
    {
        auto unit = settledUnit(24.0f, tone, 0.0f);
        juce::Random random(7);
        juce::AudioBuffer<float> buffer(2, 1024);
        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 1024; ++n)
                buffer.setSample(ch, n, random.nextFloat() * 2.0f - 1.0f);
        juce::AudioBuffer<float> original(buffer);

        unit.process(buffer);

        for (int ch = 0; ch < 2; ++ch)
            for (int n = 0; n < 1024; ++n)
                ASSERT_EQ(buffer.getSample(ch, n), original.getSample(ch, n)) << "tone " << tone;
    }
}

TEST(Saturation, ToneTiltsAroundEightHundredHertz)
{
    // toned = lp (1 - 0.7 t) + (s - lp)(1 + 0.7 t), lp the one-pole low-pass at 800 Hz.
    const double a = std::exp(-2.0 * pi * 800.0 / rate);
    const double smallSignalGain = 1.0087 * (1.0 - std::pow(std::tanh(0.093), 2.0));

    struct Case
    {
        float tone;
        double hz;
        double roughGain; // the tilt's nominal band gain
    };
    for (const Case c :
         {Case{-1.0f, 20.0, 1.7}, Case{-1.0f, 12000.0, 0.3}, Case{1.0f, 20.0, 0.3}, Case{1.0f, 12000.0, 1.7}})
    {
        SCOPED_TRACE(testing::Message() << "tone " << c.tone << " at " << c.hz << " Hz");
        auto unit = settledUnit(0.0f, c.tone, 1.0f);

        const int length = (int)rate; // 1 s; the first 0.2 s settle the filter
        const double w = 2.0 * pi * c.hz / rate;
        const float amplitude = 0.01f;
        juce::AudioBuffer<float> buffer(2, length);
        for (int n = 0; n < length; ++n)
            for (int ch = 0; ch < 2; ++ch)
                buffer.setSample(ch, n, amplitude * (float)std::sin(w * n));
        unit.process(buffer);

        const std::complex<double> z = std::polar(1.0, -w);
        const std::complex<double> lowpass = (1.0 - a) / (1.0 - a * z);
        const double t = 0.7 * c.tone;
        const std::complex<double> tilt = (1.0 - t) * lowpass + (1.0 + t) * (1.0 - lowpass);

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto measured =
                Signal::fitSine(buffer.getReadPointer(ch), length / 5, length, w) / (double)amplitude;
            EXPECT_NEAR(std::abs(measured), smallSignalGain * std::abs(tilt), 2e-3 * std::abs(tilt));
            EXPECT_NEAR(std::arg(measured), std::arg(tilt), 2e-3);
            // A one-pole split still passes about 5 % of its low band near Nyquist, so the nominal
            // band gains are only approached.
            EXPECT_NEAR(std::abs(measured), c.roughGain, 0.1);
        }
    }
}

TEST(Saturation, DriveJumpRampsBothGainsLinearlyOverTwentyMilliseconds)
{
    auto unit = settledUnit(0.0f, 0.0f, 1.0f);
    const int ramp = 960; // 20 ms at 48 kHz
    const double drive0 = 1.0, drive1 = dbToGain(24.0);
    const double makeup0 = 1.0, makeup1 = dbToGain(-0.64 * 24.0);
    const float x = 0.05f;

    // Blocks of 64 with the same setting each time, as the processor sends it: an unchanged target
    // must not restart the running ramp.
    std::vector<float> out;
    juce::AudioBuffer<float> block(2, 64);
    for (int b = 0; b < 2 * ramp / 64; ++b)
    {
        unit.setParams(24.0f, 0.0f, 1.0f);
        block.clear();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill(block.getWritePointer(ch), x, 64);
        unit.process(block);
        out.insert(out.end(), block.getReadPointer(1), block.getReadPointer(1) + 64);
    }

    for (int n = 0; n < (int)out.size(); ++n)
    {
        const double progress = std::min(1.0, (n + 1) / (double)ramp);
        const double drive = drive0 + (drive1 - drive0) * progress;
        const double makeup = makeup0 + (makeup1 - makeup0) * progress;
        ASSERT_NEAR(out[(size_t)n], shaped(x, drive, makeup), 2e-4) << "sample " << n;
    }
}

TEST(Saturation, RecoversFromNonFiniteInput)
{
    for (const float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()})
    {
        SCOPED_TRACE(bad);
        auto hit = settledUnit(12.0f, -1.0f, 1.0f);
        auto clean = settledUnit(12.0f, -1.0f, 1.0f);

        const int blockSize = 256, badBlock = 2, badSample = 100;
        for (int b = 0; b < 20; ++b)
        {
            juce::AudioBuffer<float> a(2, blockSize), c(2, blockSize);
            for (int n = 0; n < blockSize; ++n)
                for (int ch = 0; ch < 2; ++ch)
                    a.setSample(ch, n, 0.3f * (float)std::sin(2.0 * pi * 440.0 * (b * blockSize + n) / rate));
            c.makeCopyOf(a);
            if (b == badBlock)
                a.setSample(0, badSample, bad);

            hit.process(a);
            clean.process(c);

            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < blockSize; ++n)
                {
                    const bool isTheBadSample = b == badBlock && ch == 0 && n == badSample;
                    if (!isTheBadSample)
                    {
                        ASSERT_TRUE(std::isfinite(a.getSample(ch, n))) << "block " << b << " sample " << n;
                    }
                    // The tone filter forgets the disturbance within a few milliseconds.
                    if (b > badBlock + 1)
                    {
                        ASSERT_NEAR(a.getSample(ch, n), c.getSample(ch, n), 1e-6f);
                    }
                }
        }
    }
}

TEST(Saturation, ProcessDoesNotAllocate)
{
    Saturation unit;
    unit.prepare(44100.0);
    juce::AudioBuffer<float> buffer(2, 512);
    buffer.clear();
    AllocationCounter counter;
    for (int i = 0; i < 8; ++i)
    {
        unit.setParams((float)i * 3.0f, 0.5f, 0.5f);
        unit.process(buffer);
    }
    EXPECT_EQ(counter.count(), 0u);
}
