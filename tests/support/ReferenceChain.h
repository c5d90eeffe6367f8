/*
 * Turns a block of MIDI into stereo audio: voices, level balance, six effect slots, cutoff filter,
 * preamp and limiter, in that order. The unit types come from a template argument, so one body of
 * code serves both sets. Chain borrows the processor's voices, keyboard state and parameters by
 * reference, while its own units, slot gains and level gain carry over from block to block, so
 * blocks must be processed in sequence. Within process, runSlots decides which effects run and
 * fades them, and runUnit works in place on the shared voiceBuffer.
 */
#pragma once

// The block pipeline copied out of the processor, wired with the instrument's units or with today's
// (kept in tests/reference, and the framework's reverb and ladder filter) and today's voice
// renderer: the tests compare the two on the factory presets, the benchmarks time them.

#include "PluginProcessor.h"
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
#include "reference/Voices.h"
#include "reference/Wobble.h"

#include <array>
#include <cmath>
#include <type_traits>

namespace referencechain
{
// The units of the chain: today's, and the instrument's own (with which the copy of the pipeline
// below must give the instrument's output to the bit, which shows the copy is faithful).
struct TodaysUnits
{
    using Flanger = reference::FlangerDoubler;
    using Delay = reference::PixelDelay;
    using Reverb = juce::Reverb;
    using Wobble = reference::Wobble;
    using Saturation = reference::Saturation;
    using Smash = reference::MultibandComp;
    using Cutoff = juce::dsp::LadderFilter<float>;
    using Preamp = reference::Neve1073;
    using Limiter = reference::OutputStage::Limiter;
    static constexpr TromboxelAudioProcessor::VoiceRenderer voiceRenderer = &reference::renderVoice;
    static bool silenceNonFinite(float* const* channels, int numChannels, int numSamples) noexcept
    {
        return reference::OutputStage::silenceNonFinite(channels, numChannels, numSamples);
    }

    // The level balance as the pipeline ran it, sample by sample.
    static float balance(float* left, float* right, int n, float gain, float target, float down, float up)
    {
        for (int i = 0; i < n; ++i)
        {
            // The gain moves before it is applied, so even the first sample gets an adjusted
            // value: from 1.0 towards 0.5 with down = 0.1, it is scaled by 0.95.
            gain += (target - gain) * (gain > target ? down : up);
            left[i] *= gain;
            right[i] *= gain;
        }
        return gain;
    }
};

// Offers the same member names as TodaysUnits, which is what lets Chain compile with either. The
// leading :: on Wobble and Saturation reaches the global classes, since the aliases have the same
// names.
struct InstrumentUnits
{
    using Flanger = FlangerDoubler;
    using Delay = PixelDelay;
    using Reverb = BlockReverb;
    using Wobble = ::Wobble;
    using Saturation = ::Saturation;
    using Smash = MultibandComp;
    using Cutoff = CutoffLadder;
    using Preamp = Neve1073;
    using Limiter = OutputStage::Limiter;
    static constexpr TromboxelAudioProcessor::VoiceRenderer voiceRenderer = &renderVoice;
    static bool silenceNonFinite(float* const* channels, int numChannels, int numSamples) noexcept
    {
        return OutputStage::silenceNonFinite(channels, numChannels, numSamples);
    }

    static float balance(float* left, float* right, int n, float gain, float target, float down, float up)
    {
        // The rate is chosen once for the whole block. A step that covers a fraction of the
        // remaining distance does not cross the target, so the choice made sample by sample in
        // TodaysUnits comes out the same.
        return OutputStage::approach(left, right, n, gain, target, gain > target ? down : up);
    }
};

// The block pipeline with the given units and voice renderer, driving a processor only for its
// voices and parameters (the meters and the host's tempo are left out).
template <typename Units>
class Chain
{
public:
    // Keeps a reference to the processor, which must outlive the chain. The parameters must
    // already hold their starting values, because the slot gains are set from them here.
    Chain(TromboxelAudioProcessor& processor, double sampleRate, int maximumBlockSize)
        : p(processor)
        , rate(sampleRate)
        , blockSize(maximumBlockSize)
    {
        voiceBuffer.setSize(2, blockSize);
        dryBuffer.setSize(2, blockSize);
        for (size_t k = 0; k < slotGain.size(); ++k)
        {
            // A slot that is on starts at full gain, with no fade in. One that is off starts at
            // zero and is marked for a reset before its first use.
            const bool on = value(slotPower[k]) > 0.5f;
            // The ramp length is counted in samples: 30 ms at 48000 Hz is 1440 steps.
            slotGain[k].reset((int)std::floor(0.03 * rate));
            slotGain[k].setCurrentAndTargetValue(on ? 1.0f : 0.0f);
            needsReset[k] = !on;
        }
        flanger.prepare(rate);
        delay.prepare(rate);
        reverb.setSampleRate(rate);
        wobble.prepare(rate);
        saturation.prepare(rate);
        smash.prepare({rate, (juce::uint32)blockSize, 2});
        cutoff.prepare({rate, (juce::uint32)blockSize, 2});
        // The test is made at compile time, so a cutoff type without setMode still compiles. The
        // framework's ladder needs the call to run as a 24 dB per octave low pass.
        if constexpr (std::is_same_v<typename Units::Cutoff, juce::dsp::LadderFilter<float>>)
            cutoff.setMode(juce::dsp::LadderFilterMode::LPF24);
        preamp.prepare(rate, blockSize);
        limiter.prepare(rate);
    }

