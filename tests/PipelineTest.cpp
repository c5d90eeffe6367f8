/*
 * Plays notes through the instrument and checks what comes out against figures worked out by hand:
 * pitch, onset, gain, tone, level and channel layout. Most tests build a harness with the effect
 * slots off, set parameters, render from a MIDI event and measure the returned buffer. Where the
 * sound itself must be known, a raw sample is installed before rendering. A few tests skip the
 * instrument and call the preamp, cutoff, limiter, non-finite guard or tempo functions directly,
 * because their laws are easier to pin down alone. The last test leaves the effects on to run the
 * full chain at low sample rates.
 */
#include "support/Harness.h"
#include "support/Signal.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Middle C, MIDI note 60, in equal temperament with A at 440 Hz: 440 * 2^(-9/12).
constexpr double c4 = 261.6255653;

// The instrument with its effect slots off from the start (not even fading out), so what comes
// out is voices, Cutoff, Preamp and limiter.
Harness dryHarness(double rate = 48000.0, int block = 512, int channels = 2)
{
    Harness h(rate, block, channels);
    for (const char* power : {"allFx", "fdPower", "dlPower", "rvPower", "wbPower", "stPower", "mbOn"})
        h.setParam(power, 0.0f);
    // Preparing again has to come after the switches are set, so that the processor starts from
    // the off state rather than moving to it during the test.
    h.processor().prepareToPlay(rate, block);
    return h;
}
} // namespace

TEST(Pipeline, BuiltInSoundPlaysInTuneAcrossTheKeyboard)
{
    struct Case
    {
        int note;
        float tune;
        double expectedHz;
    };
    // Tune counts in semitones: note 48 raised by 12 must sound like note 60, while the same note
    // untuned sounds an octave below it.
    const Case cases[] = {{60, 0.0f, c4}, {72, 0.0f, 2.0 * c4}, {48, 12.0f, c4}, {48, 0.0f, c4 / 2.0}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "note " << c.note << " tune " << c.tune);
        auto h = dryHarness();
        h.setParam("tune", c.tune);
        const auto out = h.render(36000, noteAt(c.note, 100, 0));
        // Measuring starts 100 ms in, past the attack, and spans half a second. The tolerance of
        // one cent is about 0.15 Hz at middle C.
        const double hz = Signal::measureFrequency(out.getReadPointer(0, 4800), 24000, 48000.0);
        EXPECT_NEAR(Signal::cents(hz, c.expectedHz), 0.0, 1.0);
    }
}

TEST(Pipeline, NoteStartsOnItsExactSample)
{
    // With blocks of 512, these onsets fall inside the first block, on its first sample, on its
    // last sample, and on sample 188 of the second block.
    for (const int onset : {100, 0, 511, 700})
    {
        auto h = dryHarness();
        // A constant sample has no zero crossing at its start, so the first output above zero is
        // the onset itself. This also requires the envelope to be above zero on the note's first
        // sample.
        Signal::installRawSample(h.processor(), Signal::constant(96000, 0.3f), 48000.0);
        const auto out = h.render(2048, noteAt(60, 100, onset));
        EXPECT_EQ(Signal::firstAbove(out.getReadPointer(0), 2048, 0.0f), onset);
        EXPECT_EQ(Signal::firstAbove(out.getReadPointer(1), 2048, 0.0f), onset);
    }
}

TEST(Pipeline, EventsStampedOutsideTheBlockAreClampedIntoIt)
{
    auto h = dryHarness();
    Signal::installRawSample(h.processor(), Signal::constant(96000, 0.3f), 48000.0);
    juce::AudioBuffer<float> block(2, 256);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 900); // beyond the block's end
    h.renderBlock(block, midi);
    // The late note-on must not be dropped: it starts a voice, yet nothing of it is heard in this
    // block.
    EXPECT_EQ(Signal::firstAbove(block.getReadPointer(0), 256, 0.0f), -1);
    EXPECT_TRUE(h.processor().voices[0].active);
}

