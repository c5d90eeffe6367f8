// The voice engine: MIDI handling, voice allocation and sample playback. Audio thread only.

#include "PluginProcessor.h"
#include "VoiceRender.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Turns MIDI messages into changes on a set of voice slots, then adds the sounding slots into the
// output buffer. A note-on picks a slot and rewrites it; if that slot is still sounding, its state
// is first copied elsewhere to fade out, so the copy must come before the rewrite. Rendering holds
// the sample lock, restarts voices if a new sample has arrived, and gathers pitch, loop and buffer
// pointers into one description shared by each voice. Preset and program changes are only recorded
// here and handed on through an async update.
juce::ADSR::Parameters TromboxelAudioProcessor::currentEnvelopeParameters() const noexcept
{
    // The envelope takes seconds and a 0 to 1 sustain level: 250 ms becomes 0.25, 70 percent
    // becomes 0.7.
    return {valueOf(params.attack) / 1000.0f, valueOf(params.decay) / 1000.0f,
            valueOf(params.sustain) / 100.0f, valueOf(params.release) / 1000.0f};
}

void TromboxelAudioProcessor::handleMidiEvent(const juce::MidiMessage& message)
{
    const auto* data = message.getRawData();
    if (message.getRawDataSize() < 1)
        return;

    // Dropping the low four bits ignores the MIDI channel, so all channels play the same voices.
    const int status = data[0] & 0xf0;
    const int data1 = message.getRawDataSize() > 1 ? data[1] & 0x7f : 0;
    const int data2 = message.getRawDataSize() > 2 ? data[2] & 0x7f : 0;

    switch (status)
    {
        case 0xb0:
            switch (data1)
            {
                case 0:
                    bankMsb = data2;
                    break;
                case 32:
                    bankLsb = data2;
                    break;
                case 116:
                    if (data2 >= 64)
                    {
                        // Steps add up until they are collected, so two quick presses are not
                        // merged into one.
                        pendingPresetStep.fetch_add(1);
                        triggerAsyncUpdate();
                    }
                    break;
                case 117:
                    if (data2 >= 64)
                    {
                        pendingPresetStep.fetch_sub(1);
                        triggerAsyncUpdate();
                    }
                    break;
                case 120:
                case 123:
                    // Release rather than cut, so "all notes off" never clicks.
                    for (int v = 0; v < numVoiceSlots; ++v)
                        if (auto& voice = voiceSlot(v); voice.envelope.isActive())
                            voice.envelope.noteOff();
                    break;
                default:
                    break;
            }
            break;

        case 0xc0:
            // Bank and program packed into one number, 7 bits each: MSB 1, LSB 2, program 5 gives
            // 16384 + 256 + 5 = 16645. The bank bytes persist, so a later program change without a
            // bank select reuses them.
            pendingProgram.store(bankMsb * 16384 + bankLsb * 128 + data1);
            triggerAsyncUpdate();
            break;

        case 0xe0:
            // The 14-bit wheel value centres on 8192: 0 gives -2 semitones, 8192 gives 0, and
            // 16383 just under +2.
            pitchWheelSemitones = (float)((data2 * 128 + data1) - 8192) / 8192.0f * 2.0f;
            break;

        case 0x90:
            if (data2 > 0)
            {
                startNote(data1, data2);
                break;
            }
            // A note-on with velocity 0 is a note-off.
            [[fallthrough]];

        case 0x80:
            for (auto& voice : voices)
                if (voice.active && voice.midiNote == data1 && voice.envelope.isActive())
                    voice.envelope.noteOff();
            break;

        default:
            break;
    }
}

void TromboxelAudioProcessor::startNote(int note, int velocity)
{
    const bool monoMode = isOn(params.mono);
    const float glideMs = valueOf(params.glide);
    const auto envelopeParameters = currentEnvelopeParameters();
    // Squared, so velocity 64 gives a gain of about 0.25 rather than 0.5.
    const float velocityGain = isOn(params.velOn) ? juce::square((float)velocity / 127.0f) : 1.0f;

    wobble.armOnset();

    SamplerVoiceState* chosen = nullptr;
    float startPitch = (float)note;

    if (monoMode)
    {
        chosen = &voices[0];
        if (chosen->active && chosen->envelope.isActive())
        {
            // Glide starts from wherever the old pitch had got to, even mid-glide or in its
            // release. A mono note after silence, and every poly note, starts on its own pitch.
            if (glideMs > 1.0f)
                startPitch = chosen->currentNote;
            moveToFadeSlot(*chosen);
        }
    }
    else
    {
        chosen = findReusableVoice(0);
        if (chosen == nullptr)
        {
            chosen = &voices[0];
            moveToFadeSlot(*chosen);
        }
    }

    auto& voice = *chosen;
    voice.position = (double)sampleStart;
    voice.fadeGain = 1.0f;
    voice.fadeStep = 0.0f;
    voice.currentNote = startPitch;
    voice.targetNote = (float)note;
    voice.velocityGain = velocityGain;
    voice.midiNote = note;
    voice.envelope.reset();
    voice.envelope.setParameters(envelopeParameters);
    voice.envelope.noteOn();
    voice.active = true;
}