    void process(juce::AudioBuffer<float>& out, juce::MidiBuffer& midi)
    {
        juce::ScopedNoDenormals noDenormals;
        const int n = out.getNumSamples();
        // Adds notes played on the on-screen keyboard to the buffer, so it has to come before the
        // loop that reads the events.
        p.keyboardState.processNextMidiBuffer(midi, 0, n, true);

        // ADSR takes seconds and a sustain level from 0 to 1, while the parameters are in
        // milliseconds and percent: an attack of 250 becomes 0.25.
        const juce::ADSR::Parameters envelope{value("attack") / 1000.0f, value("decay") / 1000.0f,
                                              value("sustain") / 100.0f, value("release") / 1000.0f};
        for (auto* set : {p.voices.data(), p.takeoverFades.data()})
        {
            const size_t count = set == p.voices.data() ? p.voices.size() : p.takeoverFades.size();
            for (size_t v = 0; v < count; ++v)
                if (set[v].active)
                    set[v].envelope.setParameters(envelope);
        }

        // Storage is reused when it is large enough, so samples of the previous block may still be
        // there until the clear.
        voiceBuffer.setSize(2, n, false, false, true);
        voiceBuffer.clear();
        int rendered = 0;
        for (const auto metadata : midi)
        {
            // Rendering stops at each event so that notes change on their exact sample. With n =
            // 512 and events at 100 and 300, the stretches are 0-100, 100-300 and 300-512.
            // Positions outside the block are clamped, and a second event at the same position
            // renders nothing in between.
            const int position = juce::jlimit(0, n, metadata.samplePosition);
            if (position > rendered)
            {
                p.renderVoices(voiceBuffer, rendered, position - rendered, Units::voiceRenderer);
                rendered = position;
            }
            const auto message = metadata.getMessage();
            if (message.isNoteOn())
                wobble.armOnset();
            p.handleMidiEvent(message);
        }
        if (rendered < n)
            p.renderVoices(voiceBuffer, rendered, n - rendered, Units::voiceRenderer);

        // Counted after the block's events are handled, and without the takeover fades, so one
        // target holds for the whole block.
        int sounding = 0;
        for (const auto& voice : p.voices)
            if (voice.active && voice.midiNote >= 0)
                ++sounding;
        // Four sounding voices give a target of 0.5. With none, jmax avoids a division by zero and
        // the target is 1.
        const float polyTarget = 1.0f / std::sqrt((float)juce::jmax(sounding, 1));
        // Smoothing coefficients for time constants of 10 ms down and 150 ms up: level is cut
        // quickly when notes are added and restored slowly when they end.
        const float polyDown = 1.0f - std::exp(-1.0f / (float)(0.01 * rate));
        const float polyUp = 1.0f - std::exp(-1.0f / (float)(0.15 * rate));
        polyGain = Units::balance(voiceBuffer.getWritePointer(0), voiceBuffer.getWritePointer(1), n, polyGain,
                                  polyTarget, polyDown, polyUp);

        runSlots(n);

        const auto settings = OutputStage::cutoffSettings(value("cutoff"), rate);
        cutoff.setCutoffFrequencyHz(settings.cornerHz);
        cutoff.setResonance(settings.resonance);
        cutoff.setDrive(settings.drive);
        // Has to run before the filter, whose feedback state would hold on to a NaN. When bad
        // samples are reported, the state is cleared too.
        if (Units::silenceNonFinite(voiceBuffer.getArrayOfWritePointers(), 2, n))
            cutoff.reset();
        juce::dsp::AudioBlock<float> block(voiceBuffer.getArrayOfWritePointers(), 2, (size_t)n);
        cutoff.process(juce::dsp::ProcessContextReplacing<float>(block));

        const float amount = value("master") / 100.0f;
        // The filters are recalculated only when the amount has moved since the previous block;
        // the targets below are set every time.
        if (std::abs(amount - lastPreamp) > 0.001f)
            preamp.updateFilters(amount);
        lastPreamp = amount;
        preamp.setTargets(amount);
        preamp.process(voiceBuffer, n);
        limiter.process(voiceBuffer.getWritePointer(0), voiceBuffer.getWritePointer(1), n);

        // A mono output gets the left channel alone, and channels past the second repeat the right
        // one.
        for (int c = 0; c < out.getNumChannels(); ++c)
            out.copyFrom(c, 0, voiceBuffer, juce::jmin(c, 1), 0, n);
    }

private:
    // The value is in the parameter's own units, where normalised gives 0 to 1. The id must exist,
    // as the pointer is not checked.
    float value(const char* id) const { return p.parameters.getRawParameterValue(id)->load(); }
    float normalised(const char* id) const { return p.parameters.getParameter(id)->getValue(); }

