// The audio callback: voices, level balance, effect slots, Cutoff, Preamp, limiter and meters.

#include "PluginProcessor.h"

#include "dsp/ReverbSettings.h"

#include <cmath>

void TromboxelAudioProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    juce::ScopedNoDenormals noDenormals;
    processedBlocks.fetch_add(1, std::memory_order_relaxed);
    const int numSamples = buffer.getNumSamples();
    const double bpm = OutputStage::tempoFrom(getPlayHead());

    keyboardState.processNextMidiBuffer(midiMessages, 0, numSamples, true);

    // A sample installed since the last block restarts the held notes before any event of this
    // block is handled: a note-off at its first sample must end the restarted note, not be undone.
    if (voicesNeedRestart.load())
    {
        const juce::ScopedLock lock(sampleLock);
        if (voicesNeedRestart.exchange(false))
            restartVoicesOnNewSample();
    }

    const auto envelopeParameters = currentEnvelopeParameters();
    for (int v = 0; v < numVoiceSlots; ++v)
        if (auto& voice = voiceSlot(v); voice.active)
            voice.envelope.setParameters(envelopeParameters);

    voiceBuffer.setSize(2, numSamples, false, false, true);
    voiceBuffer.clear();

    // Render up to each event, so notes start and stop on their exact sample.
    int rendered = 0;
    for (const auto metadata : midiMessages)
    {
        const int position = juce::jlimit(0, numSamples, metadata.samplePosition);
        if (position > rendered)
        {
            renderVoices(voiceBuffer, rendered, position - rendered);
            rendered = position;
        }
        handleMidiEvent(metadata.getMessage());
    }
    if (rendered < numSamples)
        renderVoices(voiceBuffer, rendered, numSamples - rendered);

    // Keep the mix level steady as notes pile up: 10 ms down, 150 ms back up.
    int sounding = 0;
    for (const auto& voice : voices)
        if (voice.active && voice.midiNote >= 0)
            ++sounding;

    const float polyTarget = 1.0f / std::sqrt((float)juce::jmax(sounding, 1));
    const float polyDown = 1.0f - std::exp(-1.0f / (float)(0.01 * hostSampleRate));
    const float polyUp = 1.0f - std::exp(-1.0f / (float)(0.15 * hostSampleRate));
    // The gain approaches its target from one side without ever passing it, so the direction, and
    // with it the time constant, holds for the block.
    polyGain =
        OutputStage::approach(voiceBuffer.getWritePointer(0), voiceBuffer.getWritePointer(1), numSamples,
                              polyGain, polyTarget, polyGain > polyTarget ? polyDown : polyUp);

    runSlots(numSamples, bpm);
    applyCutoff(numSamples);
    applyPreamp(numSamples);
    limiter.process(voiceBuffer.getWritePointer(0), voiceBuffer.getWritePointer(1), numSamples);

    outputPeakLeft.store(voiceBuffer.getMagnitude(0, 0, numSamples));
    outputPeakRight.store(voiceBuffer.getMagnitude(1, 0, numSamples));

    // Mono hosts hear the left side; any further channel gets the right side.
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom(c, 0, voiceBuffer, juce::jmin(c, 1), 0, numSamples);
}

void TromboxelAudioProcessor::runSlots(int numSamples, double bpm)
{
    const bool allOn = isOn(params.allFx);

    for (size_t k = 0; k < numSlots; ++k)
    {
        auto& gain = slotGain[k];
        const bool on = allOn && isOn(params.slotPower[k]);
        gain.setTargetValue(on ? 1.0f : 0.0f);

        if (on && slotNeedsReset[k])
        {
            resetSlotUnit((int)k);
            slotNeedsReset[k] = false;
        }

        if (!on && !gain.isSmoothing() && gain.getCurrentValue() < 0.001f)
        {
            // Fully off: costs nothing, and starts from a cleared unit when it comes back.
            slotNeedsReset[k] = true;
            continue;
        }

        if (gain.isSmoothing())
        {
            dryBuffer.setSize(2, numSamples, false, false, true);
            dryBuffer.copyFrom(0, 0, voiceBuffer, 0, 0, numSamples);
            dryBuffer.copyFrom(1, 0, voiceBuffer, 1, 0, numSamples);

            runSlotUnit((int)k, numSamples, bpm);

            auto* wetL = voiceBuffer.getWritePointer(0);
            auto* wetR = voiceBuffer.getWritePointer(1);
            const auto* dryL = dryBuffer.getReadPointer(0);
            const auto* dryR = dryBuffer.getReadPointer(1);
            for (int i = 0; i < numSamples; ++i)
            {
                const float g = gain.getNextValue();
                wetL[i] = wetL[i] * g + dryL[i] * (1.0f - g);
                wetR[i] = wetR[i] * g + dryR[i] * (1.0f - g);
            }
        }
        else
        {
            runSlotUnit((int)k, numSamples, bpm);
        }
    }
}