TEST(Pipeline, PolyphonyGainFallsFastAndRecoversSlowly)
{
    auto h = dryHarness();
    // A 1 ms release lets the voice end almost at once after its note-off, so the recovery
    // measured below isn't delayed by a long tail.
    h.setParam("release", 1.0f);
    juce::MidiBuffer midi;
    midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 0);
    midi.addEvent(juce::MidiMessage::noteOn(1, 67, (juce::uint8)100), 0);
    h.render(480, midi); // 10 ms: one time constant
    // Two voices aim for sqrt(1/2) = 0.707. After one time constant 63 % of the way down from 1 is
    // covered: 1 - 0.293 * 0.632 = 0.815.
    EXPECT_NEAR(h.processor().getPolyGain(), 1.0f - (1.0f - std::sqrt(0.5f)) * (1.0f - std::exp(-1.0f)),
                0.02f);
    // Five time constants have now passed, leaving 0.293 * e^-5 = 0.002 of the fall, which is
    // inside the tolerance.
    h.render(1920); // 50 ms in
    EXPECT_NEAR(h.processor().getPolyGain(), std::sqrt(0.5f), 0.005f);

    // Note 67 ends 1 ms after its note-off and stops counting at the next block boundary (512
    // samples in); 150 ms later the level has recovered by one time constant.
    juce::MidiBuffer off;
    off.addEvent(juce::MidiMessage::noteOff(1, 67), 0);
    h.render(512 + 7200, off);
    // The distance to 1 has shrunk to 37 % of 0.293, which gives 0.892.
    const float expected = 1.0f - (1.0f - std::sqrt(0.5f)) * std::exp(-1.0f);
    EXPECT_NEAR(h.processor().getPolyGain(), expected, 0.02f);
}

TEST(Pipeline, PreampLawsAtItsMarks)
{
    // The drive points lie on a straight line in decibels, from 0 dB to 16 dB at full travel: 0.35
    // * 16 = 5.6 dB, or a factor of 1.9055.
    EXPECT_NEAR(Neve1073::driveFor(0.35f), 1.9055f, 1e-4f);
    EXPECT_NEAR(Neve1073::outputFor(0.35f), 0.40053f, 1e-4f);
    // The output reaches a true zero at the bottom of the travel, although the drive there is
    // still 1; the silence comes from the output side alone.
    EXPECT_FLOAT_EQ(Neve1073::outputFor(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(Neve1073::driveFor(0.0f), 1.0f);
    EXPECT_NEAR(Neve1073::driveFor(1.0f), std::pow(10.0f, 16.0f / 20.0f), 1e-4f);
    // At 50 % the sine part of the output law reaches 1.
    EXPECT_NEAR(Neve1073::outputFor(0.5f), std::pow(10.0f, (-7.95f + 0.5f - 1.25f) / 20.0f), 1e-5f);
}

TEST(Pipeline, PreampAtZeroIsSilent)
{
    auto h = dryHarness();
    h.setParam("master", 0.0f);
    const auto out = h.render(48000, noteAt(60, 100, 0));
    // The level was set to 0 after the harness had been prepared, so the first 250 ms are left out
    // to give it time to get there.
    EXPECT_LT(Signal::peak(out.getReadPointer(0), 12000, 36000), 1e-6f);
}

TEST(Pipeline, CutoffCornerCapsAtNearlyHalfTheRate)
{
    // The limit is 0.45 of the sample rate: 0.45 * 44100 = 19845 Hz. At 48 kHz that would be 21600
    // Hz, so the 20 kHz top of the control applies instead.
    EXPECT_NEAR(OutputStage::cutoffSettings(100.0f, 44100.0).cornerHz, 19845.0f, 0.01f);
    EXPECT_NEAR(OutputStage::cutoffSettings(100.0f, 48000.0).cornerHz, 20000.0f, 0.1f);
    // Closing the control raises resonance and drive while it lowers the corner, so both ends of
    // these opposite movements are checked.
    const auto closed = OutputStage::cutoffSettings(0.0f, 48000.0);
    EXPECT_FLOAT_EQ(closed.cornerHz, 40.0f);
    EXPECT_FLOAT_EQ(closed.resonance, 0.35f);
    EXPECT_FLOAT_EQ(closed.drive, 1.8f);
    const auto open = OutputStage::cutoffSettings(100.0f, 48000.0);
    EXPECT_FLOAT_EQ(open.resonance, 0.1f);
    EXPECT_FLOAT_EQ(open.drive, 1.0f);
}

TEST(Pipeline, CutoffClosedDarkensTheSound)
{
    auto open = dryHarness();
    auto closed = dryHarness();
    closed.setParam("cutoff", 0.0f);
    const auto bright = open.render(24000, noteAt(84, 100, 0));
    const auto dark = closed.render(24000, noteAt(84, 100, 0));
    // Note 84 has its fundamental near 1047 Hz, more than four octaves above the closed corner of
    // 40 Hz. The closed sound must lie at least 26 dB below the open one, measured after the first
    // 100 ms.
    EXPECT_LT(dark.getRMSLevel(0, 4800, 19200), 0.05f * bright.getRMSLevel(0, 4800, 19200));
}

TEST(Pipeline, LimiterKeepsAFullScaleSquareBelowTheCeiling)
{
    // The settled gain should be 0.98, 0.245 and 0.0098 for these levels; the tolerance below
    // shrinks with the level to stay at about one percent.
    for (const float level : {1.0f, 4.0f, 100.0f})
    {
        OutputStage::Limiter limiter;
        limiter.prepare(48000.0);
        std::vector<float> left(48000), right(48000);
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = ((i / 55) % 2 == 0 ? level : -level);
        limiter.process(left.data(), right.data(), (int)left.size());
        // The peak covers the block from its very first sample, when the gain is still falling, so
        // the soft clip has to hold the ceiling there.
        EXPECT_LT(Signal::peak(left.data(), 0, 48000), 0.98f) << level;
        // Once it has caught up, the gain holds the peak at 0.98 before the soft clip.
        EXPECT_NEAR(limiter.getGain(), 0.98f / level, 0.01f / level);
    }
}

// What reaches the Cutoff's ladder is always a number: the rest becomes silence, in place.
TEST(Pipeline, SamplesThatAreNotNumbersBecomeSilenceBeforeTheCutoff)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    std::vector<float> left{0.5f, nan, inf, -inf, -0.25f}, right{0.1f, 0.2f, 0.3f, 0.4f, nan};
    float* channels[] = {left.data(), right.data()};
    // The return value says whether anything was replaced. The bad value in the right channel sits
    // on the last frame, so stopping after the left channel or one frame early would fail.
    EXPECT_TRUE(OutputStage::silenceNonFinite(channels, 2, 5));
    EXPECT_EQ(left, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f, -0.25f}));
    EXPECT_EQ(right, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 0.0f}));

    // Clean blocks are left exactly as they are.
    EXPECT_FALSE(OutputStage::silenceNonFinite(channels, 2, 5));
    EXPECT_EQ(left, (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f, -0.25f}));
}