    // Each slot is in one of three states: settled off and skipped, settled on and run fully wet,
    // or fading, when the unit still runs and is mixed with its input.
    void runSlots(int n)
    {
        const bool allOn = value("allFx") > 0.5f;
        for (size_t k = 0; k < slotGain.size(); ++k)
        {
            auto& gain = slotGain[k];
            const bool on = allOn && value(slotPower[k]) > 0.5f;
            gain.setTargetValue(on ? 1.0f : 0.0f);
            // Clears what the unit held from before it was switched off. A slot turned on again in
            // mid-fade is not reset, because the mark is set only once the fade has ended.
            if (on && needsReset[k])
            {
                resetUnit(k);
                needsReset[k] = false;
            }
            if (!on && !gain.isSmoothing() && gain.getCurrentValue() < 0.001f)
            {
                needsReset[k] = true;
                continue;
            }
            if (!gain.isSmoothing())
            {
                runUnit(k, n);
                continue;
            }
            // The units overwrite voiceBuffer, so the dry signal must be saved first.
            dryBuffer.makeCopyOf(voiceBuffer, true);
            runUnit(k, n);
            for (int i = 0; i < n; ++i)
            {
                // Taken once per frame, outside the channel loop: both channels share the gain,
                // and the ramp keeps its length. At g = 0.25 the result is a quarter wet and three
                // quarters dry.
                const float g = gain.getNextValue();
                for (int c = 0; c < 2; ++c)
                    voiceBuffer.getWritePointer(c)[i] =
                        voiceBuffer.getSample(c, i) * g + dryBuffer.getSample(c, i) * (1.0f - g);
            }
        }
    }

    void resetUnit(size_t k)
    {
        switch (k)
        {
            case 0:
                flanger.reset();
                break;
            case 1:
                delay.reset();
                break;
            case 2:
                reverb.reset();
                break;
            case 3:
                wobble.reset();
                break;
            case 4:
                saturation.reset();
                break;
            default:
                smash.reset();
                break;
        }
    }

    void runUnit(size_t k, int n)
    {
        // A fixed tempo stands in for the host's in the delay and the wobble.
        const double bpm = 120.0;
        switch (k)
        {
            case 0:
            {
                typename Units::Flanger::Settings s;
                s.doubler = value("fdMode") > 0.5f;
                s.speedHz = value("fdSpeed");
                s.manualPercent = value("fdManual");
                s.widthPercent = value("fdWidth");
                s.regenPercent = value("fdRegen");
                s.mixPercent = value("fdMix");
                flanger.process(voiceBuffer, s);
                break;
            }
            case 1:
            {
                typename Units::Delay::Settings s;
                s.timeMs = value("dlTime");
                s.timeNormalised = normalised("dlTime");
                s.sync = value("dlSync") > 0.5f;
                s.feedbackPercent = value("dlFb");
                s.mixPercent = value("dlMix");
                delay.process(voiceBuffer, s, bpm);
                break;
            }
            case 2:
                reverb.setParameters(reverbParameters(value("rvSize"), value("rvDamp"), value("rvMix")));
                reverb.processStereo(voiceBuffer.getWritePointer(0), voiceBuffer.getWritePointer(1), n);
                // Checks the reverb's output, so it must follow processStereo.
                resetReverbIfNonFinite(reverb, voiceBuffer.getReadPointer(0), voiceBuffer.getReadPointer(1),
                                       n);
                break;
            case 3:
            {
                typename Units::Wobble::Settings s;
                s.rateHz = value("wbRate");
                s.rateNormalised = normalised("wbRate");
                s.sync = value("wbSync") > 0.5f;
                s.depthPercent = value("wbDepth");
                s.onsetDelayMs = value("wbShape");
                wobble.process(voiceBuffer, s, bpm);
                break;
            }
            case 4:
                // Tone and mix go from percent to a fraction, 50 becoming 0.5; drive is passed
                // unscaled.
                saturation.setParams(value("stDrive"), value("stTone") * 0.01f, value("stMix") * 0.01f);
                saturation.process(voiceBuffer);
                break;
            default:
                smash.process(voiceBuffer);
                break;
        }
    }

    TromboxelAudioProcessor& p;
    double rate;
    int blockSize;
    // The order is the processing order, and the index is shared by slotGain, needsReset and the
    // switches in resetUnit and runUnit: change them together.
    static constexpr const char* slotPower[6] = {"fdPower", "dlPower", "rvPower",
                                                 "wbPower", "stPower", "mbOn"};
    juce::AudioBuffer<float> voiceBuffer, dryBuffer;
    std::array<juce::SmoothedValue<float>, 6> slotGain;
    std::array<bool, 6> needsReset{};
    float polyGain = 1.0f, lastPreamp = 0.35f;
    typename Units::Flanger flanger;
    typename Units::Delay delay;
    typename Units::Reverb reverb;
    typename Units::Wobble wobble;
    typename Units::Saturation saturation;
    typename Units::Smash smash;
    typename Units::Cutoff cutoff;
    typename Units::Preamp preamp;
    typename Units::Limiter limiter;
};

} // namespace referencechain