SamplerVoiceState* TromboxelAudioProcessor::findReusableVoice(size_t first)
{
    // The first free slot; else the fading copy closest to silence; else none.
    for (size_t i = first; i < voices.size(); ++i)
        if (!voices[i].active)
            return &voices[i];

    SamplerVoiceState* quietest = nullptr;
    for (size_t i = first; i < voices.size(); ++i)
        if (voices[i].isFading() && (quietest == nullptr || voices[i].fadeGain < quietest->fadeGain))
            quietest = &voices[i];
    return quietest;
}

void TromboxelAudioProcessor::moveToFadeSlot(SamplerVoiceState& voice)
{
    // Slot 0 is never a target: it is the voice that plays in mono mode. With every voice
    // sounding and none fading (a poly takeover), a takeover fade slot holds the copy: a free one,
    // else the one closest to silence.
    auto* target = findReusableVoice(1);
    if (target == nullptr)
    {
        for (auto& spare : takeoverFades)
        {
            if (!spare.active)
            {
                target = &spare;
                break;
            }
            if (target == nullptr || spare.fadeGain < target->fadeGain)
                target = &spare;
        }
    }
    if (target == nullptr || target == &voice)
        return;

    *target = voice;
    // The copy keeps the old read position and envelope, so the sound continues unbroken while it
    // fades. Note-offs carry 0 to 127 and so never match -1.
    target->midiNote = -1;
    // A 4 ms fade from full gain: at 48000 Hz the step is 1/192, reaching zero after 192 samples.
    target->fadeStep = 1.0f / (float)(0.004 * hostSampleRate);
}

void TromboxelAudioProcessor::renderVoices(juce::AudioBuffer<float>& out, int startSample, int numSamples,
                                           VoiceRenderer renderer)
{
    // Held until the last voice is rendered, because the read pointers taken below would dangle if
    // an install swapped the buffers meanwhile.
    const juce::ScopedLock lock(sampleLock);

    // A sample installed since the block began.
    if (voicesNeedRestart.exchange(false))
        restartVoicesOnNewSample();

    const int sourceLength = sampleBuffer.getNumSamples();
    if (sourceLength == 0 || sampleBuffer.getNumChannels() == 0)
        return;

    const float glideMs = valueOf(params.glide);
    // The share of the remaining distance covered per sample. At 100 ms and 48000 Hz, about 63
    // percent of the interval is covered after 4800 samples; at 1 ms or less the pitch jumps at
    // once.
    const float glideCoef =
        glideMs <= 1.0f ? 1.0f : 1.0f - std::exp(-1.0f / (glideMs * 0.001f * (float)hostSampleRate));

    const float tune = valueOf(params.tune);
    const float bendEnd = valueOf(params.pbend) + pitchWheelSemitones;
    const float bendStart = lastBend;
    lastBend = bendEnd;
    // Ramps the bend from where the last call ended, so a wheel move makes no pitch step: 0 to 2
    // semitones over 64 samples is 0.03125 per sample. The division needs numSamples above zero.
    const float bendSlope = (bendEnd - bendStart) / (float)numSamples;

    // The sample plays up to the loop's start, so that must lie inside it.
    const bool loopMode = isOn(params.infLoop) && loopLength > 0 && loopBuffer.getNumChannels() > 0 &&
                          loopBuffer.getNumSamples() > loopLength && loopStart >= 0 &&
                          loopStart < sourceLength;

    VoiceSource source;
    source.sampleL = sampleBuffer.getReadPointer(0);
    source.sampleR = sampleBuffer.getReadPointer(sampleBuffer.getNumChannels() > 1 ? 1 : 0);
    source.sourceLength = sourceLength;
    source.loopMode = loopMode;
    source.loopL = loopMode ? loopBuffer.getReadPointer(0) : nullptr;
    source.loopR = loopMode ? loopBuffer.getReadPointer(loopBuffer.getNumChannels() > 1 ? 1 : 0) : nullptr;
    source.loopStart = loopStart;
    source.loopLength = loopLength;
    source.ratio = sampleRateOfSample / hostSampleRate;
    source.glideCoef = glideCoef;
    // With rootOffset 0, note 60 plays the sample at its recorded pitch; a rootOffset of 12 raises
    // everything an octave.
    source.pitchOffset = (float)(rootOffset - 60) + tune + bendStart;
    source.bendSlope = bendSlope;

    float* outL = out.getWritePointer(0, startSample);
    float* outR = out.getWritePointer(1, startSample);
    for (int v = 0; v < numVoiceSlots; ++v)
        if (auto& voice = voiceSlot(v); voice.active)
            renderer(voice, source, outL, outR, numSamples);
}