TEST(Pipeline, OutputChannelsCarryLeftThenRight)
{
    // The extra frame stays at zero after the fill loop, so the sample ends in silence. The two
    // channels carry different frequencies, which makes a swap or a mix of them visible.
    juce::AudioBuffer<float> stereo(2, 48001);
    stereo.clear();
    for (int i = 0; i < 48000; ++i)
    {
        stereo.setSample(0, i, 0.3f * std::sin(i * 0.05f));
        stereo.setSample(1, i, 0.3f * std::sin(i * 0.11f));
    }

    // Each layout gets a fresh harness, so the renders start from the same state and can be
    // compared bit for bit. Only the buffer handed to the processor changes its channel count.
    auto renderWith = [&](int channels)
    {
        auto h = dryHarness(48000.0, 512, 2);
        Signal::installRawSample(h.processor(), stereo, 48000.0);
        juce::AudioBuffer<float> out(channels, 512);
        auto midi = noteAt(60, 100, 0);
        h.renderBlock(out, midi);
        return out;
    };

    const auto reference = renderWith(2);
    // Without this check, silent renders would match each other and the comparisons below would
    // prove nothing.
    ASSERT_GT(reference.getMagnitude(0, 0, 512), 0.0f);
    const auto mono = renderWith(1);
    const auto quad = renderWith(4);
    for (int i = 0; i < 512; ++i)
    {
        // Mono output carries the left channel alone, not a mix; with four channels, those after
        // the first repeat the right one.
        ASSERT_EQ(mono.getSample(0, i), reference.getSample(0, i));
        ASSERT_EQ(quad.getSample(0, i), reference.getSample(0, i));
        for (int c = 1; c < 4; ++c)
            ASSERT_EQ(quad.getSample(c, i), reference.getSample(1, i));
    }
}

TEST(Pipeline, MetersReportTheLastBlocksOutputPeaks)
{
    auto h = dryHarness();
    const auto out = h.render(2048, noteAt(60, 100, 0));
    auto& p = h.processor();
    // The 2048 samples make four blocks and the last starts at 1536. A peak held over from an
    // earlier, louder block would fail here.
    EXPECT_FLOAT_EQ(p.outputPeakLeft.load(), Signal::peak(out.getReadPointer(0), 1536, 512));
    EXPECT_FLOAT_EQ(p.outputPeakRight.load(), Signal::peak(out.getReadPointer(1), 1536, 512));
    EXPECT_GT(p.outputPeakLeft.load(), 0.0f);
}