void TromboxelAudioProcessor::resetSlotUnit(int slot)
{
    switch (slot)
    {
        case 0:
            flangerDoubler.reset();
            break;
        case 1:
            pixelDelay.reset();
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
        case 5:
            multibandComp.reset();
            break;
        default:
            break;
    }
}

void TromboxelAudioProcessor::runSlotUnit(int slot, int numSamples, double bpm)
{
    ++slotRunCount[(size_t)slot];

    switch (slot)
    {
        case 0:
        {
            FlangerDoubler::Settings s;
            s.doubler = isOn(params.fdMode);
            s.speedHz = valueOf(params.fdSpeed);
            s.manualPercent = valueOf(params.fdManual);
            s.widthPercent = valueOf(params.fdWidth);
            s.regenPercent = valueOf(params.fdRegen);
            s.mixPercent = valueOf(params.fdMix);
            flangerDoubler.process(voiceBuffer, s);
            break;
        }
        case 1:
        {
            PixelDelay::Settings s;
            s.timeMs = valueOf(params.dlTime);
            s.timeNormalised = normalisedOf(*params.dlTimeParam);
            s.sync = isOn(params.dlSync);
            s.feedbackPercent = valueOf(params.dlFb);
            s.mixPercent = valueOf(params.dlMix);
            pixelDelay.process(voiceBuffer, s, bpm);
            break;
        }
        case 2:
        {
            reverb.setParameters(
                reverbParameters(valueOf(params.rvSize), valueOf(params.rvDamp), valueOf(params.rvMix)));
            auto* left = voiceBuffer.getWritePointer(0);
            auto* right = voiceBuffer.getWritePointer(1);
            reverb.processStereo(left, right, numSamples);
            // A non-finite sample would circulate in the tail for ever; start it afresh instead.
            resetReverbIfNonFinite(reverb, left, right, numSamples);
            break;
        }
        case 3:
        {
            Wobble::Settings s;
            s.rateHz = valueOf(params.wbRate);
            s.rateNormalised = normalisedOf(*params.wbRateParam);
            s.sync = isOn(params.wbSync);
            s.depthPercent = valueOf(params.wbDepth);
            s.onsetDelayMs = valueOf(params.wbShape);
            wobble.process(voiceBuffer, s, bpm);
            break;
        }
        case 4:
            saturation.setParams(valueOf(params.stDrive), valueOf(params.stTone) * 0.01f,
                                 valueOf(params.stMix) * 0.01f);
            saturation.process(voiceBuffer);
            break;
        case 5:
            multibandComp.process(voiceBuffer);
            break;
        default:
            break;
    }
}

void TromboxelAudioProcessor::applyCutoff(int numSamples)
{
    const auto settings = OutputStage::cutoffSettings(valueOf(params.cutoff), hostSampleRate);
    cutoffFilter.setCutoffFrequencyHz(settings.cornerHz);
    cutoffFilter.setResonance(settings.resonance);
    cutoffFilter.setDrive(settings.drive);

    // A sample that is not a number is heard as silence, and whatever the ladder held before it
    // is let go with it.
    if (OutputStage::silenceNonFinite(voiceBuffer.getArrayOfWritePointers(), 2, numSamples))
        cutoffFilter.reset();

    cutoffFilter.process(voiceBuffer.getWritePointer(0), voiceBuffer.getWritePointer(1), numSamples);

    // The ladder feeds back into itself: a state overflowing to infinity would stay non-finite
    // for good. Such a state shows in the block's last sample.
    if (numSamples > 0 && !(std::isfinite(voiceBuffer.getSample(0, numSamples - 1)) &&
                            std::isfinite(voiceBuffer.getSample(1, numSamples - 1))))
        cutoffFilter.reset();
}

void TromboxelAudioProcessor::applyPreamp(int numSamples)
{
    const float p = valueOf(params.master) / 100.0f;
    if (std::abs(p - lastPreampValue) > 0.001f)
        preamp.updateFilters(p);
    lastPreampValue = p;

    preamp.setTargets(p);
    preamp.process(voiceBuffer, numSamples);
}
