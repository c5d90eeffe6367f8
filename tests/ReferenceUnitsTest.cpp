// Every optimised unit against its implementation before the optimisation (kept in
// tests/reference), on the same noise, sweep and silence, at three rates and three block sizes,
// with its parameters moved part way through so the ramps run too.

#include "dsp/BlockReverb.h"
#include "dsp/CutoffLadder.h"
#include "dsp/FlangerDoubler.h"
#include "dsp/MultibandComp.h"
#include "dsp/Neve1073.h"
#include "dsp/OutputStage.h"
#include "dsp/PixelDelay.h"
#include "dsp/ReverbSettings.h"
#include "dsp/Saturation.h"
#include "dsp/Wobble.h"
#include "reference/FlangerDoubler.h"
#include "reference/MultibandComp.h"
#include "reference/Neve1073.h"
#include "reference/OutputStage.h"
#include "reference/PixelDelay.h"
#include "reference/Saturation.h"
#include "reference/Wobble.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace
{
// A unit driven through its block step; `moved` is false before the parameter change and true
// after it.
struct Runner
{
    // Runners are held and destroyed as std::unique_ptr<Runner>, so deleting one through the base
    // needs this virtual destructor; without it the behaviour is undefined.
    virtual ~Runner() = default;
    // Called once, before the first block. blockSize is the largest block that will follow; the
    // last one of a run may be shorter.
    virtual void prepare(double rate, int blockSize) = 0;
    // Works in place: runUnit copies the input into the block beforehand and reads the unit's
    // output from the same samples afterwards.
    virtual void process(juce::AudioBuffer<float>& block, bool moved) = 0;
};

// Each runner is a template over the unit, so one body drives both implementations and they cannot
// be given different settings.
template <typename Unit>
struct FlangerRunner : Runner
{
    Unit unit;
    void prepare(double rate, int) override { unit.prepare(rate); }
    void process(juce::AudioBuffer<float>& block, bool moved) override
    {
        // Settings is looked up inside the unit, so each implementation fills its own struct. The
        // field names used here must exist in both.
        typename Unit::Settings s;
        s.doubler = moved;
        s.speedHz = moved ? 3.0f : 0.8f;
        s.manualPercent = moved ? 80.0f : 20.0f;
        s.widthPercent = moved ? 30.0f : 90.0f;
        s.regenPercent = moved ? 95.0f : 70.0f;
        s.mixPercent = moved ? 100.0f : 50.0f;
        unit.process(block, s);
    }
};

template <typename Unit>
struct DelayRunner : Runner
{
    Unit unit;
    void prepare(double rate, int) override { unit.prepare(rate); }
    void process(juce::AudioBuffer<float>& block, bool moved) override
    {
        typename Unit::Settings s;
        s.timeMs = moved ? 37.0f : 120.0f;
        s.feedbackPercent = moved ? 95.0f : 60.0f;
        s.mixPercent = moved ? 100.0f : 40.0f;
        unit.process(block, s, 120.0);
    }
};

template <typename Unit>
struct ReverbRunner : Runner
{
    Unit unit;
    void prepare(double rate, int) override { unit.setSampleRate(rate); }
    void process(juce::AudioBuffer<float>& block, bool moved) override
    {
        // Set again on every block, moved or not, so repeated equal values are part of what is
        // compared. Both reverbs have to take what reverbParameters returns.
        unit.setParameters(moved ? reverbParameters(95.0f, 10.0f, 100.0f)
                                 : reverbParameters(60.0f, 50.0f, 20.0f));
        unit.processStereo(block.getWritePointer(0), block.getWritePointer(1), block.getNumSamples());
    }
};

template <typename Unit>
struct WobbleRunner : Runner
{
    Unit unit;
    // Limits the onset to one per run. It is never reset, because each run gets a new runner.
    bool armed = false;
    void prepare(double rate, int) override { unit.prepare(rate); }
    void process(juce::AudioBuffer<float>& block, bool moved) override
    {
        typename Unit::Settings s;
        s.rateHz = moved ? 11.0f : 5.0f;
        s.depthPercent = moved ? 100.0f : 80.0f;
        s.onsetDelayMs = moved ? 40.0f : 0.0f;
        unit.process(block, s, 120.0);
        // A note-on right after the change holds the vibrato off, then lets it back in.
        if (moved && !armed)
        {
            // Comes after process, so the first moved block still runs unarmed and the onset shows
            // from the second one: one sample later in blocks of 1, 512 samples later in blocks of
            // 512.
            unit.armOnset();
            armed = true;
        }
    }
};

template <typename Unit>
struct SaturationRunner : Runner
{
    Unit unit;
    void prepare(double rate, int) override { unit.prepare(rate); }
    void process(juce::AudioBuffer<float>& block, bool moved) override
    {
        if (moved)
            unit.setParams(18.0f, 0.7f, 0.5f);
        else
            unit.setParams(6.0f, -0.4f, 1.0f);
        unit.process(block);
    }
};

template <typename Unit>
struct SmashRunner : Runner
{
    Unit unit;
    void prepare(double rate, int blockSize) override { unit.prepare({rate, (juce::uint32)blockSize, 2}); }
    // Ignores the move: the unit is given no parameters, so it runs from start to end as prepare
    // left it.
    void process(juce::AudioBuffer<float>& block, bool) override { unit.process(block); }
};

template <typename Unit>
struct CutoffRunner : Runner
{
    Unit unit;
    // Kept from prepare because process needs it to work out the cutoff settings; the initial
    // value is overwritten before any block runs.
    double rate = 48000.0;
    void prepare(double newRate, int blockSize) override
    {
        rate = newRate;
        // The cast is needed because braces refuse the narrowing from int to an unsigned type.
        unit.prepare({rate, (juce::uint32)blockSize, 2});
        // The constexpr test drops this call when the unit is CutoffLadder, which therefore needs
        // no setMode. JUCE's filter starts in its 12 dB mode, so without the call the two would
        // have different slopes.
        if constexpr (std::is_same_v<Unit, juce::dsp::LadderFilter<float>>)
            unit.setMode(juce::dsp::LadderFilterMode::LPF24);
    }
    void process(juce::AudioBuffer<float>& block, bool moved) override
    {
        // Both filters get their corner, resonance and drive from this one function, so a
        // difference in the output can come only from the filters themselves.
        const auto s = OutputStage::cutoffSettings(moved ? 20.0f : 100.0f, rate);
        unit.setCutoffFrequencyHz(s.cornerHz);
        unit.setResonance(s.resonance);
        unit.setDrive(s.drive);
        // The AudioBlock only refers to the buffer's samples, so the replacing context writes the
        // result straight back into block.
        juce::dsp::AudioBlock<float> audio(block);
        unit.process(juce::dsp::ProcessContextReplacing<float>(audio));
    }
};

// The ladder at full resonance, where it rings at its corner, and driven so hard that its
// feedback reaches beyond the steady path's segments (it then takes the clamped path).
template <typename Unit, int cornerHz, int movedCornerHz, int drive, int movedDrive>
struct ResonantCutoffRunner : Runner
{
    Unit unit;
    void prepare(double rate, int blockSize) override
    {
        unit.prepare({rate, (juce::uint32)blockSize, 2});
        if constexpr (std::is_same_v<Unit, juce::dsp::LadderFilter<float>>)
            unit.setMode(juce::dsp::LadderFilterMode::LPF24);
    }
    void process(juce::AudioBuffer<float>& block, bool moved) override
    {
        // Corners and drives arrive as int template arguments, since floating-point ones need
        // C++20, and become floats here.
        unit.setCutoffFrequencyHz((float)(moved ? movedCornerHz : cornerHz));
        unit.setResonance(moved ? 0.8f : 1.0f);
        unit.setDrive((float)(moved ? movedDrive : drive));
        juce::dsp::AudioBlock<float> audio(block);
        unit.process(juce::dsp::ProcessContextReplacing<float>(audio));
    }
};
// The aliases fix the four numbers and leave one type parameter, which is the shape unitCase asks
// of a runner. Here the corner moves from 800 to 2500 Hz and the drive from 1 to 6.
template <typename Unit>
using RingingCutoffRunner = ResonantCutoffRunner<Unit, 800, 2500, 1, 6>;
template <typename Unit>
using DrivenCutoffRunner = ResonantCutoffRunner<Unit, 300, 5000, 100, 40>;

template <typename Unit>
struct PreampRunner : Runner
{
    Unit unit;
    // Equal to the setting before the move, so the first blocks use the filters as prepare left
    // them. At the move the step is 0.8 - 0.35 = 0.45, above the 0.001 threshold, and
    // updateFilters runs once; from then on the step is 0.
    float last = 0.35f;
    void prepare(double rate, int blockSize) override { unit.prepare(rate, blockSize); }
    void process(juce::AudioBuffer<float>& block, bool moved) override
    {
        // As the pipeline drives it: new filters when the setting moves, the gains ramped.
        const float p = moved ? 0.8f : 0.35f;
        if (std::abs(p - last) > 0.001f)
            unit.updateFilters(p);
        last = p;
        unit.setTargets(p);
        unit.process(block, block.getNumSamples());
    }
};

template <typename Unit>
struct LimiterRunner : Runner
{
    Unit unit;
    void prepare(double rate, int) override { unit.prepare(rate); }
    void process(juce::AudioBuffer<float>& block, bool moved) override
    {
        // Driven hard, so it limits and clips, then quiet, so it recovers.
        block.applyGain(moved ? 0.3f : 3.0f);
        // Noise of up to 0.5 reaches the limiter at up to 1.5 before the move and 0.15 after. The
        // gain changed only runUnit's copy, so the other implementation still gets the same input.
        unit.process(block.getWritePointer(0), block.getWritePointer(1), block.getNumSamples());
    }
};

struct UnitCase
{
    // Becomes the end of the test's name, so it must be unique in the table and hold only
    // characters GoogleTest allows there.
    const char* name;
    // Factories, not instances: each comparison builds new units and no state carries over. They
    // also keep the case copyable, which a unique_ptr member would prevent.
    std::function<std::unique_ptr<Runner>()> optimised, reference;
    // How far below the reference output's peak the difference must stay, in dB; -inf asks for
    // the same output to the bit.
    double floorDb;
};

// R is the runner template itself, filled once with the new unit and once with the old.
template <template <typename> class R, typename New, typename Old>
UnitCase unitCase(const char* name, double floorDb)
{
    return {name, [] { return std::make_unique<R<New>>(); }, [] { return std::make_unique<R<Old>>(); },
            floorDb};
}

// Tested by equality and never used as a threshold: identical outputs work out at -600 dB, which
// is not below minus infinity, so the decibel check would fail them.
constexpr double exact = -std::numeric_limits<double>::infinity();

// A floor of -80 dB is a ten-thousandth of the peak: with a peak of 0.5 the largest difference
// must stay below 0.00005.
const UnitCase unitCases[] = {
    unitCase<FlangerRunner, FlangerDoubler, reference::FlangerDoubler>("FlangerDoubler", -80.0),
    unitCase<DelayRunner, PixelDelay, reference::PixelDelay>("Delay", -80.0),
    unitCase<ReverbRunner, BlockReverb, juce::Reverb>("Reverb", exact),
    unitCase<WobbleRunner, Wobble, reference::Wobble>("Wobble", -80.0),
    unitCase<SaturationRunner, Saturation, reference::Saturation>("Saturation", -80.0),
    unitCase<SmashRunner, MultibandComp, reference::MultibandComp>("Smash", -80.0),
    unitCase<CutoffRunner, CutoffLadder, juce::dsp::LadderFilter<float>>("Cutoff", -80.0),
    unitCase<RingingCutoffRunner, CutoffLadder, juce::dsp::LadderFilter<float>>("CutoffRinging", -80.0),
    unitCase<DrivenCutoffRunner, CutoffLadder, juce::dsp::LadderFilter<float>>("CutoffDriven", -80.0),
    unitCase<PreampRunner, Neve1073, reference::Neve1073>("Preamp", -80.0),
    unitCase<LimiterRunner, OutputStage::Limiter, reference::OutputStage::Limiter>("Limiter", -80.0),
};

// The trace prints these as numbers, so 0 is noise, 1 the sweep and 2 silence.
enum class Stimulus
{
    noise,
    sweep,
    silence
};

// A fifth of a second of the stimulus: independent noise on each side, or a logarithmic sweep
// from 20 Hz to 0.45 of the rate (the right side a quarter cycle behind).
juce::AudioBuffer<float> stimulus(Stimulus kind, double rate)
{
    // 8820 samples at 44100 Hz, 9600 at 48000 and 19200 at 96000.
    const int n = (int)(0.2 * rate);
    juce::AudioBuffer<float> audio(2, n);
    audio.clear();
    // The fixed seed gives the same noise on every run, so a failure can be repeated.
    juce::Random random(7);
    const double f0 = 20.0, f1 = 0.45 * rate, duration = n / rate;
    const double k = std::log(f1 / f0);
    // For silence the loop ends before its first step and leaves the cleared buffer.
    for (int i = 0; i < n && kind != Stimulus::silence; ++i)
    {
        if (kind == Stimulus::noise)
        {
            audio.setSample(0, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
            audio.setSample(1, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));
            continue;
        }
        const double t = i / rate;
        // The integral of a frequency that grows as f0 * exp(k * t / duration). At 48000 Hz it
        // runs from 20 to 21600 Hz, passing about 657 Hz, their geometric mean, halfway; the end
        // stays below half the rate.
        const double phase =
            2.0 * juce::MathConstants<double>::pi * f0 * duration / k * (std::exp(t / duration * k) - 1.0);
        audio.setSample(0, i, (float)(0.5 * std::sin(phase)));
        audio.setSample(1, i, (float)(0.5 * std::cos(phase)));
    }
    return audio;
}

// Runs the unit over the stimulus in blocks, its parameters moved at 40 %.
juce::AudioBuffer<float> runUnit(Runner& unit, const juce::AudioBuffer<float>& input, double rate,
                                 int blockSize)
{
    // Flushes denormals to zero for this run and restores the mode on return, so both
    // implementations compute under the same floating-point rules.
    juce::ScopedNoDenormals noDenormals;
    unit.prepare(rate, blockSize);
    const int n = input.getNumSamples();
    // Not cleared, which is fine because the blocks cover every sample from 0 to n once.
    juce::AudioBuffer<float> output(2, n);
    juce::AudioBuffer<float> block(2, blockSize);
    for (int start = 0; start < n; start += blockSize)
    {
        const int count = std::min(blockSize, n - start);
        // Shortens the last block without reallocating: 8820 samples in blocks of 512 make 17 full
        // ones and one of 116. The contents are not kept, so the copy below must fill every
        // channel.
        block.setSize(2, count, false, false, true);
        for (int c = 0; c < 2; ++c)
            block.copyFrom(c, 0, input, c, start, count);
        // The move falls on the first block that starts at or after 40 %. For 8820 samples that
        // point is 3528, so it comes at 3528, 3534 or 3584 with blocks of 1, 31 or 512.
        unit.process(block, start >= (int)(0.4 * n));
        for (int c = 0; c < 2; ++c)
            output.copyFrom(c, start, block, c, 0, count);
    }
    return output;
}

// GoogleTest finds this through the namespace of UnitCase and prints the name in place of the
// object's raw bytes.
void PrintTo(const UnitCase& unitCase, std::ostream* os)
{
    *os << unitCase.name;
}

class ReferenceUnits : public ::testing::TestWithParam<UnitCase>
{
};

// Makes 27 comparisons for each unit: three stimuli, three rates, three block sizes.
TEST_P(ReferenceUnits, MatchTodaysOutput)
{
    const auto& unitCase = GetParam();
    for (const auto kind : {Stimulus::noise, Stimulus::sweep, Stimulus::silence})
    {
        for (const double rate : {44100.0, 48000.0, 96000.0})
        {
            const auto input = stimulus(kind, rate);
            for (const int blockSize : {1, 31, 512})
            {
                SCOPED_TRACE(::testing::Message()
                             << "stimulus " << (int)kind << ", " << rate << " Hz, blocks of " << blockSize);
                auto optimised = unitCase.optimised();
                auto reference = unitCase.reference();
                const auto got = runUnit(*optimised, input, rate, blockSize);
                const auto expected = runUnit(*reference, input, rate, blockSize);

                float peak = 0.0f, difference = 0.0f;
                for (int c = 0; c < 2; ++c)
                {
                    for (int i = 0; i < got.getNumSamples(); ++i)
                    {
                        // Checked before the maximum is taken because std::max(difference, NaN)
                        // returns difference, so a NaN would otherwise go unnoticed.
                        ASSERT_TRUE(std::isfinite(got.getSample(c, i))) << "channel " << c << " sample " << i;
                        peak = std::max(peak, std::abs(expected.getSample(c, i)));
                        difference =
                            std::max(difference, std::abs(got.getSample(c, i) - expected.getSample(c, i)));
                    }
                }

                // Silence in may still give a constant out (the Saturation's curve leaves a trace
                // of offset); the same nothing, or the same trace, must come out.
                if (peak == 0.0f || unitCase.floorDb == exact)
                {
                    // Also keeps a zero peak out of the division below.
                    EXPECT_EQ(difference, 0.0f) << "peak " << peak;
                    continue;
                }
                // Noise and sweep must give an audible reference, or the ratio would say little.
                // Silence is exempt, since its trace may be far smaller.
                if (kind != Stimulus::silence)
                    ASSERT_GT(peak, 0.01f);
                // The lower bound keeps log10 away from zero: equal outputs give -600 dB and pass.
                EXPECT_LT(20.0 * std::log10(std::max(1e-30, (double)difference / peak)), unitCase.floorDb)
                    << "peak " << peak << ", difference " << difference;
            }
        }
    }
}

// The last argument names each test after its case, as in
// Units/ReferenceUnits.MatchTodaysOutput/Delay, instead of by its index.
INSTANTIATE_TEST_SUITE_P(Units, ReferenceUnits, ::testing::ValuesIn(unitCases),
                         [](const ::testing::TestParamInfo<UnitCase>& info)
                         { return std::string(info.param.name); });
} // namespace
