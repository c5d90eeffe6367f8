// The sample engine's processor side: installing a decoded sample while the audio thread plays.

#include "PluginProcessor.h"

#include "dsp/SampleAnalysis.h"

void TromboxelAudioProcessor::installSample(PreparedSample&& prepared)
{
    // Depends only on the new buffer, so the audio thread never waits for this scan.
    prepared.start = SampleAnalysis::findStart(prepared.buffer, prepared.sampleRate);

    {
        const juce::ScopedLock lock(sampleLock);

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

        for (auto& voice : voices)
        {
            if (!voice.active)
                continue;

            if (voice.midiNote < 0)
            {
                voice.active = false;
                continue;
            }

            voice.position = (double)sampleStart;
            voice.fadeGain = 1.0f;
            voice.fadeStep = 0.0f;
            voice.envelope.reset();
            voice.envelope.noteOn();
        }

        if (prepared.path.isNotEmpty())
            presetModified.store(true);
    }
}