TEST(Pipeline, HostTempoIsClampedAndDefaultsTo120)
{
    TestPlayHead head;
    // Tempo is held between 20 and 300 bpm. A missing tempo and a NaN both fall back to 120, since
    // a NaN can't be clamped into the range.
    const std::pair<std::optional<double>, double> cases[] = {
        {std::nullopt, 120.0}, {400.0, 300.0}, {10.0, 20.0}, {97.5, 97.5}, {std::nan(""), 120.0}};
    for (const auto& [bpm, expected] : cases)
    {
        head.bpm = bpm;
        EXPECT_DOUBLE_EQ(OutputStage::tempoFrom(&head), expected);
    }
    EXPECT_DOUBLE_EQ(OutputStage::tempoFrom(nullptr), 120.0);
}

TEST(Pipeline, BlocksLargerThanPreparedAreRenderedInFull)
{
    auto big = dryHarness(48000.0, 4096);
    auto small = dryHarness(48000.0, 512);
    // Prepared for 512 but handed 4096 at a time.
    big.processor().prepareToPlay(48000.0, 512);
    // The same 8192 samples arrive as two blocks of 4096 here and as sixteen of 512 below, and
    // must sound alike.
    const auto a = big.render(8192, noteAt(60, 100, 0));
    const auto b = small.render(8192, noteAt(60, 100, 0));
    EXPECT_GT(a.getMagnitude(0, 0, 8192), 0.1f);
    for (int i = 0; i < 8192; i += 97)
        EXPECT_NEAR(a.getSample(0, i), b.getSample(0, i), 1e-4f) << i;
}

TEST(Pipeline, PrepareSilencesSoundingNotes)
{
    auto h = dryHarness();
    h.render(1024, noteAt(60, 100, 0));
    ASSERT_TRUE(h.processor().voices[0].active);
    h.processor().prepareToPlay(48000.0, 512);
    for (const auto& v : h.processor().voices)
        EXPECT_FALSE(v.active);
}

// With Sustain at 0 a released note still fades over its Release time instead of being cut at the
// next block.
TEST(Pipeline, ReleasedNoteFadesOverReleaseTimeWithSustainAtZero)
{
    auto h = dryHarness();
    const auto tone = Signal::sine(1000.0, 48000.0, 96000, 0.2f);
    juce::AudioBuffer<float> sample(1, 96001);
    sample.clear();
    sample.copyFrom(0, 0, tone.data(), 96000);
    Signal::installRawSample(h.processor(), sample, 48000.0);

    h.setParam("attack", 1.0f);
    // A long decay keeps the note near full level when it is released after 100 ms, so there is
    // something left to fade.
    h.setParam("decay", 2000.0f);
    h.setParam("sustain", 0.0f);
    h.setParam("release", 200.0f);
    const auto out = h.render(48000, noteAt(60, 100, 0, 4800));

    // Each window holds ten whole cycles of the 1 kHz tone, so its phase doesn't affect the level.
    // They sit just before the note-off, around the middle of the 9600-sample release, and 10 ms
    // past its end.
    const float atRelease = out.getRMSLevel(0, 4800 - 480, 480);
    const float halfway = out.getRMSLevel(0, 4800 + 4800 - 240, 480);
    const float after = out.getRMSLevel(0, 4800 + 9600 + 480, 480);
    ASSERT_GT(atRelease, 0.01f);
    EXPECT_NEAR(halfway / atRelease, 0.5f, 0.05f);
    EXPECT_LT(after, 1e-4f);
}

// Headsets run at 16 kHz and old material at 22.05 kHz: the whole chain stays finite there, in
// silence and with a note, with every effect on.
TEST(Pipeline, LowHostRatesPlayCleanly)
{
    for (const double sr : {8000.0, 16000.0, 22050.0, 24000.0})
    {
        SCOPED_TRACE(sr);
        // The plain harness is used because dryHarness would switch the effects off.
        Harness h(sr, 256);
        const int n = (int)sr;
        // One second is rendered: silence for the first half, the note for a quarter, then its
        // tail.
        const auto out = h.render(n, noteAt(60, 100, n / 2, n / 2 + n / 4));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_TRUE(std::isfinite(out.getSample(c, i))) << "channel " << c << ", sample " << i;
        EXPECT_GT(Signal::peak(out.getReadPointer(0), n / 2, n / 2), 0.01f);
    }
}
