// The sample engine's processor side: installing a decoded sample while the audio thread plays.

#include "PluginProcessor.h"

#include "dsp/InfiniteLoop.h"
#include "dsp/PitchEstimator.h"
#include "dsp/SampleAnalysis.h"
#include "dsp/SampleDecoder.h"
#include "state/SampleCodec.h"

void TromboxelAudioProcessor::normalizeSample(juce::AudioBuffer<float>& buffer, double sampleRate)
{
    SampleAnalysis::normalize(buffer, sampleRate);
}

float TromboxelAudioProcessor::estimatePitch(const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    return PitchEstimator::estimate(buffer, sampleRate);
}

void TromboxelAudioProcessor::buildInfiniteLoop(const juce::AudioBuffer<float>& source, double sampleRate,
                                                float pitchHz, juce::AudioBuffer<float>& loop, int& outStart,
                                                int& outLength)
{
    InfiniteLoop::build(source, sampleRate, pitchHz, loop, outStart, outLength);
}

void TromboxelAudioProcessor::restartVoicesOnNewSample() noexcept
{
    for (int v = 0; v < numVoiceSlots; ++v)
    {
        auto& voice = voiceSlot(v);
        if (!voice.active)
            continue;

        // A fade-out copy belongs to the old sound: it stops at once.
        if (voice.midiNote < 0)
        {
            voice.active = false;
            continue;
        }

        voice.position = (double)sampleStart;
        voice.fadeGain = 1.0f;
        voice.fadeStep = 0.0f;

        // A key already let go stays let go: its release carries on with the new sound. Only a
        // held note starts its envelope again.
        if (voice.envelope.getState() == VoiceEnvelope::State::release)
            continue;

        voice.envelope.reset();
        voice.envelope.noteOn();
    }
}

void TromboxelAudioProcessor::analyseAndInstall(PreparedSample&& prepared)
{
    normalizeSample(prepared.buffer, prepared.sampleRate);
    // Depends only on the new buffer, so the audio thread never waits for this scan. The pitch and
    // the loop are measured from here too: a quiet lead-in is no part of the note.
    prepared.start = SampleAnalysis::findStart(prepared.buffer, prepared.sampleRate);
    const float pitch = PitchEstimator::estimate(prepared.buffer, prepared.sampleRate, prepared.start);
    // Published before the swap, so the tuner may show it a moment early.
    detectedPitch.store(pitch);
    InfiniteLoop::Details details;
    InfiniteLoop::build(prepared.buffer, prepared.sampleRate, pitch, prepared.start, prepared.loop,
                        prepared.loopStart, prepared.loopLength, details);
    installSample(std::move(prepared));
}

bool TromboxelAudioProcessor::loadSampleFile(const juce::File& file)
{
    PreparedSample prepared;
    prepared.sampleRate = SampleDecoder::decodeFile(file, prepared.buffer);
    if (!(prepared.sampleRate > 0.0))
        return false;

    SampleAnalysis::repairDeadChannel(prepared.buffer);
    prepared.name = file.getFileNameWithoutExtension();
    prepared.path = file.getFullPathName();
    analyseAndInstall(std::move(prepared));
    return true;
}

bool TromboxelAudioProcessor::loadSampleFromMemory(const juce::MemoryBlock& flacBytes,
                                                   const juce::String& name)
{
    PreparedSample prepared;
    prepared.sampleRate = SampleCodec::decodeFlac(flacBytes, prepared.buffer);
    if (!(prepared.sampleRate > 0.0))
        return false;

    prepared.name = name;
    analyseAndInstall(std::move(prepared));
    return true;
}

void TromboxelAudioProcessor::installSample(PreparedSample&& prepared)
{
    {
        const juce::ScopedLock lock(sampleLock);
        const auto lockedAt = juce::Time::getHighResolutionTicks();

        // Swapping hands the old storage to `prepared`, which frees it after the lock is released.
        std::swap(sampleBuffer, prepared.buffer);
        std::swap(loopBuffer, prepared.loop);
        loopStart = prepared.loopStart;
        loopLength = prepared.loopLength;
        sampleStart = prepared.start;
        sampleRateOfSample = prepared.sampleRate;
        sampleName = prepared.name;
        if (prepared.path.isNotEmpty())
            samplePath = prepared.path;
        rootOffset = prepared.rootOffset;
        ++sampleGeneration;

        // The voices belong to the audio thread (MIDI and the envelope refresh touch them outside
        // this lock), so they are restarted there: at the start of the next block, before any of
        // its events, or at the next render call when this lands in the middle of a block. Either
        // way before a single sample of the new sound is heard.
        voicesNeedRestart.store(true);

        if (prepared.path.isNotEmpty())
            presetModified.store(true);

        lastInstallLockSeconds =
            juce::Time::highResolutionTicksToSeconds(juce::Time::getHighResolutionTicks() - lockedAt);
    }
}
